// The sketch export benchmark of bench/sketchExport.bench.mjs in the desktop
// window (WebKitGTK), on the test binary's Sketches page; the save dialog's
// answers are queued. Prints times beside their floors; asserts nothing about
// time. Skipped unless QM_SKETCH_BENCH=1 (QM_SKETCH_STROKES sets the number of
// pressure strokes, 1,000 by default).
import os from 'node:os';
import path from 'node:path';
import { mkdtemp, rm } from 'node:fs/promises';
import { waitFor, withTestApp } from './harness.mjs';
import { exportBenchInput } from '../bench/sketchExport.bench.mjs';
import { installFrameTiming } from '../bench/frameTiming.mjs';
import { printExportBench, runExportBenchInPage } from '../bench/sketchExportBenchPage.mjs';

export const timeoutMs = 1_800_000;

export const tests = {
  async 'sketch export benchmark in the desktop window (QM_SKETCH_BENCH=1)'() {
    if (process.env.QM_SKETCH_BENCH !== '1') return;
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-export-bench-'));
    const input = await exportBenchInput({ elements: 5000, strokes: Number(process.env.QM_SKETCH_STROKES ?? 1000) });
    // Three SVG and three PNG exports, then one PNG per frame series.
    const dialogs = [1, 2, 3].map((i) => path.join(projects, `bench-${i}.svg`)).concat([1, 2, 3, 4, 5].map((i) => path.join(projects, `bench-${i}.png`)));
    try {
      await withTestApp(
        async ({ driver }) => {
          await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
          await driver.manage().setTimeouts({ script: 1_500_000 });
          const result = await driver.executeAsyncScript(
            `const done = arguments[arguments.length - 1];
             ${installFrameTiming}
             (${runExportBenchInPage.toString()})(arguments[0]).then(done, (e) => done({ error: String(e && e.message) + ' ' + String(e && e.stack) }));`,
            { ...input, projectFolder: path.join(projects, 'Export bench') },
          );
          if (result.error) throw new Error(result.error);
          printExportBench(`Desktop window (WebKitGTK): ${input.sketch.elements.length} elements (500 own-symbol stamps of 60 paths, 20 pictures of 256 px)`, result);
        },
        { dialogs },
      );
    } finally {
      await rm(projects, { recursive: true, force: true });
    }
  },
};
