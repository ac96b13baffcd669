// The flow canvas where writers work on it: the generated grid flow (40
// columns, 1.2 connections per card) at 1,000 and 5,000 cards in headless
// Chromium (--disable-gpu), seen at 100 % zoom. For each size it prints,
// next to a floor measured in the same run:
// - panning at 100 %: frame median / p95 / max, against the same grid as
//   plain boxes panned by a CSS transform from the same view;
// - from the whole flow fitted to 100 % (a double click on a box of the
//   overview): the longest frame and the time to settle, against the floor's
//   same change of view;
// - a keystroke in a card's title, key to painted frame (median / p95),
//   against the same keystroke in a plain text field of the same page.
//
//   node bench/canvasWorkingZoom.bench.mjs [--sizes=1000,5000] [--seconds=4] [--keys=40]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve, testBuild } from '../e2e/harness.mjs';
import { buildGridFlow, installGridFlow, mountFloor, openProject, startFrames, stopFrames } from './canvasDriver.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const sizes = arg('sizes', '1000,5000').split(',').map(Number);
const seconds = Number(arg('seconds', 4));
const keys = Number(arg('keys', 40));

const stats = (frames) => {
  const s = [...frames].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))] ?? NaN;
  return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] ?? NaN };
};
const ms = (v) => `${v.toFixed(1)} ms`.padStart(10);
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : 'n/a').padStart(7);
const viewportOf = (page) =>
  page.evaluate(() => {
    const m = /translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(document.querySelector('.react-flow__viewport').style.transform);
    return { x: Number(m[1]), y: Number(m[2]), zoom: Number(m[3]) };
  });

/** Middle-button drags back and forth from an empty point, for a few seconds: the frame times. */
async function pan(page, at) {
  const end = Date.now() + seconds * 1000;
  await page.evaluate(startFrames);
  while (Date.now() < end) {
    await page.mouse.move(at.x, at.y);
    await page.mouse.down({ button: 'middle' });
    await page.mouse.move(at.x - 300, at.y - 160, { steps: 30 });
    await page.mouse.move(at.x + 300, at.y + 160, { steps: 60 });
    await page.mouse.move(at.x, at.y, { steps: 30 });
    await page.mouse.up({ button: 'middle' });
  }
  return page.evaluate(stopFrames);
}

/** In the page: an empty point of the canvas near its middle. */
function emptyPoint(selector) {
  const { x, y, width, height } = document.querySelector(selector).getBoundingClientRect();
  const empty = (px, py) => {
    const el = document.elementFromPoint(px, py);
    return !!el && !el.closest('.react-flow__node, .card, .react-flow__edge, .react-flow__panel, .flow-canvas-bottom, .react-flow__minimap, .flow-edge-label');
  };
  for (let r = 0; r < Math.min(width, height) / 2; r += 2) {
    for (let a = 0; a < 16; a++) {
      const px = x + width / 2 + r * Math.cos((a * Math.PI) / 8);
      const py = y + height / 2 + r * Math.sin((a * Math.PI) / 8);
      if (empty(px, py)) return { x: px, y: py };
    }
  }
  return { x: x + width / 2, y: y + height / 2 };
}

/** In the page: the time from each key press in the element to the frame after it was painted. */
function armKeys(selector) {
  window.__keyTimes = [];
  const input = document.querySelector(selector);
  input.focus();
  input.addEventListener(
    'keydown',
    () => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - t0), 0));
    },
    { capture: true },
  );
}

async function typeInto(page, selector) {
  await page.evaluate(armKeys, selector);
  const text = 'the night the lamp went out '.repeat(4).slice(0, keys);
  for (let i = 0; i < text.length; i++) {
    await page.keyboard.press(text[i] === ' ' ? 'Space' : text[i]);
    await page.waitForFunction((n) => window.__keyTimes.length >= n, i + 1);
  }
  return page.evaluate(() => window.__keyTimes.slice());
}

