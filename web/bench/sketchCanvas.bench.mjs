// Sketch drawing benchmark in browser mode, on the test build's fixture page:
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
//     elements' precomputed boxes);
//   - parseSvgSymbol on a 10 MB SVG (floor: one indexOf pass over it).
//
//   node bench/sketchCanvas.bench.mjs [--strokes=1000] [--elements=5000]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';

const arg = (name, fallback) => Number((process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `--${name}=${fallback}`).split('=')[1]);
const ELEMENTS = arg('elements', 5000);
const STROKES = arg('strokes', 1000);

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
const fmt = (v) => v.toFixed(2).padStart(9);
const line = (name, value, floor, unit = 'ms') => console.log(`${name.padEnd(34)} ${fmt(value)} ${unit}  floor ${fmt(floor)} ${unit}  ratio ${(value / floor).toFixed(2)}`);

/** A wavy stroke whose samples all survive simplification: a 1-unit zig-zag along a slow wave. */
function wavyStroke(i, count) {
  const tokens = [];
  const x0 = (i % 40) * 60;
  const y0 = Math.floor(i / 40) * 40;
  for (let k = 0; k < count; k += 1) {
    const x = x0 + k * 0.5;
    const y = y0 + (k % 2 === 0 ? 0 : 1) + Math.sin(k / 60) * 10;
    const p = 0.2 + 0.6 * Math.abs(Math.sin(k / 90));
    tokens.push(`${Math.round(x * 100) / 100},${Math.round(y * 100) / 100},${Math.round(p * 1000) / 1000}`);
  }
  return tokens.join(' ');
}

function generatedSketch() {
  const layers = [0, 1, 2].map((n) => ({ id: `sklayer_${n}`, name: `Layer ${n + 1}`, order: n, visible: true, locked: false, opacity: 1 }));
  const symbols = ['tree', 'house', 'castle', 'mountain', 'door', 'chest', 'skull', 'spaceship'];
  const elements = [];
  for (let i = 0; i < ELEMENTS; i += 1) {
    const layerId = layers[i % 3].id;
    const base = { id: `skel_${i}`, layerId, order: i };
    const x = (i % 50) * 48;
    const y = Math.floor(i / 50) * 40;
    if (i < STROKES) elements.push({ ...base, kind: 'stroke', color: '#334155', size: 3, points: wavyStroke(i, 1000 + (i % 1001)) });
    else if (i % 4 === 0) elements.push({ ...base, kind: 'shape', shape: i % 8 === 0 ? 'rect' : 'ellipse', color: '#0f766e', strokeWidth: 2, x, y, w: 40, h: 30 });
    else if (i % 4 === 1) elements.push({ ...base, kind: 'shape', shape: symbols[i % symbols.length], color: '#1e3a8a', strokeWidth: 2, x, y, w: 36, h: 36 });
    else if (i % 4 === 2) elements.push({ ...base, kind: 'icon', icon: symbols[(i + 3) % symbols.length], x, y, w: 36, h: 36 });
    else elements.push({ ...base, kind: 'text', color: '#111827', fontSize: 12, x, y: y + 20, text: `Room ${i}` });
  }
  return { id: 'sk_bench', name: 'Bench', layers, elements };
}

