// Where the browser spends a pan: Chromium trace events (style, layout,
// paint, layerize, raster, script) summed over a few seconds of panning and
// zooming a generated grid flow. The CPU profile (canvasProfile.mjs) shows
// script only; this shows the rendering phases it calls "(program)".
//
//   node bench/canvasTrace.mjs [cards]
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve, testBuild } from '../e2e/harness.mjs';
import { buildGridFlow, installGridFlow, openProject, panAndZoom } from './canvasDriver.mjs';
const server = await serve(await testBuild());
const cards = Number(process.argv[2] ?? 1000);
const profile = await mkdtemp(path.join(tmpdir(), 'qm-v-'));
const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
const page = context.pages()[0];
await openProject(page, server.url);
await page.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
await page.evaluate(installGridFlow);
await page.waitForTimeout(1000);
const cdp = await context.newCDPSession(page);
const events = [];
cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
await panAndZoom(page, 2);
await cdp.send('Tracing.end');
await done;
const by = new Map();
for (const e of events) if (e.ph === 'X' && e.dur) by.set(e.name, (by.get(e.name) ?? 0) + e.dur / 1000);
for (const [k, v] of [...by].sort((a, b) => b[1] - a[1]).slice(0, 18)) console.log(v.toFixed(0).padStart(8), 'ms', k);
await context.close();
await server.close();
