// The application frame in browser mode: autosave status, undo and redo
// shortcuts, and the project tree leading to a card of a nested flow.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const statusText = (page) => page.locator('[data-save-status]').textContent();

async function seedProject(page, url) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Seeded project'));
  // A second start opens the last project (the stored one), as a writer would see it.
  await page.reload();
  await waitForTestHook(page);
  await page.locator('[data-save-status]').waitFor();
  const name = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject?.meta.name);
  assertEqual(name, 'Seeded project', 'the seeded project opens at start');
}

export const tests = {
  async 'an edit shows Unsaved, autosave shows Saved, Ctrl+Z undoes and Ctrl+Shift+Z / Ctrl+Y redo'() {
    await withBrowser(async ({ page, url, errors }) => {
      await page.clock.install();
      await seedProject(page, url);
      assertEqual(await statusText(page), 'Saved', 'status after opening');

      await page.evaluate(() =>
        window.__qmTest.projectStore.getState().addFlowNode({ id: 'node_e2e', kind: 'hub', position: { x: 10, y: 20 }, data: { label: 'Crossroads' } }),
      );
      await page.locator('[data-save-status="unsaved"]').waitFor();
      assertEqual(await statusText(page), 'Unsaved', 'status after an edit');

      // The autosave delay (5 minutes by default) passes on the page's clock.
      await page.clock.runFor(5 * 60 * 1000 + 1000);
      await page.locator('[data-save-status="saved"]').waitFor();
      assertEqual(await statusText(page), 'Saved', 'status after the autosave delay');

      const cards = () =>
        page.evaluate(() => {
          const s = window.__qmTest.projectStore.getState();
          return s.currentProject.data.flows[s.currentFlowId].nodes.map((n) => n.id);
        });
      assertEqual(await cards(), ['node_e2e'], 'the edit is in the project');
      await page.locator('body').click();
      await page.keyboard.press('Control+z');
      assertEqual(await cards(), [], 'Ctrl+Z undoes');
      await page.keyboard.press('Control+Shift+z');
      assertEqual(await cards(), ['node_e2e'], 'Ctrl+Shift+Z redoes');
      await page.keyboard.press('Control+z');
      assertEqual(await cards(), [], 'Ctrl+Z undoes again');
      await page.keyboard.press('Control+y');
      assertEqual(await cards(), ['node_e2e'], 'Ctrl+Y redoes');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'a card row of a nested flow shows that flow with the card selected'() {
    await withBrowser(async ({ page, url }) => {
      await seedProject(page, url);
      const ids = await page.evaluate(() => {
        const store = window.__qmTest.projectStore;
        const rootFlowId = store.getState().currentFlowId;
        store.getState().addFlowNode({ id: 'node_chapter', kind: 'flow', position: { x: 0, y: 0 }, data: { label: 'Chapter one' } });
        store.getState().enterContainer('node_chapter');
        const innerFlowId = store.getState().currentFlowId;
        store.getState().addFlowNode({ id: 'node_inner', kind: 'dialogue', position: { x: 40, y: 0 }, data: { label: 'Inner line' } });
        store.getState().setCurrentFlow(rootFlowId);
        window.__qmTest.uiStore.getState().setActiveView('variables');
        return { rootFlowId, innerFlowId };
      });
      assert(ids.innerFlowId && ids.innerFlowId !== ids.rootFlowId, 'the flow card opened an inner flow');

      const row = page.locator(`[data-tree-id="flownode:${ids.innerFlowId}:node_inner"] .qm-tree-label`);
      if (!(await row.count())) {
        await page.locator(`[data-tree-id="flowchart:${ids.innerFlowId}"] .qm-tree-chevron`).click();
      }
      await row.click();
      const shown = await page.evaluate(() => ({
        view: window.__qmTest.uiStore.getState().activeView,
        flow: window.__qmTest.projectStore.getState().currentFlowId,
        selected: window.__qmTest.uiStore.getState().selectedFlowNodeIds,
      }));
      assertEqual(shown, { view: 'flows', flow: ids.innerFlowId, selected: ['node_inner'] }, 'tree choice');
      // The page of the flows view shows the inner flow's card, selected.
      const shownCard = page.locator('.react-flow__node[data-id="node_inner"]');
      await shownCard.waitFor();
      await page.waitForFunction(() => document.querySelector('.react-flow__node[data-id="node_inner"]')?.classList.contains('selected'));
      const highlighted = await page.locator(`[data-tree-id="flownode:${ids.innerFlowId}:node_inner"]`).getAttribute('aria-selected');
      assertEqual(highlighted, 'true', 'the chosen row is highlighted');
    });
  },

  async 'the File menu switches back to the launcher'() {
    await withBrowser(async ({ page, url }) => {
      await seedProject(page, url);
      await page.getByRole('button', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: 'Switch project' }).click();
      await page.locator('[data-save-status]').waitFor({ state: 'detached' });
      const open = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject);
      assertEqual(open, null, 'the project is closed');
    });
  },
};
