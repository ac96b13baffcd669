// The canvas toolbar's "Export canvas": in a plain browser the package is
// downloaded under the flow's name, and its text reads back as a package
// holding the flow's cards and the variable a card tests. "Import canvas"
// opens the page's own file chooser and brings the package in as a flow card.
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

  async 'Import canvas opens the page file chooser and brings the chosen package in as one flow card'() {
    await withBrowser(async ({ page, url, errors }) => {
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(async () => {
        const store = window.__qmTest.projectStore;
        await store.getState().createProject('Harbour Tales');
        store.getState().addFlowNode({ id: 'node_hub', kind: 'hub', position: { x: 80, y: 80 }, data: { label: 'Docks', content: '' } });
      });
      await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('export-canvas-package').click()]);
      const text = await readFile(await download.path(), 'utf8');
      const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }), page.getByTestId('import-canvas-package').click()]);
      await chooser.setFiles({ name: 'docks.qmcanvas.json', mimeType: 'application/json', buffer: Buffer.from(text) });
      await page.waitForFunction(() => {
        const s = window.__qmTest.projectStore.getState();
        return s.currentProject.data.flows[s.currentFlowId].nodes.some((n) => n.kind === 'flow');
      });
      const added = await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        const card = s.currentProject.data.flows[s.currentFlowId].nodes.find((n) => n.kind === 'flow');
        return s.currentProject.data.flows[card.data.childFlowId].nodes.map((n) => n.data.label);
      });
      assertEqual(added, ['Docks'], 'the package came in as a flow card holding its cards');

      // A file that is no package says so and changes nothing.
      const before = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject);
      const [again] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }), page.getByTestId('import-canvas-package').click()]);
      await again.setFiles({ name: 'notes.json', mimeType: 'application/json', buffer: Buffer.from('{"hello": 1}') });
      await page.getByText(/Invalid Quillmark canvas package/).waitFor();
      assert(await page.evaluate((p) => window.__qmTest.projectStore.getState().currentProject === p || JSON.stringify(window.__qmTest.projectStore.getState().currentProject.data) === JSON.stringify(p.data), before), 'nothing changed');
      assertEqual(errors, []);
    });
  },
};
