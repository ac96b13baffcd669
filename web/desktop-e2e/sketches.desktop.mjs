// The Sketches page's main road in the real window: a new project, a new
// sketch with a stroke drawn by pointer actions, a rectangle and a label,
// autosave, the sketch file on disk, the canvas showing the same three after
// reopening the project, and the window's delete prompt answered through
// WebDriver (dismissed, then accepted).
import assert from 'node:assert/strict';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { Key, until } from 'selenium-webdriver';
import { Origin } from 'selenium-webdriver/lib/input.js';
import { screenshot, sleep, waitFor, withApp } from './harness.mjs';

const count = (driver, selector) => driver.executeScript(`return document.querySelectorAll(${JSON.stringify(selector)}).length`);

async function click(driver, selector) {
  await waitFor(() => count(driver, selector), 15000, selector);
  await driver.findElement({ css: selector }).click();
}

const clickText = async (driver, text) => {
  const xpath = `//button[normalize-space()=${JSON.stringify(text)}]`;
  await waitFor(async () => (await driver.findElements({ xpath })).length > 0, 15000, `the "${text}" button`);
  await driver.findElement({ xpath }).click();
};

const rendered = (driver) => driver.executeScript('return document.querySelectorAll(".sketch-canvas [data-layer] > g").length');

/** The canvas's top-left corner in the viewport. */
const canvasOrigin = (driver) =>
  driver.executeScript('const r = document.querySelector(".sketch-canvas").getBoundingClientRect(); return { x: Math.round(r.left), y: Math.round(r.top) };');

/** A mouse drag through the given canvas points (viewport-relative pointer actions). */
async function drag(driver, points) {
  const o = await canvasOrigin(driver);
  let chain = driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: o.x + points[0][0], y: o.y + points[0][1] }).press();
  for (const [x, y] of points.slice(1)) chain = chain.move({ origin: Origin.VIEWPORT, x: o.x + x, y: o.y + y, duration: 20 });
  await chain.release().perform();
}

const saveStatus = (driver) =>
  driver.executeScript('const el = document.querySelector("[data-save-status]"); return el ? el.getAttribute("data-save-status") : "none";');

async function openSketchesPage(driver) {
  await click(driver, '[data-tree-id="section:sketches"] .qm-tree-label');
  await waitFor(() => count(driver, '.qm-sketches-page'), 15000, 'the sketches page');
}

// Autosave waits a minute, so this test needs more than the default limit.
export const timeoutMs = 300000;