async function measure(url, cards) {
  const profile = await mkdtemp(path.join(tmpdir(), 'qm-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await openProject(page, url);
    const counts = await page.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
    await page.evaluate(installGridFlow);
    await page.waitForTimeout(500);
    const opened = await viewportOf(page);

    // Panning at 100 %.
    const at = await page.evaluate(emptyPoint, '[data-testid="flow-canvas"]');
    const panFrames = stats(await pan(page, at));
    const working = await viewportOf(page);

    // A keystroke in a card's title, and in a plain field of the same page.
    const title = '.react-flow__node[data-id="node_41"] input.flow-node-card-label';
    await page.locator(title).waitFor();
    const cardKeys = stats(await typeInto(page, title));
    await page.evaluate(() => {
      const plain = document.createElement('input');
      plain.id = 'bench-plain-field';
      plain.style.cssText = 'position:fixed;left:8px;bottom:8px;z-index:100000;width:200px';
      document.body.appendChild(plain);
    });
    const plainKeys = stats(await typeInto(page, '#bench-plain-field'));

    // From the whole flow fitted to 100 %: a double click on a box of the overview.
    await page.locator('.react-flow__controls-fitview').click();
    await page.locator('[data-testid="flow-overview"]').waitFor();
    await page.waitForTimeout(600);
    const fitted = await viewportOf(page);
    const target = `node_${Math.floor(cards / 2) + 20}`;
    await page.evaluate(startFrames);
    const t0 = Date.now();
    await page.evaluate((id) => window.__qmTest.uiStore.getState().setFocusFlowNodeId(id), target);
    await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null, null, { timeout: 30000 });
    await page.locator(`.react-flow__node[data-id="${target}"] .flow-node-card-header`).waitFor({ timeout: 30000 });
    const settle = Date.now() - t0;
    await page.waitForTimeout(300);
    const zoomFrames = stats(await page.evaluate(stopFrames));
    const focused = await viewportOf(page);

    // The floor: the same grid as plain boxes, from the same views.
    const floor = await context.newPage();
    await floor.goto('about:blank');
    await floor.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
    await floor.evaluate(mountFloor, { viewport: working });
    const floorAt = await floor.evaluate(emptyPoint, '#floor');
    const floorPan = stats(await pan(floor, floorAt));
    await floor.evaluate((v) => window.__floorView(v), fitted);
    await floor.waitForTimeout(300);
    await floor.evaluate(startFrames);
    const f0 = Date.now();
    // The same change of view, in the 280 ms the canvas takes for it.
    await floor.evaluate(
      ({ from, to }) =>
        new Promise((resolve) => {
          const start = performance.now();
          const step = (now) => {
            const k = Math.min(1, (now - start) / 280);
            window.__floorView({ x: from.x + (to.x - from.x) * k, y: from.y + (to.y - from.y) * k, zoom: from.zoom + (to.zoom - from.zoom) * k });
            if (k < 1) requestAnimationFrame(step);
            else resolve();
          };
          requestAnimationFrame(step);
        }),
      { from: fitted, to: focused },
    );
    const floorSettle = Date.now() - f0;
    await floor.waitForTimeout(300);
    const floorZoom = stats(await floor.evaluate(stopFrames));
    await floor.close();
    return { counts, opened, panFrames, floorPan, cardKeys, plainKeys, zoomFrames, floorZoom, settle, floorSettle, errors };
  } finally {
    await context.close().catch(() => {});
    await rm(profile, { recursive: true, force: true });
  }
}

const server = await serve(await testBuild());
try {
  console.log('flow canvas at working zoom (headless Chromium --disable-gpu, 1280 x 800)');
  for (const cards of sizes) {
    const r = await measure(server.url, cards);
    console.log(`\n${r.counts.cards} cards, ${r.counts.connections} connections; opens at zoom ${r.opened.zoom.toFixed(2)}`);
    console.log(`  ${'measure'.padEnd(30)}${'canvas'.padStart(10)}${'floor'.padStart(10)}  ratio`);
    const row = (name, a, b) => console.log(`  ${name.padEnd(30)}${ms(a)}${ms(b)}${ratio(a, b)}`);
    row('pan at 100 % frame median', r.panFrames.median, r.floorPan.median);
    row('pan at 100 % frame p95', r.panFrames.p95, r.floorPan.p95);
    row('pan at 100 % frame max', r.panFrames.max, r.floorPan.max);
    row('fit → 100 % longest frame', r.zoomFrames.max, r.floorZoom.max);
    row('fit → 100 % until settled', r.settle, r.floorSettle);
    row('keystroke in a title, median', r.cardKeys.median, r.plainKeys.median);
    row('keystroke in a title, p95', r.cardKeys.p95, r.plainKeys.p95);
    console.log(`  frames: pan ${r.panFrames.n} / floor ${r.floorPan.n}; keys ${r.cardKeys.n} / plain ${r.plainKeys.n}`);
    if (r.errors.length) console.log(`  page errors: ${r.errors.join('; ')}`);
  }
} finally {
  await server.close();
}
