/**
 * The asset library's disk sync when nothing changed, through the real native
 * commands: time and native calls of one `syncAssetsFromDisk`, beside a bare
 * listing of both asset trees measured in the same run, and the share of the
 * 3,000 ms interval at which the library repeats it.
 *
 *   QM_CMD=…/qm-cmd npx vitest bench --run src/stores/assetSync.bench.ts
 */
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, describe } from 'vitest';
import { FileProjectStorage, listAssetTreeFiles, memoryStorage } from '@/lib/persistence';
import { PNG_BYTES } from '@/lib/persistence/testProject';
import { resetStoreSettings } from '@/lib/settings/accessor';
import { setInvokeBackend } from '@/platform';
import { qmCmdAvailable, repositoryRoot, startQmCmdBackend } from '@/platform/testing/qmCmdBackend';
import { bindProjectStoreServices } from './projectStoreServices';
import { createProjectStoreServices } from './projectStoreBindings';
import { resetProjectStoreForTests, useProjectStore } from './projectStore';

const store = () => useProjectStore.getState();
const RUNS = 20;
const INTERVAL_MS = 3000;

async function measure(files: number) {
  const temp = mkdtempSync(path.join(os.tmpdir(), 'qm-sync-bench-'));
  const backend = startQmCmdBackend({
    QUILLMARK_DATA_DIR: path.join(temp, 'data'),
    QUILLMARK_RESOURCE_DIR: process.env.QUILLMARK_RESOURCE_DIR || repositoryRoot(),
  });
  setInvokeBackend(backend);
  try {
    resetStoreSettings();
    bindProjectStoreServices(createProjectStoreServices(new FileProjectStorage(memoryStorage())));
    resetProjectStoreForTests();
    const folder = path.join(temp, 'Pictures');
    await store().createProject('Pictures', folder);
    const lock = store().gitMergeLock!;
    store().clearGitMergeLock(lock.projectPath, lock.owner);
    const general = path.join(folder, 'assets', 'General');
    mkdirSync(path.join(general, 'Many'), { recursive: true });
    for (let i = 0; i < files; i += 1) writeFileSync(path.join(general, i % 10 === 0 ? '' : 'Many', `p${i}.png`), PNG_BYTES);
    await store().syncAssetsFromDisk();
    await store().syncAssetsFromDisk();

    const run = async (work: () => Promise<unknown>) => {
      const times: number[] = [];
      const calls: number[] = [];
      for (let i = 0; i < RUNS; i += 1) {
        const before = backend.stats.calls;
        const start = performance.now();
        await work();
        times.push(performance.now() - start);
        calls.push(backend.stats.calls - before);
      }
      times.sort((a, b) => a - b);
      calls.sort((a, b) => a - b);
      return { ms: times[Math.floor(RUNS / 2)]!, calls: calls[Math.floor(RUNS / 2)]! };
    };
    const sync = await run(() => store().syncAssetsFromDisk());
    const floor = await run(async () => {
      await listAssetTreeFiles(folder, 'assets');
      await listAssetTreeFiles(folder, 'documents');
    });
    console.log(
      `sync, ${files} pictures, nothing changed: ${sync.ms.toFixed(1)} ms, ${sync.calls} native calls; ` +
        `bare listing of both trees ${floor.ms.toFixed(1)} ms, ${floor.calls} calls; ` +
        `ratio ${(sync.ms / floor.ms).toFixed(2)} (time), ${(sync.calls / Math.max(1, floor.calls)).toFixed(2)} (calls); ` +
        `${((sync.ms / INTERVAL_MS) * 100).toFixed(2)} % of the ${INTERVAL_MS} ms interval`,
    );
  } finally {
    setInvokeBackend(null);
    await backend.close();
    rmSync(temp, { recursive: true, force: true });
  }
}

describe.skipIf(!qmCmdAvailable())('asset disk sync', () => {
  bench(
    'nothing changed (1,000 and 5,000 pictures)',
    async () => {
      await measure(1000);
      await measure(5000);
    },
    { iterations: 1, warmupIterations: 0 },
  );
});
