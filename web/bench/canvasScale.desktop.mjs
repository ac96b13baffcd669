// The canvas benchmark in the desktop window: the real binary (built with
// the page's test hook) under WebKitWebDriver at 1,000 cards, with the same
// figures as the browser run and the same floor, mounted in the same window
// over the app. WebKit has no heap figure for pages, so none is printed.
//
//   QUILLMARK_BIN=build/src/shell/quillmark-test node bench/canvasScale.desktop.mjs [--cards=1000] [--seconds=4]
//
// Without a display of its own it starts itself again inside xvfb-run and a
// private D-Bus session, as the desktop tests do.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Origin } from 'selenium-webdriver/lib/input.js';
import { sleep, waitFor, withApp } from '../desktop-e2e/harness.mjs';
import { buildGridFlow, installGridFlow, mountFloor, startFrames, stopFrames } from './canvasDriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!process.env.QM_DESKTOP_SESSION) {
  const result = spawnSync(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1600x1000x24', 'dbus-run-session', '--', path.join(here, '../desktop-e2e/session.sh'), process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: 'inherit', env: { ...process.env, QM_DESKTOP_SESSION: '1' }, timeout: 20 * 60 * 1000 },
  );
  process.exit(result.status ?? 1);
}

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const cards = Number(arg('cards', 1000));
const seconds = Number(arg('seconds', 4));

const stats = (frames) => {
  const s = [...frames].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))] ?? NaN;
  return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] ?? NaN };
};
const fn = (f) => `(${f.toString()})`;
/** Runs an in-page function (async allowed) with one argument and returns its result. */
const run = (driver, f, argument) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(${fn(f)}(arguments[0])).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`,
    argument,
  ).then((r) => {
    if (!r.ok) throw new Error(r.e);
    return r.v;
  });

/** An empty point of the area the selector names, near its middle (viewport coordinates). */
function emptyPointIn(selector) {
  const r = document.querySelector(selector).getBoundingClientRect();
  const empty = (px, py) => {
    const el = document.elementFromPoint(px, py);
    return !!el && !el.closest('.react-flow__node, .card, .react-flow__edge, .react-flow__panel, .flow-canvas-bottom, .react-flow__minimap');
  };
  for (let d = 0; d < Math.min(r.width, r.height) / 2; d += 2) {
    for (let a = 0; a < 16; a++) {
      const x = r.x + r.width / 2 + d * Math.cos((a * Math.PI) / 8);
      const y = r.y + r.height / 2 + d * Math.sin((a * Math.PI) / 8);
      if (empty(x, y)) return { x: Math.round(x), y: Math.round(y) };
    }
  }
  return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
}

/** Ten wheel steps in and out at a point, one per frame (the driver has no wheel). */
function wheelAt({ x, y }) {
  return new Promise((resolve) => {
    let i = 0;
    const step = () => {
      const target = document.elementFromPoint(x, y);
      target.dispatchEvent(new WheelEvent('wheel', { deltaY: i < 5 ? -120 : 120, clientX: x, clientY: y, bubbles: true, cancelable: true }));
      if (++i < 10) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
}

async function panAndZoom(driver, selector) {
  const p = await run(driver, emptyPointIn, selector);
  await run(driver, startFrames);
  const end = Date.now() + seconds * 1000;
  let round = 0;
  while (Date.now() < end) {
    if (round % 2 === 0) {
      const a = driver.actions({ async: true }).move({ x: p.x, y: p.y, origin: Origin.VIEWPORT }).press(1);
      for (let i = 1; i <= 20; i++) a.move({ x: p.x + Math.round((150 * i) / 20), y: p.y + Math.round((60 * i) / 20), origin: Origin.VIEWPORT, duration: 16 });
      for (let i = 1; i <= 40; i++) a.move({ x: p.x + 150 - Math.round((300 * i) / 40), y: p.y + 60 - Math.round((120 * i) / 40), origin: Origin.VIEWPORT, duration: 16 });
      await a.release(1).perform();
    } else {
      await run(driver, wheelAt, p);
    }
    round++;
  }
  return run(driver, stopFrames);
}

async function dragBy(driver, selector) {
  const b = await driver.executeScript(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`);
  const x = Math.round(b.x + Math.min(60, b.width / 2));
  const y = Math.round(b.y + b.height / 2);
  await run(driver, startFrames);
  const a = driver.actions({ async: true }).move({ x, y, origin: Origin.VIEWPORT }).press();
  const path = [];
  for (let i = 1; i <= 40; i++) path.push([x + (300 * i) / 40, y + (120 * i) / 40]);
  for (let i = 1; i <= 80; i++) path.push([x + 300 - (600 * i) / 80, y + 120 - (240 * i) / 80]);
  for (let i = 1; i <= 40; i++) path.push([x - 300 + (300 * i) / 40, y - 120 + (120 * i) / 40]);
  for (const [px, py] of path) a.move({ x: Math.round(px), y: Math.round(py), origin: Origin.VIEWPORT, duration: 16 });
  await a.release().perform();
  return run(driver, stopFrames);
}

