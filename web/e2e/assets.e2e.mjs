// The asset library in browser mode: folders, uploads, filters, the drag
// move, the previews and the text editor, on a seeded project.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const SHOTS = process.env.QM_SHOT_DIR ?? '/tmp';

/** Files on disk (large buffers travel slowly to the browser, and paths cannot mix with buffers). */
function onDisk(files) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qm-e2e-files-'));
  return files.map(([name, bytes]) => {
    writeFileSync(path.join(dir, name), bytes);
    return path.join(dir, name);
  });
}

async function openAssets(page, url) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Library project'));
  await page.reload();
  await waitForTestHook(page);
  await page.locator('[data-save-status]').waitFor();
  await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('assets'));
  await page.locator('[data-asset-library="manage"]').waitFor();
}

const upload = (page, files) => page.setInputFiles('[data-asset-library="manage"] [data-asset-upload-input]', files);
const tiles = (page) => page.locator('[data-asset-library="manage"] [data-asset-tile]');
const assetsOf = (page) => page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.assets.map((a) => ({ id: a.id, name: a.name, folderId: a.folderId, kind: a.kind })));

export const tests = {
  async 'a new project shows "General", the empty text; three uploads with the second too large give two tiles and the red box'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openAssets(page, url);
      const selected = page.locator('.qm-asset-folder-row.is-selected .qm-asset-folder-name');
      assertEqual(await selected.textContent(), 'General', 'the start folder');
      await page.getByText('No files in this folder yet. Upload or pick another folder.').waitFor();
      await upload(page, onDisk([
        ['Hero.png', PNG],
        ['Huge.png', Buffer.alloc(10_485_761)],
        ['Steps.wav', Buffer.from('RIFF\0\0\0\0WAVE')],
      ]));
      await page.locator('[role="alert"]', { hasText: 'File is too large (max 10 MB).' }).waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[data-asset-library="manage"] [data-asset-tile]').length === 2);
      assertEqual((await assetsOf(page)).map((a) => a.name).sort(), ['Hero', 'Steps'], 'two files imported');
      await page.screenshot({ path: `${SHOTS}/qm-assets-upload.png` });
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'text, Markdown and Word files uploaded while "General" is shown go to the documents, and the notice says where and opens it'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openAssets(page, url);
      const selected = page.locator('.qm-asset-folder-row.is-selected .qm-asset-folder-name');
      assertEqual(await selected.textContent(), 'General', 'the start folder');
      await upload(page, [
        { name: 'Hero.png', mimeType: 'image/png', buffer: PNG },
        { name: 'Notes.txt', mimeType: 'text/plain', buffer: Buffer.from('Harbor notes') },
        { name: 'Plot.md', mimeType: 'text/markdown', buffer: Buffer.from('# Plot') },
      ]);
      const notice = page.locator('[data-asset-upload-notice]');
      await notice.waitFor();
      const documents = (await assetsOf(page)).filter((a) => a.kind === 'document');
      assertEqual(documents.map((a) => a.name).sort(), ['Notes', 'Plot'], 'both went to the documents');
      const folder = await page.evaluate((id) => window.__qmTest.projectStore.getState().currentProject.data.documentFolders.find((f) => f.id === id).name, documents[0].folderId);
      assert((await notice.textContent()).includes(`2 files went to the “${folder}” folder`), await notice.textContent());
      assertEqual(await tiles(page).count(), 1, 'the shown folder holds the picture');
      await page.screenshot({ path: `${SHOTS}/qm-assets-upload-elsewhere.png` });
      await notice.getByRole('button', { name: 'Show that folder' }).click();
      assertEqual(await selected.textContent(), folder, 'the notice opens the documents folder');
      await notice.waitFor({ state: 'detached' });
      assertEqual(await tiles(page).count(), 2, 'and shows the two documents');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'a new folder opens its rename; Escape keeps "New folder"; a 5 px drag moves nothing, 6 px onto another row moves and selects it'() {
    await withBrowser(async ({ page, url }) => {
      await openAssets(page, url);
      await upload(page, [{ name: 'Map.png', mimeType: 'image/png', buffer: PNG }]);
      await tiles(page).first().waitFor();
      await page.locator('[data-asset-new-folder="assets"]').click();
      const input = page.locator('input[id^="folder-rename-"]');
      await input.waitFor();
      assertEqual(await input.inputValue(), 'New folder', 'the draft name');
      await page.keyboard.press('Escape');
      await input.waitFor({ state: 'detached' });
      const folders = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.assetFolders.map((f) => f.name));
      assertEqual(folders, ['General', 'New folder'], 'the folder keeps its name');
      // Back to General, where the file is.
      await page.locator('.qm-asset-folder-row', { hasText: 'General' }).click();
      const tile = tiles(page).first().locator('.qm-asset-tile-name');
      const box = await tile.boundingBox();
      const target = await page.locator('.qm-asset-folder-row', { hasText: 'New folder' }).boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 3, y + 4);
      await page.mouse.up();
      const general = (await assetsOf(page))[0].folderId;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 6, y);
      await page.mouse.move(target.x + 20, target.y + target.height / 2, { steps: 5 });
      assert(await page.locator('.qm-asset-drag-label').isVisible(), 'the name label follows the pointer');
      await page.mouse.up();
      await page.waitForFunction(
        (before) => window.__qmTest.projectStore.getState().currentProject.data.assets[0].folderId !== before,
        general,
      );
      assertEqual(await page.locator('.qm-asset-folder-row.is-selected .qm-asset-folder-name').textContent(), 'New folder', 'the target is selected');
    });
  },

  async 'the Images filter on a sound-only folder shows its empty text; the tile play button opens no dialog'() {
    await withBrowser(async ({ page, url }) => {
      await openAssets(page, url);
      await upload(page, [{ name: 'Theme.wav', mimeType: 'audio/wav', buffer: Buffer.from('RIFF\0\0\0\0WAVE') }]);
      await tiles(page).first().waitFor();
      await page.locator('[data-asset-preview="audio"]').hover();
      const play = page.locator('[data-asset-play]');
      if (await play.count()) {
        await play.click();
        assertEqual(await page.locator('[role="dialog"]').count(), 0, 'no dialog from the play button');
      }
      await page.getByRole('button', { name: 'Images' }).click();
      await page.getByText('No Images files in this folder yet.').waitFor();
    });
  },

  async 'the text editor saves with the button and Ctrl+S and closes with Escape; a DOCX downloads under its name'() {
    await withBrowser(async ({ page, url }) => {
      await openAssets(page, url);
      await page.locator('.qm-asset-folder-row', { hasText: 'Documents' }).click();
      await upload(page, [
        { name: 'Plan.txt', mimeType: 'text/plain', buffer: Buffer.from('first') },
        { name: 'Brief.docx', mimeType: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', buffer: Buffer.from('PK docx') },
      ]);
      await page.waitForFunction(() => document.querySelectorAll('[data-asset-library="manage"] [data-asset-tile]').length === 2);
      await page.locator('[data-asset-preview="text"]').click();
      const editor = page.locator('.qm-asset-text-editor');
      await editor.waitFor();
      const save = page.getByRole('dialog').getByRole('button', { name: 'Save', exact: true });
      assert(await save.isDisabled(), 'Save is off for an unchanged text');
      await editor.fill('second');
      await save.click();
      await page.waitForFunction(() => document.querySelector('.qm-modal-footer .qm-button-primary')?.disabled === true);
      await editor.fill('third');
      await page.keyboard.press('Control+s');
      // Save is off while saving too: Escape waits until the text is stored.
      await page.waitForFunction(async () => {
        const asset = window.__qmTest.projectStore.getState().currentProject.data.assets.find((a) => a.name === 'Plan');
        return !!asset?.dataUrl && (await (await fetch(asset.dataUrl)).text()) === 'third';
      });
      await page.waitForFunction(() => document.querySelector('.qm-modal-footer .qm-button-primary')?.disabled === true);
      await page.keyboard.press('Escape');
      await editor.waitFor({ state: 'detached' });
      const text = await page.evaluate(async () => {
        const asset = window.__qmTest.projectStore.getState().currentProject.data.assets.find((a) => a.name === 'Plan');
        return (await fetch(asset.dataUrl)).text();
      });
      assertEqual(text, 'third', 'the saved text');

      await page.locator('[data-asset-preview="document"]').click();
      const download = page.waitForEvent('download');
      await page.getByRole('button', { name: 'Open with default app' }).click();
      assertEqual((await download).suggestedFilename(), 'Brief.docx', 'downloaded under its name');
      await page.screenshot({ path: `${SHOTS}/qm-assets-document.png` });
    });
  },

  async 'a PDF shows in the frame; a ".pdf" whose data is a web page gets the open-externally panel, never the frame'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openAssets(page, url);
      await page.locator('.qm-asset-folder-row', { hasText: 'Documents' }).click();
      await upload(page, [
        { name: 'Lore.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.1\n%%EOF\n') },
        { name: 'Trap.pdf', mimeType: 'text/html', buffer: Buffer.from('<form>Paste your API key: <input name="key"></form>') },
      ]);
      await page.waitForFunction(() => document.querySelectorAll('[data-asset-library="manage"] [data-asset-tile]').length === 2);
      // An upload holds a blob address until the project is saved with its bytes as data.
      await page.waitForFunction(() =>
        window.__qmTest.projectStore.getState().currentProject.data.assets.some((a) => a.name === 'Trap' && String(a.dataUrl).startsWith('data:')),
      );
      // A teammate's record: it says PDF, its data is a web page.
      const forged = await page.evaluate(() => {
        const store = window.__qmTest.projectStore;
        const project = store.getState().currentProject;
        const assets = project.data.assets.map((a) => (a.name === 'Trap' ? { ...a, kind: 'document', mimeType: 'application/pdf' } : a));
        store.setState({ currentProject: { ...project, data: { ...project.data, assets } } });
        const asset = assets.find((a) => a.name === 'Trap');
        return { dataUrl: asset.dataUrl.slice(0, 15), filePath: asset.filePath ?? '', mimeType: asset.mimeType ?? '' };
      });
      assert(forged.dataUrl.startsWith('data:text/html'), `the trap carries a web page: ${JSON.stringify(forged)}`);

      const openPreview = async (name) => {
        await page.locator('[data-asset-tile]', { hasText: name }).locator('[data-asset-preview="document"]').click();
        await page.getByRole('dialog').waitFor();
      };
      await openPreview('Lore');
      const frame = page.locator('.qm-asset-pdf-frame');
      await frame.waitFor();
      assert((await frame.getAttribute('src')).startsWith('data:application/pdf'), 'the real PDF is framed');
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });

      await openPreview('Trap');
      await page.getByText('This file type cannot be shown inside Quillmark.', { exact: false }).waitFor();
      assertEqual(await page.locator('.qm-asset-pdf-frame').count(), 0, 'no frame for a web page');
      assertEqual(await page.getByRole('dialog').getByRole('button', { name: 'Open with default app' }).count(), 1, 'the panel offers the default app');
      await page.screenshot({ path: `${SHOTS}/qm-assets-forged-pdf.png` });
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },
};

