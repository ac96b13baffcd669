// Sketch views in the desktop window (WebKitGTK) on the test build's fixture
// page: every colour icon address decodes with no content-security refusal,
// label frames are measured, and pen input — WebDriver pen actions with
// pressure where WebKitWebDriver takes them, else dispatched "pen" pointer
// events — draws a stroke that narrows at low pressure. Prints what the web
// view offers (pen actions, getCoalescedEvents, samples per fast sweep).
//
// Runs the binary with the test hook: QUILLMARK_FRAME_TEST_BIN, else
// build/src/shell/quillmark-test of this checkout.
import assert from 'node:assert/strict';
import { Button, Origin, Pointer } from 'selenium-webdriver/lib/input.js';
import { reloadAt, waitFor, withApp, screenshot, useTestBinary } from './harness.mjs';



async function withFixture(hash, fn) {
  const restoreBinary = useTestBinary();
  try {
    await withApp(async (app) => {
      const { driver } = app;
      await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
      await reloadAt(driver, hash, 'return !!window.__qmSketchViolations && (!!window.__qmSketch || !!document.querySelector("[data-testid=contact-sheet]"))', 15000, 'the fixture page');
      await fn(app);
    });
  } finally {
    restoreBinary();
  }
}

const widthAt = (d, atX) => {
  const ys = [...d.matchAll(/(-?[\d.]+),(-?[\d.]+)/g)]
    .map((m) => [Number(m[1]), Number(m[2])])
    .filter(([x]) => Math.abs(x - atX) < 6)
    .map(([, y]) => y);
  return ys.length === 0 ? 0 : Math.max(...ys) - Math.min(...ys);
};

export const tests = {
  async 'every icon address decodes without a content-security refusal'() {
    await withFixture('#sketch-fixture/contact', async ({ driver }) => {
      const result = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const images = [...document.querySelectorAll('img[data-icon]')];
        Promise.all(images.map((img) => img.decode().then(() => null, () => img.dataset.icon)))
          .then((failed) => done({ count: images.length, failed: failed.filter(Boolean), violations: window.__qmSketchViolations }));`);
      assert.deepEqual(result, { count: 120, failed: [], violations: [] });
      await screenshot(driver, 'sketch-contact-sheet-webkit');
    });
  },

  async 'label frames are measured; pen pressure narrows a stroke'() {
    await withFixture('#sketch-fixture', async ({ driver }) => {
      await driver.executeScript(`window.__qmSketch.setSketch({ id: 'sk', name: 'S',
        layers: [{ id: 'L', name: 'L', order: 0, visible: true, locked: false, opacity: 1 }],
        elements: [
          { id: 'a', layerId: 'L', order: 0, kind: 'text', color: '#222222', fontSize: 20, x: 20, y: 40, text: 'Hi' },
          { id: 'b', layerId: 'L', order: 1, kind: 'text', color: '#222222', fontSize: 20, x: 20, y: 100, text: 'A much longer label' },
          { id: 'c', layerId: 'L', order: 2, kind: 'text', color: '#222222', fontSize: 20, x: 20, y: 160, text: '' }] });`);
      await waitFor(() => driver.executeScript('return document.querySelectorAll("rect[data-label-frame]").length === 2'), 5000, 'two label frames');
      const frames = await driver.executeScript(`return [...document.querySelectorAll('[data-testid="sketch-fixture"] text')].map((t) => {
        const f = t.parentElement.querySelector('rect[data-label-frame]');
        return [t.textContent, t.getBBox().width, f ? Number(f.getAttribute('width')) : null]; });`);
      assert.ok(Math.abs(frames[0][2] - (frames[0][1] + 12)) < 0.01, `frame follows the text: ${JSON.stringify(frames)}`);
      assert.ok(frames[1][2] > frames[0][2] * 3, 'a longer label has a wider frame');
      assert.equal(frames[2][2], null, 'no frame for an empty label');

      const offers = await driver.executeScript('return { coalesced: typeof PointerEvent.prototype.getCoalescedEvents === "function", ua: navigator.userAgent }');
      // WebDriver pen actions with pressure, where the driver takes them.
      let penActions;
      try {
        await driver.executeScript('window.__qmSketch.clearSamples()');
        const surface = await driver.findElement({ css: '[data-testid="pen-surface"]' });
        const pen = new Pointer('pen1', Pointer.Type.PEN);
        const steps = [pen.move({ origin: surface, x: -150, y: 0, duration: 0 }), pen.press(Button.LEFT, 0, 0, 0.1)];
        for (let i = 1; i <= 30; i += 1) steps.push(pen.move({ origin: surface, x: -150 + i * 10, y: 0, duration: 10, pressure: i < 15 ? 0.1 : 0.9 }));
        steps.push(pen.release(Button.LEFT));
        await driver.actions({ async: true }).insert(pen, ...steps).perform();
        const seen = await driver.executeScript('return window.__qmSketch.samples.map((s) => [s.pointerType, s.pressure])');
        const types = [...new Set(seen.map(([t]) => t))];
        const pressures = seen.map(([, p]) => p).filter((p) => typeof p === 'number');
        const distinct = [...new Set(pressures.map((p) => Math.round(p * 1000) / 1000))].sort((a, b) => a - b);
        penActions = `taken: ${seen.length} samples of type ${types.join('/') || 'none'}, pressures seen ${distinct.join(', ') || 'none'} (sent 0.1 and 0.9)`;
      } catch (err) {
        penActions = `refused: ${String(err.message).split('\n')[0]}`;
      }
      // Dispatched "pen" pointer events with pressure.
      const d = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        window.__qmSketch.clearSamples();
        const surface = document.querySelector('[data-testid="pen-surface"]');
        const box = surface.getBoundingClientRect();
        const fire = (type, i, pressure) => surface.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 9, pointerType: 'pen', isPrimary: true,
          clientX: box.left + 20 + i * 9, clientY: box.top + 150, pressure, buttons: type === 'pointerup' ? 0 : 1 }));
        fire('pointerdown', 0, 0.1);
        for (let i = 1; i < 40; i += 1) fire('pointermove', i, i < 20 ? 0.1 : 0.9);
        fire('pointerup', 39, 0.9);
        requestAnimationFrame(() => requestAnimationFrame(() => done({
          d: document.querySelector('[data-testid="pen-stroke"]').getAttribute('d'),
          pressures: window.__qmSketch.samples.map((s) => s.pressure),
        })));`);
      assert.ok(d.pressures.every((p) => typeof p === 'number'), 'penPressure reads the pen pressure');
      assert.ok(widthAt(d.d, 110) < widthAt(d.d, 290) * 0.7, `narrows at low pressure: ${widthAt(d.d, 110)} vs ${widthAt(d.d, 290)}`);

      // A fast sweep with the WebDriver mouse: move events and samples.
      await driver.executeScript('window.__qmSketch.clearSamples()');
      const surface = await driver.findElement({ css: '[data-testid="pen-surface"]' });
      await driver.actions({ async: true }).move({ origin: surface, x: -180, y: -100 }).press().move({ origin: Origin.POINTER, x: 360, y: 200, duration: 150 }).release().perform();
      const sweep = await driver.executeScript('return { moves: window.__qmSketch.moveEvents, samples: window.__qmSketch.samples.length }');
      console.log(`    WebKitGTK: ${offers.ua}`);
      console.log(`    getCoalescedEvents: ${offers.coalesced ? 'offered' : 'not offered'}; WebDriver pen actions: ${penActions}; fast 150 ms sweep: ${sweep.moves} move events, ${sweep.samples} samples`);
    });
  },
};
