// Sketch drawing benchmark in Chromium, on the test build's fixture page:
// 5,000 elements on three layers — 1,000 wavy freehand strokes keeping
// 1,000–2,000 pressure points each, the rest shapes, line symbols, colour
// icons and labels. Prints, each beside a floor measured in the same run:
//   - time until every view shows (floor: the same finished drawing as one
//     static SVG group);
//   - frame median and p95 while panning (viewport transform) and while
//     drawing (60 strokes added through the store, one per frame; floor: the
//     static group panned and given 60 paths alike);
//   - element views drawn per added stroke (1 expected);
//   - time per topmostElementAt and elementsInRect (floor: one pass over the
//     elements' boxes);
//   - parseSvgSymbol on a 10 MB SVG, and on one with no acceptable path
//     (floor: one indexOf pass over it).
// The desktop window's run is desktop-e2e/sketchBench.desktop.mjs.
//
//   node bench/sketchCanvas.bench.mjs [--strokes=1000] [--elements=5000]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';
import { installFrameTiming } from './frameTiming.mjs';
import { benchSketch, printSketchBench, runSketchBenchInPage, wavyStroke } from './sketchBenchPage.mjs';

const arg = (name, fallback) => Number((process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `--${name}=${fallback}`).split('=')[1]);

await withBrowser(
  async ({ page, url }) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(`${url}#sketch-fixture`);
    await waitForTestHook(page);
    await page.waitForFunction(() => !!window.__qmSketch);
    const sketch = benchSketch(arg('elements', 5000), arg('strokes', 1000));
    await page.evaluate(installFrameTiming);
    const result = await page.evaluate(runSketchBenchInPage, { sketch, strokeText: wavyStroke(7, 1500) });
    printSketchBench(`Chromium: ${sketch.elements.length} elements on 3 layers, pressure strokes of 1,000–2,000 points`, result);
  },
  { timeoutMs: 2_400_000 },
);
