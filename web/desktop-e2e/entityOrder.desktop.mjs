// Template and entity order on the real binary: each template and entity is a
// file of its own, and a folder listing has no order, so the order the writer
// set must survive a save and a reopen of the project folder.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { createProjectIn, waitFor, withTestApp } from './harness.mjs';

const order = (driver) =>
  driver.executeScript(`const d = window.__qmTest.projectStore.getState().currentProject.data;
    return { templates: d.entityTemplates.map((t) => t.name), entities: d.entities.map((e) => e.data.name) };`);

export const tests = {
  async 'templates and entities keep their order after a save and a reopen'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-order-'));
    const folder = path.join(projects, 'Harbor');
    try {
      await withTestApp(async ({ driver }) => {
        await createProjectIn(driver, folder, 'Harbor');
        await driver.executeScript(`const s = window.__qmTest.projectStore.getState();
          for (const name of ['Vessel', 'Faction', 'Quest', 'Weather', 'Rumour']) s.addEntityTemplate(name);
          window.__qmTest.projectStore.getState().reorderEntityTemplates(0, 7);
          const character = window.__qmTest.projectStore.getState().currentProject.data.entityTemplates.find((t) => t.name === 'Character').id;
          for (const name of ['Mira', 'Tobin', 'Pip', 'Ada', 'Olek', 'Zsófi']) {
            const id = window.__qmTest.projectStore.getState().addEntity(character);
            window.__qmTest.projectStore.getState().updateEntityField(id, 'name', name);
          }
          window.__qmTest.projectStore.getState().reorderEntitiesInTemplate(character, 5, 0);`);
        const before = await order(driver);
        assert.equal(before.templates.at(-1), 'Character', 'Character moved last');
        const saved = await driver.executeAsyncScript(`const done = arguments[0];
          window.__qmTest.projectStore.getState().flushPendingSave().then((r) => done(!!r), (e) => done(String(e)));`);
        assert.equal(saved, true);
        const manifest = JSON.parse(await readFile(path.join(folder, 'project.json'), 'utf8'));
        assert.equal(manifest.entityTemplateOrder.length, 8, 'the manifest lists the templates');
        await driver.executeAsyncScript(`const [folder, done] = arguments;
          const s = window.__qmTest.projectStore.getState();
          s.closeProject();
          window.__qmTest.projectStore.getState().openProjectPath(folder).then(() => done('ok'), (e) => done(String(e)));`, folder);
        await waitFor(() => driver.executeScript('return !!window.__qmTest.projectStore.getState().currentProject'), 15000, 'the reopened project');
        assert.deepEqual(await order(driver), before, 'the same order after the reopen');
      });
    } finally {
      await rm(projects, { recursive: true, force: true });
    }
  },
};
