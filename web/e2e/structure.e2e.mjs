// The canvas's structure commands in browser mode: grouping with Ctrl+G and
// the collapsed group's ports, copy and paste into another flow, deleting a
// group through its question, the create-card menu splitting a connection,
// the connection label editor, and Ctrl+A inside a text field.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const SHOTS = process.env.QM_SHOT_DIR ?? null;

async function openProject(page, url, language = 'en') {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(async (lang) => {
    if (lang !== 'en') window.__qmTest.settingsStore.getState().updateSettings({ language: lang });
    await window.__qmTest.projectStore.getState().createProject('Structure project');
  }, language);
  await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
}

async function seed(page, cards, edges = []) {
  await page.evaluate(
    ({ cards, edges }) => {
      const s = window.__qmTest.projectStore.getState();
      for (const c of cards) s.addFlowNode({ id: c.id, kind: c.kind ?? 'flow', position: { x: c.x, y: c.y }, data: { label: c.label ?? c.id, content: '', ...(c.data ?? {}) } });
      for (const e of edges) window.__qmTest.projectStore.getState().connectFlowEdge(e);
    },
    { cards, edges },
  );
  await page.waitForFunction((n) => document.querySelectorAll('.react-flow__node').length >= n, cards.length);
}

const flowState = (page) =>
  page.evaluate(() => {
    const s = window.__qmTest.projectStore.getState();
    const flow = s.currentProject.data.flows[s.currentFlowId];
    return { id: flow.id, nodes: flow.nodes, edges: flow.edges, selected: window.__qmTest.uiStore.getState().selectedFlowNodeIds };
  });
const frames = (page, n = 3) =>
  page.evaluate((n) => new Promise((r) => {
    const step = (k) => (k <= 0 ? r() : requestAnimationFrame(() => step(k - 1)));
    step(n);
  }), n);
const box = async (locator) => {
  const b = await locator.boundingBox();
  assert(b, 'element has a box');
  return b;
};
const centre = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });
const card = (page, id) => page.locator(`.react-flow__node[data-id="${id}"]`);
const select = (page, ids) => page.evaluate((ids) => window.__qmTest.uiStore.getState().setSelectedFlowNodeIds(ids), ids);
async function dragBetween(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 14 });
  await page.mouse.up();
}

async function fitView(page) {
  await page.locator('.react-flow__controls-fitview').click();
  await page.waitForTimeout(150);
  await frames(page);
}

