// Sketch export in browser mode: a PNG download of the expected size on white,
// the layer choice, "Add to Assets", and a sketch too wide for a PNG surface.
// Screenshots go to QM_SCREENSHOTS=<folder> when set.
import fs from 'node:fs/promises';
import path from 'node:path';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

async function openSketchWithRect(page, url, { w = 100 } = {}) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Export project'));
  await page.locator('[data-testid="flow-canvas"]').waitFor();
  await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('sketches'));
  await page.locator('.qm-sketches-page').waitFor();
  await page.getByRole('button', { name: 'New sketch' }).click();
  await page.locator('.sketch-canvas').waitFor();
  await page.evaluate((w) => {
    const s = window.__qmTest.projectStore.getState();
    const sketch = Object.values(s.currentProject.data.sketches)[0];
    s.renameSketch(sketch.id, 'Map');
    s.addSketchElement(sketch.id, {
      id: 'r1', layerId: sketch.layers[0].id, order: 1, kind: 'shape', shape: 'rect', color: '#000000', strokeWidth: 2, x: 0, y: 0, w, h: 50,
    });
  }, w);
}

/** Width, height and the corner pixel of PNG bytes, decoded by the page. */
const decodePng = (page, bytes) =>
  page.evaluate(async (list) => {
    const bitmap = await createImageBitmap(new Blob([new Uint8Array(list)], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const corner = [...ctx.getImageData(2, 2, 1, 1).data];
    const edge = [...ctx.getImageData(48, 48, 1, 1).data];
    return { width: bitmap.width, height: bitmap.height, corner, edge };
  }, [...bytes]);

export const tests = {
  async 'export: PNG of a 100 × 50 rectangle, layers to export, Add to Assets'() {
    await withBrowser(async ({ page, url }) => {
      await openSketchWithRect(page, url);
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export PNG' }).click()]);
      assertEqual(download.suggestedFilename(), 'Map.png', 'suggested name');
      const png = await decodePng(page, await fs.readFile(await download.path()));
      assertEqual([png.width, png.height], [296, 196], 'two pixels per unit of the 148 × 98 box');
      assertEqual(png.corner, [255, 255, 255, 255], 'white around the drawing');
      assert(png.edge[0] < 128 && png.edge[3] === 255, `the rectangle's corner is drawn: ${png.edge}`);

      const [svgDownload] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export SVG' }).click()]);
      const svg = await fs.readFile(await svgDownload.path(), 'utf8');
      assert(svg.startsWith('<svg xmlns="http://www.w3.org/2000/svg" width="148" height="98" viewBox="-24 -24 148 98">'), svg.slice(0, 120));

      await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        const sketch = Object.values(s.currentProject.data.sketches)[0];
        s.addSketchLayer(sketch.id, 'Roads');
        s.addSketchLayer(sketch.id, 'Notes');
      });
      const layersButton = page.getByRole('button', { name: '3/3' });
      await layersButton.click();
      const menu = page.getByRole('group', { name: 'Layers to export' });
      await menu.getByRole('checkbox', { name: 'Roads' }).uncheck();
      await page.getByRole('button', { name: '2/3' }).waitFor();
      if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sketch-export-layers.png') });
      await page.getByRole('button', { name: '2/3' }).click();
      assertEqual(await menu.count(), 0, 'the panel closes through its button');

      await page.getByRole('button', { name: 'Add to Assets' }).click();
      await page.waitForFunction(() => window.__qmTest.projectStore.getState().currentProject.data.assets.some((a) => a.name === 'Map'));
      const added = await page.evaluate(() => {
        const data = window.__qmTest.projectStore.getState().currentProject.data;
        const asset = data.assets.find((a) => a.name === 'Map');
        return { kind: asset.kind, mimeType: asset.mimeType, filePath: asset.filePath, inFirst: asset.folderId === data.assetFolders[0].id };
      });
      assertEqual(added.kind, 'image', 'an image asset');
      assertEqual(added.mimeType, 'image/png', 'a PNG');
      assert(added.filePath.endsWith('/Map.png') || added.filePath === 'Map.png', `offered as Map.png: ${added.filePath}`);
      assert(added.inFirst, 'in the first folder');
      assertEqual(await page.locator('.qm-sketch-export-error').count(), 0, 'no failure line');

      // The asset library shows it in the first folder, with its picture.
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('assets'));
      const tile = page.locator('[data-asset-library="manage"] [data-asset-tile]', { hasText: 'Map' });
      await tile.waitFor();
      await tile.locator('img').first().waitFor();
      if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sketch-export-in-library.png') });
    });
  },

  async 'export: a sketch 100,000 units wide ends in a PNG error, the page stays usable'() {
    await withBrowser(async ({ page, url }) => {
      await openSketchWithRect(page, url, { w: 100000 });
      await page.getByRole('button', { name: 'Export PNG' }).click();
      await page.getByText('Export failed: PNG_CONTEXT_UNAVAILABLE').waitFor();
      assert(await page.getByRole('button', { name: 'Export PNG' }).isEnabled(), 'the buttons work again');
      if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sketch-export-failed.png') });
    });
  },

  async 'export: a colour icon, a project picture and an entity portrait are drawn into the PNG (the surface is not tainted)'() {
    await withBrowser(async ({ page, url }) => {
      await openSketchWithRect(page, url, { w: 10 });
      await page.evaluate(async () => {
        const swatch = (colour) =>
          new Promise((resolve) => {
            const c = document.createElement('canvas');
            c.width = 16;
            c.height = 16;
            const ctx = c.getContext('2d');
            ctx.fillStyle = colour;
            ctx.fillRect(0, 0, 16, 16);
            c.toBlob(async (blob) => resolve(new Uint8Array(await blob.arrayBuffer())), 'image/png');
          });
        const s = window.__qmTest.projectStore.getState();
        const folder = s.currentProject.data.assetFolders[0].id;
        const photo = await s.importAsset(folder, { name: 'Photo', kind: 'image', mimeType: 'image/png', fileName: 'Photo.png', bytes: await swatch('#ff0000') });
        const portrait = await s.importAsset(folder, { name: 'Portrait', kind: 'image', mimeType: 'image/png', fileName: 'Portrait.png', bytes: await swatch('#00d000') });
        const now = window.__qmTest.projectStore.getState();
        const template = now.currentProject.data.entityTemplates[0];
        const entity = now.addEntity(template.id);
        now.updateEntityImage(entity, portrait);
        const t = window.__qmTest.projectStore.getState();
        const sketch = Object.values(t.currentProject.data.sketches)[0];
        const layerId = sketch.layers[0].id;
        t.deleteSketchElements(sketch.id, ['r1']);
        t.addSketchElement(sketch.id, { id: 'i1', layerId, order: 1, kind: 'icon', icon: 'lake', x: 0, y: 0, w: 64, h: 64 });
        t.addSketchElement(sketch.id, { id: 'p1', layerId, order: 2, kind: 'image', assetId: photo, x: 80, y: 0, w: 40, h: 40 });
        t.addSketchElement(sketch.id, { id: 'e1', layerId, order: 3, kind: 'entity', entityId: entity, x: 140, y: 0, w: 40, h: 40 });
      });
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export PNG' }).click()]);
      const bytes = await fs.readFile(await download.path());
      const result = await page.evaluate(async (list) => {
        const bitmap = await createImageBitmap(new Blob([new Uint8Array(list)], { type: 'image/png' }));
        const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
        ctx.drawImage(bitmap, 0, 0);
        // World box x, y, w, h → pixels: the export box starts at -24, two pixels per unit.
        const tally = ([x, y, w, h]) => {
          const d = ctx.getImageData((x + 24) * 2, (y + 24) * 2, w * 2, h * 2).data;
          const t = { blue: 0, red: 0, green: 0, all: w * h * 4 };
          for (let i = 0; i < d.length; i += 4) {
            if (d[i + 2] > d[i] + 40) t.blue += 1;
            if (d[i] > 200 && d[i + 1] < 60 && d[i + 2] < 60) t.red += 1;
            if (d[i + 1] > 150 && d[i] < 60 && d[i + 2] < 60) t.green += 1;
          }
          return t;
        };
        return { width: bitmap.width, height: bitmap.height, icon: tally([0, 0, 64, 64]), photo: tally([85, 5, 30, 30]), portrait: tally([145, 5, 30, 30]) };
      }, [...bytes]);
      assertEqual([result.width, result.height], [(180 + 48) * 2, (64 + 48) * 2], 'two pixels per unit of the export box');
      assert(result.icon.blue > 1000, `the blue lake icon shows in the pixels: ${JSON.stringify(result.icon)}`);
      assert(result.photo.red > result.photo.all * 0.9, `the project picture shows: ${JSON.stringify(result.photo)}`);
      assert(result.portrait.green > result.portrait.all * 0.9, `the entity's portrait shows: ${JSON.stringify(result.portrait)}`);
      assertEqual(await page.locator('.qm-sketch-export-error').count(), 0, 'no failure line');
    });
  },

  async 'symbols: the picker in both styles; an own symbol from an SVG asset stamped three times keeps its outlines once'() {
    await withBrowser(async ({ page, url }) => {
      await openSketchWithRect(page, url);
      await page.getByRole('button', { name: 'Built-in symbol' }).click();
      await page.getByText('Drawn by the app: takes the current ink colour, stroke width and fill.').waitFor();
      if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'symbol-picker-line.png') });
      await page.getByRole('button', { name: 'Colour', exact: true }).click();
      await page.locator('.qm-symbol-tile img').first().waitFor();
      if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'symbol-picker-colour.png') });
      await page.getByRole('button', { name: 'Close' }).first().click();

      // A PNG is refused with the message and the picker comes back.
      const ids = await page.evaluate(async () => {
        const s = window.__qmTest.projectStore.getState();
        const folder = s.currentProject.data.assetFolders[0].id;
        const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M2 2L22 2"/><path d="M2 12L22 12"/><path d="M2 22L22 22"/></svg>';
        const rects = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="4" height="4"/><circle r="3"/></svg>';
        const enc = (t) => new TextEncoder().encode(t);
        const own = await s.importAsset(folder, { name: 'Ladder', kind: 'image', mimeType: 'image/svg+xml', fileName: 'Ladder.svg', bytes: enc(svg) });
        const bad = await s.importAsset(folder, { name: 'Boxes', kind: 'image', mimeType: 'image/svg+xml', fileName: 'Boxes.svg', bytes: enc(rects) });
        return { own, bad };
      });
      const importFrom = async (name) => {
        await page.getByRole('button', { name: 'Built-in symbol' }).click();
        await page.getByRole('button', { name: 'Import from SVG' }).click();
        await page.locator('[data-asset-picker="image"]').getByText(name, { exact: true }).first().click();
      };
      await importFrom('Boxes');
      await page.getByText('No outlines could be read from that file.', { exact: false }).first().waitFor();
      await page.getByText('Your own symbols').waitFor();
      await page.getByRole('button', { name: 'Close' }).first().click();
      assert(!(await page.evaluate((id) => window.__qmTest.projectStore.getState().currentProject.data.assets.find((a) => a.id === id).sketchSymbol, ids.bad)), 'nothing stored');

      await importFrom('Ladder');
      await page.locator('.qm-sketch-tool[data-tool="stamp"][aria-pressed="true"]').waitFor();
      const box = await page.locator('.sketch-canvas').boundingBox();
      for (const x of [200, 300, 400]) await page.mouse.click(box.x + x, box.y + 250);
      const result = await page.evaluate((id) => {
        const data = window.__qmTest.projectStore.getState().currentProject.data;
        const sketch = Object.values(data.sketches)[0];
        return {
          stamps: sketch.elements.filter((e) => e.kind === 'shape' && e.shape === 'custom' && e.symbolAssetId === id).map((e) => Object.keys(e).includes('paths')),
          paths: data.assets.find((a) => a.id === id).sketchSymbol.paths.length,
        };
      }, ids.own);
      assertEqual(result.stamps, [false, false, false], 'three stamps, each only a reference');
      assertEqual(result.paths, 3, 'the outlines once, on the asset');
      assertEqual(await page.locator('.qm-sketch-import-error').count(), 0, 'the error line is cleared by the next import');
    });
  },
};

