// The desktop window's memory over a long edit session: the real binary
// (built with the page's test hook) under WebKitWebDriver. First the bare
// window (the launcher, no project open), then the generated grid flow at
// 5,000 cards, then a scripted edit session measured once a minute: typing
// into card titles, adding and deleting cards, moving cards, undo and redo,
// panning, switching flows and pages.
//
// Memory is the whole window: the program and every process under it (the
// web process, the network process, ...), summed as PSS from
// /proc/<pid>/smaps_rollup (RSS from /proc/<pid>/status beside it, and as the
// figure where smaps_rollup cannot be read). A benchmark: it prints figures
// and asserts nothing about them.
//
//   QUILLMARK_BIN=build/src/shell/quillmark-test [QM_EDIT_MINUTES=10] [QM_AUTOSAVE=1] node bench/editSessionMemory.desktop.mjs [--cards=5000]
//
// Without a display of its own it starts itself again inside xvfb-run and a
// private D-Bus session, as the desktop tests do.
import { spawnSync } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Button, Origin } from 'selenium-webdriver/lib/input.js';
import { sleep, waitFor, withApp } from '../desktop-e2e/harness.mjs';
import { buildGridFlow, installGridFlow } from './canvasDriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const minutes = Number(process.env.QM_EDIT_MINUTES ?? 10);
if (!process.env.QM_DESKTOP_SESSION) {
  const result = spawnSync(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1600x1000x24', 'dbus-run-session', '--', path.join(here, '../desktop-e2e/session.sh'), process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: 'inherit', env: { ...process.env, QM_DESKTOP_SESSION: '1' }, timeout: (minutes + 15) * 60 * 1000 },
  );
  process.exit(result.status ?? 1);
}

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const cards = Number(arg('cards', 5000));
const autosave = process.env.QM_AUTOSAVE === '1';
if (!Number.isFinite(minutes) || minutes <= 0) throw new Error(`QM_EDIT_MINUTES must be a positive number, not ${process.env.QM_EDIT_MINUTES}`);

// --- memory of a process tree -------------------------------------------

async function parentOf(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    // The name in brackets may hold spaces and brackets: the fields after it count from the last ')'.
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

async function processTree(root) {
  const children = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = await parentOf(entry);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

const kbField = (text, name) => {
  const m = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text);
  return m ? Number(m[1]) : null;
};

async function processName(pid) {
  try {
    return (await readFile(`/proc/${pid}/comm`, 'utf8')).trim();
  } catch {
    return '?';
  }
}

/** MB of the program and everything under it: PSS (RSS where PSS is unreadable) and RSS, and per process. */
async function windowMemory(root) {
  let pss = 0;
  let rss = 0;
  let pssReadable = true;
  const parts = [];
  for (const pid of await processTree(root)) {
    let r = null;
    let p = null;
    try {
      r = kbField(await readFile(`/proc/${pid}/status`, 'utf8'), 'VmRSS');
    } catch {
      continue; // gone
    }
    if (r === null) continue; // a kernel thread or a zombie
    try {
      p = kbField(await readFile(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss');
    } catch {
      p = null;
    }
    if (p === null) pssReadable = false;
    rss += r;
    pss += p ?? r;
    parts.push({ pid, name: await processName(pid), rss: r / 1024, pss: (p ?? r) / 1024 });
  }
  return { pss: pss / 1024, rss: rss / 1024, pssReadable, parts };
}

// --- driving the page ----------------------------------------------------

const fn = (f) => `(${f.toString()})`;
const run = (driver, f, argument) =>
  driver
    .executeAsyncScript(
      `const done = arguments[arguments.length - 1];
     Promise.resolve(${fn(f)}(arguments[0])).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`,
      argument,
    )
    .then((r) => {
      if (!r.ok) throw new Error(r.e);
      return r.v;
    });

/** In the page: brings a card of the big flow to the view at working zoom. */
async function focusCard(id) {
  const { uiStore } = window.__qmTest;
  uiStore.getState().setFocusFlowNodeId(id);
  const t0 = performance.now();
  while (uiStore.getState().focusFlowNodeId !== null && performance.now() - t0 < 20000) await new Promise((r) => setTimeout(r, 50));
  const t1 = performance.now();
  while (!document.querySelector(`.react-flow__node[data-id="${id}"] input.flow-node-card-label`) && performance.now() - t1 < 10000) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 350));
  return !!document.querySelector(`.react-flow__node[data-id="${id}"] input.flow-node-card-label`);
}

/** In the page: an empty point of the canvas near its middle (a press on a card would move the card). */
function emptyPoint() {
  const pane = document.querySelector('[data-testid="flow-canvas"]');
  if (!pane) return null;
  const { x, y, width, height } = pane.getBoundingClientRect();
  const empty = (px, py) => {
    const el = document.elementFromPoint(px, py);
    return !!el && !!el.closest('[data-testid="flow-canvas"]') && !el.closest('.react-flow__node, .react-flow__edge, .react-flow__panel, .flow-canvas-bottom, .react-flow__minimap, button, input, textarea');
  };
  for (let r = 0; r < Math.min(width, height) / 2; r += 4) {
    for (let a = 0; a < 16; a++) {
      const px = x + width / 2 + r * Math.cos((a * Math.PI) / 8);
      const py = y + height / 2 + r * Math.sin((a * Math.PI) / 8);
      if (empty(px, py)) return { x: Math.round(px), y: Math.round(py) };
    }
  }
  return null;
}

/** In the page: switches to a view (page) and, for the flows, waits for the canvas. */
async function showView(view) {
  window.__qmTest.uiStore.getState().setActiveView(view);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, 300));
  if (view === 'flows') {
    while (!document.querySelector('[data-testid="flow-canvas"] .react-flow__pane') && performance.now() - t0 < 30000) await new Promise((r) => setTimeout(r, 50));
  }
}

