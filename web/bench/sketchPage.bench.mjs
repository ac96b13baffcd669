// The Sketches page benchmark in Chromium: the real page (list, toolbar,
// canvas, side column) on a sketch of N elements, 1,000 of them long
// pressure strokes (the generator of sketchBenchPage.mjs). Prints, each
// beside a floor measured in the same run:
//   - open: clicking the sketch in the list until every element shows;
//   - frame median and p95 while drawing a 4-second pen stroke at 120
//     samples per second (two dispatched pen pointer moves per frame);
//   - frame median and p95 while panning by a middle-button drag and by the
//     wheel;
//   - DOM changes inside the element views during the stroke and the pans
//     (0 expected: they are not redrawn) and store writes per gesture (1);
//   - JS heap after opening.
// The floor is a plain page holding the same outlines as precomputed paths
// in one SVG group, one live path grown per pointer move, panned by a CSS
// transform.
//
//   node bench/sketchPage.bench.mjs [--elements=1000,5000] [--strokes=1000]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';
import { benchSketch } from './sketchBenchPage.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `--${name}=${fallback}`).split('=')[1];

/** Runs in the page: self-contained, sent as source text. */
async function runInPage({ sketch }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  const summary = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    return { median: pct(sorted, 0.5), p95: pct(sorted, 0.95) };
  };
  const series = (frames, step) =>
    new Promise((resolve) => {
      const times = [];
      let last = performance.now();
      let i = 0;
      const tick = (now) => {
        times.push(now - last);
        last = now;
        if (i >= frames) {
          resolve(summary(times.slice(1)));
          return;
        }
        step(i);
        i += 1;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  const until = async (fn, what) => {
    const start = performance.now();
    while (!fn()) {
      if (performance.now() - start > 300000) throw new Error(`timed out: ${what}`);
      await frame();
    }
  };
  const { projectStore, uiStore, settingsStore } = window.__qmTest;
  const settings = settingsStore.getState();
  settings.updateSettings({ flow: { ...settings.settings.flow, canvasScroll: 'pan', canvasDragModifier: 'middle' } });
  await projectStore.getState().createProject('Sketch page bench');
  await until(() => document.querySelector('[data-testid="flow-canvas"]'), 'the project');
  const p = projectStore.getState().currentProject;
  projectStore.setState({ currentProject: { ...p, data: { ...p.data, sketches: { [sketch.id]: sketch } } } });
  uiStore.getState().setActiveView('sketches');
  await until(() => document.querySelector('.qm-sketch-list-name'), 'the list');
  await frame();

  const out = {};
  const shown = () => document.querySelectorAll('.sketch-canvas [data-layer] > g').length;
  let t0 = performance.now();
  document.querySelector('.qm-sketch-list-name').click();
  await until(() => shown() >= sketch.elements.length, 'every element');
  await frame();
  out.open = performance.now() - t0;
  out.heapMB = performance.memory ? performance.memory.usedJSHeapSize / 1048576 : NaN;

  let mutations = 0;
  const observer = new MutationObserver((records) => {
    mutations += records.length;
  });
  for (const layer of document.querySelectorAll('.sketch-canvas [data-layer]')) observer.observe(layer, { subtree: true, childList: true, attributes: true, characterData: true });
  let writes = 0;
  let lastProject = projectStore.getState().currentProject;
  const unsubscribe = projectStore.subscribe((s) => {
    if (s.currentProject !== lastProject) {
      lastProject = s.currentProject;
      writes += 1;
    }
  });

  const canvas = document.querySelector('.sketch-canvas');
  const box = canvas.getBoundingClientRect();
  const fire = (target, type, x, y, extra) =>
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 7, isPrimary: true, clientX: box.left + x, clientY: box.top + y, ...extra }));
  // The pen path: 480 samples over 4 s, a slow wave across the canvas.
  const penAt = (k) => [40 + k * 1.2, 200 + Math.sin(k / 25) * 120, 0.2 + 0.6 * Math.abs(Math.sin(k / 40))];
  const pen = { pointerType: 'pen' };

  // Drawing.
  mutations = 0;
  writes = 0;
  let [x, y, pressure] = penAt(0);
  fire(canvas, 'pointerdown', x, y, { ...pen, pressure, button: 0, buttons: 1 });
  out.draw = await series(240, (i) => {
    for (let k = 1; k <= 2; k += 1) {
      [x, y, pressure] = penAt(i * 2 + k);
      fire(canvas, 'pointermove', x, y, { ...pen, pressure, button: -1, buttons: 1 });
    }
  });
  out.drawMutations = mutations;
  fire(canvas, 'pointerup', x, y, { ...pen, pressure: 0, button: 0, buttons: 0 });
  await frame();
  await frame();
  out.drawWrites = writes;
  const stroke = projectStore.getState().currentProject.data.sketches[sketch.id].elements.at(-1);
  out.strokePoints = stroke?.kind === 'stroke' ? stroke.points.split(' ').length : 0;

  // Panning by a middle-button drag.
  await frame();
  mutations = 0;
  writes = 0;
  fire(canvas, 'pointerdown', 400, 300, { pointerType: 'mouse', button: 1, buttons: 4 });
  out.dragPan = await series(120, (i) => fire(canvas, 'pointermove', 400 - i * 3, 300 - i * 2, { pointerType: 'mouse', button: -1, buttons: 4 }));
  fire(canvas, 'pointerup', 40, 60, { pointerType: 'mouse', button: 1, buttons: 0 });
  await frame();
  out.dragPanMutations = mutations;
  out.dragPanWrites = writes;

  // Panning by the wheel.
  mutations = 0;
  out.wheelPan = await series(120, () =>
    canvas.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: box.left + 300, clientY: box.top + 300, deltaX: 6, deltaY: 12, deltaMode: 0 })),
  );
  out.wheelPanMutations = mutations;
  out.viewportTransform = document.querySelector('.sketch-canvas [data-sketch-viewport]').getAttribute('transform');
  observer.disconnect();
  unsubscribe();

  // Floor: the same outlines as precomputed paths in one group; one live path grown per move; panned by CSS.
  const layers = [...document.querySelectorAll('.sketch-canvas [data-layer]')].map((l) => l.innerHTML).join('');
  const { width, height } = box;
  document.body.innerHTML = '';
  t0 = performance.now();
  const host = document.createElement('div');
  host.innerHTML = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" style="overflow:hidden"><g>${layers}</g><path fill="#dc2626"/></svg>`;
  document.body.appendChild(host);
  await frame();
  await frame();
  out.floorOpen = performance.now() - t0;
  const group = host.querySelector('svg > g');
  const live = host.querySelector('svg > path');
  let d = '';
  out.floorDraw = await series(240, (i) => {
    for (let k = 1; k <= 2; k += 1) {
      const [px, py] = penAt(i * 2 + k);
      d += `${d ? 'L' : 'M'}${px.toFixed(2)} ${py.toFixed(2)}`;
      live.setAttribute('d', d);
    }
  });
  out.floorPan = await series(120, (i) => {
    group.style.transform = `translate(${-i * 3}px, ${-i * 2}px)`;
  });
  return out;
}

