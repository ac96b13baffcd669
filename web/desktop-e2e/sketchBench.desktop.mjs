// The sketch benchmark of bench/sketchCanvas.bench.mjs in the desktop window
// (WebKitGTK), on the test binary's fixture page. Prints times beside their
// floors; asserts nothing about time. Skipped unless QM_SKETCH_BENCH=1.
//
// The second test runs bench/sketchPage.bench.mjs's page benchmark (the real
// Sketches page: open, draw, drag and wheel pan, move and resize 500, each
// beside its floor from the same run) in the desktop window at 1,000 and
// 5,000 elements (QM_SKETCH_PAGE_ELEMENTS, default "1000,5000"). Skipped
// unless QM_SKETCH_PAGE_BENCH=1. The in-page code and the printer are read
// from that file's text (it runs on import, so it cannot be imported).
import path from 'node:path';
import os from 'node:os';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { reloadAt, waitFor, withApp, useTestBinary } from './harness.mjs';
import { installFrameTiming } from '../bench/frameTiming.mjs';
import { benchSketch, printSketchBench, runSketchBenchInPage, wavyStroke } from '../bench/sketchBenchPage.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const timeoutMs = 1_800_000;

/** A top-level function's source text: from its opening line to the first line holding only "}". */
function functionSource(text, opening) {
  const start = text.indexOf(opening);
  if (start < 0) throw new Error(`not found in sketchPage.bench.mjs: ${opening}`);
  const end = text.indexOf('\n}\n', start);
  return text.slice(start, end + 2);
}

function withTestBinary(fn) {
  const restoreBinary = useTestBinary();
  return fn().finally(restoreBinary);
}

export const tests = {
  async 'sketch benchmark in the desktop window (QM_SKETCH_BENCH=1)'() {
    if (process.env.QM_SKETCH_BENCH !== '1') return;
    const restoreBinary = useTestBinary();
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-sketch-bench-'));
    try {
      await withApp(async ({ driver }) => {
        await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
        await reloadAt(driver, '#sketch-fixture', 'return !!window.__qmSketch', 15000, 'the fixture page');
        await driver.manage().setTimeouts({ script: 1_500_000 });
        const sketch = benchSketch(Number(process.env.QM_SKETCH_ELEMENTS ?? 5000), Number(process.env.QM_SKETCH_STROKES ?? 1000));
        const result = await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           ${installFrameTiming}
           (${runSketchBenchInPage.toString()})(arguments[0]).then(done, (e) => done({ error: String(e && e.message) + ' ' + String(e && e.stack) }));`,
          { sketch, strokeText: wavyStroke(7, 1500), projectFolder: path.join(projects, 'Sketch bench') },
        );
        if (result.error) throw new Error(result.error);
        printSketchBench(`Desktop window (WebKitGTK): ${sketch.elements.length} elements on 3 layers`, result);
      });
    } finally {
      restoreBinary();
      await rm(projects, { recursive: true, force: true });
    }
  },

  async 'Sketches page benchmark in the desktop window at 1,000 and 5,000 elements (QM_SKETCH_PAGE_BENCH=1)'() {
    if (process.env.QM_SKETCH_PAGE_BENCH !== '1') return;
    const text = await readFile(path.resolve(here, '../bench/sketchPage.bench.mjs'), 'utf8');
    const runSource = functionSource(text, 'async function runInPage(')
      // The desktop project needs a folder.
      .replace("createProject('Sketch page bench')", "createProject('Sketch page bench', __qmProjectFolder)");
    if (!runSource.includes('__qmProjectFolder')) throw new Error('the page benchmark no longer creates its project as expected');
    const print = new Function(`return (${functionSource(text, 'function print(')})`)();
    const sizes = (process.env.QM_SKETCH_PAGE_ELEMENTS ?? '1000,5000').split(',').map(Number);
    const strokes = Number(process.env.QM_SKETCH_STROKES ?? 1000);
    for (const n of sizes) {
      const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-sketch-page-bench-'));
      try {
        await withTestBinary(() =>
          withApp(async ({ driver }) => {
            await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
            await driver.manage().setTimeouts({ script: 1_500_000 });
            const sketch = benchSketch(n, Math.min(strokes, n));
            const result = await driver.executeAsyncScript(
              `const done = arguments[arguments.length - 1];
               const __qmProjectFolder = arguments[1];
               ${installFrameTiming}
               ${runSource}
               runInPage(arguments[0]).then(done, (e) => done({ error: String(e && e.message) + ' ' + String(e && e.stack) }));`,
              { sketch },
              path.join(projects, 'Sketch page bench'),
            );
            if (result.error) throw new Error(result.error);
            // WebKit has no performance.memory; NaN comes back through WebDriver as null.
            for (const [k, v] of Object.entries(result)) if (v === null) result[k] = NaN;
            print(`Desktop window (WebKitGTK), the Sketches page: ${n} elements on 3 layers, ${Math.min(strokes, n)} pressure strokes of 1,000–2,000 points`, result);
          }),
        );
      } finally {
        await rm(projects, { recursive: true, force: true });
      }
    }
  },
};
