// The Sketches page benchmark in Chromium: the real page (list, toolbar,
// canvas, side column) on a sketch of N elements, 1,000 of them long
// pressure strokes (the generator of sketchBenchPage.mjs). Prints, each
// beside a floor measured in the same run:
//   - open: clicking the sketch in the list until every element shows;
//   - frame median and p95 while drawing a 4-second pen stroke at 120
//     samples per second (two dispatched pen pointer moves per frame);
//   - frame median and p95 while panning by a middle-button drag and by the
//     wheel;
//   - frame median and p95 while moving 500 selected strokes and while
//     resizing them by the south-east handle (the selection made by two
//     marquees);
//   - element views rendered during the stroke, the pans and the move and
//     resize previews (0 expected), DOM changes inside the element views
//     during the stroke and the pans (0 expected) and store writes per
//     gesture (1);
//   - JS heap after opening.
// The floor is a plain page holding the same outlines as precomputed paths
// in one SVG group, one live path grown per pointer move, panned by a CSS
// transform.
//
// With --profile the page is an unminified build and each phase is recorded
// by Chromium's Profiler (script self time) and its trace (style, layout,
// paint, raster), so a change is aimed at a measured cause.
//
//   node bench/sketchPage.bench.mjs [--elements=1000,5000] [--strokes=1000] [--profile] [--top=15]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve, waitForTestHook, withBrowser } from '../e2e/harness.mjs';
import { benchSketch } from './sketchBenchPage.mjs';
import { installFrameTiming } from './frameTiming.mjs';
import { reportProfile, unminifiedTestBuild } from './profiling.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `--${name}=${fallback}`).split('=')[1];
const profiling = process.argv.includes('--profile');
const top = Number(arg('top', 15));

