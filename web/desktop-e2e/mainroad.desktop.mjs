// The editor's main road on the real binary: a fresh data folder, a new
// project in a temporary folder, three cards from the palette connected by
// dragging between connection points, autosave, the flow file on disk, and
// the canvas showing the same cards after closing and reopening the project.
import assert from 'node:assert/strict';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { dragBetween, screenshot, sleep, waitFor, waitStable, withApp } from './harness.mjs';

const css = (driver, selector) => driver.executeScript(`return document.querySelectorAll(${JSON.stringify(selector)}).length`);

async function click(driver, selector) {
  await waitFor(() => css(driver, selector), 15000, selector);
  const el = await driver.findElement({ css: selector });
  await el.click();
}

/** Every JSON file under the folder, with its parsed content. */
async function jsonFiles(folder) {
  const out = [];
  for (const entry of await readdir(folder, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile() || !entry.name.endsWith('.json')) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    try {
      out.push({ file, value: JSON.parse(await readFile(file, 'utf8')) });
    } catch {
      // not JSON we need
    }
  }
  return out;
}

let t0 = Date.now();
/** Progress lines with QM_E2E_VERBOSE=1. */
const mark = (what) => process.env.QM_E2E_VERBOSE && console.log(`${((Date.now() - t0) / 1000).toFixed(1)} s ${what}`);
const nodeSel = (id) => `.react-flow__node[data-id="${id}"]`;

// Autosave waits a minute, so this test needs more than the default limit.
export const timeoutMs = 300000;

export const tests = {
  async 'new project, three cards from the palette connected by dragging, autosave, the flow file on disk, reopened'() {
    t0 = Date.now();
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-mainroad-'));
    const folder = path.join(projects, 'Main road');
    try {
      await withApp(
        async ({ driver }) => {
          // Autosave after one minute, written before the first project opens.
          await driver.executeScript(`
            let stored = {};
            try { stored = JSON.parse(localStorage.getItem('quillmark:settings') || '{}') || {}; } catch {}
            localStorage.setItem('quillmark:settings', JSON.stringify({ ...stored, autosaveEnabled: true, autosaveDelayMinutes: 1 }));`);
          await driver.navigate().refresh();
          await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__QUILLMARK__'), 15000, 'the reloaded front end');

          mark('launcher');
          await click(driver, '[data-launcher-action="new"]');
          const name = await driver.findElement({ css: '[data-launcher-dialog="new"] input[name="projectName"]' });
          await name.sendKeys('Main road');
          await click(driver, '[data-launcher-picker="folder"]');
          await waitFor(
            () => driver.executeScript('return !document.querySelector("[data-launcher-submit=new]")?.disabled'),
            10000,
            'the folder to be chosen',
          );
          await click(driver, '[data-launcher-submit="new"]');
          await waitFor(() => css(driver, '[data-testid="flow-canvas"] .react-flow__pane'), 30000, 'the canvas');

          mark('canvas');
          for (const kind of ['flow', 'hub', 'clue']) {
            await click(driver, `.flow-palette-item[data-kind="${kind}"]`);
            await sleep(150);
          }
          await waitFor(async () => (await css(driver, '.react-flow__node')) === 3, 10000, 'three cards');
          const ids = await driver.executeScript(
            'return [...document.querySelectorAll(".react-flow__node")].sort((a, b) => a.getBoundingClientRect().x - b.getBoundingClientRect().x).map((n) => n.getAttribute("data-id"))',
          );

          await waitStable(driver);
          await dragBetween(driver, `${nodeSel(ids[0])} .react-flow__handle[data-handleid="right"]`, `${nodeSel(ids[1])} .react-flow__handle[data-handleid="left"]`);
          await waitFor(async () => (await css(driver, '.react-flow__edge')) === 1, 10000, 'the first connection').catch(async (e) => {
            await screenshot(driver, 'canvas-main-road-failed-connection');
            throw e;
          });
          await waitStable(driver);
          await dragBetween(driver, `${nodeSel(ids[1])} .react-flow__handle[data-handleid="right"]`, `${nodeSel(ids[2])} .react-flow__handle[data-handleid="left"]`);
          await waitFor(async () => (await css(driver, '.react-flow__edge')) === 2, 10000, 'the second connection');

          mark('connected');
          let lastStatus = '';
          await waitFor(
            async () => {
              const status = await driver
                .executeScript('const el = document.querySelector("[data-save-status]"); return el ? `${el.getAttribute("data-save-status")} ${el.textContent}` : "none";')
                .catch((e) => `error ${e.message}`);
              if (status !== lastStatus) mark(`status ${(lastStatus = status)}`);
              return status.startsWith('saved ');
            },
            90000,
            'Saved',
          );
          assert.equal(await driver.executeScript('return document.querySelector("[data-save-status]").textContent'), 'Saved');

          mark('saved');
          const flows = (await jsonFiles(folder)).filter(({ value }) => Array.isArray(value?.nodes) && Array.isArray(value?.edges));
          const main = flows.find(({ value }) => value.nodes.length === 3);
          assert.ok(main, `a flow file with three cards among ${flows.map((f) => f.file).join(', ')}`);
          assert.deepEqual(main.value.nodes.map((n) => n.id).sort(), [...ids].sort());
          assert.deepEqual(
            main.value.nodes.map((n) => n.kind).sort(),
            ['clue', 'flow', 'hub'],
          );
          assert.deepEqual(
            main.value.edges.map((e) => [e.source, e.target]),
            [
              [ids[0], ids[1]],
              [ids[1], ids[2]],
            ],
          );

          mark('files checked');
          // Close the project (File → switch project) and open it again from the launcher.
          await click(driver, '.qm-menubar .qm-menu-button');
          await click(driver, '.qm-menu-popup [role="menuitem"]');
          mark('closing');
          await waitFor(() => css(driver, '.qm-launcher-tile-open'), 15000, 'the launcher');
          mark('launcher again');
          await click(driver, '.qm-launcher-tile-open');
          await waitFor(async () => (await css(driver, '.react-flow__node')) === 3 && (await css(driver, '.react-flow__edge')) === 2, 30000, 'the reopened canvas');
          const shown = await driver.executeScript('return [...document.querySelectorAll(".react-flow__node")].map((n) => n.getAttribute("data-id")).sort()');
          assert.deepEqual(shown, [...ids].sort());
          mark('reopened');
          await screenshot(driver, 'canvas-main-road');
        },
        { dialogs: [folder] },
      );
    } finally {
      await rm(projects, { recursive: true, force: true });
    }
  },
};