export const tests = {
  async 'Ctrl+G groups three cards; collapsed ports at thirds; a drop on a port joins the member; expand, resize, fit, ungroup'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(
        page,
        [
          { id: 'node_a', x: 300, y: 0 },
          { id: 'node_b', x: 300, y: 220 },
          { id: 'node_c', x: 300, y: 440 },
          { id: 'node_o1', x: -200, y: 0 },
          { id: 'node_o2', x: -200, y: 300 },
          { id: 'node_new', x: -200, y: 700 },
        ],
        [
          { id: 'edge_1', source: 'node_o1', target: 'node_a' },
          { id: 'edge_2', source: 'node_o2', target: 'node_b' },
        ],
      );
      await frames(page);
      await select(page, ['node_a', 'node_b', 'node_c']);
      await frames(page);
      const before = {};
      await page.keyboard.press('Control+g');
      await page.locator('.flow-group-frame-box').waitFor();
      let state = await flowState(page);
      const group = state.nodes.find((n) => n.kind === 'group');
      assert(group, 'a group was made');
      assertEqual(state.selected, [group.id]);
      assertEqual(group.data.groupIo.inputs.map((p) => p.nodeId), ['node_a', 'node_b']);
      await fitView(page);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/group-expanded-en.png` });

      await page.locator(`.react-flow__node[data-id="${group.id}"] .flow-group-chevron`).click();
      await page.waitForFunction(() => document.querySelectorAll('.flow-group-port').length === 2);
      await frames(page);
      const frame = await box(card(page, group.id));
      const ports = await page.locator('.flow-group-port').evaluateAll((els) => els.map((el) => { const r = el.getBoundingClientRect(); return r.top + r.height / 2; }));
      const rel = ports.map((y) => (y - frame.y) / frame.height);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/group-collapsed-en.png` });

      assert(Math.abs(rel[0] - 1 / 3) < 0.05 && Math.abs(rel[1] - 2 / 3) < 0.05, `ports at thirds: ${rel}`);
      for (const id of ['node_a', 'node_b', 'node_c']) assertEqual(await card(page, id).isVisible(), false);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/group-collapsed-en.png` });

      // A new connection from an outside card onto the first input port is stored to node_a.
      const from = centre(await box(card(page, 'node_new').locator('.react-flow__handle[data-handleid="right"]')));
      const port = centre(await box(page.locator('.flow-group-port').first()));
      await dragBetween(page, from, port);
      await frames(page);
      state = await flowState(page);
      const drawn = state.edges.find((e) => e.source === 'node_new');
      assert(drawn, 'the connection was stored');
      assertEqual([drawn.target, drawn.targetHandle], ['node_a', 'left']);

      // Expand, resize by the east edge, then fit again.
      await page.locator(`.react-flow__node[data-id="${group.id}"] .flow-group-chevron`).click();
      await frames(page);
      await select(page, [group.id]);
      await frames(page);
      const expanded = await box(card(page, group.id));
      const east = { x: expanded.x + expanded.width - 4, y: expanded.y + expanded.height / 2 };
      await page.mouse.move(east.x - 20, east.y);
      await page.mouse.move(east.x, east.y);
      await dragBetween(page, east, { x: east.x + 120, y: east.y });
      await frames(page);
      state = await flowState(page);
      let g = state.nodes.find((n) => n.id === group.id);
      assertEqual(g.data.groupManualSize, true);
      assert(g.data.groupSize.width > group.data.groupSize.width + 50, `frame widened: ${g.data.groupSize.width}`);
      const fitButton = page.getByRole('button', { name: 'Fit frame to cards' });
      await fitView(page);
      // Room above the frame for its toolbar: pan the view down a little.
      await page.mouse.move(350, 600);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(350, 700, { steps: 5 });
      await page.mouse.up({ button: 'middle' });
      await frames(page);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/group-manual-en.png` });
      await fitButton.waitFor();
      await fitButton.click();
      await frames(page);
      state = await flowState(page);
      g = state.nodes.find((n) => n.id === group.id);
      assertEqual([g.data.groupManualSize, g.data.groupSize], [false, group.data.groupSize]);
      assertEqual(await fitButton.count(), 0);

      for (const id of ['node_a', 'node_b', 'node_c']) before[id] = await box(card(page, id));
      await page.locator(`.react-flow__node[data-id="${group.id}"] .flow-group-ungroup`).click();
      await frames(page);
      state = await flowState(page);
      assert(!state.nodes.some((n) => n.kind === 'group'), 'the group is gone');
      for (const id of ['node_a', 'node_b', 'node_c']) {
        const after = await box(card(page, id));
        assert(Math.abs(after.x - before[id].x) < 1 && Math.abs(after.y - before[id].y) < 1, `${id} stayed where it was on screen`);
      }
      assertEqual(errors, []);
    });
  },

  async 'Ctrl+C on a scene with an outside connection, Ctrl+V twice in another flow cascades from (120, 120)'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_s', kind: 'dialogue', x: 0, y: 0, label: 'Scene' }, { id: 'node_o', x: -400, y: 0 }, { id: 'node_f', x: 400, y: 400, label: 'Elsewhere' }], [
        { id: 'edge_os', source: 'node_o', target: 'node_s' },
      ]);
      const ids = await page.evaluate(() => {
        const s = () => window.__qmTest.projectStore.getState();
        const root = s().currentFlowId;
        s().enterContainer('node_s');
        const scene = s().currentFlowId;
        s().addFlowNode({ id: 'node_l1', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Line 1', content: 'Hello' } });
        s().addFlowNode({ id: 'node_l2', kind: 'dialogue', position: { x: 300, y: 0 }, data: { label: 'Line 2', content: 'Bye' } });
        s().connectFlowEdge({ id: 'edge_l', source: 'node_l1', target: 'node_l2' });
        s().setCurrentFlow(root);
        return { root, scene };
      });
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 3);
      await select(page, ['node_s']);
      await frames(page);
      await page.keyboard.press('Control+c');
      const notice = page.getByTestId('canvas-notice');
      await notice.waitFor();
      assertEqual(await notice.textContent(), 'Skipped 1 connection that crossed the selection boundary.');
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/copy-notice-en.png` });

      await page.evaluate(() => {
        window.__qmTest.projectStore.getState().enterContainer('node_f');
        window.__qmTest.uiStore.getState().setLastCanvasFlowPointer(null);
      });
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 0);
      await page.keyboard.press('Control+v');
      await page.keyboard.press('Control+v');
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 2);
      const state = await flowState(page);
      assertEqual(state.nodes.map((n) => n.position), [{ x: 120, y: 120 }, { x: 168, y: 168 }]);
      assert(state.nodes.every((n) => n.id !== 'node_s'), 'pasted cards have new ids');
      assertEqual(state.selected, [state.nodes[1].id]);
      const flows = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.flows);
      const inner = flows[state.nodes[0].data.childFlowId];
      assert(inner && inner.id !== ids.scene, 'the scene has a new inner flow');
      assertEqual([inner.parentFlowId, inner.nodes.length, inner.edges.length], [state.id, 2, 1]);
      assert(!inner.nodes.some((n) => n.id === 'node_l1'), 'lines have new ids');
      assertEqual(errors, []);
    });
  },

  async 'Delete with a group selected waits for the question; keeping the cards removes only the frame'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', x: 0, y: 0 }, { id: 'node_b', x: 300, y: 0 }]);
      const groupId = await page.evaluate(() => window.__qmTest.projectStore.getState().createFlowGroup(['node_a', 'node_b']));
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 3);
      await select(page, [groupId]);
      // The canvas shows the selection before the key reaches it.
      await page.waitForFunction((id) => !!document.querySelector(`.react-flow__node.selected[data-id="${id}"]`), groupId);
      await frames(page);
      await page.locator('.react-flow__pane').focus().catch(() => undefined);
      await page.keyboard.press('Delete');
      const dialog = page.getByRole('dialog').filter({ hasText: 'Delete group?' });
      await dialog.waitFor();
      assertEqual((await flowState(page)).nodes.length, 3);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/group-delete-en.png` });
      await dialog.getByRole('button', { name: 'Remove group (keep cards)' }).click();
      await frames(page);
      const state = await flowState(page);
      assertEqual(state.nodes.map((n) => n.id).sort(), ['node_a', 'node_b']);
      assertEqual(state.nodes.find((n) => n.id === 'node_a').position, { x: 0, y: 0 });
      assertEqual(state.selected, []);
      assertEqual(errors, []);
    });
  },

  async 'a connection released over another connection on empty canvas, then "Dialogue", inserts the new card'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', x: 0, y: 0 }, { id: 'node_b', x: 1000, y: 0 }, { id: 'node_c', x: 500, y: 500 }], [
        { id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left' },
      ]);
      await frames(page, 4);
      const a = await box(card(page, 'node_a').locator('.react-flow__handle[data-handleid="right"]'));
      const b = await box(card(page, 'node_b').locator('.react-flow__handle[data-handleid="left"]'));
      const mid = { x: (a.x + a.width / 2 + b.x + b.width / 2) / 2, y: (a.y + b.y) / 2 + a.height / 2 };
      const from = centre(await box(card(page, 'node_c').locator('.react-flow__handle[data-handleid="right"]')));
      await dragBetween(page, from, mid);
      const menu = page.getByTestId('create-card-menu');
      await menu.waitFor();
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/create-card-menu-en.png` });
      await menu.locator('[data-kind="dialogue"]').click();
      await frames(page);
      const state = await flowState(page);
      const created = state.nodes.find((n) => n.kind === 'dialogue');
      assert(created, 'a dialogue card was made');
      const pairs = state.edges.map((e) => `${e.source}>${e.target}`).sort();
      assertEqual(pairs, [`node_a>${created.id}`, `node_c>${created.id}`, `${created.id}>node_b`].sort());
      assertEqual(await menu.count(), 0);
      assertEqual(errors, []);
    });
  },

  async 'a double click on a connection edits its label; Enter stores it trimmed'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', x: 0, y: 0 }, { id: 'node_b', x: 600, y: 0 }], [{ id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left' }]);
      await frames(page, 4);
      const a = await box(card(page, 'node_a').locator('.react-flow__handle[data-handleid="right"]'));
      const b = await box(card(page, 'node_b').locator('.react-flow__handle[data-handleid="left"]'));
      await page.mouse.dblclick((a.x + b.x + b.width) / 2, a.y + a.height / 2);
      const editor = page.getByTestId('edge-label-editor');
      await editor.waitFor();
      await page.waitForFunction(() => document.activeElement?.closest('[data-testid="edge-label-editor"]'));
      await page.keyboard.type('  Go  ');
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/edge-label-en.png` });
      await page.keyboard.press('Enter');
      await frames(page);
      assertEqual((await flowState(page)).edges[0].label, 'Go');
      assertEqual(await editor.count(), 0);
      assertEqual(errors, []);
    });
  },

  async 'the label editor of a choice connection carries the choice inspector; a plain timer connection only its label'() {
    for (const c of [{ kind: 'dialogue', inspector: 1 }, { kind: 'timer', inspector: 0 }]) {
      await withBrowser(async ({ page, url, errors }) => {
        await openProject(page, url);
        await seed(page, [{ id: 'node_a', kind: c.kind, x: 0, y: 0 }, { id: 'node_b', x: 700, y: 0 }], [{ id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left' }]);
        await frames(page, 4);
        const a = await box(card(page, 'node_a').locator('.react-flow__handle[data-handleid="right"]'));
        const b = await box(card(page, 'node_b').locator('.react-flow__handle[data-handleid="left"]'));
        await page.mouse.dblclick((a.x + b.x + b.width) / 2, (a.y + b.y + a.height) / 2);
        const editor = page.getByTestId('edge-label-editor');
        await editor.waitFor();
        await frames(page);
        assertEqual([c.kind, await editor.getByTestId('edge-choice-inspector').count()], [c.kind, c.inspector]);
        assertEqual(errors, []);
      });
    }
  },

  async "the connection editor's own dialogs work with the mouse, and the editor stays inside the window as it grows"() {
    await withBrowser(async ({ page, url, errors }) => {
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Editor dialogs'));
      await page.reload();
      await waitForTestHook(page);
      await page.locator('[data-save-status]').waitFor();
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('assets'));
      await page.setInputFiles('[data-asset-library="manage"] [data-asset-upload-input]', [{ name: 'Knock.wav', mimeType: 'audio/wav', buffer: Buffer.from('RIFF\0\0\0\0WAVE') }]);
      await page.locator('[data-asset-library="manage"] [data-asset-tile]').first().waitFor();
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('flows'));
      await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
      await seed(page, [{ id: 'node_a', kind: 'dialogue', x: 0, y: 0 }, { id: 'node_b', kind: 'dialogue', x: 600, y: 0 }], [{ id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left' }]);
      await frames(page, 4);
      // Bring the connection down near the bottom of the window, where the editor has little room to grow.
      const a = await box(card(page, 'node_a').locator('.react-flow__handle[data-handleid="right"]'));
      const b = await box(card(page, 'node_b').locator('.react-flow__handle[data-handleid="left"]'));
      const height = await page.evaluate(() => window.innerHeight);
      const pan = height - 140 - a.y;
      const pane = await box(page.locator('[data-testid="flow-canvas"]'));
      await page.mouse.move(pane.x + pane.width - 60, pane.y + 60);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(pane.x + pane.width - 60, pane.y + 60 + pan, { steps: 8 });
      await page.mouse.up({ button: 'middle' });
      await frames(page);
      await page.mouse.dblclick((a.x + b.x + b.width) / 2, a.y + a.height / 2 + pan);
      const editor = page.getByTestId('edge-label-editor');
      await editor.waitFor();
      const inside = async (what) => {
        await frames(page, 2);
        const r = await box(editor);
        assert(r.y >= 0 && r.y + r.height <= height + 0.5, `${what}: the editor stays inside the window (${JSON.stringify(r)})`);
      };
      const click = async (locator) => {
        const c = centre(await box(locator));
        await page.mouse.click(c.x, c.y);
      };
      await inside('opened');

      await click(editor.getByRole('button', { name: '+ Add requirement' }));
      await editor.getByRole('combobox', { name: 'Select condition…' }).selectOption({ label: '+ New variable' });
      const dialog = page.locator('.qm-modal').filter({ has: page.locator('.qm-modal-title', { hasText: 'New variable' }) });
      await dialog.waitFor();
      await click(dialog.getByRole('textbox'));
      await page.keyboard.type('Courage');
      await click(dialog.getByRole('button', { name: 'Create' }));
      await dialog.waitFor({ state: 'detached' });
      const made = await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        const edge = s.currentProject.data.flows[s.currentFlowId].edges[0];
        return { name: s.currentProject.data.variables.find((v) => v.id === edge.condition?.variableId)?.name };
      });
      assertEqual(made.name, 'Courage', 'Create made the variable, and the requirement tests it');
      assert(await editor.isVisible(), 'the editor is still open');
      await inside('with a requirement');

      await click(editor.getByRole('button', { name: '+ Add effect' }));
      await inside('with an effect');
      await click(editor.getByRole('button', { name: 'Select voice line…' }));
      const picker = page.locator('[data-asset-picker="audio"]');
      await picker.waitFor();
      await click(picker.locator('[data-asset-tile]').first());
      await picker.waitFor({ state: 'detached' });
      await editor.getByRole('button', { name: 'Knock' }).waitFor();
      const voice = await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        return s.currentProject.data.flows[s.currentFlowId].edges[0].voiceAssetId ?? null;
      });
      assert(voice !== null, 'the voice-over is stored on the connection');
      await inside('with everything');
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/edge-editor-grown-en.png` });

      // A press outside still closes it.
      await page.mouse.click(pane.x + 20, pane.y + 20);
      await editor.waitFor({ state: 'detached' });
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'Ctrl+A in a label field selects its text, not the cards'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', x: 0, y: 0, label: 'First card' }, { id: 'node_b', x: 400, y: 0 }]);
      await frames(page);
      const field = card(page, 'node_a').locator('input').first();
      await field.click();
      const selectedBefore = (await flowState(page)).selected;
      await page.keyboard.press('Control+a');
      await frames(page);
      const range = await field.evaluate((el) => [el.selectionStart, el.selectionEnd, el.value.length]);
      assertEqual(range, [0, range[2], range[2]]);
      assertEqual((await flowState(page)).selected, selectedBefore);
      // Outside a field the same keys select every card.
      await page.mouse.click(5, 5);
      await page.locator('body').focus();
      await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await page.keyboard.press('Control+a');
      await frames(page);
      assertEqual((await flowState(page)).selected.sort(), ['node_a', 'node_b']);
      assertEqual(errors, []);
    });
  },

  async 'the context menu and the group frame in Hungarian'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url, 'hu');
      await seed(page, [{ id: 'node_a', x: 0, y: 0 }, { id: 'node_b', x: 300, y: 0 }, { id: 'node_c', x: 0, y: 400 }], [{ id: 'edge_ca', source: 'node_c', target: 'node_a' }]);
      await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        const g = s.createFlowGroup(['node_a', 'node_b']);
        window.__qmTest.uiStore.getState().setSelectedFlowNodeIds([g]);
      });
      await frames(page, 4);
      const c = await box(card(page, 'node_c'));
      await page.mouse.click(c.x + c.width / 2, c.y + 8, { button: 'right' });
      const menu = page.getByTestId('canvas-context-menu');
      await menu.waitFor();
      assertEqual((await flowState(page)).selected, ['node_c']);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/context-menu-hu.png` });
      await menu.locator('[data-entry="copy"]').click();
      assertEqual(await menu.count(), 0);
      assertEqual(await page.getByTestId('canvas-notice').textContent(), '1 kapcsolat kimaradt, mert átlépte a kijelölés határát.');
      await page.mouse.click(c.x + c.width / 2, c.y + 8, { button: 'right' });
      await menu.waitFor();
      assertEqual(await menu.locator('[data-entry="paste"]').isEnabled(), true);
      await page.keyboard.press('Escape');
      assertEqual(await menu.count(), 0);
      const groupId = (await flowState(page)).nodes.find((n) => n.kind === 'group').id;
      await select(page, [groupId]);
      await fitView(page);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/group-selected-hu.png` });
      await page.locator(`.react-flow__node[data-id="${groupId}"] .flow-group-chevron`).click();
      await frames(page);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/group-collapsed-hu.png` });
      // Ctrl+Shift+G dissolves the selected group; the menu's "Group" makes one again from two cards.
      await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await page.keyboard.press('Control+Shift+G');
      await frames(page);
      assert(!(await flowState(page)).nodes.some((n) => n.kind === 'group'), 'ungrouped by the shortcut');
      await select(page, ['node_a', 'node_b']);
      await frames(page);
      const a = await box(card(page, 'node_a'));
      await page.mouse.click(a.x + a.width / 2, a.y + 8, { button: 'right' });
      await menu.locator('[data-entry="group"]').click();
      await frames(page);
      const regrouped = await flowState(page);
      const again = regrouped.nodes.find((n) => n.kind === 'group');
      assert(again, 'grouped from the menu');
      assertEqual(regrouped.selected, [again.id]);
      assertEqual(errors, []);
    });
  },
};
