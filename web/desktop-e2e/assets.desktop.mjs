// The asset library on the real binary (automation mode): an upload lands in
// the project folder, files copied in from outside appear, a text document is
// saved to disk, and the opener opens only a project's own files.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { invoke, readRecord, screenshot, sleep, waitFor, withApp, useTestBinary } from './harness.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

/** Runs fn against the test binary with a temporary folder for projects. */
async function withTestApp(fn) {
  const projects = mkdtempSync(path.join(os.tmpdir(), 'qm-assets-projects-'));
  const restoreBinary = useTestBinary();
  try {
    await withApp(async (app) => {
      await waitFor(() => app.driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
      await fn({ ...app, projects });
    });
  } finally {
    restoreBinary();
    rmSync(projects, { recursive: true, force: true });
  }
}

async function openProject(driver, folder) {
  const result = await driver.executeAsyncScript(
    `const [folder, done] = arguments;
     window.__qmTest.projectStore.getState().createProject('Assets', folder).then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
    folder,
  );
  assert.equal(result, 'ok');
  await waitFor(
    () => driver.executeScript('const s = window.__qmTest.projectStore.getState(); return !!s.currentProject && s.gitMergeLock === null;'),
    15000,
    'the project to open unlocked',
  );
  await driver.executeScript("window.__qmTest.uiStore.getState().setActiveView('assets')");
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-asset-library=manage]")'), 5000, 'the library');
}

const assetPaths = (driver) =>
  driver.executeScript('return window.__qmTest.projectStore.getState().currentProject.data.assets.map((a) => a.filePath)');

const PDF = Buffer.from(
  '%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n' +
    '3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n',
);

export const tests = {
  async 'an import lands under assets/General with its record; a PNG copied in shows within 3 s, a .tmx does not'() {
    await withTestApp(async ({ driver, projects }) => {
      const folder = path.join(projects, 'Assets');
      await openProject(driver, folder);
      const general = await driver.executeScript('return window.__qmTest.projectStore.getState().currentProject.data.assetFolders[0].id');
      const imported = await driver.executeAsyncScript(
        `const [folderId, bytes, done] = arguments;
         window.__qmTest.projectStore.getState()
           .importAsset(folderId, { name: 'Hero', kind: 'image', mimeType: 'image/png', fileName: 'Hero.png', bytes: new Uint8Array(bytes) })
           .then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
        general,
        [...PNG],
      );
      assert.equal(imported, 'ok');
      assert.deepEqual(readFileSync(path.join(folder, 'assets/General/Hero.png')), PNG);
      const record = JSON.parse(readFileSync(path.join(folder, 'assets/assets.json'), 'utf8'));
      assert.deepEqual(record.assets.map((a) => a.filePath), ['assets/General/Hero.png']);

      writeFileSync(path.join(folder, 'assets/General/map.tmx'), '<map/>');
      copyFileSync(path.join(folder, 'assets/General/Hero.png'), path.join(folder, 'assets/General/Copied.png'));
      const start = Date.now();
      await waitFor(async () => (await assetPaths(driver)).includes('assets/General/Copied.png') || undefined, 3500, 'the copied PNG');
      assert.ok(Date.now() - start <= 3500);
      assert.ok(!(await assetPaths(driver)).some((p) => p.endsWith('.tmx')), 'a .tmx is not taken up');
      await screenshot(driver, 'asset-library');
    });
  },

  async 'the opener opens a project document and refuses a file outside, through a link or with another program'() {
    await withTestApp(async (app) => {
      const { driver, projects } = app;
      const folder = path.join(projects, 'Opener');
      await openProject(driver, folder);
      const docs = path.join(folder, 'documents/Documents');
      await waitFor(() => existsSync(docs) || undefined, 5000, 'the documents folder');
      writeFileSync(path.join(docs, 'Brief.docx'), 'PK');
      writeFileSync(path.join(projects, 'outside.docx'), 'PK');
      symlinkSync(path.join(projects, 'outside.docx'), path.join(docs, 'Link.docx'));

      const ok = await invoke(driver, 'plugin:opener|open_path', { path: path.join(docs, 'Brief.docx') });
      assert.equal(ok.ok, true, JSON.stringify(ok));
      await sleep(200);
      assert.ok((await readRecord(app)).includes(`open_path\t${path.join(docs, 'Brief.docx')}`));
      for (const [what, args] of [
        ['outside the project', { path: path.join(projects, 'outside.docx') }],
        ['through a link', { path: path.join(docs, 'Link.docx') }],
        ['with another program', { path: path.join(docs, 'Brief.docx'), with: '/bin/sh' }],
      ]) {
        const refused = await invoke(driver, 'plugin:opener|open_path', args);
        assert.equal(refused.ok, false, what);
        assert.match(String(refused.error), /^Not allowed to open path /, what);
      }
      assert.equal((await readRecord(app)).filter((line) => line.startsWith('open_path')).length, 1);
    });
  },

  async 'a PDF preview shows in its frame without a policy violation'() {
    await withTestApp(async ({ driver, projects }) => {
      await openProject(driver, path.join(projects, 'Pdf'));
      await driver.executeScript(`window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective + ' ' + e.blockedURI));`);
      const documents = await driver.executeScript('return window.__qmTest.projectStore.getState().currentProject.data.documentFolders[0].id');
      const imported = await driver.executeAsyncScript(
        `const [folderId, bytes, done] = arguments;
         window.__qmTest.projectStore.getState()
           .importAsset(folderId, { name: 'Lore', kind: 'document', mimeType: 'application/pdf', fileName: 'Lore.pdf', bytes: new Uint8Array(bytes) })
           .then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
        documents,
        [...PDF],
      );
      assert.equal(imported, 'ok');
      await driver.executeScript(`[...document.querySelectorAll('.qm-asset-folder-row')].find((r) => r.textContent.includes('Documents')).click()`);
      await waitFor(() => driver.executeScript('return !!document.querySelector("[data-asset-preview=document]")'), 5000, 'the PDF tile');
      await driver.executeScript('document.querySelector("[data-asset-preview=document]").click()');
      // The frame's own document, not its src: a refused navigation leaves the frame on about:blank.
      await waitFor(
        () => driver.executeScript('try { return document.querySelector(".qm-asset-pdf-frame")?.contentWindow.location.href.startsWith("blob:quillmark://") || undefined; } catch { return undefined; }'),
        10000,
        'the PDF frame to show the document',
      );
      await sleep(1000);
      assert.deepEqual(await driver.executeScript('return window.__violations'), []);
      await screenshot(driver, 'asset-pdf-preview');
    });
  },

  async 'Ctrl+S in the text editor writes the document to disk'() {
    await withTestApp(async ({ driver, projects }) => {
      const folder = path.join(projects, 'Notes');
      await openProject(driver, folder);
      const documents = await driver.executeScript('return window.__qmTest.projectStore.getState().currentProject.data.documentFolders[0].id');
      const imported = await driver.executeAsyncScript(
        `const [folderId, done] = arguments;
         window.__qmTest.projectStore.getState()
           .importAsset(folderId, { name: 'Plan', kind: 'document', mimeType: 'text/plain', fileName: 'Plan.txt', bytes: new TextEncoder().encode('first') })
           .then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
        documents,
      );
      assert.equal(imported, 'ok');
      await driver.executeScript(`[...document.querySelectorAll('.qm-asset-folder-row')].find((r) => r.textContent.includes('Documents')).click()`);
      await waitFor(() => driver.executeScript('return !!document.querySelector("[data-asset-preview=text]")'), 5000, 'the text tile');
      await driver.executeScript('document.querySelector("[data-asset-preview=text]").click()');
      await waitFor(() => driver.executeScript('return !!document.querySelector(".qm-asset-text-editor")'), 5000, 'the editor');
      const editor = await driver.findElement(By.css('.qm-asset-text-editor'));
      await editor.sendKeys(Key.END, ' and second');
      await editor.sendKeys(Key.chord(Key.CONTROL, 's'));
      const file = path.join(folder, 'documents/Documents/Plan.txt');
      await waitFor(() => readFileSync(file, 'utf8') === 'first and second' || undefined, 5000, 'the file on disk');
    });
  },
};
