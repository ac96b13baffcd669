// Big and broken input in browser mode: a card holding megabytes of text is
// drawn as a bounded preview and still edits in full; a project record nested
// 100,000 levels deep is refused on open with an error that names it.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const EIGHT_MB = 8 * 1024 * 1024;

export const tests = {
  async 'a card with 8 MB of text opens with a bounded preview, and editing it holds the whole text'() {
    await withBrowser(async ({ page, url, errors }) => {
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Long text'));
      await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
      await page.evaluate((size) => {
        const s = window.__qmTest.projectStore.getState();
        const line = 'The ferry left at dawn and nobody on the pier waved. ';
        const text = `${line.repeat(Math.ceil(size / line.length)).slice(0, size - 4)}END.`;
        s.addFlowNode({ id: 'node_long', kind: 'flow', position: { x: 0, y: 0 }, data: { label: 'Long', content: text } });
        s.addFlowNode({ id: 'node_note', kind: 'note', position: { x: 400, y: 0 }, data: { label: 'Long note', content: text } });
        s.addFlowNode({ id: 'node_short', kind: 'flow', position: { x: 0, y: 400 }, data: { label: 'Short', content: 'A short line.' } });
      }, EIGHT_MB);
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 3, null, { timeout: 60_000 });

      for (const id of ['node_long', 'node_note']) {
        const preview = page.locator(`.react-flow__node[data-id="${id}"] [data-truncated="true"]`);
        await preview.waitFor({ timeout: 60_000 });
        const shown = await preview.evaluate((el) => ({ text: el.textContent.length, attr: el.parentElement.getAttribute('data-text')?.length ?? 0 }));
        assert(shown.text > 100 && shown.text <= 1001, `${id}: the preview is bounded (${shown.text} characters)`);
        assert(shown.attr <= 1002, `${id}: the card is sized from the preview (${shown.attr} characters)`);
        const height = (await page.locator(`.react-flow__node[data-id="${id}"]`).boundingBox()).height;
        assert(height < 1500, `${id}: the card stays a card (${height} px high)`);
      }
      assertEqual(await page.locator('.react-flow__node[data-id="node_short"] textarea').inputValue(), 'A short line.', 'a short text is edited in place as before');

      // Editing the long card puts the whole text in its field; a change keeps all of it.
      await page.locator('.react-flow__node[data-id="node_long"] [data-truncated="true"]').focus();
      const field = page.locator('.react-flow__node[data-id="node_long"] textarea');
      await field.waitFor({ timeout: 30_000 });
      assertEqual(await field.evaluate((el) => el.value.length), EIGHT_MB, 'the field holds the whole text');
      await field.evaluate((el) => el.setSelectionRange(el.value.length, el.value.length));
      await page.keyboard.type('!');
      await page.waitForFunction(
        (size) => {
          const s = window.__qmTest.projectStore.getState();
          const card = s.currentProject.data.flows[s.currentFlowId].nodes.find((n) => n.id === 'node_long');
          return card.data.content.length === size + 1 && card.data.content.endsWith('END.!');
        },
        EIGHT_MB,
        { timeout: 30_000 },
      );
      assertEqual(errors.length, 0, `page errors: ${errors.join('; ')}`);
    }, { timeoutMs: 180_000 });
  },

  async 'opening a project whose record is nested 100,000 levels deep shows an error naming it'() {
    await withBrowser(async ({ page, url, errors }) => {
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(async () => {
        const store = window.__qmTest.projectStore;
        await store.getState().createProject('Deep Sea');
        store.getState().addFlowNode({ id: 'node_deep', kind: 'hub', position: { x: 0, y: 0 }, data: { label: 'Deep card' } });
        await store.getState().flushPendingSave();
        store.getState().closeProject();
        // A teammate's broken copy: one card's data nests 100,000 arrays.
        const depth = 100000;
        const text = localStorage.getItem('quillmark:projects');
        localStorage.setItem('quillmark:projects', text.replace('"label":"Deep card"', `"label":"Deep card","x":${'['.repeat(depth)}${']'.repeat(depth)}`));
      });
      await page.reload();
      await waitForTestHook(page);
      for (const where of ['recent list', 'open dialog']) {
        if (where === 'recent list') {
          await page.locator('.qm-launcher-recent button', { hasText: 'Deep Sea' }).first().click();
        } else {
          await page.locator('[data-launcher-action="open"]').click();
          await page.locator('[data-launcher-dialog="open"] .qm-launcher-open-item', { hasText: 'Deep Sea' }).click();
        }
        const error = page.locator('[data-launcher-open-error]').last();
        await error.waitFor();
        assertEqual(
          await error.textContent(),
          'Could not open “Deep Sea”: its copy in this browser is nested more than 128 levels deep.',
          `${where}: the error names the project's record`,
        );
        assertEqual(await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject), null, `${where}: nothing opened`);
      }

      // Reopened at start-up as the last project: the launcher says why it is not open.
      await page.evaluate(() => {
        const id = window.__qmTest.projectStore.getState().projects.find((p) => p.name === 'Deep Sea').id;
        localStorage.setItem('quillmark:lastProjectId', id);
      });
      await page.reload();
      await waitForTestHook(page);
      const notice = page.locator('[data-notice="lastProjectFailed"]');
      await notice.waitFor();
      assertEqual(await notice.textContent(), 'Could not open “Deep Sea”: its copy in this browser is nested more than 128 levels deep.', 'the start-up notice');
      assertEqual(errors.length, 0, `page errors: ${errors.join('; ')}`);
    });
  },
};
