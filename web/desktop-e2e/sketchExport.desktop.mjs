// Sketch export in the real window (WebKitGTK), answers for the save dialog
// queued: Export SVG writes exactly the document the export module builds from
// the stored sketch, Export PNG writes a surface of twice the export box with
// a project picture, an entity's portrait and a colour icon in its pixels (so
// the surface is not tainted by the embedded pictures), a cancelled dialog
// says nothing, a path under a regular file shows the native command's own
// refusal, "Add to Assets" files Map.png into the first asset folder on disk,
// a pen stroke (pressures, coalesced samples where the view offers them)
// leaves the file with the outline the canvas shows, and a sketch 100,000
// units wide ends in the PNG error. The symbol picker is photographed in both
// styles, in English and Hungarian.
//
// Edits go through the test hook: the test binary (QUILLMARK_FRAME_TEST_BIN,
// else build/src/shell/quillmark-test).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { invoke, screenshot, sleep, waitFor, withTestApp, createProjectIn } from './harness.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/** The export module itself, loaded in Node through the app's own build settings. */
async function withExportModule(fn) {
  const server = await createServer({ root: web, logLevel: 'error', appType: 'custom', server: { middlewareMode: true, hmr: false } });
  try {
    return await fn(await server.ssrLoadModule('/src/lib/sketch/export.ts'));
  } finally {
    await server.close();
  }
}

