// The dialogue copilot's cost on a long scene. Every dialogue card carries an
// "AI rewrite" button whose context (the scene, the speaker, every earlier
// line) is worked out only when the popover opens, so a keystroke in one
// line card of a 2,000-line scene should cost what the same keystroke costs
// among 2,000 hub cards (the floor, measured in the same run). Opening the
// copilot on the last line walks 1,999 earlier lines but draws only the rows
// of its history box that are in view; it is printed beside JSON.stringify of
// those lines and beside opening it on the second line of a two-line scene
// (the popover's own cost), with the rows drawn. Scrolling the box to its far
// end must show the scene's first line.
//
// With --profile the page is an unminified build, only the line scene is
// opened, and the opens are recorded with Chromium's Profiler: the functions
// with the most self time and the trace's totals are printed instead.
//
//   node bench/dialogueCopilot.bench.mjs [--keys=60] [--opens=15] [--profile] [--top=25]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve, testBuild } from '../e2e/harness.mjs';
import { openProject } from './canvasDriver.mjs';
import { reportProfile, unminifiedTestBuild } from './profiling.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const keys = Number(arg('keys', 60));
const opens = Number(arg('opens', 15));
const top = Number(arg('top', 25));
const profiling = process.argv.includes('--profile');
const LINES = 2000;
const TYPED = 'line_1000';
const LAST = `line_${LINES - 1}`;

/** In the page: a scene card whose inner flow holds 2,000 chained cards of the kind, two speakers taking turns. */
function installScene({ kind, count }) {
  const { projectStore } = window.__qmTest;
  const s = projectStore.getState();
  const p = s.currentProject;
  const template = p.data.entityTemplates[0];
  const entities = ['Ada', 'Bo'].map((name, i) => ({ id: `entity_${i}`, templateId: template.id, data: { name } }));
  const nodes = [];
  const edges = [];
  const cols = 40;
  for (let i = 0; i < count; i++) {
    const data = kind === 'dialogue'
      ? { label: `Line ${i}`, content: `Spoken line number ${i}, which says something.`, speakerEntityId: entities[i % 2].id }
      : { label: `Line ${i}`, content: `Spoken line number ${i}, which says something.` };
    nodes.push({ id: `line_${i}`, kind, position: { x: (i % cols) * 300, y: Math.floor(i / cols) * 300 }, data });
    if (i > 0) edges.push({ id: `edge_${i}`, source: `line_${i - 1}`, target: `line_${i}`, sourceHandle: 'right', targetHandle: 'left' });
  }
  const root = p.data.flows[s.currentFlowId];
  const flows = {
    ...p.data.flows,
    [s.currentFlowId]: { ...root, nodes: [...root.nodes, { id: 'scene', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Long scene', childFlowId: 'flow_scene', speakerEntityIds: entities.map((e) => e.id) } }] },
    flow_scene: { id: 'flow_scene', name: 'Long scene', parentFlowId: s.currentFlowId, nodes, edges },
  };
  if (kind === 'dialogue') {
    // The floor for opening: the same popover over a single earlier line.
    flows[s.currentFlowId].nodes.push({ id: 'scene_short', kind: 'dialogue', position: { x: 0, y: 400 }, data: { label: 'Short scene', childFlowId: 'flow_short', speakerEntityIds: entities.map((e) => e.id) } });
    flows.flow_short = {
      id: 'flow_short', name: 'Short scene', parentFlowId: s.currentFlowId,
      nodes: nodes.slice(0, 2).map((n) => ({ ...n, id: n.id.replace('line_', 'short_') })),
      edges: [{ id: 'edge_short', source: 'short_0', target: 'short_1', sourceHandle: 'right', targetHandle: 'left' }],
    };
  }
  projectStore.setState({ currentProject: { ...p, data: { ...p.data, flows, entities: [...p.data.entities, ...entities] } } });
  projectStore.getState().setCurrentFlow('flow_scene');
}

/** In the page: the time from each key press to the frame after it was painted. */
function armTiming(id) {
  window.__keyTimes = [];
  const input = document.querySelector(`.react-flow__node[data-id="${id}"] .flow-node-card-label`);
  input.focus();
  input.addEventListener('keydown', () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - t0), 0));
  }, { capture: true });
}

async function focusCard(page, id) {
  const card = page.locator(`.react-flow__node[data-id="${id}"]`);
  for (let attempt = 0; attempt < 5 && !(await card.count()); attempt++) {
    await page.evaluate((cardId) => window.__qmTest.uiStore.getState().setFocusFlowNodeId(cardId), id);
    await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null, null, { timeout: 120000 });
    await page.waitForTimeout(800);
  }
  await card.waitFor();
  return card;
}

/**
 * In the page: `opens` times, the click on "AI rewrite" to the frame after the
 * popover is painted, and to the end of React's commit of it (the script's own
 * share, without waiting for the frame), and the closing.
 */
