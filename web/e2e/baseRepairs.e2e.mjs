// Browser-mode repairs: "Discard" in "Unsaved changes" returns to the stored
// copy, and the project tree names an unlabelled card by its kind's name.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

async function seedProject(page, url) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => {
    window.__qmTest.settingsStore.getState().updateSettings({ autosaveEnabled: false });
    return window.__qmTest.projectStore.getState().createProject('Seeded project');
  });
  await page.reload();
  await waitForTestHook(page);
  await page.locator('[data-save-status]').waitFor();
}

export const tests = {
  async 'Discard in "Unsaved changes" returns to the launcher and the stored project has no edit'() {
    await withBrowser(async ({ page, url, errors }) => {
      await seedProject(page, url);
      await page.evaluate(() =>
        window.__qmTest.projectStore.getState().addFlowNode({ id: 'node_dropped', kind: 'hub', position: { x: 0, y: 0 }, data: { label: 'Dropped' } }),
      );
      await page.locator('[data-save-status="unsaved"]').waitFor();
      await page.getByRole('button', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: 'Switch project' }).click();
      await page.getByRole('button', { name: 'Discard' }).click();
      await page.locator('[data-launcher-dialog], .qm-launcher').first().waitFor();
      const state = await page.evaluate(() => {
        const stored = JSON.parse(localStorage.getItem('quillmark:projects') ?? '{}');
        const project = Object.values(stored)[0];
        return {
          open: window.__qmTest.projectStore.getState().currentProject,
          cards: Object.values(project.data.flows).flatMap((f) => f.nodes.map((n) => n.id)),
        };
      });
      assertEqual(state.open, null, 'back at the launcher');
      assertEqual(state.cards, [], 'the stored project has no edit');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'the tree shows "Dialogue" for an unlabelled dialogue card, and its Hungarian name after switching'() {
    await withBrowser(async ({ page, url }) => {
      await seedProject(page, url);
      const flowId = await page.evaluate(() => {
        const store = window.__qmTest.projectStore.getState();
        store.addFlowNode({ id: 'node_quiet', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: '' } });
        return store.currentFlowId;
      });
      const label = page.locator(`[data-tree-id="flownode:${flowId}:node_quiet"] .qm-tree-label`);
      await label.waitFor();
      assertEqual((await label.textContent()).trim(), 'Dialogue', 'English kind name');
      await page.evaluate(() => window.__qmTest.settingsStore.getState().updateSettings({ language: 'hu' }));
      await page.waitForFunction(
        (id) => document.querySelector(`[data-tree-id="flownode:${id}:node_quiet"] .qm-tree-label`)?.textContent?.trim() === 'Párbeszéd',
        flowId,
      );
      const chevron = page.locator('.qm-tree-chevron').first();
      const title = await chevron.getAttribute('title');
      assert(title === 'Összecsukás' || title === 'Kibontás', `Hungarian chevron text, got ${title}`);
      await page.screenshot({ path: process.env.QM_SHOT_DIR ? `${process.env.QM_SHOT_DIR}/tree-hu.png` : '/tmp/qm-tree-hu.png' });
    });
  },
};
