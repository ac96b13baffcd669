// Engine export and live sync on the real binary: File → Export to game
// engine writes the plug-in folder into the folder the native dialog
// answers; after Start Live Sync an engine client gets the story about
// 1.2 s later, then one message per edit, one for three quick edits, and
// none for "Push now" without a change. Edits go through the test hook, so
// this runs the test build of the binary (QUILLMARK_FRAME_TEST_BIN, else
// build/src/shell/quillmark-test).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { screenshot, sleep, waitFor, withApp, useTestBinary } from './harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');


const bodyText = (driver) => driver.executeScript('return document.body.innerText');

async function clickText(driver, selector, text) {
  await waitFor(
    () => driver.executeScript(`return [...document.querySelectorAll(${JSON.stringify(selector)})].some((e) => e.textContent.trim() === ${JSON.stringify(text)} && !e.disabled)`),
    15000,
    `${text} to be clickable`,
  );
  await driver.executeScript(`[...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim() === ${JSON.stringify(text)}).click()`);
}

function addCard(driver, id) {
  return driver.executeScript(
    `window.__qmTest.projectStore.getState().addFlowNode({ id: ${JSON.stringify(id)}, kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: ${JSON.stringify(id)} } })`,
  );
}

export const tests = {
  async 'File → Export to game engine writes the folder; live sync pushes after changes only'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-engine-projects-'));
    const out = await mkdtemp(path.join(os.tmpdir(), 'qm-engine-out-'));
    const restoreBinary = useTestBinary();
    let engine;
    try {
      await withApp(
        async ({ driver }) => {
          await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
          const created = await driver.executeAsyncScript(
            `const [folder, done] = arguments;
             window.__qmTest.projectStore.getState().createProject('Lantern Tale', folder).then(() => done('ok'), (e) => done(String(e)));`,
            path.join(projects, 'Lantern Tale'),
          );
          assert.equal(created, 'ok');
          await waitFor(
            () => driver.executeScript('const s = window.__qmTest.projectStore.getState(); return !!s.currentProject && s.gitMergeLock === null;'),
            15000,
            'the project to open unlocked',
          );
          await addCard(driver, 'node_start');

          await clickText(driver, '.qm-menu-button', 'File');
          await clickText(driver, '[role="menuitem"]', 'Export to game engine');
          await clickText(driver, '.qm-modal-footer button', 'Export');
          await waitFor(async () => (await bodyText(driver)).includes('Export complete'), 30000, 'Export complete');
          const root = path.join(out, 'Lantern_Tale_Unreal');
          const story = JSON.parse(await readFile(path.join(root, 'Content/Quillmark/story.json'), 'utf8'));
          assert.equal(story.project.name, 'Lantern Tale');
          assert.ok(Object.values(story.flows).some((f) => f.nodes.some((n) => n.id === 'node_start')), 'the card is in story.json');
          assert.ok(existsSync(path.join(root, 'Plugins/Quillmark/Quillmark.uplugin')));
          assert.ok(existsSync(path.join(root, 'Plugins/Quillmark/Source/Quillmark/Quillmark.Build.cs')));
          assert.ok(existsSync(path.join(root, 'Config/Tags/QuillmarkTags.ini')));
          await screenshot(driver, 'engine-export-done');

          await clickText(driver, '.qm-engine-live button', 'Start Live Sync');
          const started = Date.now();
          engine = new WebSocket('ws://127.0.0.1:38765');
          const messages = [];
          engine.on('message', (data) => messages.push({ at: Date.now(), story: JSON.parse(data.toString()).story }));
          await new Promise((resolve, reject) => {
            engine.once('open', resolve);
            engine.once('error', reject);
          });
          await waitFor(() => messages.length === 1, 10000, 'the first push');
          assert.ok(messages[0].at - started >= 1100, `pushed ${messages[0].at - started} ms after the start`);
          await waitFor(async () => (await bodyText(driver)).includes('Running on ws://127.0.0.1:38765 · 1 client'), 5000, 'the status line with one client');

          await addCard(driver, 'node_one');
          await waitFor(() => messages.length === 2, 10000, 'a push after one edit');
          for (const id of ['node_a', 'node_b', 'node_c']) {
            await addCard(driver, id);
            await sleep(150);
          }
          await waitFor(() => messages.length === 3, 10000, 'one push after three quick edits');
          await sleep(2500);
          assert.equal(messages.length, 3, 'three quick edits make one push');

          await clickText(driver, '.qm-engine-live button', 'Push now');
          await sleep(2000);
          assert.equal(messages.length, 3, 'Push now without a change sends nothing');
          await waitFor(async () => (await bodyText(driver)).includes('Last push:'), 5000, 'the time of the last push');
          await screenshot(driver, 'engine-live-sync-running');
          await clickText(driver, '.qm-engine-live button', 'Stop');
          await waitFor(async () => (await bodyText(driver)).includes('Stopped'), 5000, 'Stopped');
        },
        { dialogs: [out] },
      );
    } finally {
      engine?.terminate();
      restoreBinary();
      await rm(projects, { recursive: true, force: true });
      await rm(out, { recursive: true, force: true });
    }
  },
};