async function timeOpens(n) {
  const next = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const button = () => document.querySelector('.flow-card-toolbar button[aria-label="AI rewrite"]');
  const times = [];
  const commits = [];
  let shown = 0;
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    button().click();
    // A click's update is committed in a microtask queued before these.
    await Promise.resolve();
    await Promise.resolve();
    if (!document.querySelector('[data-testid="dialogue-copilot"]')) throw new Error('the popover was not committed in the click\'s task');
    commits.push(performance.now() - t0);
    await next();
    times.push(performance.now() - t0);
    shown = Math.max(shown, document.querySelectorAll('[data-testid="dialogue-copilot"] .qm-copilot-history-line').length);
    button().click();
    await next();
    await new Promise((r) => setTimeout(r, 30));
  }
  return { times, commits, shown };
}

/**
 * In the page: the history box scrolled to its far end and back to the top a
 * few times; the rows in view at each end, and the rows drawn at most.
 */
async function scrollHistory() {
  const next = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const button = () => document.querySelector('.flow-card-toolbar button[aria-label="AI rewrite"]');
  button().click();
  await next();
  const box = document.querySelector('[data-testid="copilot-history"]');
  const rows = () => [...box.querySelectorAll('.qm-copilot-history-line')];
  const inView = () => {
    const r = box.getBoundingClientRect();
    return rows().filter((row) => {
      const b = row.getBoundingClientRect();
      return b.bottom > r.top + 1 && b.top < r.bottom - 1;
    }).map((row) => row.textContent);
  };
  const result = { scrollHeight: box.scrollHeight, clientHeight: box.clientHeight, steps: 0, maxRows: rows().length, top: inView() };
  for (const where of ['end', 'top', 'end', 'top', 'end']) {
    box.scrollTop = where === 'end' ? box.scrollHeight : 0;
    await next();
    await next();
    result.steps += 1;
    result.maxRows = Math.max(result.maxRows, rows().length);
    result[where] = inView();
  }
  result.endScrollHeight = box.scrollHeight;
  button().click();
  await next();
  return result;
}

/** In the page: JSON.stringify of the earlier lines, as the copilot sends them, `n` times. */
function timeStringify(n) {
  const { projectStore } = window.__qmTest;
  const flow = projectStore.getState().currentProject.data.flows.flow_scene;
  const names = { entity_0: 'Ada', entity_1: 'Bo' };
  const lines = flow.nodes.slice(0, -1).map((c) => ({ speakerName: names[c.data.speakerEntityId], text: c.data.content }));
  const times = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    const text = JSON.stringify(lines);
    times.push(performance.now() - t0);
    if (text.length === 0) throw new Error('empty');
  }
  return times;
}

const progress = (kind, step) => process.stderr.write(`  [${kind}] ${step}\n`);


/** Runs `fn` under Chromium's sampling profiler and a timeline trace, and prints where the time went. */
async function profiled(context, page, label, fn) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  await cdp.send('Profiler.start');
  const result = await fn();
  const { profile } = await cdp.send('Profiler.stop');
  const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.end');
  await done;
  reportProfile(label, profile, events, { top, withCallees: true });
  return result;
}

