// A keystroke in a card's title in the desktop window: the real binary
// (built with the page's test hook) under WebKitWebDriver with the generated
// grid flow at 5,000 cards (listed in the project tree through a flow card),
// at about 100 % around the typed card. Key to painted frame (median /
// p95) in the title of a card in view, against the same keys in a plain text
// field of the same page, measured in the same run.
//
//   QUILLMARK_BIN=build/src/shell/quillmark-test node bench/canvasKeystroke.desktop.mjs [--cards=5000] [--keys=40]
//
// Without a display of its own it starts itself again inside xvfb-run and a
// private D-Bus session, as the desktop tests do.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, waitFor, withApp } from '../desktop-e2e/harness.mjs';
import { buildGridFlow, installGridFlow } from './canvasDriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!process.env.QM_DESKTOP_SESSION) {
  const result = spawnSync(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1600x1000x24', 'dbus-run-session', '--', path.join(here, '../desktop-e2e/session.sh'), process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: 'inherit', env: { ...process.env, QM_DESKTOP_SESSION: '1' }, timeout: 20 * 60 * 1000 },
  );
  process.exit(result.status ?? 1);
}

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `=${fallback}`).split('=')[1];
const cards = Number(arg('cards', 5000));
const keys = Number(arg('keys', 40));

const stats = (times) => {
  const s = [...times].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))] ?? NaN;
  return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] ?? NaN };
};
const fn = (f) => `(${f.toString()})`;
const run = (driver, f, argument) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve(${fn(f)}(arguments[0])).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`,
    argument,
  ).then((r) => {
    if (!r.ok) throw new Error(r.e);
    return r.v;
  });

/** In the page: the time from each key press in the element to the frame after it was painted. */
function armKeys(selector) {
  window.__keyTimes = [];
  const input = document.querySelector(selector);
  input.focus();
  input.addEventListener(
    'keydown',
    () => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - t0), 0));
    },
    { capture: true },
  );
}

async function typeInto(driver, selector) {
  await run(driver, armKeys, selector);
  const field = await driver.findElement({ css: selector });
  const text = 'the night the lamp went out '.repeat(4).slice(0, keys);
  for (let i = 0; i < text.length; i++) {
    await field.sendKeys(text[i]);
    await waitFor(async () => (await driver.executeScript('return window.__keyTimes.length')) >= i + 1, 10000, 'the painted key');
  }
  return driver.executeScript('return window.__keyTimes.slice()');
}

await withApp(async ({ driver, dataDir }) => {
  await driver.manage().setTimeouts({ script: 180000 });
  await driver.manage().window().setRect({ width: 1280, height: 800 });
  await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook (use the quillmark-test binary)');
  await run(driver, async (folder) => {
    const { projectStore, settingsStore } = window.__qmTest;
    settingsStore.getState().updateSettings({ autosaveEnabled: false });
    await projectStore.getState().createProject('Benchmark', folder);
    settingsStore.getState().updateFlowSettings({ sharpFlowEdges: false, edgeDirectionAnimation: false });
  }, path.join(dataDir, 'Benchmark'));
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=flow-canvas] .react-flow__pane")'), 30000, 'the canvas');
  const counts = await run(driver, buildGridFlow, { cardCount: cards, edgeCount: Math.round(cards * 1.2) });
  await run(driver, installGridFlow);
  await sleep(800);
  const title = '.react-flow__node[data-id="node_41"] input.flow-node-card-label';
  // A large flow opens around its start card: bring the typed card into view at 100 %.
  await driver.executeScript(`window.__qmTest.uiStore.getState().setFocusFlowNodeId('node_41')`);
  await waitFor(() => driver.executeScript('return window.__qmTest.uiStore.getState().focusFlowNodeId === null'), 30000, 'the focused card');
  await sleep(600);
  // The focus zooms in to 200 %: four steps out bring the view back to about 100 % around the card.
  for (let i = 0; i < 4; i++) {
    await driver.executeScript(`document.querySelector('.react-flow__controls-zoomout').click()`);
    await sleep(400);
  }
  await waitFor(() => driver.executeScript(`return !!document.querySelector(${JSON.stringify(title)})`), 30000, 'the typed card');
  const view = await driver.executeScript(`return { cards: document.querySelectorAll('.react-flow__node').length, transform: document.querySelector('.react-flow__viewport')?.style.transform }`);
  const card = stats(await typeInto(driver, title));
  await driver.executeScript(`const plain = document.createElement('input'); plain.id = 'bench-plain-field'; plain.style.cssText = 'position:fixed;left:8px;bottom:8px;z-index:100000;width:200px'; document.body.appendChild(plain);`);
  const plain = stats(await typeInto(driver, '#bench-plain-field'));
  const ms = (v) => `${v.toFixed(1)} ms`.padStart(10);
  const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : 'n/a').padStart(7);
  console.log(`keystroke in the desktop window: ${counts.cards} cards, ${counts.connections} connections; ${view.cards} cards drawn at ${view.transform}`);
  console.log(`  ${'measure'.padEnd(26)}${'title'.padStart(10)}${'plain'.padStart(10)}  ratio`);
  console.log(`  ${'key to paint, median'.padEnd(26)}${ms(card.median)}${ms(plain.median)}${ratio(card.median, plain.median)}`);
  console.log(`  ${'key to paint, p95'.padEnd(26)}${ms(card.p95)}${ms(plain.p95)}${ratio(card.p95, plain.p95)}`);
  console.log(`  keys: ${card.n} / ${plain.n}`);
});
