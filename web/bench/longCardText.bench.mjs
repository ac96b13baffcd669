// A card holding a very long text on a large flow: the open time of a 1,000-card
// grid flow (40 columns, 1.2 connections per card) whose first card holds
// 8 MB of text, next to the same flow without it (the floor, measured in the
// same run), in headless Chromium (--disable-gpu, as the browser tests run).
// Each is opened once seen whole and once zoomed in on the long card.
//
//   node bench/longCardText.bench.mjs [--mb=8] [--cards=1000] [--profile]
//
// With --profile the page is built unminified and the open with the long
// text is recorded with Chromium's Profiler; the report names where it went.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve, testBuild } from '../e2e/harness.mjs';
import { buildGridFlow, installGridFlow, openProject } from './canvasDriver.mjs';
import { reportProfile, unminifiedTestBuild } from './profiling.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const megabytes = Number(arg('mb', 8));
const cards = Number(arg('cards', 1000));
const profiling = process.argv.includes('--profile');

/** In the page: gives the first card of the generated flow `bytes` of prose in lines. */
function makeLongCard({ bytes }) {
  const line = 'The lighthouse keeper counted the ships again, and again the count was one short. ';
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const text = i % 8 === 7 ? `${line}\n` : line;
    lines.push(text);
    size += text.length;
  }
  window.__benchFlow.nodes[0].data.content = lines.join('');
  return window.__benchFlow.nodes[0].data.content.length;
}

/** In the page: centres the first card as a search result does and waits until it is drawn in full. */
async function zoomToFirstCard() {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const ui = window.__qmTest.uiStore;
  const t0 = performance.now();
  ui.getState().setFocusFlowNodeId('node_0');
  let card = null;
  while (performance.now() - t0 < 120000) {
    await frame();
    card = document.querySelector('.react-flow__node[data-id="node_0"]');
    if (ui.getState().focusFlowNodeId === null && card && !card.querySelector('.is-far') && !card.classList.contains('is-far')) break;
  }
  await frame();
  return { ms: performance.now() - t0, height: card ? card.getBoundingClientRect().height : 0 };
}

async function measure(url, longText, { cdp: wantProfile = false } = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), 'qm-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await openProject(page, url);
    await page.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
    const chars = longText ? await page.evaluate(makeLongCard, { bytes: megabytes * 1048576 }) : 0;
    let cdp = null;
    if (wantProfile) {
      cdp = await context.newCDPSession(page);
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
      await cdp.send('Profiler.start');
    }
    const opened = await page.evaluate(installGridFlow);
    const zoomed = await page.evaluate(zoomToFirstCard);
    const result = { chars, opened, zoomed, errors };
    if (cdp) result.profile = (await cdp.send('Profiler.stop')).profile;
    return result;
  } finally {
    await context.close().catch(() => {});
    await rm(profile, { recursive: true, force: true });
  }
}

const root = profiling ? await unminifiedTestBuild() : await testBuild();
const server = await serve(root);
try {
  if (profiling) {
    const r = await measure(server.url, true, { cdp: true });
    console.log(`open with a ${megabytes} MB card: ${r.opened.openMs.toFixed(0)} ms`);
    reportProfile('opening the flow with the long card', r.profile, [], { withCallees: true });
  } else {
    const floor = await measure(server.url, false);
    const long = await measure(server.url, true);
    const ms = (v) => `${v.toFixed(1)} ms`.padStart(12);
    const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : 'n/a').padStart(7);
    console.log(`a ${cards}-card flow with one card of ${(long.chars / 1048576).toFixed(1)} MB of text, against the same flow without it`);
    console.log(`  ${'measure'.padEnd(30)}${'long card'.padStart(12)}${'floor'.padStart(12)}  ratio`);
    console.log(`  ${'open the flow (seen whole)'.padEnd(30)}${ms(long.opened.openMs)}${ms(floor.opened.openMs)}${ratio(long.opened.openMs, floor.opened.openMs)}`);
    console.log(`  ${'zoom in on the card'.padEnd(30)}${ms(long.zoomed.ms)}${ms(floor.zoomed.ms)}${ratio(long.zoomed.ms, floor.zoomed.ms)}`);
    console.log(`  card height zoomed in: ${long.zoomed.height.toFixed(0)} px (floor ${floor.zoomed.height.toFixed(0)} px)`);
    for (const e of [...floor.errors, ...long.errors]) console.log(`  page error: ${e}`);
  }
} finally {
  await server.close();
  if (profiling) await rm(root, { recursive: true, force: true });
}
