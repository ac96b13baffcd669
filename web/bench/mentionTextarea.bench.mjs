// Keystroke to painted "@" list in the prompt text area on a large project
// (an open flow of 5,000 cards, 2,000 variables, 1,000 entities and 2,000
// text documents), beside a keystroke in a plain text area of the same page,
// and the ratio. The candidates are built once per project change, never per
// keystroke: the page counts the builds and the runner prints the one.
//
//   node bench/mentionTextarea.bench.mjs [--rounds=30]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve } from '../e2e/harness.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const rounds = Number(arg('rounds', 30));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))];
};

/** In the page: every keydown on the text areas records the time to the frame after it. */
function armTiming() {
  window.__keyTimes = [];
  document.addEventListener('keydown', () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - t0), 0));
  }, { capture: true });
}

async function typeTimed(page, selector, text) {
  const start = await page.evaluate(() => window.__keyTimes.length);
  await page.locator(selector).focus();
  for (let i = 0; i < text.length; i++) {
    await page.keyboard.press(text[i] === ' ' ? 'Space' : text[i]);
    await page.waitForFunction((n) => window.__keyTimes.length >= n, start + i + 1);
  }
  return page.evaluate((s) => window.__keyTimes.slice(s), start);
}

const outDir = await mkdtemp(path.join(tmpdir(), 'qm-mention-bench-'));
const profile = await mkdtemp(path.join(tmpdir(), 'qm-bench-'));
let server;
let context;
try {
  await build({
    configFile: path.join(web, 'vite.config.ts'),
    root: path.join(web, 'bench/mentionTextarea'),
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  server = await serve(outDir);
  context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url);
  await page.locator('.bench-mention textarea').waitFor();
  await page.evaluate(armTiming);
  const mention = [];
  const plain = [];
  let listed = 0;
  for (let r = 0; r < rounds; r++) {
    // One "@gu" per round, after a blank, so each round opens the list afresh.
    mention.push(...(await typeTimed(page, '.bench-mention textarea', ' @gu')).slice(1));
    listed = await page.locator('.qm-mention-item').count();
    if (listed === 0) throw new Error('the list did not open');
    await page.keyboard.press('Escape');
    plain.push(...(await typeTimed(page, '.bench-plain', ' @gu')).slice(1));
  }
  await page.evaluate(() => window.__rebuild());
  const info = await page.evaluate(() => window.__bench);
  console.log(`keystroke to painted list while typing "@gu" (headless Chromium --disable-gpu, ${rounds} rounds, ${mention.length} keys each side)`);
  console.log(`  buildMentionCandidates: ${info.candidates} candidates, built ${info.builds} time(s) while typing; first build ${info.buildMs.toFixed(1)} ms, warm ${info.warmBuildMs.toFixed(1)} ms (median of 7)`);
  console.log(`  ${''.padEnd(30)}${'median'.padStart(10)}${'p95'.padStart(10)}`);
  console.log(`  ${`"@" text area (list of ${listed})`.padEnd(30)}${`${median(mention).toFixed(1)} ms`.padStart(10)}${`${p95(mention).toFixed(1)} ms`.padStart(10)}`);
  console.log(`  ${'plain text area (floor)'.padEnd(30)}${`${median(plain).toFixed(1)} ms`.padStart(10)}${`${p95(plain).toFixed(1)} ms`.padStart(10)}`);
  console.log(`  ratio (median): ${(median(mention) / median(plain)).toFixed(2)}x   ratio (p95): ${(p95(mention) / p95(plain)).toFixed(2)}x`);
  for (const e of errors) console.log(`  page error: ${e}`);
} finally {
  await context?.close().catch(() => {});
  await server?.close();
  await rm(outDir, { recursive: true, force: true });
  await rm(profile, { recursive: true, force: true });
}
