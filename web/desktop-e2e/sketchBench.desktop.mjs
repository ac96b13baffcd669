// The sketch benchmark of bench/sketchCanvas.bench.mjs in the desktop window
// (WebKitGTK), on the test binary's fixture page. Prints times beside their
// floors; asserts nothing about time. Skipped unless QM_SKETCH_BENCH=1.
import path from 'node:path';
import os from 'node:os';
import { mkdtemp, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { waitFor, withApp } from './harness.mjs';
import { benchSketch, printSketchBench, runSketchBenchInPage, wavyStroke } from '../bench/sketchBenchPage.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const timeoutMs = 1_800_000;

export const tests = {
  async 'sketch benchmark in the desktop window (QM_SKETCH_BENCH=1)'() {
    if (process.env.QM_SKETCH_BENCH !== '1') return;
    const bin = process.env.QUILLMARK_FRAME_TEST_BIN ?? path.resolve(here, '../../build/src/shell/quillmark-test');
    if (!existsSync(bin)) throw new Error(`test binary not found: ${bin}`);
    const before = process.env.QUILLMARK_BIN;
    process.env.QUILLMARK_BIN = bin;
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-sketch-bench-'));
    try {
      await withApp(async ({ driver }) => {
        await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
        await driver.executeScript('location.hash = "#sketch-fixture"; location.reload();');
        await waitFor(() => driver.executeScript('return !!window.__qmSketch'), 15000, 'the fixture page');
        await driver.manage().setTimeouts({ script: 1_500_000 });
        const sketch = benchSketch(Number(process.env.QM_SKETCH_ELEMENTS ?? 5000), Number(process.env.QM_SKETCH_STROKES ?? 1000));
        const result = await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           (${runSketchBenchInPage.toString()})(arguments[0]).then(done, (e) => done({ error: String(e && e.message) + ' ' + String(e && e.stack) }));`,
          { sketch, strokeText: wavyStroke(7, 1500), projectFolder: path.join(projects, 'Sketch bench') },
        );
        if (result.error) throw new Error(result.error);
        printSketchBench(`Desktop window (WebKitGTK): ${sketch.elements.length} elements on 3 layers`, result);
      });
    } finally {
      if (before === undefined) delete process.env.QUILLMARK_BIN;
      else process.env.QUILLMARK_BIN = before;
      await rm(projects, { recursive: true, force: true });
    }
  },
};