async function measure(url, kind) {
  const profile = await mkdtemp(path.join(tmpdir(), 'qm-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await openProject(page, url);
    await page.evaluate(installScene, { kind, count: LINES });
    // The whole scene fits at a zoom too small to draw cards: the typed card is brought into view first.
    await page.waitForFunction(() => window.__qmTest.projectStore.getState().currentFlowId === 'flow_scene');
    await page.waitForTimeout(1000);
    await page.mouse.move(700, 450);
    for (let i = 0; i < 8; i++) {
      await page.mouse.wheel(0, -200);
      await page.waitForTimeout(100);
    }
    await page.waitForTimeout(500);
    progress(kind, 'scene installed');
    await focusCard(page, TYPED);
    progress(kind, 'typed card in view');
    const label = page.locator(`.react-flow__node[data-id="${TYPED}"] input.flow-node-card-label`);
    await label.waitFor();
    await page.waitForTimeout(500);
    const cards = await page.evaluate(() => document.querySelectorAll('.react-flow__node').length);
    await page.evaluate(armTiming, TYPED);
    const text = 'the quick brown fox jumps over the lazy dog '.repeat(4).slice(0, keys);
    for (let i = 0; i < text.length; i++) {
      await page.keyboard.press(text[i] === ' ' ? 'Space' : text[i]);
      await page.waitForFunction((n) => window.__keyTimes.length >= n, i + 1);
    }
    progress(kind, 'typed');
    const times = await page.evaluate(() => window.__keyTimes.slice());
    const typed = await page.evaluate((id) => window.__qmTest.projectStore.getState().currentProject.data.flows.flow_scene.nodes.find((n) => n.id === id).data.label, TYPED);
    if (typed !== `Line 1000${text}`) throw new Error(`typing did not reach the card: ${typed}`);
    let open = null;
    if (kind === 'dialogue') {
      const last = await focusCard(page, LAST);
      await last.locator('.flow-node-card-drag-surface').click({ position: { x: 6, y: 6 } });
      await page.locator('.flow-card-toolbar button[aria-label="AI rewrite"]').waitFor();
      progress(kind, 'last line selected');
      if (profiling) {
        open = await profiled(context, page, `opening the copilot on ${LAST}, ${opens} times`, () => page.evaluate(timeOpens, opens));
        open.scroll = await profiled(context, page, 'scrolling its history to the far end and back', () => page.evaluate(scrollHistory));
      } else {
        open = await page.evaluate(timeOpens, opens);
        open.scroll = await page.evaluate(scrollHistory);
      }
      open.stringify = await page.evaluate(timeStringify, opens);
      await page.evaluate(() => window.__qmTest.projectStore.getState().setCurrentFlow('flow_short'));
      const short = await focusCard(page, 'short_1');
      await page.waitForTimeout(500);
      await short.locator('.flow-node-card-drag-surface').click({ position: { x: 6, y: 6 } });
      await page.locator('.flow-card-toolbar button[aria-label="AI rewrite"]').waitFor();
      progress(kind, 'short scene\'s second line selected');
      open.short = await page.evaluate(timeOpens, opens);
    }
    return { times, cards, open, errors };
  } finally {
    await context.close().catch(() => {});
    await rm(profile, { recursive: true, force: true });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const ms = (x) => `${x.toFixed(x < 1 ? 3 : 1)} ms`;


/** An unminified test build for the profile, removed when the run ends. */
async function profileBuild() {
  const out = await unminifiedTestBuild();
  process.on('exit', () => void rm(out, { recursive: true, force: true }));
  return out;
}

const server = await serve(profiling ? await profileBuild() : await testBuild());
try {
  console.log(`dialogue copilot on a scene of ${LINES} chained cards (headless Chromium --disable-gpu, 1280 x 800, ${keys} keys, ${opens} opens${profiling ? ', profiled, unminified' : ''})`);
  if (profiling) {
    await measure(server.url, 'dialogue');
    process.exit(0);
  }
  const floor = await measure(server.url, 'hub');
  const lines = await measure(server.url, 'dialogue');
  console.log(`  keystroke to paint in ${TYPED}'s label, copilot closed (median)`);
  console.log(`    ${LINES} hub cards (floor)       ${ms(median(floor.times)).padStart(10)}   ${floor.cards} cards drawn`);
  console.log(`    ${LINES} dialogue line cards     ${ms(median(lines.times)).padStart(10)}   ${lines.cards} cards drawn`);
  console.log(`    ratio: ${(median(lines.times) / median(floor.times)).toFixed(2)}x`);
  const { scroll } = lines.open;
  const { short } = lines.open;
  console.log('  opening the copilot, click to paint (median)');
  console.log(`    on ${LAST} (${LINES - 1} earlier lines)      ${ms(median(lines.open.times)).padStart(10)}   ${lines.open.shown} history rows drawn`);
  console.log(`    JSON.stringify of those lines (floor)   ${ms(median(lines.open.stringify)).padStart(10)}`);
  console.log(`    ratio: ${(median(lines.open.times) / median(lines.open.stringify)).toFixed(1)}x`);
  console.log(`    on short_1 (1 earlier line, floor)      ${ms(median(short.times)).padStart(10)}   ${short.shown} history row drawn`);
  console.log(`    ratio: ${(median(lines.open.times) / median(short.times)).toFixed(2)}x`);
  console.log('  the same opens, click to the end of the commit (context walk, render, row measuring; no frame wait)');
  console.log(`    on ${LAST} (${LINES - 1} earlier lines)      ${ms(median(lines.open.commits)).padStart(10)}`);
  console.log(`    on short_1 (1 earlier line, floor)      ${ms(median(short.commits)).padStart(10)}`);
  console.log(`    ratio: ${(median(lines.open.commits) / median(short.commits)).toFixed(2)}x`);
  console.log(`    JSON.stringify of the ${LINES - 1} lines (floor)   ${ms(median(lines.open.stringify)).padStart(10)}`);
  console.log(`    ratio: ${(median(lines.open.commits) / median(lines.open.stringify)).toFixed(1)}x`);
  console.log(`  scrolling the history box (${scroll.clientHeight} px of ${scroll.scrollHeight} px, ${scroll.endScrollHeight} px after the far end was drawn)`);
  console.log(`    to the far end and back, ${scroll.steps} times: at most ${scroll.maxRows} rows drawn`);
  const first = (rows) => (rows.length ? rows[0] : '(none)');
  const last = (rows) => (rows.length ? rows[rows.length - 1] : '(none)');
  console.log(`    in view at the top: "${first(scroll.top)}" … "${last(scroll.top)}"`);
  console.log(`    in view at the end: "${first(scroll.end)}" … "${last(scroll.end)}"`);
  if (!last(scroll.end).includes('line number 0,')) console.log('  FAULT: the far end of the history does not show the scene\'s first line');
  for (const e of [...floor.errors, ...lines.errors]) console.log(`  page error: ${e}`);
} finally {
  await server.close();
}