/** In the page: opens a flow and waits until it has drawn something. */
async function openFlow(id) {
  window.__qmTest.projectStore.getState().setCurrentFlow(id);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, 300));
  while (!document.querySelector('[data-testid="flow-canvas"] .react-flow__pane') && performance.now() - t0 < 30000) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 300));
}

const pick = (i, n) => (i * 7919) % n;

/** A mouse gesture; one the driver refuses is counted (and its buttons let go) instead of ending the run. */
async function gesture(state, perform) {
  try {
    await perform();
    state.gestures++;
  } catch (e) {
    state.refused++;
    state.lastRefusal = String(e.name ?? e);
    await state.driver.actions().clear().catch(() => {});
  }
}

async function editRound(driver, round, state) {
  const projectStore = 'window.__qmTest.projectStore.getState()';
  // A card somewhere in the grid, away from its edges.
  const id = `node_${120 + pick(round, cards - 240)}`;
  if (!(await run(driver, focusCard, id))) return { typed: 0 };
  // Typing into its title: real keys, a word and then part of it taken back.
  const title = await driver.findElement({ css: `.react-flow__node[data-id="${id}"] input.flow-node-card-label` });
  await title.click();
  const word = ` take ${round % 100}`;
  for (const ch of word) await title.sendKeys(ch);
  await title.sendKeys('\uE003', '\uE003'); // two Backspaces
  await driver.executeScript('document.activeElement && document.activeElement.blur()');
  // Adding a card beside it, and deleting the one added two rounds before.
  await driver.executeScript(
    `const s = ${projectStore};
     const base = s.currentProject.data.flows[s.currentFlowId].nodes.find((n) => n.id === arguments[0]);
     s.addFlowNode({ id: arguments[1], kind: 'flow', position: { x: base.position.x + 40, y: base.position.y + 120 }, data: { label: 'Added ' + arguments[1], content: '' } });`,
    id,
    `node_added_${round}`,
  );
  state.added.push(`node_added_${round}`);
  if (state.added.length > 2) {
    const gone = state.added.shift();
    await driver.executeScript(`${projectStore}.deleteFlowNodes([arguments[0]])`, gone);
  }
  await sleep(150);
  // Moving the card by its header with the mouse.
  const grip = await driver.executeScript(
    `const h = document.querySelector('.react-flow__node[data-id="' + arguments[0] + '"] .flow-node-card-header');
     if (!h) return null;
     const r = h.getBoundingClientRect();
     return { x: Math.round(r.x + Math.min(40, r.width / 2)), y: Math.round(r.y + r.height / 2) };`,
    id,
  );
  if (grip) {
    await gesture(state, () =>
      driver
        .actions({ async: true })
        .move({ origin: Origin.VIEWPORT, x: grip.x, y: grip.y })
        .press()
        .move({ origin: Origin.POINTER, x: 30, y: 20, duration: 150 })
        .move({ origin: Origin.POINTER, x: 30, y: 20, duration: 150 })
        .release()
        .perform(),
    );
  }
  // Undo and redo a few steps (each edit above is its own step once the batch window has passed).
  await sleep(750);
  await driver.executeScript(`const s = ${projectStore}; s.undo(); s.undo(); s.undo();`);
  await sleep(150);
  await driver.executeScript(`const s = ${projectStore}; s.redo(); s.redo();`);
  await sleep(150);
  // Panning with the middle button from an empty point.
  const at = await run(driver, emptyPoint);
  if (at) {
    await gesture(state, () =>
      driver
        .actions({ async: true })
        .move({ origin: Origin.VIEWPORT, x: at.x, y: at.y })
        .press(Button.MIDDLE)
        .move({ origin: Origin.POINTER, x: 160, y: 60, duration: 300 })
        .move({ origin: Origin.POINTER, x: -320, y: -120, duration: 500 })
        .release(Button.MIDDLE)
        .perform(),
    );
  }
  // Every third round another flow and back; every fourth the other pages and back.
  if (round % 3 === 2) {
    await run(driver, openFlow, state.mainFlowId);
    await run(driver, openFlow, 'flow_bench');
  }
  if (round % 4 === 3) {
    for (const view of ['variables', 'entities', 'story', 'assets', 'flows']) await run(driver, showView, view);
  }
  return { typed: word.length + 2 };
}

