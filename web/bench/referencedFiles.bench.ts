// A 10 MiB project document named in a prompt ("@Documents/lore.md"):
// readReferencedProjectFiles through the real read command (qm-cmd), beside
// the floor of reading the same bytes through the same command and decoding
// them once, measured in the same run, and the ratio.
//
//   npx vitest bench --run bench/referencedFiles.bench.ts   (needs build/tools/qm-cmd/qm-cmd or QM_CMD)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, bench, describe } from 'vitest';
import { newProject } from '@/lib/model/defaults';
import { readReferencedProjectFiles, REFERENCED_FILE_LIMIT } from '@/lib/ai/mentions';
import { readAssetBytes } from '@/lib/persistence/assetFiles';
import { setInvokeBackend } from '@/platform/invoke';
import { qmCmdAvailable, repositoryRoot, startQmCmdBackend } from '@/platform/testing/qmCmdBackend';

const medianOf = (times: number[]) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

/** Medians of two runs taken in turns, so a busy machine weighs on both alike. */
async function interleaved(a: () => Promise<unknown>, b: () => Promise<unknown>, repeats: number): Promise<[number, number]> {
  const ta: number[] = [];
  const tb: number[] = [];
  for (let i = 0; i < repeats; i += 1) {
    for (const [run, times] of (i % 2 === 0 ? [[a, ta], [b, tb]] : [[b, tb], [a, ta]]) as [() => Promise<unknown>, number[]][]) {
      const t0 = performance.now();
      await run();
      times.push(performance.now() - t0);
    }
  }
  return [medianOf(ta), medianOf(tb)];
}

describe.skipIf(!qmCmdAvailable())('referenced project files', async () => {
  const temp = mkdtempSync(path.join(os.tmpdir(), 'qm-refbench-'));
  const backend = startQmCmdBackend({ QUILLMARK_DATA_DIR: path.join(temp, 'app-data'), QUILLMARK_RESOURCE_DIR: repositoryRoot() });
  const calls: string[] = [];
  setInvokeBackend({ ...backend, invoke: (cmd, args) => { calls.push(cmd); return backend.invoke(cmd, args); } });
  afterAll(async () => {
    setInvokeBackend(null);
    await backend.close();
    rmSync(temp, { recursive: true, force: true });
  });

  const root = path.join(temp, 'project');
  const relative = 'documents/Documents/lore.md';
  mkdirSync(path.join(root, 'documents/Documents'), { recursive: true });
  const line = 'The harbour bell rings twice when the tide turns; nobody remembers why. Ünnep.\n';
  const text = line.repeat(Math.ceil(REFERENCED_FILE_LIMIT / Buffer.byteLength(line))).slice(0, REFERENCED_FILE_LIMIT - 16);
  writeFileSync(path.join(root, relative), text);
  const project = newProject('Bench');
  const folder = project.data.documentFolders[0];
  project.data.assets = [{ id: 'asset_lore', folderId: folder.id, name: 'lore.md', kind: 'document', mimeType: 'text/markdown', filePath: relative, createdAt: '' } as never];
  const flow = Object.values(project.data.flows)[0];
  const prompt = `Build the harbour scene from @${folder.name}/lore.md please`;

  const mention = () => readReferencedProjectFiles(project, flow, prompt, root);
  const floor = async () => new TextDecoder('utf-8').decode(await readAssetBytes(root, relative, 'asset_lore'));
  calls.length = 0;
  const out = await mention();
  if (!out || !out.includes('nobody remembers why')) throw new Error('the document was not read');
  const mentionCalls = calls.join(', ');
  calls.length = 0;
  await floor();
  const floorCalls = calls.join(', ');
  const [m, f] = await interleaved(mention, floor, 5);
  bench('readReferencedProjectFiles 10 MiB', async () => { await mention(); }, { iterations: 1, time: 0 });
  console.log([
    '',
    `readReferencedProjectFiles of a ${(Buffer.byteLength(text) / 1048576).toFixed(2)} MiB document: ${m.toFixed(1)} ms`,
    `floor (the same read command + one decode): ${f.toFixed(1)} ms   ratio ${(m / f).toFixed(2)}`,
    `commands: ${mentionCalls}  /  floor: ${floorCalls}`,
    '',
  ].join('\n'));
});
