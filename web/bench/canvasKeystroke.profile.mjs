// CPU profile of typing in a card's title on the generated grid flow
// (Chromium's Profiler through the CDP session, unminified test build):
// self time and time with callees per function over a run of keystrokes, so
// every pass a keystroke makes over the whole flow shows up by name.
//
//   node bench/canvasKeystroke.profile.mjs [--cards=5000] [--keys=30] [--top=30]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve } from '../e2e/harness.mjs';
import { buildGridFlow, installGridFlow, openProject } from './canvasDriver.mjs';
import { reportProfile, unminifiedTestBuild } from './profiling.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const cards = Number(arg('cards', 5000));
const keys = Number(arg('keys', 30));
const top = Number(arg('top', 30));

const out = await unminifiedTestBuild();
const server = await serve(out);
const profileDir = await mkdtemp(path.join(tmpdir(), 'qm-profile-user-'));
const context = await chromium.launchPersistentContext(profileDir, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await openProject(page, server.url);
  await page.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
  await page.evaluate(installGridFlow);
  await page.waitForTimeout(500);
  const title = '.react-flow__node[data-id="node_41"] input.flow-node-card-label';
  await page.locator(title).waitFor();
  await page.locator(title).focus();
  // A few keys before recording, so one-time work (first focus, lazy modules) stays out.
  for (const k of 'ab') await page.keyboard.press(k);
  await page.waitForTimeout(1500);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  const text = 'the night the lamp went out '.repeat(4).slice(0, keys);
  for (const ch of text) {
    await page.keyboard.press(ch === ' ' ? 'Space' : ch);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  }
  // Let debounced work (autosave, checks) that the keys set off run inside the recording too.
  await page.waitForTimeout(2500);
  const { profile } = await cdp.send('Profiler.stop');
  reportProfile(`${keys} keystrokes in a title, ${cards} cards`, profile, [], { top, withCallees: true });
} finally {
  await context.close().catch(() => {});
  await server.close();
  await rm(profileDir, { recursive: true, force: true });
  await rm(out, { recursive: true, force: true });
}
