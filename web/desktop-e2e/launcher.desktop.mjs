// The start page on the real binary: the demo entry, New / Open / Import
// through the native pickers (answered from the automation queue) and
// removal from the recent list.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { cp, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { readRecord, screenshot, waitFor, withApp, withTestApp } from './harness.mjs';

const css = (selector) => By.css(selector);

async function find(driver, selector, ms = 15000) {
  return driver.wait(until.elementLocated(css(selector)), ms, `waiting for ${selector}`);
}

async function click(driver, selector) {
  const element = await find(driver, selector);
  await driver.wait(until.elementIsEnabled(element), 15000, `waiting for ${selector} to be enabled`);
  await element.click();
}

async function tileNames(driver) {
  return driver.executeScript(
    'return [...document.querySelectorAll(".qm-launcher-tile")].map((t) => t.getAttribute("data-project-id") + "|" + t.querySelector(".qm-launcher-tile-name").textContent)',
  );
}

/** The text of the first match once it is not empty. */
async function textOf(driver, selector) {
  return waitFor(async () => (await (await find(driver, selector)).getAttribute('textContent')) || false, 10000, `text of ${selector}`);
}

/** Creates a project through the New Project dialog; the folder comes from the dialog queue. */
async function createThroughDialog(driver, name) {
  await click(driver, '[data-launcher-action="new"]');
  await (await find(driver, 'input[name="projectName"]')).sendKeys(name);
  await click(driver, '[data-launcher-picker="folder"]');
  await click(driver, '[data-launcher-submit="new"]');
}

/** File → Switch project, back to the start page. */
async function backToLauncher(driver) {
  await driver.executeScript(`[...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'File').click();`);
  await waitFor(
    () => driver.executeScript(`const m = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.textContent.includes('Switch project'));
      if (!m) return false; m.click(); return true;`),
    10000,
    'the Switch project menu item',
  );
  await find(driver, '.qm-launcher');
}

