// The canvas toolbar's "Export canvas": in a plain browser the package is
// downloaded under the flow's name, and its text reads back as a package
// holding the flow's cards and the variable a card tests.
import { readFile } from 'node:fs/promises';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

export const tests = {
  async 'Export canvas downloads the open flow as a package with the variable its card tests'() {
    await withBrowser(async ({ page, url, errors }) => {
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(async () => {
        const store = window.__qmTest.projectStore;
        await store.getState().createProject('Harbour Tales');
        const gold = store.getState().createVariable('Gold', 'integer');
        window.__qmGold = gold;
        store.getState().addFlowNode({ id: 'node_test', kind: 'condition', position: { x: 80, y: 80 }, data: { label: 'Rich?', content: '', condition: { variableId: gold, operator: '>=', value: 10 } } });
        store.getState().addFlowNode({ id: 'node_hub', kind: 'hub', position: { x: 480, y: 80 }, data: { label: 'Docks', content: '' } });
      });
      await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('export-canvas-package').click()]);
      assert(download.suggestedFilename().endsWith('.qmcanvas.json'), `named as a package: ${download.suggestedFilename()}`);
      const pkg = JSON.parse(await readFile(await download.path(), 'utf8'));
      assertEqual(pkg.format, 'quillmark.canvas');
      assertEqual(pkg.flow.nodes.map((n) => n.id).sort(), ['node_hub', 'node_test']);
      const gold = await page.evaluate(() => window.__qmGold);
      assert(pkg.variables.some((v) => v.id === gold && v.name === 'Gold'), 'the tested variable travels with the flow');
      assertEqual(errors, []);
    });
  },
};
