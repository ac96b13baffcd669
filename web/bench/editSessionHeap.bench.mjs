// The page's JS heap over an edit session on the 5,000-card grid flow, in
// headless Chromium: what stays alive after a forced garbage collection
// (leaks show here as steady growth), beside the bare page's heap measured
// the same way in the same run, and how much the session allocates (kept or
// not) per round, with the functions that allocate most. The desktop
// window's figure (editSessionMemory.desktop.mjs) also counts garbage not
// yet collected; this one tells the two apart.
//
// A round, through the stores as the canvas's own handlers call them: bring
// a card into view, type seven characters into its title, add a card and
// delete the one added two rounds before, undo and redo; every third round
// another flow and back; every fourth the other pages and back.
//
//   node bench/editSessionHeap.bench.mjs [--cards=5000] [--rounds=60] [--top=20]
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, CHROMIUM_FLAGS, serve } from '../e2e/harness.mjs';
import { buildGridFlow, installGridFlow } from './canvasDriver.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const cards = Number(arg('cards', 5000));
const rounds = Number(arg('rounds', 60));
const top = Number(arg('top', 20));

/** In the page: one round of edits. */
async function editRound({ r, mainFlowId, cards }) {
  const sleep = (ms) => new Promise((res) => setTimeout(res, ms));
  const frame = () => new Promise((res) => requestAnimationFrame(() => res()));
  const { projectStore, uiStore } = window.__qmTest;
  const id = `node_${120 + ((r * 7919) % (cards - 240))}`;
  uiStore.getState().setFocusFlowNodeId(id);
  for (let i = 0; i < 200 && uiStore.getState().focusFlowNodeId; i++) await sleep(30);
  await sleep(200);
  for (let k = 0; k < 7; k++) {
    const s = projectStore.getState();
    const card = s.currentProject.data.flows[s.currentFlowId].nodes.find((n) => n.id === id);
    s.updateFlowNodeLabel(id, `${card.data.label}${'take '[k % 5]}`);
    await frame();
    await sleep(20);
  }
  projectStore.getState().addFlowNode({ id: `node_added_${r}`, kind: 'flow', position: { x: 100, y: 100 + r }, data: { label: 'Added', content: '' } });
  await frame();
  if (r >= 2) projectStore.getState().deleteFlowNodes([`node_added_${r - 2}`]);
  await frame();
  // Past the undo batch window, so the edits above are steps of their own.
  await sleep(750);
  projectStore.getState().undo();
  projectStore.getState().undo();
  await frame();
  projectStore.getState().redo();
  await frame();
  if (r % 3 === 2) {
    projectStore.getState().setCurrentFlow(mainFlowId);
    await sleep(400);
    projectStore.getState().setCurrentFlow('flow_bench');
    await sleep(800);
  }
  if (r % 4 === 3) {
    for (const view of ['variables', 'entities', 'story', 'assets', 'flows']) {
      uiStore.getState().setActiveView(view);
      await sleep(300);
    }
    await sleep(500);
  }
}

// The test build unminified, so the allocating functions print by their own names.
const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dist = await mkdtemp(path.join(tmpdir(), 'qm-bench-dist-'));
const built = spawnSync(process.execPath, [path.join(webRoot, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', dist, '--emptyOutDir', '--minify', 'false'], {
  cwd: webRoot,
  env: { ...process.env, VITE_QM_TEST: '1' },
  encoding: 'utf8',
  timeout: 300000,
});
if (built.status !== 0) throw new Error(`the test build failed:\n${built.stdout}${built.stderr}`);
const server = await serve(dist);
const profile = await mkdtemp(path.join(tmpdir(), 'qm-bench-'));
const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 800 } });
try {
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const cdp = await context.newCDPSession(page);
  const heapMb = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
  };
  await page.goto(server.url);
  await page.waitForFunction(() => !!window.__qmTest);
  await page.waitForTimeout(1000);
  const bare = await heapMb();
  await page.evaluate(async () => {
    const { projectStore, settingsStore } = window.__qmTest;
    settingsStore.getState().updateSettings({ autosaveEnabled: false });
    await projectStore.getState().createProject('Benchmark');
    settingsStore.getState().updateFlowSettings({ sharpFlowEdges: false, edgeDirectionAnimation: false });
  });
  await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
  const mainFlowId = await page.evaluate(() => window.__qmTest.projectStore.getState().currentFlowId);
  const counts = await page.evaluate(buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
  await page.evaluate(installGridFlow);
  const opened = await heapMb();

  await cdp.send('HeapProfiler.startSampling', { samplingInterval: 16384, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
  const rows = [];
  for (let r = 0; r < rounds; r++) {
    await page.evaluate(editRound, { r, mainFlowId, cards });
    if ((r + 1) % 10 === 0 || r + 1 === rounds) rows.push({ round: r + 1, heap: await heapMb() });
  }
  const { profile: sampled } = await cdp.send('HeapProfiler.stopSampling');
  const byFunction = new Map();
  let allocated = 0;
  const walk = (node) => {
    const { functionName, url, lineNumber } = node.callFrame;
    const key = `${functionName || '(anonymous)'} ${url ? `${url.split('/').pop()}:${lineNumber + 1}` : '(native)'}`;
    byFunction.set(key, (byFunction.get(key) ?? 0) + node.selfSize);
    allocated += node.selfSize;
    node.children.forEach(walk);
  };
  walk(sampled.head);

  const mb = (v) => `${v.toFixed(1)} MB`.padStart(10);
  const ratio = (a) => `${(a / bare).toFixed(2)}x`.padStart(8);
  console.log(`edit session JS heap in Chromium: ${counts.cards} cards, ${counts.connections} connections, ${rounds} rounds`);
  console.log(`  ${'after forced GC'.padEnd(22)}${'heap'.padStart(10)}${'x bare'.padStart(8)}`);
  console.log(`  ${'bare page'.padEnd(22)}${mb(bare)}${ratio(bare)}`);
  console.log(`  ${'flow opened'.padEnd(22)}${mb(opened)}${ratio(opened)}`);
  for (const row of rows) console.log(`  ${`round ${row.round}`.padEnd(22)}${mb(row.heap)}${ratio(row.heap)}`);
  const first = rows[0];
  const last = rows[rows.length - 1];
  console.log(`  kept from round ${first.round} to ${last.round}: ${(last.heap - first.heap).toFixed(1)} MB`);
  console.log(`  allocated (kept or collected): ${(allocated / 1048576).toFixed(0)} MB, ${(allocated / 1048576 / rounds).toFixed(1)} MB a round`);
  console.log(`  most allocating functions (sampled):`);
  for (const [key, bytes] of [...byFunction].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`    ${mb(bytes / 1048576)}  ${key}`);
  if (errors.length) console.log(`  page errors: ${errors.slice(0, 3).join(' | ')}`);
} finally {
  await context.close();
  await server.close();
  await rm(profile, { recursive: true, force: true });
  await rm(dist, { recursive: true, force: true });
}
