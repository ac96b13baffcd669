/**
 * Saving a 10,000-card project through the real native commands: the time of
 * `projectToFiles` and of a whole save, and how much of a save is spent in the
 * page versus waiting for the native side.
 *
 *   QM_CMD=… npx vitest bench --run src/lib/persistence/projectSave.bench.ts
 */
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, describe } from 'vitest';
import { setInvokeBackend } from '@/platform';
import { QM_CMD_MISSING, qmCmdAvailable, startQmCmdBackend, type QmCmdBackend } from '@/platform/testing/qmCmdBackend';
import type { Project } from '@/lib/model';
import { projectToFiles } from './projectFiles';
import { FileProjectStorage } from './projectStorage';
import { memoryStorage } from './registry';
import { largeProject } from './testProject';

const CARDS = 10_000;
const ITERATIONS = 5;
const available = qmCmdAvailable();
if (!available) console.warn(QM_CMD_MISSING);

interface World {
  backend: QmCmdBackend;
  tempDir: string;
  storage: FileProjectStorage;
  project: Project;
}

let world: World | null = null;
const totals = { runs: 0, toFilesMs: 0, saveMs: 0, nativeMs: 0, bytes: 0, files: 0 };

async function setUp(): Promise<World> {
  const tempDir = mkdtempSync(path.join(os.tmpdir(), 'qm-bench-'));
  const backend = startQmCmdBackend({ QUILLMARK_DATA_DIR: path.join(tempDir, 'data') });
  setInvokeBackend(backend);
  const storage = new FileProjectStorage(memoryStorage());
  const created = await storage.create('Bench', path.join(tempDir, 'Bench'));
  const project = { ...largeProject(CARDS), meta: created.meta };
  await storage.save(project);
  return { backend, tempDir, storage, project };
}

async function tearDown(w: World): Promise<void> {
  const n = totals.runs || 1;
  const page = totals.saveMs - totals.nativeMs;
  process.stdout.write(
    `${[
      '',
      `save of a ${CARDS}-card project through qm-cmd --stdio (${totals.runs} runs)`,
      `  files: ${totals.files}, JSON text: ${(totals.bytes / n / 1e6).toFixed(2)} MB`,
      `  projectToFiles:  ${(totals.toFilesMs / n).toFixed(1)} ms`,
      `  save (whole):    ${(totals.saveMs / n).toFixed(1)} ms`,
      `    native side:   ${(totals.nativeMs / n).toFixed(1)} ms (${((100 * totals.nativeMs) / totals.saveMs).toFixed(0)}%)`,
      `    page:          ${(page / n).toFixed(1)} ms (${((100 * page) / totals.saveMs).toFixed(0)}%)`,
    ].join('\n')}\n`,
  );
  setInvokeBackend(null);
  await w.backend.close();
  rmSync(w.tempDir, { recursive: true, force: true });
}

describe.skipIf(!available)('project save', () => {
  bench(
    `projectToFiles + save, ${CARDS} cards`,
    async () => {
      world ??= await setUp();
      const { backend, storage, project } = world;
      const t0 = performance.now();
      const files = projectToFiles(project);
      const t1 = performance.now();
      const nativeBefore = backend.stats.nativeMs;
      await storage.save(project);
      const t2 = performance.now();
      totals.runs += 1;
      totals.toFilesMs += t1 - t0;
      totals.saveMs += t2 - t1;
      totals.nativeMs += backend.stats.nativeMs - nativeBefore;
      totals.files = files.size;
      let bytes = 0;
      for (const text of files.values()) bytes += text.length;
      totals.bytes += bytes;
      if (totals.runs === ITERATIONS) await tearDown(world);
    },
    { iterations: ITERATIONS, warmupIterations: 0, warmupTime: 0, time: 0, throws: true },
  );
});