async function withTempDir(fn) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'qm-launcher-'));
  try {
    return await fn(dir);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

export const tests = {
  async 'the launcher lists the demo project'() {
    await withApp(async ({ driver }) => {
      await find(driver, '.qm-launcher[data-launcher-mode="desktop"]');
      const demo = await find(driver, '.qm-launcher-tile[data-project-id="proj_quillmark_demo"]');
      await screenshot(driver, 'launcher-demo');
      assert.equal(await demo.findElement(css('.qm-launcher-tile-name')).getAttribute('textContent'), 'Quillmark Demo');
      const pathButton = await demo.findElement(css('.qm-launcher-tile-path'));
      const demoPath = await pathButton.getAttribute('title');
      assert.ok(existsSync(path.join(demoPath, 'project.json')), `demo folder ${demoPath} holds project.json`);

      // Taking the demo off the list drops nothing stored: it stays listed for the run.
      await driver.actions().move({ origin: demo }).perform();
      await demo.findElement(css('.qm-launcher-tile-remove')).click();
      await click(driver, '[data-launcher-remove="recent"]');
      await waitFor(async () => (await driver.findElements(css('.qm-modal'))).length === 0, 10000, 'the dialog to close');
      assert.deepEqual(await tileNames(driver), ['proj_quillmark_demo|Quillmark Demo']);
      assert.ok(existsSync(path.join(demoPath, 'project.json')));
    });
  },

  async 'a project.json picked inside a project folder opens that folder'() {
    await withApp(async (app) => {
      const { driver } = app;
      const demo = await find(driver, '.qm-launcher-tile[data-project-id="proj_quillmark_demo"]');
      const demoPath = await demo.findElement(css('.qm-launcher-tile-path')).getAttribute('title');
      // The picker's answer is only known once the demo folder exists: queue it now.
      await writeFile(app.dialogsFile, `${path.join(demoPath, 'project.json')}\n`);
      await click(driver, '[data-launcher-action="import"]');
      await click(driver, '[data-launcher-picker="file"]');
      await find(driver, '[data-save-status]');
      assert.equal(await (await find(driver, '[data-tree-id="project-root"] .qm-tree-label')).getAttribute('textContent'), 'Quillmark Demo');
    });
  },

  async 'New Project creates project.json in the chosen folder and opens it; a second time it is refused'() {
    await withTempDir(async (folder) => {
      await writeFile(path.join(folder, 'notes.txt'), 'mine');
      await withApp(async ({ driver }) => {
        await find(driver, '.qm-launcher');
        await createThroughDialog(driver, 'The Lost Crown');
        await find(driver, '[data-save-status]');
        const manifest = JSON.parse(await readFile(path.join(folder, 'project.json'), 'utf8'));
        assert.equal(manifest.meta.name, 'The Lost Crown');
        assert.equal(await readFile(path.join(folder, 'notes.txt'), 'utf8'), 'mine', 'other files stay beside the project');

        await backToLauncher(driver);
        assert.ok((await tileNames(driver)).includes(`${manifest.meta.id}|The Lost Crown`));
        await createThroughDialog(driver, 'Second');
        assert.equal(
          await textOf(driver, '[data-launcher-dialog="new"] .qm-launcher-error'),
          'This folder already contains a Quillmark project. Use Open project instead.',
        );
        const after = JSON.parse(await readFile(path.join(folder, 'project.json'), 'utf8'));
        assert.equal(after.meta.id, manifest.meta.id, 'the existing project was left alone');

        // A folder that cannot be made: the command's own text, without the internal prefix.
        await click(driver, '[data-launcher-picker="folder"]');
        await waitFor(async () => (await (await find(driver, '[data-launcher-picker="folder"]')).getAttribute('textContent')).includes('notes.txt'), 5000, 'the chosen folder');
        await click(driver, '[data-launcher-submit="new"]');
        await driver.wait(async () => (await (await find(driver, '[data-launcher-dialog="new"] .qm-launcher-error')).getAttribute('textContent')).includes('write'), 10000);
        const failure = await (await find(driver, '[data-launcher-dialog="new"] .qm-launcher-error')).getAttribute('textContent');
        assert.match(failure, /^Could not write project files: ./);
        assert.ok(!failure.includes('FS_ERROR'), failure);
        assert.ok(!existsSync(path.join(folder, 'notes.txt', 'sub')));
      }, { dialogs: [folder, folder, path.join(folder, 'notes.txt', 'sub')] });
    });
  },

  async 'Open of a folder without project.json shows the invalid-folder message box'() {
    await withTempDir(async (folder) => {
      await withApp(async (app) => {
        const { driver } = app;
        await click(driver, '[data-launcher-action="open"]');
        await click(driver, '[data-launcher-browse]');
        const expected = 'message\tQuillmark: The selected folder is not a Quillmark project (missing project.json).';
        await waitFor(async () => (await readRecord(app)).includes(expected), 10000, 'the message box');
        await find(driver, '[data-launcher-dialog="open"]');
      }, { dialogs: [folder] });
    });
  },

  async 'Import of an exported project creates a new folder and opens it'() {
    await withTempDir(async (dir) => {
      const exportFile = path.join(dir, 'tale.json');
      const location = path.join(dir, 'games');
      await mkdir(location);
      await writeFile(exportFile, JSON.stringify({
        schemaVersion: 1,
        meta: { id: 'proj_tale', name: 'Imported Tale', version: '0.1.0', authors: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' },
        data: {},
      }));
      await withApp(async ({ driver }) => {
        await click(driver, '[data-launcher-action="import"]');
        await click(driver, '[data-launcher-picker="file"]');
        await driver.wait(until.elementTextIs(await find(driver, '[data-launcher-file-hint]'), 'Project: Imported Tale'), 10000);
        await click(driver, '[data-launcher-picker="location"]');
        await click(driver, '[data-launcher-submit="import"]');
        await find(driver, '[data-save-status]');
        const manifest = JSON.parse(await readFile(path.join(location, 'Imported Tale', 'project.json'), 'utf8'));
        assert.equal(manifest.meta.name, 'Imported Tale');
        assert.notEqual(manifest.meta.id, 'proj_tale', 'an import gets a new id');
      }, { dialogs: [exportFile, location] });
    });
  },

  async 'Remove from recent takes the tile away and keeps the folder'() {
    await withTempDir(async (folder) => {
      await withApp(async ({ driver }) => {
        await find(driver, '.qm-launcher');
        await createThroughDialog(driver, 'Keeper');
        await find(driver, '[data-save-status]');
        await backToLauncher(driver);
        const id = JSON.parse(await readFile(path.join(folder, 'project.json'), 'utf8')).meta.id;
        const tile = await find(driver, `.qm-launcher-tile[data-project-id="${id}"]`);
        await driver.actions().move({ origin: tile }).perform();
        await tile.findElement(css('.qm-launcher-tile-remove')).click();
        await click(driver, '[data-launcher-remove="recent"]');
        await driver.wait(until.stalenessOf(tile), 10000);
        assert.ok(!(await tileNames(driver)).some((t) => t.startsWith(`${id}|`)));
        assert.ok(existsSync(path.join(folder, 'project.json')), 'the folder stays on disk');
      }, { dialogs: [folder] });
    });
  },

  async 'deleting a project made in a folder with other files names them and keeps them'() {
    await withTempDir(async (folder) => {
      await mkdir(path.join(folder, 'photos'));
      await writeFile(path.join(folder, 'photos', 'cat.jpg'), 'JPEG');
      await writeFile(path.join(folder, 'thesis.docx'), 'years of work');
      await withTestApp(async ({ driver }) => {
        await find(driver, '.qm-launcher');
        await createThroughDialog(driver, 'Lodger');
        await find(driver, '[data-save-status]');
        await backToLauncher(driver);
        const id = JSON.parse(await readFile(path.join(folder, 'project.json'), 'utf8')).meta.id;
        for (const language of ['hu', 'en']) {
          await driver.executeScript('window.__qmTest.settingsStore.getState().updateSettings({ language: arguments[0] })', language);
          const tile = await find(driver, `.qm-launcher-tile[data-project-id="${id}"]`);
          await driver.actions().move({ origin: tile }).perform();
          await tile.findElement(css('.qm-launcher-tile-remove')).click();
          await click(driver, '[data-launcher-remove="delete"]');
          await find(driver, '[data-launcher-remove-kept="2"]');
          await screenshot(driver, `launcher-delete-keeps-${language}`);
          if (language === 'hu') {
            await driver.executeScript(`[...document.querySelectorAll('.qm-modal button')].find((b) => b.textContent.trim() === 'Vissza').click();`);
            await driver.executeScript(`[...document.querySelectorAll('.qm-modal-footer button')][0].click();`);
            await waitFor(async () => (await driver.findElements(css('.qm-modal'))).length === 0, 10000, 'the dialog to close');
          }
        }
        const warning = await textOf(driver, '[data-launcher-remove-kept="2"]');
        assert.match(warning, /2 items that are not part of the project: photos, thesis\.docx/);
        await click(driver, '[data-launcher-remove="confirm"]');
        await waitFor(async () => (await driver.findElements(css('.qm-modal'))).length === 0, 10000, 'the dialog to close');
        assert.ok(!existsSync(path.join(folder, 'project.json')), 'the project is gone');
        assert.equal(await readFile(path.join(folder, 'thesis.docx'), 'utf8'), 'years of work');
        assert.equal(await readFile(path.join(folder, 'photos', 'cat.jpg'), 'utf8'), 'JPEG');
        assert.ok(!(await tileNames(driver)).some((t) => t.startsWith(`${id}|`)));
      }, { dialogs: [folder] });
    });
  },

  async 'two local copies of one project both stay listed, and each tile opens its own folder'() {
    await withTempDir(async (dir) => {
      const working = path.join(dir, 'Twins');
      const copy = path.join(dir, 'Twins copy');
      await withApp(async (app) => {
        const { driver } = app;
        await find(driver, '.qm-launcher');
        await createThroughDialog(driver, 'Twins');
        await find(driver, '[data-save-status]');
        await backToLauncher(driver);
        const id = JSON.parse(await readFile(path.join(working, 'project.json'), 'utf8')).meta.id;
        // a second copy of the same project (as a clone would make), named apart to tell them by
        await cp(working, copy, { recursive: true });
        const manifest = JSON.parse(await readFile(path.join(copy, 'project.json'), 'utf8'));
        await writeFile(path.join(copy, 'project.json'), JSON.stringify({ ...manifest, meta: { ...manifest.meta, name: 'Twins on the laptop' } }, null, 2));
        await writeFile(app.dialogsFile, `${copy}\n`);
        await click(driver, '[data-launcher-action="open"]');
        await click(driver, '[data-launcher-browse]');
        await find(driver, '[data-save-status]');
        await backToLauncher(driver);

        const twins = () => driver.executeScript(
          'return [...document.querySelectorAll(".qm-launcher-tile")].filter((t) => t.getAttribute("data-project-id") === arguments[0]).map((t) => t.querySelector(".qm-launcher-tile-name").textContent + "|" + t.querySelector(".qm-launcher-tile-path").getAttribute("title"))',
          id,
        );
        assert.deepEqual((await twins()).sort(), [`Twins on the laptop|${copy}`, `Twins|${working}`].sort());
        await screenshot(driver, 'launcher-two-copies');
        // the first copy's tile opens the first copy, not the one opened last
        await driver.executeScript(
          '[...document.querySelectorAll(".qm-launcher-tile")].find((t) => t.querySelector(".qm-launcher-tile-path").getAttribute("title") === arguments[0]).querySelector(".qm-launcher-tile-open").click();',
          working,
        );
        await find(driver, '[data-save-status]');
        assert.equal(await (await find(driver, '[data-tree-id="project-root"] .qm-tree-label')).getAttribute('textContent'), 'Twins');
        await backToLauncher(driver);
        assert.equal((await twins()).length, 2);
      }, { dialogs: [working] });
    });
  },

  async 'a recent project whose folder is gone shows the could-not-open text and stays listed'() {
    await withTempDir(async (dir) => {
      const folder = path.join(dir, 'Vanishing');
      await withApp(async ({ driver }) => {
        await find(driver, '.qm-launcher');
        await createThroughDialog(driver, 'Vanishing');
        await find(driver, '[data-save-status]');
        const id = JSON.parse(await readFile(path.join(folder, 'project.json'), 'utf8')).meta.id;
        await backToLauncher(driver);
        // A write of the closing project can still land while the folder goes; rm retries then.
        await rm(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        await click(driver, `.qm-launcher-tile[data-project-id="${id}"] .qm-launcher-tile-open`);
        const error = await find(driver, '[data-launcher-open-error]');
        assert.equal(await error.getAttribute('textContent'),
          'Could not open “Vanishing”. The project may be missing or contain invalid references.');
        assert.ok((await tileNames(driver)).includes(`${id}|Vanishing`));
      }, { dialogs: [folder] });
    });
  },
};