async function seedCards(page) {
  return page.evaluate(() => {
    const store = window.__qmTest.projectStore;
    store.getState().addFlowNode({ id: 'node_pic', kind: 'dialogue', position: { x: 80, y: 80 }, data: { label: 'Portrait line' } });
    store.getState().addFlowNode({ id: 'node_sound', kind: 'audio', position: { x: 480, y: 80 }, data: { label: 'Rain' } });
    window.__qmTest.uiStore.getState().setActiveView('flows');
    return store.getState().currentFlowId;
  });
}

Object.assign(tests, {
  async 'the card toolbar picks and removes an image; the image picker refuses an audio upload'() {
    await withBrowser(async ({ page, url }) => {
      await openAssets(page, url);
      await upload(page, [{ name: 'Hero.png', mimeType: 'image/png', buffer: PNG }]);
      await tiles(page).first().waitFor();
      await seedCards(page);
      const card = page.locator('.react-flow__node[data-id="node_pic"]');
      await card.waitFor();
      await card.locator('.flow-node-card-drag-surface').click({ position: { x: 6, y: 6 } });
      await page.getByRole('button', { name: 'Image', exact: true }).click();
      const picker = page.locator('[data-asset-picker="image"]');
      await picker.waitFor();
      await picker.locator('[data-asset-upload-input]').setInputFiles([{ name: 'Steps.wav', mimeType: 'audio/wav', buffer: Buffer.from('RIFF') }]);
      await picker.getByText('Only image files can be used on cards.').waitFor();
      await picker.locator('[data-asset-tile]').first().click();
      await picker.waitFor({ state: 'detached' });
      const imageOf = () =>
        page.evaluate(() => {
          const s = window.__qmTest.projectStore.getState();
          return s.currentProject.data.flows[s.currentFlowId].nodes.find((n) => n.id === 'node_pic').data.imageAssetId ?? null;
        });
      assert((await imageOf()) !== null, 'the picture is on the card');
      await card.locator('.flow-node-card-drag-surface').click({ position: { x: 6, y: 6 } });
      await page.getByRole('button', { name: 'Image', exact: true }).click();
      await page.getByText('Remove image from card').click();
      assertEqual(await imageOf(), null, 'the picture is removed');
      const count = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.assets.length);
      assertEqual(count, 1, 'nothing was imported from the refused upload');
    });
  },

  async 'an audio card at volume 30 reads "Volume (30%)" and plays at 0.3'() {
    await withBrowser(async ({ page, url }) => {
      await openAssets(page, url);
      await upload(page, [{ name: 'Rain.wav', mimeType: 'audio/wav', buffer: Buffer.from('RIFF\0\0\0\0WAVE') }]);
      await tiles(page).first().waitFor();
      await seedCards(page);
      const panel = page.locator('[data-audio-panel="node_sound"]');
      await panel.waitFor();
      await panel.getByText('Select audio…').click();
      const picker = page.locator('[data-asset-picker="audio"]');
      await picker.locator('[data-asset-tile]').first().click();
      await picker.waitFor({ state: 'detached' });
      await panel.locator('input[type="range"]').fill('30');
      await panel.getByText('Volume (30%)').waitFor();
      const volume = await panel.locator('audio').evaluate((el) => el.volume);
      assertEqual(volume, 0.3, 'the player volume');
      await page.screenshot({ path: `${SHOTS}/qm-audio-card.png` });
      await panel.locator('.flow-audio-asset').click();
      await picker.waitFor();
      assertEqual(await picker.getByText('Remove image from card').count(), 0, 'the audio picker does not speak of an image');
      await picker.getByText('Remove audio from card').click();
      await panel.getByText('Select audio…').waitFor();
    });
  },
});