await withApp(async ({ driver, dataDir }) => {
  await driver.manage().setTimeouts({ script: 180000 });
  await driver.manage().window().setRect({ width: 1280, height: 800 });
  await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook (use the quillmark-test binary)');
  await run(driver, async (folder) => {
    const { projectStore, settingsStore } = window.__qmTest;
    settingsStore.getState().updateSettings({ autosaveEnabled: false });
    await projectStore.getState().createProject('Benchmark', folder);
    settingsStore.getState().updateFlowSettings({ sharpFlowEdges: false, edgeDirectionAnimation: false });
  }, path.join(dataDir, 'Benchmark'));
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=flow-canvas] .react-flow__pane")'), 30000, 'the canvas');
  const counts = await run(driver, buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
  const opened = await run(driver, installGridFlow);
  const fitted = await driver.executeScript('return document.querySelector(".react-flow__viewport").style.transform');
  const pan = stats(await panAndZoom(driver, '[data-testid="flow-canvas"]'));
  const id = await run(driver, () => {
    const { nodes } = window.__benchFlow;
    const card = nodes[Math.floor(nodes.length / 2) + 20];
    window.__qmTest.uiStore.getState().setFocusFlowNodeId(card.id);
    return card.id;
  });
  await waitFor(() => driver.executeScript('return window.__qmTest.uiStore.getState().focusFlowNodeId === null'), 20000, 'the focus');
  await sleep(500);
  const dragView = await driver.executeScript(
    'const m = /translate\\(([-\\d.e]+)px, ?([-\\d.e]+)px\\) scale\\(([-\\d.e]+)\\)/.exec(document.querySelector(".react-flow__viewport").style.transform); return { x: Number(m[1]), y: Number(m[2]), zoom: Number(m[3]) };',
  );
  const drag = stats(await dragBy(driver, `.react-flow__node[data-id="${id}"] .flow-node-card-header`));

  // The floor over the app in the same window, seen through the same views.
  const fit = /translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(fitted);
  const floorOpen = await run(driver, mountFloor, { viewport: { x: Number(fit[1]), y: Number(fit[2]), zoom: Number(fit[3]) } });
  const floorPan = stats(await panAndZoom(driver, '#floor'));
  await driver.executeScript('window.__floorView(arguments[0])', dragView);
  const floorDrag = stats(await dragBy(driver, `#floor .card[data-id="${id}"]`));

  const ms = (v) => `${v.toFixed(1)} ms`.padStart(10);
  const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : 'n/a').padStart(7);
  console.log(`flow canvas in the desktop window (WebKitGTK under WebDriver, Xvfb, 1280 x 800): ${counts.cards} cards, ${counts.connections} connections (${opened.drawnCards} drawn after opening)`);
  console.log(`  ${'measure'.padEnd(26)}${'canvas'.padStart(10)}${'floor'.padStart(10)}  ratio`);
  const row = (name, a, b) => console.log(`  ${name.padEnd(26)}${ms(a)}${ms(b)}${ratio(a, b)}`);
  row('open the flow', opened.openMs, floorOpen);
  row('pan/zoom frame median', pan.median, floorPan.median);
  row('pan/zoom frame p95', pan.p95, floorPan.p95);
  row('pan/zoom frame max', pan.max, floorPan.max);
  row('drag frame p95', drag.p95, floorDrag.p95);
  row('drag frame max', drag.max, floorDrag.max);
  console.log('  JS heap after opening     not reported by WebKit');
  console.log(`  frames: pan ${pan.n} / floor ${floorPan.n}, drag ${drag.n} / floor ${floorDrag.n}`);
});
