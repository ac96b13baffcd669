// Sketch export benchmark in Chromium, on the app's Sketches page (test build):
// the canvas benchmark's 5,000 elements plus 500 stamps of an own symbol of 60
// paths and 20 pictures. Prints, each beside a floor measured in the same run:
//   - Export SVG and Export PNG from the button until it is enabled again
//     (floors: the same element texts, precomputed, joined into one SVG text;
//     that plain SVG rasterised at scale 2);
//   - frame median and p95 while panning and drawing on this sketch, alone
//     and while an Export PNG runs (floor: the canvas benchmark's static group).
// The desktop window's run is desktop-e2e/sketchExportBench.desktop.mjs.
//
//   node bench/sketchExport.bench.mjs [--strokes=1000] [--elements=5000]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';
import { wavyStroke } from './sketchBenchPage.mjs';
import { installFrameTiming } from './frameTiming.mjs';
import { benchSymbol, exportBenchSketch, floorParts, printExportBench, runExportBenchInPage, solidPng } from './sketchExportBenchPage.mjs';

const arg = (name, fallback) => Number((process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `--${name}=${fallback}`).split('=')[1]);

export async function exportBenchInput({ elements, strokes }) {
  const sketch = exportBenchSketch({ elements, strokes });
  const symbol = benchSymbol();
  const pictures = {};
  const urls = new Map();
  for (let i = 0; i < 20; i += 1) {
    const png = solidPng(256, [(i * 40) % 256, (i * 90) % 256, (i * 150) % 256]);
    pictures[`PICTURE_${i}`] = png.toString('base64');
    urls.set(`PICTURE_${i}`, `data:image/png;base64,${png.toString('base64')}`);
  }
  const floor = await floorParts(sketch, urls, symbol);
  return { sketch, pictures, symbol, floor, strokeText: wavyStroke(7, 1500) };
}

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop())) {
  const input = await exportBenchInput({ elements: arg('elements', 5000), strokes: arg('strokes', 1000) });
  await withBrowser(
    async ({ page, url }) => {
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(installFrameTiming);
      const result = await page.evaluate(runExportBenchInPage, input);
      printExportBench(`Chromium: ${input.sketch.elements.length} elements (500 own-symbol stamps of 60 paths, 20 pictures of 256 px)`, result);
    },
    { timeoutMs: 2_400_000 },
  );
}
