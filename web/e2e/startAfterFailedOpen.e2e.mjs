// The start after a session that ended during a project open: the project
// is not reopened (it may be what froze the window); the launcher says so.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const onLauncher = (page) => page.evaluate(() => !!document.querySelector('.qm-launcher') && window.__qmTest.projectStore.getState().currentProject === null);

export const tests = {
  async 'a session killed during an open starts again on the launcher with a notice naming the project'() {
    await withBrowser(async ({ page, url, errors }) => {
      await page.goto(url);
      await waitForTestHook(page);
      const id = await page.evaluate(async () => {
        const s = window.__qmTest.projectStore.getState();
        await s.createProject('Lighthouse at Dusk');
        const project = window.__qmTest.projectStore.getState().currentProject;
        await window.__qmTest.projectStore.getState().flushPendingSave();
        window.__qmTest.projectStore.getState().closeProject();
        return project.meta.id;
      });

      // A session that finished its open reopens the project on the next start.
      await page.evaluate((id) => window.__qmTest.projectStore.getState().openProject(id), id);
      // The open is finished once the project has been drawn (the mark goes a couple of frames later).
      await page.waitForFunction((id) => localStorage.getItem('quillmark:openingProject') === null && localStorage.getItem('quillmark:lastProjectId') === id, id);
      await page.reload();
      await waitForTestHook(page);
      await page.waitForFunction(() => window.__qmTest.projectStore.getState().currentProject?.meta.name === 'Lighthouse at Dusk');
      assertEqual(await page.locator('[data-notice]').count(), 0, 'no notice after a normal session');

      // The page freezes while drawing the project (no frame comes any more)
      // and the session is ended.
      await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        const id = s.currentProject.meta.id;
        s.closeProject();
        window.requestAnimationFrame = () => 0;
        void window.__qmTest.projectStore.getState().openProject(id);
      });
      await page.waitForFunction(() => window.__qmTest.projectStore.getState().currentProject !== null);
      await page.waitForTimeout(300);
      await page.reload();
      await waitForTestHook(page);
      const notice = page.locator('[data-notice="lastProjectNotReopened"]');
      await notice.waitFor();
      assert((await notice.textContent()).includes('“Lighthouse at Dusk” was not reopened'), `notice names the project: ${await notice.textContent()}`);
      await page.waitForTimeout(500);
      assert(await onLauncher(page), 'the start stays on the launcher');

      // The start after that stays on the launcher, quietly.
      await page.reload();
      await waitForTestHook(page);
      await page.locator('.qm-launcher').waitFor();
      await page.waitForTimeout(500);
      assert(await onLauncher(page), 'still the launcher');
      assertEqual(await page.locator('[data-notice]').count(), 0, 'the notice is shown once');
      assertEqual(errors.length, 0, `page errors: ${errors.join('; ')}`);
    });
  },
};
