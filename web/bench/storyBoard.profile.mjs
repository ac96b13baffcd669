// Profiles the story board at scale with Chromium's sampling profiler (CDP):
// opening the corkboard, panning it, "Arrange hierarchy", opening and panning
// the timeline. Prints the functions with the most self time per phase.
// Build the test bundle unminified first so the names read:
//   VITE_QM_TEST=1 npx vite build --minify false --outDir /tmp/qm-story-prof --emptyOutDir
//   node bench/storyBoard.profile.mjs [--dist=/tmp/qm-story-prof] [--cards=1000] [--phases=corkboard,arrange,timeline]
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { CHROMIUM, CHROMIUM_FLAGS, serve, waitForTestHook } from '../e2e/harness.mjs';
import { seedBoard } from './storyBoard.seed.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `--${name}=${fallback}`).split('=')[1];
const dist = arg('dist', '/tmp/qm-story-prof');
const count = Number(arg('cards', '1000'));
// Phases to profile (the others still run, unprofiled): corkboard, arrange, timeline.
const only = arg('phases', 'corkboard,arrange,timeline').split(',');

function summarise(profile, top = 18) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = profile.timeDeltas;
  for (let i = 0; i < profile.samples.length; i++) {
    const n = byId.get(profile.samples[i]);
    const f = n.callFrame;
    const key = `${f.functionName || '(anon)'} ${path.basename(f.url)}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  return [`    total ${total.toFixed(0)} ms`, ...[...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, top).map(([k, v]) => `    ${v.toFixed(0).padStart(6)} ms  ${k}`)].join('\n');
}

const server = await serve(dist);
const profileDir = await mkdtemp(path.join(tmpdir(), 'qm-prof-'));
const context = await chromium.launchPersistentContext(profileDir, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
context.setDefaultTimeout(600_000);
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(server.url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Profile'));
  await page.locator('[data-testid="flow-canvas"]').waitFor();
  await page.evaluate(seedBoard, { count, dated: true });
  await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('story'));
  await page.locator('[data-testid="story-page"]').waitFor();
  if (process.env.QM_PROFILE_CSS) await page.addStyleTag({ content: process.env.QM_PROFILE_CSS });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  const phase = async (name, fn) => {
    if (!only.some((p) => name.startsWith(p))) return fn();
    await cdp.send('Profiler.start');
    const events = [];
    const onData = (e) => events.push(...e.value);
    cdp.on('Tracing.dataCollected', onData);
    await cdp.send('Tracing.start', { categories: 'devtools.timeline', transferMode: 'ReportEvents' });
    const t0 = Date.now();
    await fn();
    const { profile } = await cdp.send('Profiler.stop');
    const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
    await cdp.send('Tracing.end');
    await done;
    cdp.off('Tracing.dataCollected', onData);
    // The renderer's own work besides scripts: style, layout, paint, raster.
    const work = new Map();
    for (const e of events) if (e.ph === 'X' && e.dur && /^(UpdateLayoutTree|Layout|Paint|PrePaint|Layerize|RasterTask|CompositeLayers|UpdateLayer|HitTest|ParseHTML|FunctionCall|EventDispatch|TimerFire|FireAnimationFrame|MinorGC|MajorGC|ScheduleStyleRecalculation|Commit)$/.test(e.name)) work.set(e.name, (work.get(e.name) ?? 0) + e.dur / 1000);
    const rendered = [...work.entries()].sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ');
    console.log(`${name}: ${Date.now() - t0} ms wall\n    renderer: ${rendered}\n${summarise(profile)}`);
  };
  const click = (view) => page.evaluate((view) => [...document.querySelectorAll('.qm-story-switcher button')].find((b) => b.textContent === view).click(), view);
  const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const pan = async (selector) => {
    const box = await page.locator(selector).boundingBox();
    const cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    await page.mouse.move(cx, cy);
    await page.mouse.down({ button: 'middle' });
    await page.mouse.move(cx + 150, cy + 60, { steps: 15 });
    await page.mouse.up({ button: 'middle' });
    for (let i = 0; i < 6; i++) await page.mouse.wheel(0, i < 3 ? -120 : 120);
    await settle();
  };
  await phase('corkboard open', async () => { await click('Corkboard'); await page.locator('.qm-story-node').first().waitFor(); await settle(); });
  await phase('corkboard pan/zoom', () => pan('[data-testid="story-corkboard"]'));
  await phase('arrange hierarchy', async () => { await page.click('[aria-label="Arrange hierarchy"]'); await settle(); });
  await phase('timeline open', async () => { await click('Timeline'); await page.locator('.qm-timeline-event').first().waitFor(); await settle(); });
  await phase('timeline pan/zoom', () => pan('[data-testid="story-timeline"]'));
} finally {
  await context.close();
  await server.close();
  await rm(profileDir, { recursive: true, force: true });
}
