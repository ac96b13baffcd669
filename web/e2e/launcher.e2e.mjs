// The start page in browser mode: create, open, the six newest tiles, remove.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const tileIds = (page) =>
  page.locator('.qm-launcher-tile').evaluateAll((tiles) => tiles.map((t) => t.getAttribute('data-project-id')));

/** Creates projects through the store (oldest first) and returns to the start page. */
async function seedProjects(page, url, names) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(async (list) => {
    const store = window.__qmTest.projectStore;
    for (const name of list) {
      await store.getState().createProject(name);
      store.getState().closeProject();
      // updatedAt is kept to the millisecond: keep the order unambiguous.
      await new Promise((r) => setTimeout(r, 5));
    }
  }, names);
  await page.reload();
  await waitForTestHook(page);
  await page.locator('.qm-launcher').waitFor();
}

const openedName = (page) => page.evaluate(() => window.__qmTest.projectStore.getState().currentProject?.meta.name ?? null);

export const tests = {
  async 'New Project creates a project and opens the editor; it is listed afterwards'() {
    await withBrowser(async ({ page, url, errors }) => {
      await page.goto(url);
      await page.locator('.qm-launcher').waitFor();
      assertEqual(await page.locator('.qm-launcher-tile').count(), 0, 'no recent projects at first');
      assertEqual(await page.locator('[data-launcher-action]').evaluateAll((c) => c.map((e) => e.dataset.launcherAction)),
        ['new', 'open', 'import'], 'action cards of the browser mode');
      await page.getByRole('button', { name: 'New Project' }).click();
      assertEqual(await page.locator('[data-launcher-picker="folder"]').count(), 0, 'no folder row in a browser');
      const create = page.getByRole('button', { name: 'Create', exact: true });
      assert(await create.isDisabled(), 'Create waits for a name');
      await page.getByPlaceholder('e.g. The Lost Crown').fill('  The Lost Crown  ');
      await create.click();
      await page.locator('[data-save-status]').waitFor();
      assertEqual(await openedName(page), 'The Lost Crown', 'the new project is open, name trimmed');

      await page.getByRole('button', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: 'Switch project' }).click();
      await page.locator('.qm-launcher').waitFor();
      assertEqual(await page.locator('.qm-launcher-tile-name').allTextContents(), ['The Lost Crown'], 'the project is listed');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'the page shows the six newest projects and opens one; the open dialog lists all'() {
    await withBrowser(async ({ page, url }) => {
      const names = ['One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven'];
      await seedProjects(page, url, names);
      assertEqual(await page.locator('.qm-launcher-tile-name').allTextContents(),
        ['Seven', 'Six', 'Five', 'Four', 'Three', 'Two'], 'six tiles, newest first');

      await page.getByRole('button', { name: 'Open Project' }).click();
      const rows = page.locator('.qm-launcher-open-row');
      assertEqual(await rows.count(), 7, 'the open dialog lists every project');
      assertEqual(await page.locator('[data-launcher-browse]').count(), 0, 'no browse button in a browser');
      await rows.filter({ hasText: 'One' }).locator('.qm-launcher-open-item').click();
      await page.locator('[data-save-status]').waitFor();
      assertEqual(await openedName(page), 'One', 'the oldest project opened from the dialog');

      await page.getByRole('button', { name: 'File' }).click();
      await page.getByRole('menuitem', { name: 'Switch project' }).click();
      await page.locator('.qm-launcher').waitFor();
      await page.locator('.qm-launcher-tile').filter({ hasText: 'Four' }).locator('.qm-launcher-tile-open').click();
      await page.locator('[data-save-status]').waitFor();
      assertEqual(await openedName(page), 'Four', 'a tile opens its project');
    });
  },

  async 'Remove from recent and Delete permanently take a project off the page'() {
    await withBrowser(async ({ page, url }) => {
      await seedProjects(page, url, ['Keep', 'Drop', 'Erase']);
      const ids = await tileIds(page);
      assertEqual(ids.length, 3, 'three tiles');

      const erase = page.locator('.qm-launcher-tile').filter({ hasText: 'Erase' });
      await erase.hover();
      await erase.getByRole('button', { name: 'Remove from recent' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('What would you like to do with “Erase”?').waitFor();
      await dialog.getByRole('button', { name: 'Delete project' }).click();
      await dialog.getByText('This permanently deletes the project folder and all files inside it. This cannot be undone.').waitFor();
      await dialog.getByRole('button', { name: 'Back' }).click();
      await dialog.getByRole('button', { name: 'Delete project' }).click();
      await dialog.getByRole('button', { name: 'Delete permanently' }).click();
      await dialog.waitFor({ state: 'detached' });

      const drop = page.locator('.qm-launcher-tile').filter({ hasText: 'Drop' });
      await drop.hover();
      await drop.getByRole('button', { name: 'Remove from recent' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Remove from recent' }).click();
      assertEqual(await page.locator('.qm-launcher-tile-name').allTextContents(), ['Keep'], 'one tile left');

      await page.reload();
      await page.locator('.qm-launcher').waitFor();
      assertEqual(await page.locator('.qm-launcher-tile-name').allTextContents(), ['Keep'], 'still one after a reload');
    });
  },
};