const count = (driver, selector) => driver.executeScript(`return document.querySelectorAll(${JSON.stringify(selector)}).length`);
const text = (driver, selector) => driver.executeScript(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

async function clickButton(driver, label) {
  await waitFor(
    () => driver.executeScript(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === ${JSON.stringify(label)} && !b.disabled)`),
    15000,
    `the "${label}" button`,
  );
  await driver.executeScript(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(label)} && !b.disabled).click()`);
}

/** Waits until no export runs (the buttons are enabled again). */
const idle = (driver) =>
  waitFor(
    () => driver.executeScript(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Export PNG' && !b.disabled)`),
    30000,
    'the export to finish',
  );

const store = (driver, body, ...args) => driver.executeScript(`const s = window.__qmTest.projectStore.getState(); ${body}`, ...args);

/** A one-colour PNG made by the page, imported as an image asset; returns its id. */
const importSwatch = (driver, name, colour) =>
  driver.executeAsyncScript(
    `const [name, colour, done] = arguments;
     const c = document.createElement('canvas'); c.width = 16; c.height = 16;
     const ctx = c.getContext('2d'); ctx.fillStyle = colour; ctx.fillRect(0, 0, 16, 16);
     c.toBlob(async (blob) => {
       const bytes = new Uint8Array(await blob.arrayBuffer());
       const s = window.__qmTest.projectStore.getState();
       const id = await s.importAsset(s.currentProject.data.assetFolders[0].id, { name, kind: 'image', mimeType: 'image/png', fileName: name + '.png', bytes });
       done(id);
     }, 'image/png');`,
    name,
    colour,
  );

/** Pixels of PNG bytes, decoded by the web view: size and colour counts in world boxes. */
const decodePng = (driver, bytes, regions) =>
  driver.executeAsyncScript(
    `const [b64, regions, done] = arguments;
     const bin = atob(b64); const list = new Uint8Array(bin.length);
     for (let i = 0; i < bin.length; i += 1) list[i] = bin.charCodeAt(i);
     const img = new Image();
     img.onload = () => {
       const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
       const ctx = c.getContext('2d'); ctx.drawImage(img, 0, 0);
       const out = { width: c.width, height: c.height, corner: [...ctx.getImageData(1, 1, 1, 1).data], regions: {} };
       for (const [name, [x, y, w, h]] of Object.entries(regions)) {
         const d = ctx.getImageData(x, y, w, h).data;
         const tally = { red: 0, green: 0, blue: 0, dark: 0, all: w * h };
         for (let i = 0; i < d.length; i += 4) {
           const [r, g, bl] = [d[i], d[i + 1], d[i + 2]];
           if (r > 200 && g < 60 && bl < 60) tally.red += 1;
           if (g > 150 && r < 60 && bl < 60) tally.green += 1;
           if (bl > r + 40) tally.blue += 1;
           if (r < 100 && g < 100 && bl < 100) tally.dark += 1;
         }
         out.regions[name] = tally;
       }
       done(out);
     };
     img.onerror = () => done({ error: 'the PNG did not decode' });
     img.src = URL.createObjectURL(new Blob([list], { type: 'image/png' }));`,
    bytes.toString('base64'),
    regions,
  );

async function newSketchNamedMap(driver, newSketchLabel = 'New sketch') {
  await store(driver, "window.__qmTest.uiStore.getState().setActiveView('sketches')");
  await waitFor(() => count(driver, '.qm-sketches-page'), 15000, 'the sketches page');
  await clickButton(driver, newSketchLabel).catch(async (e) => {
    await screenshot(driver, 'sketch-export-no-new-sketch');
    throw e;
  });
  await waitFor(() => count(driver, '.sketch-canvas'), 15000, 'the canvas');
  return store(driver, "const sk = Object.values(s.currentProject.data.sketches).at(-1); s.renameSketch(sk.id, 'Map'); return { id: sk.id, layerId: sk.layers[0].id };");
}

async function openProject(driver, folder, name) {
  await createProjectIn(driver, folder, name);
  await waitFor(() => count(driver, '[data-testid="flow-canvas"], .qm-sketches-page'), 30000, 'the project frame').catch(async (e) => {
    await screenshot(driver, 'sketch-export-no-project-frame');
    throw e;
  });
}

export const timeoutMs = 240000;

export const tests = {
  async 'Export SVG / PNG through the save dialog, cancel, a refused path, Add to Assets, a pen stroke, an oversized sketch'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-sketch-export-'));
    const out = await mkdtemp(path.join(os.tmpdir(), 'qm-sketch-export-out-'));
    const folder = path.join(projects, 'Export Desk');
    const svgPath = path.join(out, 'map.svg');
    const pngPath = path.join(out, 'map.png');
    const regular = path.join(out, 'plain.txt');
    const refused = path.join(regular, 'map.svg');
    await writeFile(regular, 'a regular file, not a folder');
    try {
      await withTestApp(
        async ({ driver }) => {
          await openProject(driver, folder, 'Export Desk');
          const photo = await importSwatch(driver, 'Photo', '#ff0000');
          const portrait = await importSwatch(driver, 'Portrait', '#00d000');
          assert.ok(photo && portrait, 'both pictures imported');
          const entity = await store(
            driver,
            `const t = s.currentProject.data.entityTemplates.find((t) => t.name === 'Character') ?? s.currentProject.data.entityTemplates[0];
             const id = s.addEntity(t.id); s.updateEntityImage(id, arguments[0]); return id;`,
            portrait,
          );
          const { id: sketchId, layerId } = await newSketchNamedMap(driver);
          await store(
            driver,
            `const [id, layerId, photo, entity] = arguments;
             s.addSketchElement(id, { id: 'r1', layerId, order: 1, kind: 'shape', shape: 'rect', color: '#000000', strokeWidth: 2, x: 0, y: 0, w: 100, h: 50 });
             s.addSketchElement(id, { id: 'p1', layerId, order: 2, kind: 'image', assetId: photo, x: 120, y: 0, w: 40, h: 40 });
             s.addSketchElement(id, { id: 'c1', layerId, order: 3, kind: 'icon', icon: 'lake', x: 0, y: 70, w: 40, h: 40 });
             s.addSketchElement(id, { id: 'e1', layerId, order: 4, kind: 'entity', entityId: entity, x: 60, y: 70, w: 40, h: 40 });`,
            sketchId,
            layerId,
            photo,
            entity,
          );
          await waitFor(async () => (await count(driver, '.sketch-canvas [data-layer] > g')) === 4, 10000, 'the four elements on the canvas');

          // A pen stroke as the canvas takes one: pen pointer events with pressures.
          const coalesced = await driver.executeScript('return typeof PointerEvent.prototype.getCoalescedEvents === "function"');
          await driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            const canvas = document.querySelector('.sketch-canvas');
            const box = canvas.getBoundingClientRect();
            const fire = (type, i, pressure) => canvas.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 7, pointerType: 'pen', isPrimary: true,
              clientX: box.left + 420 + i * 8, clientY: box.top + 300 + Math.round(20 * Math.sin(i / 4)), pressure, button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1 }));
            fire('pointerdown', 0, 0.2);
            for (let i = 1; i < 30; i += 1) fire('pointermove', i, i < 15 ? 0.2 : 0.9);
            fire('pointerup', 29, 0.9);
            requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
          await waitFor(async () => (await count(driver, '.sketch-canvas [data-layer] > g')) === 5, 10000, 'the pen stroke');
          const stroke = await store(
            driver,
            'return s.currentProject.data.sketches[arguments[0]].elements.find((e) => e.kind === "stroke");',
            sketchId,
          );
          assert.ok(stroke, 'the stroke is stored');
          const pressures = stroke.points.split(' ').map((p) => p.split(',').length);
          assert.ok(pressures.every((n) => n === 3), 'every sample carries its pressure');
          const shownPaths = await driver.executeScript('return [...document.querySelectorAll(".sketch-canvas [data-layer] path")].map((p) => p.getAttribute("d"))');

          // Export SVG: the file is the export module's document for the stored sketch.
          await clickButton(driver, 'Export SVG');
          await waitFor(() => existsSync(svgPath), 20000, 'the SVG file');
          await idle(driver);
          const svgOnDisk = await readFile(svgPath, 'utf8');
          const data = await store(driver, 'return s.currentProject.data;');
          const sketch = data.sketches[sketchId];
          const assetById = new Map(data.assets.map((a) => [a.id, a]));
          const pictures = new Map();
          for (const id of [photo, portrait]) {
            const asset = assetById.get(id);
            pictures.set(id, `data:${asset.mimeType};base64,${(await readFile(path.join(folder, asset.filePath))).toString('base64')}`);
          }
          const entityPortrait = (id) => data.entities.find((e) => e.id === id)?.imageAssetId ?? undefined;
          const expected = await withExportModule((m) => {
            const box = m.sketchExportBounds(sketch);
            return {
              svg: m.sketchToSvg(sketch, { pictures, entityPortrait, symbolOf: (id) => assetById.get(id)?.sketchSymbol ?? undefined }),
              strokePath: m.sketchElementToSvg(stroke),
              box,
            };
          });
          assert.equal(svgOnDisk, expected.svg, 'the file is the export of the stored sketch, byte for byte');
          assert.ok(svgOnDisk.includes(expected.strokePath), 'the stroke is in the file');
          const strokeD = /^<path d="([^"]*)"/.exec(expected.strokePath)?.[1];
          assert.ok(strokeD && shownPaths.includes(strokeD), 'the file holds the outline the canvas shows');
          assert.equal(await count(driver, '.qm-sketch-export-error'), 0, 'no failure line');

          // Export PNG: twice the export box, the three pictures visible.
          await clickButton(driver, 'Export PNG');
          await waitFor(() => existsSync(pngPath), 30000, 'the PNG file');
          await idle(driver);
          const { box } = expected;
          const px = (x, y, w, h) => [Math.round((x - box.x) * 2), Math.round((y - box.y) * 2), w * 2, h * 2];
          const png = await decodePng(driver, await readFile(pngPath), {
            photo: px(125, 5, 30, 30),
            portrait: px(65, 75, 30, 30),
            icon: px(0, 70, 40, 40),
          });
          assert.ok(!png.error, png.error);
          assert.deepEqual([png.width, png.height], [Math.round(box.w * 2), Math.round(box.h * 2)], 'two pixels per unit');
          assert.deepEqual(png.corner, [255, 255, 255, 255], 'white around the drawing');
          assert.ok(png.regions.photo.red > png.regions.photo.all * 0.9, `the project picture in the pixels: ${JSON.stringify(png.regions.photo)}`);
          assert.ok(png.regions.portrait.green > png.regions.portrait.all * 0.9, `the portrait in the pixels: ${JSON.stringify(png.regions.portrait)}`);
          assert.ok(png.regions.icon.blue > png.regions.icon.all * 0.2, `the colour icon in the pixels: ${JSON.stringify(png.regions.icon)}`);
          assert.equal(await count(driver, '.qm-sketch-export-error'), 0, 'no failure line: the surface was not tainted');

          // A cancelled dialog: nothing written, nothing said.
          const before = (await stat(pngPath)).mtimeMs;
          await clickButton(driver, 'Export PNG');
          await sleep(1500);
          await idle(driver);
          assert.equal(await count(driver, '.qm-sketch-export-error'), 0, 'a cancel shows no message');
          assert.equal((await stat(pngPath)).mtimeMs, before, 'the earlier file untouched');

          // A path under a regular file: the command's own refusal, after "Export failed: ".
          const direct = await invoke(driver, 'write_selected_text_file', { path: path.join(regular, 'probe.svg'), contents: 'x' });
          assert.equal(direct.ok, false, 'the command refuses a path under a regular file');
          await clickButton(driver, 'Export SVG');
          await waitFor(() => count(driver, '.qm-sketch-export-error'), 20000, 'the failure line');
          const failure = await text(driver, '.qm-sketch-export-error');
          assert.equal(failure, `Export failed: ${String(direct.error)}`);
          await idle(driver);
          await screenshot(driver, 'sketch-export-desktop-failed');

          // Add to Assets: Map.png in the first folder, on disk and in the store.
          await clickButton(driver, 'Add to Assets');
          const added = await waitFor(
            () => store(driver, "return s.currentProject.data.assets.find((a) => a.name === 'Map') ?? null;"),
            20000,
            'the Map asset',
          );
          const firstFolder = await store(driver, 'return s.currentProject.data.assetFolders[0].id;');
          assert.equal(added.folderId, firstFolder, 'in the first folder');
          assert.equal(added.kind, 'image');
          assert.equal(added.mimeType, 'image/png');
          assert.match(added.filePath, /^assets\/[^/]+\/Map\.png$/);
          const filed = await readFile(path.join(folder, added.filePath));
          assert.deepEqual([...filed.subarray(1, 4)].map((c) => String.fromCharCode(c)).join(''), 'PNG', 'a PNG on disk');
          assert.equal(await count(driver, '.qm-sketch-export-error'), 0, 'the failure line goes with the next export');

          // A sketch 100,000 units wide: the PNG error, and the page goes on.
          await store(
            driver,
            "s.addSketchElement(arguments[0], { id: 'r2', layerId: arguments[1], order: 9, kind: 'shape', shape: 'rect', color: '#000000', strokeWidth: 2, x: 0, y: 0, w: 100000, h: 50 });",
            sketchId,
            layerId,
          );
          await clickButton(driver, 'Export PNG');
          await waitFor(async () => (await text(driver, '.qm-sketch-export-error')) === 'Export failed: PNG_CONTEXT_UNAVAILABLE', 30000, 'the PNG error');
          await idle(driver);
          assert.equal(await driver.executeScript('return document.title !== undefined && !!document.querySelector(".sketch-canvas")'), true, 'the web view lives on');
          console.log(`    WebKitGTK getCoalescedEvents: ${coalesced ? 'offered' : 'not offered'}; stroke samples: ${pressures.length}`);
        },
        { dialogs: [svgPath, pngPath, 'cancel', refused] },
      );
    } finally {
      await rm(projects, { recursive: true, force: true });
      await rm(out, { recursive: true, force: true });
    }
  },

  async 'the symbol picker in the window, Line and Colour, English and Hungarian'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-sketch-picker-'));
    try {
      await withTestApp(async ({ driver }) => {
        for (const language of ['en', 'hu']) {
          await driver.executeScript('window.__qmTest.settingsStore.getState().updateSettings({ language: arguments[0] })', language);
          await openProject(driver, path.join(projects, `Picker ${language}`), `Picker ${language}`);
          await newSketchNamedMap(driver, language === 'en' ? 'New sketch' : 'Új skicc');
          const label = language === 'en' ? 'Built-in symbol' : 'Beépített szimbólum';
          await waitFor(() => count(driver, `button[aria-label="${label}"]`), 10000, `the "${label}" button`);
          await driver.executeScript(`document.querySelector('button[aria-label="${label}"]').click()`);
          await waitFor(() => count(driver, '.qm-symbol-tile'), 10000, 'the picker');
          await screenshot(driver, `sketch-symbol-picker-line-${language}`);
          await driver.executeScript(`document.querySelector('.qm-symbol-styles button[aria-pressed="false"]').click()`);
          await waitFor(() => count(driver, '.qm-symbol-tile img'), 10000, 'the colour tiles');
          await sleep(300);
          await screenshot(driver, `sketch-symbol-picker-colour-${language}`);
          await driver.executeScript('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))');
        }
      });
    } finally {
      await rm(projects, { recursive: true, force: true });
    }
  },
};
