// Pen input on the Sketches page in the desktop window (WebKitGTK), not the
// fixture page: a new sketch, then
//   - WebDriver pen actions with pressure (where WebKitWebDriver takes them);
//   - dispatched "pen" PointerEvents with pressure 0.1 then 0.9 → the stored
//     stroke holds the pressures and its outline is thinner where light;
//   - a zigzag of 50 corners sent by pointer actions without waiting between
//     moves → the corners kept are printed beside Chromium's (the browser
//     E2E keeps all 50 through coalesced samples).
// Runs the binary with the test hook: QUILLMARK_FRAME_TEST_BIN, else
// build/src/shell/quillmark-test of this checkout.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { Button, Origin, Pointer } from 'selenium-webdriver/lib/input.js';
import { screenshot, sleep, waitFor, withApp, useTestBinary } from './harness.mjs';



/** Opens a new project through the test hook, the Sketches page, and a new sketch. */
export async function openNewSketch(driver, projectFolder) {
  await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__qmTest.projectStore.getState().createProject('Sketch pen', arguments[0]).then(() => done(), (e) => done(String(e)));`,
    projectFolder,
  );
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=flow-canvas]")'), 30000, 'the project');
  await driver.executeScript('window.__qmTest.uiStore.getState().setActiveView("sketches")');
  const newSketch = { xpath: '//button[normalize-space()="New sketch"]' };
  await waitFor(async () => (await driver.findElements(newSketch)).length > 0, 15000, 'the "New sketch" button');
  await driver.findElement(newSketch).click();
  await waitFor(() => driver.executeScript('return !!document.querySelector(".sketch-canvas")'), 10000, 'the canvas');
}

const elements = (driver) =>
  driver.executeScript(`const id = document.querySelector('.qm-sketch-list li.is-open').dataset.sketchId;
    return window.__qmTest.projectStore.getState().currentProject.data.sketches[id].elements;`);

const parsePoints = (text) => text.split(' ').map((p) => p.split(',').map(Number));

/** The outline's height (y extent) near a sketch x. */
const widthAt = (d, atX) => {
  const ys = [...d.matchAll(/(-?[\d.]+),(-?[\d.]+)/g)]
    .map((m) => [Number(m[1]), Number(m[2])])
    .filter(([x]) => Math.abs(x - atX) < 6)
    .map(([, y]) => y);
  return ys.length === 0 ? 0 : Math.max(...ys) - Math.min(...ys);
};

/** The canvas's top-left corner in the viewport. */
const canvasOrigin = (driver) =>
  driver.executeScript('const r = document.querySelector(".sketch-canvas").getBoundingClientRect(); return { x: Math.round(r.left), y: Math.round(r.top) };');

export const tests = {
  async 'Sketches page: pen pressure is stored and narrows the outline; zigzag corners kept'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-sketchpen-'));
    const restoreBinary = useTestBinary();
    try {
      await withApp(async ({ driver }) => {
        await openNewSketch(driver, path.join(projects, 'Sketch pen'));
        assert.equal(await driver.executeScript('return document.querySelector(".qm-sketch-tool[aria-pressed=true]").dataset.tool'), 'pen');
        const o = await canvasOrigin(driver);

        // 1. WebDriver pen actions with pressure, where the driver takes them.
        let penActions;
        let penTaken = false;
        await driver.executeScript(`window.__qmPenSeen = [];
          window.addEventListener('pointermove', (e) => window.__qmPenSeen && window.__qmPenSeen.push([e.pointerType, Math.round(e.pressure * 1000) / 1000]), true);`);
        try {
          const pen = new Pointer('pen1', Pointer.Type.PEN);
          const steps = [pen.move({ origin: Origin.VIEWPORT, x: o.x + 40, y: o.y + 60, duration: 0 }), pen.press(Button.LEFT, 0, 0, 0.1)];
          for (let i = 1; i <= 30; i += 1) steps.push(pen.move({ origin: Origin.VIEWPORT, x: o.x + 40 + i * 10, y: o.y + 60, duration: 10, pressure: i < 15 ? 0.1 : 0.9 }));
          steps.push(pen.release(Button.LEFT));
          await driver.actions({ async: true }).insert(pen, ...steps).perform();
          await sleep(200);
          const els = await elements(driver);
          if (els.length === 0) penActions = 'taken, but no stroke stored';
          else {
            const pts = parsePoints(els[0].points);
            const withP = pts.filter((p) => p.length === 3);
            const distinct = [...new Set(withP.map((p) => p[2]))].sort((a, b) => a - b);
            const seen = await driver.executeScript('const s = window.__qmPenSeen; window.__qmPenSeen = null; return s;');
            const types = [...new Set(seen.map(([t]) => t))].join('/') || 'none';
            const seenP = [...new Set(seen.map(([, p]) => p))].sort((a, b) => a - b).join(', ');
            penActions = `taken: ${seen.length} pointermove events of type ${types}, pressures seen ${seenP}; stored stroke of ${pts.length} points, ${withP.length} with pressure, pressures ${distinct.join(', ') || 'none'} (sent 0.1 and 0.9)`;
            penTaken = true;
          }
        } catch (err) {
          penActions = `refused: ${String(err.message).split('\n')[0]}`;
        }
        const base = (await elements(driver)).length;

        // 2. Dispatched pen pointer events with pressure 0.1, then 0.9, along a wave
        // (a straight line would be thinned to its ends when stored).
        await driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          const canvas = document.querySelector('.sketch-canvas');
          const box = canvas.getBoundingClientRect();
          const fire = (type, i, pressure) => canvas.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 9, pointerType: 'pen', isPrimary: true,
            clientX: box.left + 40 + i * 9, clientY: box.top + 200 + Math.round(20 * Math.sin(i / 3)), pressure, button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1 }));
          fire('pointerdown', 0, 0.1);
          let i = 1;
          const step = () => {
            for (let k = 0; k < 2 && i < 40; k += 1, i += 1) fire('pointermove', i, i < 20 ? 0.1 : 0.9);
            if (i < 40) requestAnimationFrame(step);
            else { fire('pointerup', 39, 0.9); requestAnimationFrame(() => requestAnimationFrame(() => done())); }
          };
          requestAnimationFrame(step);`);
        let els = await elements(driver);
        assert.equal(els.length, base + 1, 'the dispatched pen stroke is stored');
        const stroke = els.at(-1);
        const pts = parsePoints(stroke.points);
        assert.ok(pts.every((p) => p.length === 3), `a pen stroke carries pressures: ${stroke.points.slice(0, 200)}`);
        const light = pts.filter((p) => p[2] < 0.3);
        const heavy = pts.filter((p) => p[2] > 0.7);
        assert.ok(light.length >= 5 && heavy.length >= 5, `light ${light.length}, heavy ${heavy.length} samples stored: ${stroke.points}`);
        const lightX = light[Math.floor(light.length / 2)][0];
        const heavyX = heavy[Math.floor(heavy.length / 2)][0];
        const d = await driver.executeScript(
          `const gs = document.querySelectorAll('.sketch-canvas [data-layer] > g'); const p = gs[gs.length - 1].querySelector('path'); return p && p.getAttribute('d');`,
        );
        assert.ok(d, 'the stroke is drawn');
        const thin = widthAt(d, lightX);
        const thick = widthAt(d, heavyX);
        assert.ok(thin > 0 && thin < thick * 0.7, `thinner where light: ${thin.toFixed(2)} at x ${lightX} vs ${thick.toFixed(2)} at x ${heavyX}`);

        // 3. A zigzag of 50 corners by pointer actions, no pause between moves.
        const zigCount = async (type) => {
          const n0 = (await elements(driver)).length;
          const ptr = new Pointer(`zig-${type}`, type);
          const zig = [];
          for (let i = 0; i <= 51; i += 1) zig.push([20 + i * 8, i % 2 === 0 ? 280 : 330]);
          const steps = [ptr.move({ origin: Origin.VIEWPORT, x: o.x + zig[0][0], y: o.y + zig[0][1], duration: 0 }), ptr.press(Button.LEFT, 0, 0, 0.5)];
          for (const [x, y] of zig.slice(1)) steps.push(ptr.move({ origin: Origin.VIEWPORT, x: o.x + x, y: o.y + y, duration: 0, pressure: 0.5 }));
          steps.push(ptr.release(Button.LEFT));
          await driver.actions({ async: true }).insert(ptr, ...steps).perform();
          await sleep(200);
          const all = await elements(driver);
          if (all.length === n0) return 'no stroke stored';
          const kept = parsePoints(all.at(-1).points).filter(([, y]) => Math.abs(y - 280) < 0.5 || Math.abs(y - 330) < 0.5);
          return `${kept.length} of the 52 turning points kept (50 corners and both ends; ${parsePoints(all.at(-1).points).length} points stored)`;
        };
        let zigPen;
        try {
          zigPen = penTaken ? await zigCount(Pointer.Type.PEN) : 'not tried (pen actions not taken)';
        } catch (err) {
          zigPen = `refused: ${String(err.message).split('\n')[0]}`;
        }
        let zigMouse;
        try {
          zigMouse = await zigCount(Pointer.Type.MOUSE);
        } catch (err) {
          zigMouse = `refused: ${String(err.message).split('\n')[0]}`;
        }
        const coalesced = await driver.executeScript('return typeof PointerEvent.prototype.getCoalescedEvents === "function"');
        els = await elements(driver);
        await sleep(200);
        await screenshot(driver, 'sketches-pen-webkit');
        console.log(`    WebDriver pen actions on the Sketches page: ${penActions}`);
        console.log(`    dispatched pen stroke: ${pts.length} points with pressures; outline ${thin.toFixed(2)} high where light (0.1) vs ${thick.toFixed(2)} where heavy (0.9)`);
        console.log(`    getCoalescedEvents: ${coalesced ? 'offered' : 'not offered'}`);
        console.log(`    zigzag of 50 corners without waiting — WebKitGTK pen actions: ${zigPen}; WebKitGTK mouse actions: ${zigMouse}; Chromium (browser E2E, CDP pen): all 50 kept`);
      });
    } finally {
      restoreBinary();
      await rm(projects, { recursive: true, force: true });
    }
  },
};
