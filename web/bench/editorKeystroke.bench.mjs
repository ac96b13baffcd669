// Keystroke to paint in a card label while the open flow is full of editor
// cards: a 10,000-card project (50 variables, task and clue cards in every
// flow) whose open flow holds 600 condition, instruction and puzzle cards.
// The floor is the same keystroke in the same project when the open flow
// holds 600 hub cards, measured in the same run; the ratio is what the
// editors' lists (variables, task and clue cards, items) cost a keystroke.
//
//   node bench/editorKeystroke.bench.mjs [--keys=80]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS, serve, testBuild } from '../e2e/harness.mjs';
import { openProject } from './canvasDriver.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const keys = Number(arg('keys', 80));

/** In the page: the project, with the open flow's 600 cards of the given kinds. */
function installProject({ openKinds }) {
  const { projectStore } = window.__qmTest;
  const s = projectStore.getState();
  const p = s.currentProject;
  const setId = 'set_bench';
  const variables = Array.from({ length: 50 }, (_, i) => ({
    id: `var_${i}`, setId, name: `value_${i}`, description: '', type: i % 5 === 0 ? 'boolean' : 'integer', defaultValue: i % 5 === 0 ? false : 0, source: { kind: 'stored' },
  }));
  const flows = { ...p.data.flows };
  const cols = 20;
  const open = [];
  for (let i = 0; i < 600; i++) {
    const kind = openKinds[i % openKinds.length];
    const data = { label: `Card ${i}` };
    if (kind === 'condition') data.condition = { variableId: `var_${(i * 7) % 50}`, ref: null, operator: '>=', value: i % 9 };
    if (kind === 'instruction') data.instruction = { variableId: `var_${(i * 3) % 50}`, ref: null, operation: 'add', value: 1 };
    if (kind === 'puzzle') data.puzzle = { puzzleType: 'inventoryItem', requirements: [{ kind: 'clue', id: `clue_0_${i % 10}` }], description: '', solution: '' };
    open.push({ id: `open_${i}`, kind, position: { x: (i % cols) * 300, y: Math.floor(i / cols) * 260 }, data });
  }
  flows.flow_open = { id: 'flow_open', name: 'Open', parentFlowId: s.currentFlowId, nodes: open, edges: [] };
  // 9,400 more cards in 47 other flows: one in ten a task or a clue.
  for (let f = 0; f < 47; f++) {
    const nodes = [];
    for (let i = 0; i < 200; i++) {
      const kind = i % 10 === 0 ? 'task' : i % 10 === 5 ? 'clue' : 'hub';
      nodes.push({ id: `${kind}_${f}_${i}`, kind, position: { x: (i % cols) * 300, y: Math.floor(i / cols) * 260 }, data: { label: `${kind} ${f}.${i}`, ...(kind === 'task' ? { taskState: 'notStarted' } : {}) } });
    }
    flows[`flow_${f}`] = { id: `flow_${f}`, name: `Chapter ${f}`, parentFlowId: s.currentFlowId, nodes, edges: [] };
  }
  for (let i = 0; i < 10; i++) flows.flow_0.nodes.push({ id: `clue_0_${i}`, kind: 'clue', position: { x: i * 300, y: 4000 }, data: { label: `Clue ${i}` } });
  projectStore.setState({
    currentProject: { ...p, data: { ...p.data, flows, variables, variableSets: [{ id: setId, name: 'Game', description: '' }, ...p.data.variableSets] } },
  });
  projectStore.getState().setCurrentFlow('flow_open');
}

/** In the page: the time from each key press to the frame after it was painted. */
function armTiming() {
  window.__keyTimes = [];
  const input = document.querySelector('.react-flow__node[data-id="open_210"] .flow-node-card-label');
  input.focus();
  input.addEventListener('keydown', () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - t0), 0));
  }, { capture: true });
}

const viewZoom = (page) =>
  page.evaluate(() => Number(/scale\(([-\d.e]+)\)/.exec(document.querySelector('.react-flow__viewport').style.transform)[1]));

