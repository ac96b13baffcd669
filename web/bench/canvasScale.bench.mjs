// The flow canvas at the sizes writers reach: a generated grid flow (40
// columns, 1.2 connections per card) at 200, 1,000 and 5,000 cards in
// headless Chromium (--disable-gpu, as the browser tests run). For each size
// it prints the time to open the flow, frame median / p95 / max while
// panning and zooming, frame p95 / max while dragging one card by its
// header, and the JS heap after opening, each next to the floor measured in
// the same run: a plain page with the same boxes, labels and number of SVG
// paths, panned by a CSS transform.
//
//   node bench/canvasScale.bench.mjs [--sizes=200,1000,5000] [--seconds=4] [--sharp]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve, testBuild } from '../e2e/harness.mjs';
import { buildGridFlow, dragBy, focusDragCard, installGridFlow, mountFloor, openProject, panAndZoom } from './canvasDriver.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const sizes = arg('sizes', '200,1000,5000').split(',').map(Number);
const seconds = Number(arg('seconds', 4));
const sharp = process.argv.includes('--sharp');

export const stats = (frames) => {
  const s = [...frames].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))] ?? NaN;
  return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] ?? NaN };
};
const ms = (v) => `${v.toFixed(1)} ms`.padStart(10);
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : 'n/a').padStart(7);

async function heapMb(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize / 1048576;
}

async function measure(url, cards) {
  const profile = await mkdtemp(path.join(tmpdir(), 'qm-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const cdp = await context.newCDPSession(page);
    await openProject(page, url, { sharp });
    const counts = await page.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
    const opened = await page.evaluate(installGridFlow);
    const appHeap = await heapMb(cdp);
    const fitted = await page.evaluate(() => document.querySelector('.react-flow__viewport').style.transform);
    const pan = stats(await panAndZoom(page, seconds));
    const { id, viewport } = await focusDragCard(page);
    const drag = stats(await dragBy(page, `.react-flow__node[data-id="${id}"] .flow-node-card-header`));

    // The floor, in a fresh page of the same browser, seen through the same views.
    const floor = await context.newPage();
    const fcdp = await context.newCDPSession(floor);
    await floor.goto('about:blank');
    await floor.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
    const fit = /translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(fitted);
    const floorOpen = await floor.evaluate(mountFloor, { viewport: { x: Number(fit[1]), y: Number(fit[2]), zoom: Number(fit[3]) } });
    const floorHeap = await heapMb(fcdp);
    const floorPan = stats(await panAndZoom(floor, seconds, '#floor'));
    await floor.evaluate((v) => window.__floorView(v), viewport);
    const floorDrag = stats(await dragBy(floor, `#floor .card[data-id="${id}"]`));
    await floor.close();
    return { counts, opened, appHeap, pan, drag, floorOpen, floorHeap, floorPan, floorDrag, errors };
  } finally {
    await context.close().catch(() => {});
    await rm(profile, { recursive: true, force: true });
  }
}

const server = await serve(await testBuild());
try {
  console.log(`flow canvas at scale (${sharp ? 'routed' : 'curved'} connections, headless Chromium --disable-gpu, 1280 x 800)`);
  for (const cards of sizes) {
    const r = await measure(server.url, cards);
    console.log(`\n${r.counts.cards} cards, ${r.counts.connections} connections (${r.opened.drawnCards} drawn after opening)`);
    console.log(`  ${'measure'.padEnd(26)}${'canvas'.padStart(10)}${'floor'.padStart(10)}  ratio`);
    const row = (name, a, b) => console.log(`  ${name.padEnd(26)}${ms(a)}${ms(b)}${ratio(a, b)}`);
    row('open the flow', r.opened.openMs, r.floorOpen);
    row('pan/zoom frame median', r.pan.median, r.floorPan.median);
    row('pan/zoom frame p95', r.pan.p95, r.floorPan.p95);
    row('pan/zoom frame max', r.pan.max, r.floorPan.max);
    row('drag frame p95', r.drag.p95, r.floorDrag.p95);
    row('drag frame max', r.drag.max, r.floorDrag.max);
    console.log(`  ${'JS heap after opening'.padEnd(26)}${`${r.appHeap.toFixed(1)} MB`.padStart(10)}${`${r.floorHeap.toFixed(1)} MB`.padStart(10)}${ratio(r.appHeap, r.floorHeap)}`);
    console.log(`  frames: pan ${r.pan.n} / floor ${r.floorPan.n}, drag ${r.drag.n} / floor ${r.floorDrag.n}`);
    if (r.errors.length) console.log(`  page errors: ${r.errors.join('; ')}`);
  }
} finally {
  await server.close();
}