const frameSeries = (page, frames, stepSource) =>
  page.evaluate(
    ({ frames, stepSource }) =>
      new Promise((resolve) => {
        // eslint-disable-next-line no-new-func
        const step = new Function('i', stepSource);
        const times = [];
        let last = performance.now();
        let i = 0;
        const tick = (now) => {
          times.push(now - last);
          last = now;
          if (i >= frames) {
            resolve(times.slice(1));
            return;
          }
          step(i);
          i += 1;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    { frames, stepSource },
  );

const summary = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  return { median: pct(sorted, 0.5), p95: pct(sorted, 0.95) };
};

await withBrowser(
  async ({ page, url }) => {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(`${url}#sketch-fixture`);
    await waitForTestHook(page);
    await page.waitForFunction(() => !!window.__qmSketch);
    const sketch = generatedSketch();
    console.log(`sketch: ${sketch.elements.length} elements on 3 layers, ${STROKES} pressure strokes of 1,000–2,000 points`);

    // --- open ---------------------------------------------------------------
    const openMs = await page.evaluate(async (sketch) => {
      const { projectStore } = window.__qmTest;
      await projectStore.getState().createProject('Sketch bench');
      const p = projectStore.getState().currentProject;
      const t0 = performance.now();
      projectStore.setState({ currentProject: { ...p, data: { ...p.data, sketches: { [sketch.id]: sketch } } } });
      window.__qmSketch.showStoreSketch(sketch.id);
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      for (;;) {
        await frame();
        if (document.querySelectorAll('[data-testid="sketch-fixture"] g[data-layer] > *').length >= sketch.elements.length) break;
        if (performance.now() - t0 > 120000) throw new Error('the sketch did not show');
      }
      await frame();
      return performance.now() - t0;
    }, sketch);
    const staticMarkup = await page.evaluate(() => document.querySelector('[data-testid="sketch-fixture"]').outerHTML);

    // --- pan and draw -------------------------------------------------------
    const pan = summary(await frameSeries(page, 120, 'window.__qmSketch.setViewport({ x: -i * 4, y: -i * 2, zoom: 1 });'));
    const before = await page.evaluate(() => window.__qmSketch.stats.renders);
    const strokeText = wavyStroke(7, 1500);
    await page.evaluate((t) => {
      window.__benchStroke = t;
    }, strokeText);
    const draw = summary(
      await frameSeries(
        page,
        60,
        "window.__qmTest.projectStore.getState().addSketchElement('sk_bench', { id: 'skel_new_' + i, layerId: 'sklayer_2', order: 100000 + i, kind: 'stroke', color: '#dc2626', size: 4, points: window.__benchStroke });",
      ),
    );
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const rendersPerStroke = ((await page.evaluate(() => window.__qmSketch.stats.renders)) - before) / 60;

    // --- queries ------------------------------------------------------------
    const queries = await page.evaluate(() => {
      const { topmostElementAt, elementsInRect } = window.__qmSketch.lib;
      const s = window.__qmTest.projectStore.getState().currentProject.data.sketches.sk_bench;
      const time = (fn, n) => {
        fn();
        const t0 = performance.now();
        for (let i = 0; i < n; i += 1) fn(i);
        return (performance.now() - t0) / n;
      };
      const boxes = s.elements.filter((e) => 'x' in e).map((e) => [e.x, e.y, e.w, e.h]);
      return {
        topmost: time((i = 0) => topmostElementAt(s, { x: (i * 37) % 2400, y: (i * 53) % 4000 }, 4), 50),
        inRect: time((i = 0) => elementsInRect(s, { x: (i * 13) % 800, y: 0, w: 600, h: 600 }), 50),
        floor: time((i = 0) => {
          let hits = 0;
          const px = (i * 37) % 2400;
          for (const [x, y, w, h] of boxes) if (px >= x && px <= x + w && y >= 0 && y <= h + y) hits += 1;
          return hits;
        }, 50),
      };
    });

    // --- SVG import ---------------------------------------------------------
    const svg = await page.evaluate(() => {
      const parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">'];
      let size = parts[0].length;
      for (let i = 0; size < 10 * 1024 * 1024; i += 1) {
        const part = i % 3 === 0 ? `<rect x="${i}" y="1" width="2" height="3" fill="#abc"/>` : `<path fill="#123" d="M${i % 90} 1 L${(i * 7) % 90} 40 C 1 2 3 4 5 6 Z"/>`;
        parts.push(part);
        size += part.length;
      }
      parts.push('</svg>');
      const text = parts.join('');
      const { parseSvgSymbol } = window.__qmSketch.lib;
      const t0 = performance.now();
      const parsed = parseSvgSymbol(text);
      const parseMs = performance.now() - t0;
      // The worst case: no path is acceptable, so the whole text is read.
      const refused = text.replace(/ Z"/g, ' X"');
      const t2 = performance.now();
      const none = parseSvgSymbol(refused);
      const refusedMs = performance.now() - t2;
      const t1 = performance.now();
      let count = 0;
      for (let i = text.indexOf('<path'); i >= 0; i = text.indexOf('<path', i + 1)) count += 1;
      const floorMs = performance.now() - t1;
      return { parseMs, refusedMs, refusedResult: none === undefined, floorMs, paths: parsed?.paths.length, bytes: text.length, count };
    });

    // --- floor page: the same drawing as one static group --------------------
    const floorOpen = await page.evaluate(async (markup) => {
      document.body.innerHTML = '';
      const t0 = performance.now();
      const host = document.createElement('div');
      host.innerHTML = markup;
      document.body.appendChild(host);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      window.__floorGroup = host.querySelector('svg > g');
      return performance.now() - t0;
    }, staticMarkup);
    const floorPan = summary(await frameSeries(page, 120, "window.__floorGroup.setAttribute('transform', 'translate(' + (-i * 4) + ',' + (-i * 2) + ') scale(1)');"));
    const floorDraw = summary(
      await frameSeries(
        page,
        60,
        "const p = document.createElementNS('http://www.w3.org/2000/svg', 'path'); p.setAttribute('d', window.__floorGroup.querySelector('path').getAttribute('d')); p.setAttribute('fill', '#dc2626'); window.__floorGroup.lastElementChild.appendChild(p);",
      ),
    );

    console.log('');
    line('open until every view shows', openMs, floorOpen);
    line('pan frame median', pan.median, floorPan.median);
    line('pan frame p95', pan.p95, floorPan.p95);
    line('draw frame median (60 strokes)', draw.median, floorDraw.median);
    line('draw frame p95', draw.p95, floorDraw.p95);
    console.log(`${'element views drawn per added stroke'.padEnd(34)} ${rendersPerStroke.toFixed(2).padStart(9)}     (1 expected)`);
    line('topmostElementAt', queries.topmost, queries.floor);
    line('elementsInRect', queries.inRect, queries.floor);
    line(`parseSvgSymbol, ${(svg.bytes / 1048576).toFixed(1)} MB (${svg.paths} paths kept)`, svg.parseMs, svg.floorMs);
    line(`parseSvgSymbol, no acceptable path${svg.refusedResult ? '' : ' (!)'}`, svg.refusedMs, svg.floorMs);
  },
  { timeoutMs: 2_400_000 },
);
