// CPU profile of the flow canvas (Chromium's Profiler through the CDP
// session): opening a generated grid flow, panning it and dragging one card.
// Prints the functions with the most self time in each phase, so a change is
// aimed at a measured cause.
//
//   node bench/canvasProfile.mjs [--cards=1000] [--sharp] [--top=25]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve } from '../e2e/harness.mjs';
import { buildGridFlow, dragOneCard, installGridFlow, openProject, panAndZoom } from './canvasDriver.mjs';
import { unminifiedTestBuild } from './profiling.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const cards = Number(arg('cards', 1000));
const top = Number(arg('top', 25));
const sharp = process.argv.includes('--sharp');

const out = await unminifiedTestBuild();
const server = await serve(out);
const profileDir = await mkdtemp(path.join(tmpdir(), 'qm-profile-user-'));
const context = await chromium.launchPersistentContext(profileDir, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
try {
  const page = context.pages()[0] ?? (await context.newPage());
  const cdp = await context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await openProject(page, server.url, { sharp });
  const profileOf = async (label, fn) => {
    await cdp.send('Profiler.start');
    const result = await fn();
    const { profile } = await cdp.send('Profiler.stop');
    report(label, profile, result);
  };
  await page.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
  await profileOf(`open ${cards} cards`, () => page.evaluate(installGridFlow, { cardCount: cards }));
  await profileOf('pan and zoom', () => panAndZoom(page, 2));
  await profileOf('drag one card', () => dragOneCard(page));
} finally {
  await context.close().catch(() => {});
  await server.close();
  await rm(profileDir, { recursive: true, force: true });
  await rm(out, { recursive: true, force: true });
}

function report(label, profile, result) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  let total = 0;
  profile.samples.forEach((id, i) => {
    const n = byId.get(id);
    const f = n.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url ? path.basename(f.url) : ''}:${f.lineNumber + 1}`;
    const ms = (dt[i] ?? 0) / 1000;
    total += ms;
    self.set(key, (self.get(key) ?? 0) + ms);
  });
  console.log(`\n== ${label}: ${total.toFixed(0)} ms sampled${result !== undefined ? ` (${JSON.stringify(result)})` : ''}`);
  for (const [k, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${(100 * ms / total).toFixed(1).padStart(5)} %  ${k}`);
}