/** Runs in the page, sent as source text after `installFrameTiming`. */
async function runInPage({ sketch }) {
  const { frame, series } = window.__qmFrameTiming;
  const until = async (fn, what) => {
    const start = performance.now();
    while (!fn()) {
      if (performance.now() - start > 300000) throw new Error(`timed out: ${what}`);
      await frame();
    }
  };
  // Phase marks: the profiling runner records between them; a plain run ignores them.
  const phase = async (name) => {
    if (window.qmBenchPhase) await window.qmBenchPhase(name);
  };
  const renders = () => window.__qmSketchPage?.stats.renders ?? NaN;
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
  await phase('open');
  let t0 = performance.now();
  document.querySelector('.qm-sketch-list-name').click();
  await until(() => shown() >= sketch.elements.length, 'every element');
  await frame();
  out.open = performance.now() - t0;
  await phase('');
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
  await phase('draw');
  mutations = 0;
  writes = 0;
  let before = renders();
  let [x, y, pressure] = penAt(0);
  fire(canvas, 'pointerdown', x, y, { ...pen, pressure, button: 0, buttons: 1 });
  out.draw = await series(240, (i) => {
    for (let k = 1; k <= 2; k += 1) {
      [x, y, pressure] = penAt(i * 2 + k);
      fire(canvas, 'pointermove', x, y, { ...pen, pressure, button: -1, buttons: 1 });
    }
  });
  out.drawMutations = mutations;
  out.drawRenders = renders() - before;
  fire(canvas, 'pointerup', x, y, { ...pen, pressure: 0, button: 0, buttons: 0 });
  await frame();
  await frame();
  out.drawWrites = writes;
  await phase('');
  const stroke = projectStore.getState().currentProject.data.sketches[sketch.id].elements.at(-1);
  out.strokePoints = stroke?.kind === 'stroke' ? stroke.points.split(' ').length : 0;

  // Panning by a middle-button drag.
  await frame();
  await phase('drag pan');
  mutations = 0;
  writes = 0;
  before = renders();
  fire(canvas, 'pointerdown', 400, 300, { pointerType: 'mouse', button: 1, buttons: 4 });
  out.dragPan = await series(120, (i) => fire(canvas, 'pointermove', 400 - i * 3, 300 - i * 2, { pointerType: 'mouse', button: -1, buttons: 4 }));
  fire(canvas, 'pointerup', 40, 60, { pointerType: 'mouse', button: 1, buttons: 0 });
  await frame();
  out.dragPanMutations = mutations;
  out.dragPanWrites = writes;
  await phase('');

  // Panning by the wheel.
  await phase('wheel pan');
  mutations = 0;
  out.wheelPan = await series(120, () =>
    canvas.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: box.left + 300, clientY: box.top + 300, deltaX: 6, deltaY: 12, deltaMode: 0 })),
  );
  await frame();
  out.wheelPanMutations = mutations;
  out.panRenders = renders() - before;
  out.viewportTransform = document.querySelector('.sketch-canvas [data-sketch-viewport]').getAttribute('transform');
  await phase('');
  observer.disconnect();

  // Moving and resizing 500 selected strokes: back to the reset view, the
  // select tool, a marquee over strokes 0–479 (rows 0–11, and the stroke
  // drawn above: 481) and a Shift marquee over the left half of row 12
  // (strokes 480–499): 501 in all.
  document.querySelector('.qm-sketch-zoom button:last-child')?.click();
  await frame();
  await frame();
  const transform = () => document.querySelector('.sketch-canvas [data-sketch-viewport]').getAttribute('transform');
  out.resetTransform = transform();
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'v', bubbles: true }));
  await frame();
  await frame();
  const mouse = { pointerType: 'mouse' };
  const drag = async (from, to, extra = {}, target = canvas) => {
    fire(target, 'pointerdown', from[0], from[1], { ...mouse, button: 0, buttons: 1, ...extra });
    fire(canvas, 'pointermove', to[0], to[1], { ...mouse, button: -1, buttons: 1, ...extra });
    fire(canvas, 'pointerup', to[0], to[1], { ...mouse, button: 0, buttons: 0, ...extra });
    await frame();
    await frame();
  };
  await drag([-30, -30], [3400, 463]);
  await drag([-30, 462], [1900, 495], { shiftKey: true });
  out.selected = document.querySelectorAll('.sketch-canvas [data-selection-outline]').length;

  await phase('move 500');
  writes = 0;
  before = renders();
  fire(canvas, 'pointerdown', 1, 1, { ...mouse, button: 0, buttons: 1 });
  out.move = await series(120, (i) => fire(canvas, 'pointermove', 1 + i * 2, 1 + i, { ...mouse, button: -1, buttons: 1 }));
  out.moveRenders = renders() - before;
  const movedIds = [...document.querySelectorAll('.sketch-canvas [data-layer] > g[transform]')].map((g) => g.dataset.sketchElement);
  out.movedInPreview = movedIds.length;
  fire(canvas, 'pointerup', 241, 121, { ...mouse, button: 0, buttons: 0 });
  await frame();
  await frame();
  out.moveWrites = writes;
  await phase('');

  await phase('resize 500');
  writes = 0;
  const handle = document.querySelector('.sketch-canvas [data-resize-handle="se"]');
  const hb = handle.getBoundingClientRect();
  const hx = hb.left + hb.width / 2 - box.left;
  const hy = hb.top + hb.height / 2 - box.top;
  before = renders();
  fire(handle, 'pointerdown', hx, hy, { ...mouse, button: 0, buttons: 1 });
  out.resize = await series(120, (i) => fire(canvas, 'pointermove', hx - i * 3, hy - i * 2, { ...mouse, button: -1, buttons: 1 }));
  out.resizeRenders = renders() - before;
  fire(canvas, 'pointerup', hx - 360, hy - 240, { ...mouse, button: 0, buttons: 0 });
  await frame();
  await frame();
  out.resizeWrites = writes;
  await phase('');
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
  // Moving or resizing: the same transform on the outlines of the elements the page moved, each its own group.
  const shiftedIds = new Set(movedIds);
  const moved = [...group.querySelectorAll('g[data-sketch-element]')].filter((g) => shiftedIds.has(g.dataset.sketchElement));
  out.floorMoved = moved.length;
  // The page moved them in its reset view.
  group.style.transform = '';
  await frame();
  out.floorMove = await series(120, (i) => {
    for (const g of moved) g.setAttribute('transform', `translate(${i * 2} ${i})`);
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
  console.log(`moving ${r.selected} selected: ${r.movedInPreview} drawn shifted in the preview, the same ${r.floorMoved} in the floor`);
  line(`move ${r.selected} selected, frame median`, r.move.median, r.floorMove.median);
  line(`move ${r.selected} selected, frame p95`, r.move.p95, r.floorMove.p95);
  line(`resize ${r.selected} selected, frame median`, r.resize.median, r.floorMove.median);
  line(`resize ${r.selected} selected, frame p95`, r.resize.p95, r.floorMove.p95);
  console.log(`element views rendered: stroke ${r.drawRenders}, pans ${r.panRenders}, move preview ${r.moveRenders}, resize preview ${r.resizeRenders} (0 expected)`);
  console.log(`element-view DOM changes: stroke ${r.drawMutations}, drag pan ${r.dragPanMutations}, wheel pan ${r.wheelPanMutations} (0 expected)`);
  console.log(
    `store writes: stroke ${r.drawWrites} (${r.strokePoints} points kept), drag pan ${r.dragPanWrites}, move ${r.moveWrites}, resize ${r.resizeWrites} (1, 0, 1, 1 expected)`,
  );
  console.log(`JS heap after open: ${r.heapMB.toFixed(1)} MB; view after the pans: ${r.viewportTransform}, after reset: ${r.resetTransform}`);
}


async function profiledRun(sketch, label) {
  const out = await unminifiedTestBuild();
  const server = await serve(out);
  const profileDir = await mkdtemp(path.join(tmpdir(), 'qm-profile-user-'));
  const context = await chromium.launchPersistentContext(profileDir, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1400, height: 900 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    let events = [];
    cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
    let current = '';
    await page.exposeFunction('qmBenchPhase', async (name) => {
      if (current) {
        const { profile } = await cdp.send('Profiler.stop');
        const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
        await cdp.send('Tracing.end');
        await done;
        reportProfile(`${current} (${label})`, profile, events, { top });
      }
      current = name;
      if (name) {
        events = [];
        await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
        await cdp.send('Profiler.start');
      }
    });
    await page.goto(server.url);
    await waitForTestHook(page);
    await page.evaluate(installFrameTiming);
    return await page.evaluate(runInPage, { sketch });
  } finally {
    await context.close().catch(() => {});
    await server.close();
    await rm(profileDir, { recursive: true, force: true });
    await rm(out, { recursive: true, force: true });
  }
}

const sizes = arg('elements', '1000,5000').split(',').map(Number);
const strokes = Number(arg('strokes', 1000));
for (const n of sizes) {
  const sketch = benchSketch(n, Math.min(strokes, n));
  const label = `Chromium, the Sketches page: ${n} elements on 3 layers, ${Math.min(strokes, n)} pressure strokes of 1,000–2,000 points`;
  if (profiling) {
    print(`${label} (profiled, unminified)`, await profiledRun(sketch, `${n} elements`));
    continue;
  }
  await withBrowser(
    async ({ page, url }) => {
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(installFrameTiming);
      print(label, await page.evaluate(runInPage, { sketch }));
    },
    { timeoutMs: 1_200_000 },
  );
}