function print(label, r) {
  const fmt = (v) => v.toFixed(2).padStart(9);
  const line = (name, value, floor) => console.log(`${name.padEnd(34)} ${fmt(value)} ms  floor ${fmt(floor)} ms  ratio ${(value / floor).toFixed(2)}`);
  console.log(`\n${label}`);
  line('open until every element shows', r.open, r.floorOpen);
  line('draw frame median (4 s pen, 120/s)', r.draw.median, r.floorDraw.median);
  line('draw frame p95', r.draw.p95, r.floorDraw.p95);
  line('drag pan frame median', r.dragPan.median, r.floorPan.median);
  line('drag pan frame p95', r.dragPan.p95, r.floorPan.p95);
  line('wheel pan frame median', r.wheelPan.median, r.floorPan.median);
  line('wheel pan frame p95', r.wheelPan.p95, r.floorPan.p95);
  console.log(`element-view DOM changes: stroke ${r.drawMutations}, drag pan ${r.dragPanMutations}, wheel pan ${r.wheelPanMutations} (0 expected)`);
  console.log(`store writes: stroke ${r.drawWrites} (1 expected, ${r.strokePoints} points kept), drag pan ${r.dragPanWrites} (0 expected)`);
  console.log(`JS heap after open: ${r.heapMB.toFixed(1)} MB; view after the pans: ${r.viewportTransform}`);
}

const sizes = arg('elements', '1000,5000').split(',').map(Number);
const strokes = Number(arg('strokes', 1000));
for (const n of sizes) {
  await withBrowser(
    async ({ page, url }) => {
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.goto(url);
      await waitForTestHook(page);
      const sketch = benchSketch(n, Math.min(strokes, n));
      const result = await page.evaluate(runInPage, { sketch });
      print(`Chromium, the Sketches page: ${n} elements on 3 layers, ${Math.min(strokes, n)} pressure strokes of 1,000–2,000 points`, result);
    },
    { timeoutMs: 1_200_000 },
  );
}