// --- the run ---------------------------------------------------------------

const mb = (v) => `${v.toFixed(0)} MB`.padStart(9);

await withApp(async ({ driver, dataDir, pid }) => {
  if (!pid) throw new Error('the program process was not found');
  await driver.manage().setTimeouts({ script: 180000 });
  await driver.manage().window().setRect({ width: 1280, height: 800 });
  await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook (use the quillmark-test binary)');
  // Autosave writes the 5,000-card project after every pause in typing; QM_AUTOSAVE=1 keeps it on as a writer has it.
  if (!autosave) await driver.executeScript('window.__qmTest.settingsStore.getState().updateSettings({ autosaveEnabled: false })');

  // The bare window: the launcher, settled.
  await sleep(5000);
  const bare = await windowMemory(pid);

  await run(driver, async (folder) => {
    const { projectStore, settingsStore } = window.__qmTest;
    await projectStore.getState().createProject('Benchmark', folder);
    settingsStore.getState().updateFlowSettings({ sharpFlowEdges: false, edgeDirectionAnimation: false });
  }, path.join(dataDir, 'Benchmark'));
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=flow-canvas] .react-flow__pane")'), 30000, 'the canvas');
  const mainFlowId = await driver.executeScript('return window.__qmTest.projectStore.getState().currentFlowId');
  const counts = await run(driver, buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
  await run(driver, installGridFlow);
  await sleep(3000);
  const opened = await windowMemory(pid);

  const rows = [];
  const state = { added: [], mainFlowId, driver, gestures: 0, refused: 0, lastRefusal: '' };
  let round = 0;
  let keys = 0;
  const t0 = Date.now();
  for (let minute = 1; minute <= minutes; minute++) {
    while (Date.now() - t0 < minute * 60000) {
      keys += (await editRound(driver, round, state)).typed;
      round++;
    }
    const m = await windowMemory(pid);
    rows.push({ minute, ...m, rounds: round });
    console.log(`  minute ${String(minute).padStart(2)}: ${m.pss.toFixed(0)} MB (${round} rounds)`);
  }
  const undoDepth = await driver.executeScript('return window.__qmTest.undoDepth()');

  const last = rows[rows.length - 1];
  const first = rows[0];
  console.log('');
  console.log(`edit session memory in the desktop window: ${counts.cards} cards, ${counts.connections} connections, ${minutes} min`);
  console.log(`  autosave ${autosave ? 'on' : 'off'}`);
  console.log(`  memory is ${last.pssReadable && bare.pssReadable ? 'PSS' : 'RSS (PSS unreadable)'} summed over the program and its web processes`);
  console.log(`  ${'when'.padEnd(22)}${'PSS'.padStart(9)}${'RSS'.padStart(9)}${'x bare'.padStart(8)}  rounds`);
  const line = (label, m, extra = '') => console.log(`  ${label.padEnd(22)}${mb(m.pss)}${mb(m.rss)}${`${(m.pss / bare.pss).toFixed(2)}x`.padStart(8)}  ${extra}`);
  line('bare window', bare);
  line('flow opened', opened);
  for (const r of rows) line(`minute ${r.minute}`, r, String(r.rounds));
  const growth = last.pss - first.pss;
  const perMinute = rows.length > 1 ? growth / (rows.length - 1) : 0;
  console.log(`  growth minute 1 -> ${last.minute}: ${growth >= 0 ? '+' : ''}${growth.toFixed(0)} MB (${perMinute >= 0 ? '+' : ''}${perMinute.toFixed(1)} MB/min); opened -> end: ${(last.pss - opened.pss).toFixed(0)} MB`);
  const low = rows.reduce((a, r) => (r.pss < a.pss ? r : a));
  const high = rows.reduce((a, r) => (r.pss > a.pss ? r : a));
  console.log(`  over the session: lowest ${low.pss.toFixed(0)} MB (minute ${low.minute}), highest ${high.pss.toFixed(0)} MB (minute ${high.minute})`);
  console.log(`  rounds: ${round}, keys typed: ${keys}, mouse gestures: ${state.gestures} (${state.refused} refused${state.refused ? `, last: ${state.lastRefusal}` : ''}), undo depth at the end: ${undoDepth}`);
  console.log('  processes at the end:');
  for (const p of last.parts) console.log(`    ${String(p.pid).padStart(7)} ${p.name.padEnd(18)}${mb(p.pss)}${mb(p.rss)}`);
});