export const tests = {
  async 'new sketch with a stroke, a rectangle and a label, autosaved to its file, reopened, deleted through the prompt'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-sketchroad-'));
    const folder = path.join(projects, 'Sketch road');
    try {
      await withApp(
        async ({ driver }) => {
          await driver.executeScript(`
            let stored = {};
            try { stored = JSON.parse(localStorage.getItem('quillmark:settings') || '{}') || {}; } catch {}
            localStorage.setItem('quillmark:settings', JSON.stringify({ ...stored, autosaveEnabled: true, autosaveDelayMinutes: 1 }));`);
          await driver.navigate().refresh();
          await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__QUILLMARK__'), 15000, 'the reloaded front end');

          await click(driver, '[data-launcher-action="new"]');
          await driver.findElement({ css: '[data-launcher-dialog="new"] input[name="projectName"]' }).sendKeys('Sketch road');
          await click(driver, '[data-launcher-picker="folder"]');
          await waitFor(() => driver.executeScript('return !document.querySelector("[data-launcher-submit=new]")?.disabled'), 10000, 'the folder to be chosen');
          await click(driver, '[data-launcher-submit="new"]');
          await waitFor(() => count(driver, '[data-testid="flow-canvas"]'), 30000, 'the project');

          await openSketchesPage(driver);
          await clickText(driver, 'New sketch');
          await waitFor(() => count(driver, '.sketch-canvas'), 10000, 'the canvas');
          assert.equal(await driver.executeScript('return document.querySelector(".qm-sketch-tool[aria-pressed=true]").dataset.tool'), 'pen');

          // A stroke with the pen tool, a rectangle, then the label "Gate".
          const stroke = [];
          for (let i = 0; i <= 20; i += 1) stroke.push([60 + i * 10, 80 + Math.round(30 * Math.sin(i / 3))]);
          await drag(driver, stroke);
          await waitFor(async () => (await rendered(driver)) === 1, 5000, 'the stroke');
          await click(driver, '.qm-sketch-tool[data-tool="rect"]');
          await drag(driver, [[320, 60], [380, 100], [440, 160]]);
          await waitFor(async () => (await rendered(driver)) === 2, 5000, 'the rectangle');
          await click(driver, '.qm-sketch-tool[data-tool="text"]');
          const o = await canvasOrigin(driver);
          await driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: o.x + 120, y: o.y + 260 }).click().perform();
          await waitFor(() => count(driver, '.sketch-label-editor'), 5000, 'the label editor');
          await driver.findElement({ css: '.sketch-label-editor' }).sendKeys('Gate', Key.ENTER);
          await waitFor(async () => (await rendered(driver)) === 3 && (await count(driver, '.sketch-label-editor')) === 0, 5000, 'the label');
          const sketchId = await driver.executeScript('return document.querySelector(".qm-sketch-list li.is-open").dataset.sketchId');

          await waitFor(async () => (await saveStatus(driver)) === 'saved', 90000, 'autosave');

          // The file holds the three; the stroke's points sit on one line.
          const file = path.join(folder, 'sketches', `${sketchId}.json`);
          const text = await readFile(file, 'utf8');
          const sketch = JSON.parse(text);
          assert.equal(sketch.id, sketchId);
          const kinds = sketch.elements.map((e) => (e.kind === 'shape' ? `shape:${e.shape}` : e.kind));
          assert.deepEqual(kinds, ['stroke', 'shape:rect', 'text'], `stored elements: ${kinds}`);
          const [line, rect, label] = sketch.elements;
          assert.equal(label.text, 'Gate');
          assert.ok(rect.w > 100 && rect.h > 80, `rectangle ${rect.w} × ${rect.h}`);
          const points = line.points.split(' ');
          assert.ok(points.length >= 10, `the stroke has its samples: ${points.length}`);
          assert.ok(points.every((p) => p.split(',').length === 2), 'a mouse stroke carries no pressures');
          const pointLines = text.split('\n').filter((l) => l.includes('"points"'));
          assert.equal(pointLines.length, 1);
          assert.ok(pointLines[0].includes(JSON.stringify(line.points)), 'every point on the one line');
          assert.deepEqual(
            (await readdir(path.join(folder, 'sketches'))).filter((f) => f.endsWith('.json')),
            [`${sketchId}.json`],
          );

          // Close the project, open it again, open the sketch: the same three on the canvas.
          await click(driver, '.qm-menubar .qm-menu-button');
          await click(driver, '.qm-menu-popup [role="menuitem"]');
          await waitFor(() => count(driver, '.qm-launcher-tile-open'), 15000, 'the launcher');
          await click(driver, '.qm-launcher-tile-open');
          await waitFor(() => count(driver, '[data-testid="flow-canvas"]'), 30000, 'the reopened project');
          await openSketchesPage(driver);
          await click(driver, `.qm-sketch-list li[data-sketch-id="${sketchId}"] .qm-sketch-list-name`);
          await waitFor(async () => (await rendered(driver)) === 3, 10000, 'the three on the reopened canvas');
          const shown = await driver.executeScript(`const c = document.querySelector('.sketch-canvas');
            return { paths: c.querySelectorAll('[data-layer] path').length, rects: c.querySelectorAll('[data-layer] rect').length,
              labels: [...c.querySelectorAll('[data-layer] text')].map((t) => t.textContent) };`);
          assert.ok(shown.paths >= 1 && shown.rects >= 1, `a stroke and a rectangle drawn: ${JSON.stringify(shown)}`);
          assert.deepEqual(shown.labels, ['Gate']);
          await sleep(200);
          await screenshot(driver, 'sketches-main-road');

          // The delete prompt: dismissed keeps the sketch, accepted removes it.
          const deleteButton = `.qm-sketch-list li[data-sketch-id="${sketchId}"] .qm-sketch-list-delete`;
          const askDelete = async () => {
            // The button shows on hover: a pointer click at its place hovers, then presses it.
            const at = await driver.executeScript(
              `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
              deleteButton,
            );
            await driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, ...at }).pause(100).click().perform();
            await driver.wait(until.alertIsPresent(), 5000);
            const alert = await driver.switchTo().alert();
            assert.equal(await alert.getText(), 'Delete "Sketch"? This cannot be undone from the file, only with undo.');
            return alert;
          };
          await (await askDelete()).dismiss();
          await sleep(300);
          assert.equal(await count(driver, '.qm-sketch-list li'), 1, 'dismissing keeps the sketch');
          assert.equal(await rendered(driver), 3);
          await (await askDelete()).accept();
          await waitFor(
            () => driver.executeScript('return document.body.textContent.includes("No sketches yet")'),
            5000,
            'the empty page',
          );
        },
        { dialogs: [folder] },
      );
    } finally {
      await rm(projects, { recursive: true, force: true });
    }
  },
};