async function measure(url, openKinds) {
  const profile = await mkdtemp(path.join(tmpdir(), 'qm-bench-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await openProject(page, url);
    await page.evaluate(installProject, { openKinds });
    await page.locator('.react-flow__node[data-id="open_0"]').waitFor({ timeout: 60000 }).catch(async (e) => {
      console.log('open failed for', openKinds.join(','));
      console.log(errors);
      throw e;
    });
    // Bring the typed card into view at reading zoom (the focus animation can be cut short on a busy machine: try again).
    const label = page.locator('.react-flow__node[data-id="open_210"] input.flow-node-card-label');
    for (let attempt = 0; attempt < 5 && !(await label.count()); attempt++) {
      await page.evaluate(() => window.__qmTest.uiStore.getState().setFocusFlowNodeId('open_210'));
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null, null, { timeout: 20000 });
      await page.waitForTimeout(800);
    }
    await label.waitFor();
    // Out to half size, where a screen holds a few dozen cards, every one still drawn with its editor.
    const zoomOut = page.locator('.react-flow__controls-zoomout');
    for (let i = 0; i < 12 && (await viewZoom(page)) > 0.6; i++) {
      await zoomOut.click();
      await page.waitForTimeout(200);
    }
    await label.waitFor();
    await page.waitForTimeout(500);
    const shown = await page.evaluate(() => ({
      zoom: Number(/scale\(([-\d.e]+)\)/.exec(document.querySelector('.react-flow__viewport').style.transform)[1]).toFixed(2),
      cards: document.querySelectorAll('.react-flow__node').length,
      editors: document.querySelectorAll('.flow-ref-editor, .flow-card-editor').length,
    }));
    await page.evaluate(armTiming);
    const text = 'the quick brown fox jumps over the lazy dog '.repeat(4).slice(0, keys);
    for (let i = 0; i < text.length; i++) {
      await page.keyboard.press(text[i] === ' ' ? 'Space' : text[i]);
      await page.waitForFunction((n) => window.__keyTimes.length >= n, i + 1);
    }
    const times = await page.evaluate(() => window.__keyTimes.slice());
    const typed = await page.evaluate(() => {
      const st = window.__qmTest.projectStore.getState();
      return st.currentProject.data.flows.flow_open.nodes.find((n) => n.id === 'open_210').data.label;
    });
    if (typed !== `Card 210${text}`) throw new Error(`typing did not reach the card: ${typed}`);
    return { times, shown, errors };
  } finally {
    await context.close().catch(() => {});
    await rm(profile, { recursive: true, force: true });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const p95 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))];
};

const server = await serve(await testBuild());
try {
  console.log(`keystroke to paint in a card label, 10,000-card project, open flow of 600 cards (headless Chromium --disable-gpu, 1280 x 800, ${keys} keys)`);
  const floor = await measure(server.url, ['hub']);
  const editors = await measure(server.url, ['condition', 'instruction', 'puzzle']);
  const row = (name, r) =>
    console.log(`  ${name.padEnd(34)}${`${median(r.times).toFixed(1)} ms`.padStart(10)}${`${p95(r.times).toFixed(1)} ms`.padStart(10)}   zoom ${r.shown.zoom}: ${r.shown.cards} cards drawn, ${r.shown.editors} editors`);
  console.log(`  ${'open flow'.padEnd(34)}${'median'.padStart(10)}${'p95'.padStart(10)}`);
  row('600 hub cards (floor)', floor);
  row('600 condition/instruction/puzzle', editors);
  console.log(`  ratio (median): ${(median(editors.times) / median(floor.times)).toFixed(2)}x   ratio (p95): ${(p95(editors.times) / p95(floor.times)).toFixed(2)}x`);
  for (const e of [...floor.errors, ...editors.errors]) console.log(`  page error: ${e}`);
} finally {
  await server.close();
}
