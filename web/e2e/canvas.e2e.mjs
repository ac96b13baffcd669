// The flow canvas in browser mode: panning, fitting and focusing, the pan
// modifier's card press, making a connection by dragging onto a card body,
// deleting a connection by dropping one end in empty space, resizing a card
// at zoom 0.5, and the card interactions a new user reaches first (moving by
// the header, a click in the edge zone, a note's connection point, a double
// click in a field, the zoom-out bound, output pins beside their pills), and
// a large flow's overview.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

async function openProject(page, url) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Canvas project'));
  await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
}

/** Adds cards (and connections) to the open flow through the store. */
async function seed(page, cards, edges = []) {
  await page.evaluate(
    ({ cards, edges }) => {
      const s = window.__qmTest.projectStore.getState();
      for (const c of cards) s.addFlowNode({ id: c.id, kind: c.kind ?? 'flow', position: { x: c.x, y: c.y }, data: { label: c.label ?? c.id, content: '', ...(c.data ?? {}) } });
      for (const e of edges) window.__qmTest.projectStore.getState().connectFlowEdge(e);
    },
    { cards, edges },
  );
  await page.waitForFunction((n) => document.querySelectorAll('.react-flow__node').length === n, cards.length);
}

const viewport = (page) =>
  page.evaluate(() => {
    const m = /translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(document.querySelector('.react-flow__viewport').style.transform);
    return { x: Number(m[1]), y: Number(m[2]), zoom: Number(m[3]) };
  });

const flowState = (page) =>
  page.evaluate(() => {
    const s = window.__qmTest.projectStore.getState();
    const flow = s.currentProject.data.flows[s.currentFlowId];
    return { nodes: flow.nodes, edges: flow.edges, selected: window.__qmTest.uiStore.getState().selectedFlowNodeIds };
  });

const card = (page, id) => page.locator(`.react-flow__node[data-id="${id}"]`);
const box = async (locator) => {
  const b = await locator.boundingBox();
  assert(b, 'element has a box');
  return b;
};
const frames = (page, n = 3) =>
  page.evaluate((n) => new Promise((r) => {
    const step = (k) => (k <= 0 ? r() : requestAnimationFrame(() => step(k - 1)));
    step(n);
  }), n);

/** An empty point of the canvas, away from cards, controls and the minimap. */
async function emptyPoint(page) {
  const pane = await box(page.locator('[data-testid="flow-canvas"]'));
  return { x: pane.x + pane.width * 0.55, y: pane.y + pane.height * 0.35 };
}

/** Zooms out with the wheel over empty canvas until the user bound of 0.5. */
async function zoomToHalf(page) {
  const p = await emptyPoint(page);
  await page.mouse.move(p.x, p.y);
  for (let i = 0; i < 30 && (await viewport(page)).zoom > 0.5; i++) {
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(200);
}

export const tests = {
  async 'middle-button drag on the empty canvas pans by the pointer delta'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', x: 0, y: 0 }]);
      await frames(page);
      const before = await viewport(page);
      const p = await emptyPoint(page);
      await page.mouse.move(p.x, p.y);
      await page.mouse.down({ button: 'middle' });
      assert(await page.evaluate(() => document.body.classList.contains('flow-canvas-drag-armed')), 'armed while the middle button is down');
      await page.mouse.move(p.x + 60, p.y + 20, { steps: 4 });
      await page.mouse.move(p.x + 120, p.y + 45, { steps: 4 });
      assert(await page.evaluate(() => document.body.classList.contains('flow-canvas-grabbing')), 'grabbing while panning');
      await page.mouse.up({ button: 'middle' });
      const after = await viewport(page);
      assertEqual([Math.round(after.x - before.x), Math.round(after.y - before.y), after.zoom], [120, 45, before.zoom], 'pan delta');
      assert(!(await page.evaluate(() => document.body.className.includes('flow-canvas-'))), 'classes removed after the pan');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'switching flows fits every card at zoom 1.05 or less; a focus request zooms to the card and is cleared'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [
        { id: 'node_far_a', x: -1500, y: -900 },
        { id: 'node_far_b', x: 2600, y: 1400 },
        { id: 'node_mid', kind: 'hub', x: 500, y: 200 },
      ]);
      // Leave through a nested flow and come back by the breadcrumbs: a flow switch fits the view.
      await page.evaluate(() => window.__qmTest.projectStore.getState().enterContainer('node_far_a'));
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 0);
      await page.locator('.flow-breadcrumb').first().click();
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 3);
      await page.waitForTimeout(300);
      const fitted = await viewport(page);
      assert(fitted.zoom <= 1.05 && fitted.zoom >= 0.06, `fitted zoom ${fitted.zoom}`);
      const pane = await box(page.locator('[data-testid="flow-canvas"] .react-flow'));
      for (const id of ['node_far_a', 'node_far_b', 'node_mid']) {
        const b = await box(card(page, id));
        assert(b.x >= pane.x - 1 && b.y >= pane.y - 1 && b.x + b.width <= pane.x + pane.width + 1 && b.y + b.height <= pane.y + pane.height + 1, `${id} inside the view`);
      }
      assertEqual((await flowState(page)).selected, [], 'a flow switch clears the selection');

      await page.evaluate(() => window.__qmTest.uiStore.getState().setFocusFlowNodeId('node_mid'));
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null, null, { timeout: 3000 });
      const focused = await viewport(page);
      assert(focused.zoom >= 1.1 - 1e-6 && focused.zoom <= 2, `focus zoom ${focused.zoom}`);
      const b = await box(card(page, 'node_mid'));
      assert(Math.abs(b.x + b.width / 2 - (pane.x + pane.width / 2)) < 2, 'focused card centred horizontally');

      await page.evaluate(() => window.__qmTest.uiStore.getState().setFocusFlowNodeId('node_missing'));
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null);
      assertEqual(await viewport(page), focused, 'a focus request for a missing card leaves the view');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'a middle-button press on a card that moves 3 px selects only it and writes no position; 40 px moves it'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [
        { id: 'node_a', x: 0, y: 0 },
        { id: 'node_b', x: 400, y: 0 },
      ]);
      await page.evaluate(() => window.__qmTest.uiStore.getState().setSelectedFlowNodeIds(['node_b']));
      const before = await flowState(page);
      const b = await box(card(page, 'node_a'));
      const at = { x: b.x + b.width / 2, y: b.y + 12 };
      await page.mouse.move(at.x, at.y);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(at.x + 3, at.y, { steps: 3 });
      await page.mouse.up({ button: 'middle' });
      await frames(page);
      const after = await flowState(page);
      assertEqual(after.selected, ['node_a'], 'only the pressed card is selected');
      assertEqual(after.nodes.map((n) => n.position), before.nodes.map((n) => n.position), 'no position written');

      const zoom = (await viewport(page)).zoom;
      await page.mouse.move(at.x, at.y);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(at.x + 20, at.y + 10, { steps: 4 });
      await page.mouse.move(at.x + 40, at.y + 20, { steps: 4 });
      await page.mouse.up({ button: 'middle' });
      await frames(page);
      const moved = (await flowState(page)).nodes.find((n) => n.id === 'node_a').position;
      assert(Math.abs(moved.x - 40 / zoom) < 0.01 && Math.abs(moved.y - 20 / zoom) < 0.01, `moved by the pointer delta over the zoom: ${JSON.stringify(moved)}`);
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'dragging from a connection point onto a card body connects the two cards'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [
        { id: 'node_a', x: 0, y: 0 },
        { id: 'node_b', kind: 'dialogue', x: 600, y: 0, data: { content: 'line one\nline two\nline three\nline four\nline five' } },
      ]);
      await frames(page);
      const handle = await box(page.locator('.react-flow__node[data-id="node_a"] .react-flow__handle[data-handleid="right"]'));
      const target = await box(card(page, 'node_b'));
      await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
      await page.mouse.down();
      await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, { steps: 12 });
      await page.mouse.up();
      await frames(page);
      const { edges } = await flowState(page);
      assertEqual(
        edges.map((e) => [e.source, e.target, e.sourceHandle, e.autoRoute]),
        [['node_a', 'node_b', 'right', false]],
        'one connection from a to b, drawn by hand',
      );
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__edge').length === 1);
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'dropping a reconnect handle in empty space deletes the connection'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(
        page,
        [
          { id: 'node_a', x: 0, y: 0 },
          { id: 'node_b', x: 600, y: 0 },
        ],
        [{ id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left' }],
      );
      await page.locator('.react-flow__edge').first().waitFor({ state: 'attached' });
      // Edits closer than 700 ms share one undo step; keep the seeding apart from the deletion.
      await page.waitForTimeout(800);
      await frames(page);
      // Hovering the connection's line shows its reconnect handles.
      const path = await box(page.locator('.react-flow__edge-interaction').first());
      await page.mouse.move(path.x + path.width / 2, path.y + path.height / 2);
      const handle = page.locator('.flow-edge-reconnect-handle-target');
      await handle.waitFor();
      const h = await box(handle);
      await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2, { steps: 3 });
      await page.mouse.down();
      const p = await emptyPoint(page);
      await page.mouse.move(p.x, p.y + 200, { steps: 10 });
      await page.mouse.up();
      await frames(page);
      assertEqual((await flowState(page)).edges, [], 'the connection is deleted');
      assertEqual(await page.locator('.react-flow__edge').count(), 0, 'and gone from the canvas');
      await page.evaluate(() => window.__qmTest.projectStore.getState().undo());
      assertEqual((await flowState(page)).edges.map((e) => e.id), ['edge_ab'], 'the deletion can be undone');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'double clicks on a short connection and on its reconnect handles keep it and open its editor'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      // Two dialogue cards at the default spacing: the connection between them is about 32 px long.
      await seed(
        page,
        [
          { id: 'node_a', kind: 'dialogue', x: 0, y: 0 },
          { id: 'node_b', kind: 'dialogue', x: 272, y: 0 },
        ],
        [{ id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left', label: 'Knock' }],
      );
      await page.evaluate(() => window.__qmTest.uiStore.getState().setFocusFlowNodeId('node_a'));
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null);
      await page.locator('.react-flow__edge').first().waitFor({ state: 'attached' });
      await frames(page, 4);
      const zoom = (await viewport(page)).zoom;
      const source = await box(page.locator('.react-flow__node[data-id="node_a"] .react-flow__handle[data-handleid="right"]'));
      const target = await box(page.locator('.react-flow__node[data-id="node_b"] .react-flow__handle[data-handleid="left"]'));
      const y = source.y + source.height / 2;
      const from = source.x + source.width / 2;
      const to = target.x + target.width / 2;
      assert(to - from < 100 * zoom, `a short connection: ${to - from} px`);
      const stored = async () => (await flowState(page)).edges.map((e) => [e.id, e.label]);
      const closeEditor = async () => {
        await page.keyboard.press('Escape');
        await page.locator('[data-testid="edge-label-editor"]').waitFor({ state: 'detached' });
      };

      // The middle of the connection is free of the handles.
      await page.mouse.move((from + to) / 2, y);
      await page.locator('.flow-edge-reconnect-handle-target').waitFor();
      const hit = await page.evaluate(({ x, y }) => !!document.elementFromPoint(x, y)?.closest('.flow-edge-reconnect-handle'), { x: (from + to) / 2, y });
      assert(!hit, 'no reconnect handle over the middle');
      await page.mouse.dblclick((from + to) / 2, y);
      await page.locator('[data-testid="edge-label-editor"]').waitFor();
      assertEqual(await stored(), [['edge_ab', 'Knock']], 'kept after a double click on its middle');
      await closeEditor();

      // A double click on either reconnect handle is no reconnect either.
      for (const end of ['source', 'target']) {
        await page.mouse.move((from + to) / 2, y);
        const handle = page.locator(`.flow-edge-reconnect-handle-${end}`);
        await handle.waitFor();
        const h = await box(handle);
        await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2, { steps: 2 });
        await page.mouse.dblclick(h.x + h.width / 2, h.y + h.height / 2);
        await page.locator('[data-testid="edge-label-editor"]').waitFor();
        assertEqual(await stored(), [['edge_ab', 'Knock']], `kept after a double click on the ${end} handle`);
        await closeEditor();
      }
      assertEqual(await page.locator('.react-flow__edge').count(), 1, 'still drawn');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'at zoom 0.5 dragging the east edge by 100 screen px widens the card by 200'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', kind: 'hub', x: 0, y: 0 }]);
      const p = await emptyPoint(page);
      await page.mouse.move(p.x, p.y);
      for (let i = 0; i < 30 && (await viewport(page)).zoom > 0.5; i++) {
        await page.mouse.wheel(0, 400);
        await page.waitForTimeout(30);
      }
      await page.waitForTimeout(200);
      assertEqual((await viewport(page)).zoom, 0.5, 'user zoom stops at 0.5');
      const b = await box(page.locator('.react-flow__node[data-id="node_a"] .flow-node-card'));
      const width = b.width / 0.5;
      // Below the right connection point, clear of the top and bottom zones (16 screen px).
      const start = { x: b.x + b.width - 3, y: Math.min(b.y + b.height / 2 + 7, b.y + b.height - 17) };
      assert(start.y > b.y + 16, `card tall enough to hold an east zone: ${JSON.stringify(b)}`);
      await page.mouse.move(start.x, start.y);
      assertEqual(await page.locator('.flow-node-card').first().getAttribute('data-resize-edge'), 'e', 'east edge under the pointer');
      await page.mouse.down();
      await page.mouse.move(start.x + 50, start.y, { steps: 5 });
      await page.mouse.move(start.x + 100, start.y, { steps: 5 });
      await page.mouse.up();
      await frames(page);
      const stored = (await flowState(page)).nodes[0].data.cardSize;
      assert(stored && Math.abs(stored.width - (width + 200)) < 1, `stored width ${JSON.stringify(stored)} from ${width}`);
      assertEqual((await flowState(page)).nodes[0].position, { x: 0, y: 0 }, 'an east resize keeps the position');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'at zoom 0.5 dragging a card by its header with the left button moves it'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', kind: 'dialogue', x: 0, y: 0 }]);
      await zoomToHalf(page);
      assertEqual((await viewport(page)).zoom, 0.5, 'zoom 0.5');
      const h = await box(page.locator('.react-flow__node[data-id="node_a"] .flow-node-card-header'));
      const at = { x: h.x + 30, y: h.y + h.height / 2 };
      await page.mouse.move(at.x, at.y);
      assertEqual(await page.locator('.flow-node-card').first().getAttribute('data-resize-edge'), null, 'no resize zone over the header');
      await page.mouse.down();
      await page.mouse.move(at.x + 30, at.y + 15, { steps: 5 });
      await page.mouse.move(at.x + 60, at.y + 30, { steps: 5 });
      await page.mouse.up();
      await frames(page);
      const card = (await flowState(page)).nodes[0];
      // The library starts its drag after the first step (6 screen px); the rest moves at twice the screen delta.
      assert(card.position.x >= 100 && card.position.x <= 121 && Math.abs(card.position.y - card.position.x / 2) < 1, `moved by the pointer over the zoom: ${JSON.stringify(card.position)}`);
      assertEqual(card.data.cardSize, undefined, 'no size stored');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'typing in a card, then Undo and Redo: the card shows the stored title and text each time'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', x: 0, y: 0, label: 'Gate' }, { id: 'node_b', x: 320, y: 0, label: 'Hall' }]);
      await frames(page);
      // Edits closer than 700 ms share one undo step: the seeding stays apart from the typing.
      await page.waitForTimeout(800);
      const title = card(page, 'node_a').locator('input.flow-node-card-label');
      const text = card(page, 'node_a').locator('textarea.flow-node-card-text');
      await title.click();
      await page.keyboard.press('End');
      await page.keyboard.type(' of bones');
      await text.click();
      await page.keyboard.type('It creaks.');
      const shown = async () => ({ title: await title.inputValue(), text: await text.inputValue(), other: await card(page, 'node_b').locator('input.flow-node-card-label').inputValue() });
      assertEqual(await shown(), { title: 'Gate of bones', text: 'It creaks.', other: 'Hall' }, 'typed');
      await page.locator('.qm-header button[aria-label="Undo (Ctrl+Z)"]').click();
      await page.waitForFunction(() => document.querySelector('.react-flow__node[data-id="node_a"] input.flow-node-card-label')?.value === 'Gate');
      assertEqual(await shown(), { title: 'Gate', text: '', other: 'Hall' }, 'undone on the card');
      await page.locator('.qm-header button[aria-label="Redo (Ctrl+Y)"]').click();
      await page.waitForFunction(() => document.querySelector('.react-flow__node[data-id="node_a"] input.flow-node-card-label')?.value === 'Gate of bones');
      assertEqual(await shown(), { title: 'Gate of bones', text: 'It creaks.', other: 'Hall' }, 'redone on the card');
      assertEqual(errors, [], 'no page errors');
    });
  },

  async 'a click in the edge zone stores no size, no undo step and no unsaved mark; the store selects what the canvas shows'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [
        { id: 'node_a', kind: 'hub', x: 0, y: 0 },
        { id: 'node_b', kind: 'hub', x: 400, y: 0 },
      ]);
      await page.evaluate(() => window.__qmTest.uiStore.getState().setSelectedFlowNodeIds(['node_b']));
      await page.evaluate(() => window.__qmTest.projectStore.getState().flushPendingSave());
      await page.waitForTimeout(800);
      const before = await page.evaluate(() => ({ depth: window.__qmTest.undoDepth(), status: window.__qmTest.projectStore.getState().saveStatus }));
      assertEqual(before.status, 'saved', 'saved before the click');
      const b = await box(page.locator('.react-flow__node[data-id="node_a"] .flow-node-card'));
      const at = { x: b.x + b.width - 3, y: b.y + b.height - 20 };
      await page.mouse.move(at.x, at.y);
      assertEqual(await page.locator('.react-flow__node[data-id="node_a"] .flow-node-card').getAttribute('data-resize-edge'), 'e', 'east zone under the pointer');
      await page.mouse.down();
      await page.mouse.up();
      await frames(page, 4);
      const after = await page.evaluate(() => ({ depth: window.__qmTest.undoDepth(), status: window.__qmTest.projectStore.getState().saveStatus }));
      assertEqual(after, before, 'undo history and save status unchanged');
      assertEqual((await flowState(page)).nodes.map((n) => n.data.cardSize), [undefined, undefined], 'no size stored');
      const shown = await page.evaluate(() => [...document.querySelectorAll('.react-flow__node.selected')].map((n) => n.getAttribute('data-id')));
      assertEqual((await flowState(page)).selected, shown, 'the store selects what the canvas shows');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async "a note's connection point pressed at its centre starts a connection"() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [
        { id: 'node_note', kind: 'note', x: 0, y: 0, data: { noteVisibility: 'private' } },
        { id: 'node_b', kind: 'hub', x: 500, y: 0 },
      ]);
      await frames(page);
      const h = await box(page.locator('.react-flow__node[data-id="node_note"] .react-flow__handle[data-handleid="annotation-out"]'));
      const target = await box(card(page, 'node_b'));
      await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
      await page.mouse.down();
      await page.mouse.move(h.x + 40, h.y + 10, { steps: 4 });
      assert(await page.locator('.react-flow__connectionline').count(), 'a connection line follows the pointer');
      await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, { steps: 10 });
      await page.mouse.up();
      await frames(page);
      const { nodes, edges } = await flowState(page);
      assertEqual(edges.map((e) => [e.source, e.target, e.kind]), [['node_note', 'node_b', 'annotation']], 'a note link from the note');
      assertEqual(nodes[0].data.cardSize, undefined, 'the note was not resized');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'a double click on a word of the label selects it and stays in the flow'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', kind: 'flow', x: 0, y: 0, label: 'Forest path' }]);
      // Let the canvas settle first: it fits its view two frames and 80 ms after the flow opens.
      await frames(page, 6);
      await page.waitForTimeout(250);
      await frames(page, 2);
      const before = await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        return { flowId: s.currentFlowId, flows: Object.keys(s.currentProject.data.flows).length };
      });
      await page.locator('.react-flow__node[data-id="node_a"] .flow-node-card-label').dblclick({ position: { x: 12, y: 8 } });
      await frames(page);
      const after = await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        return { flowId: s.currentFlowId, flows: Object.keys(s.currentProject.data.flows).length };
      });
      assertEqual(after, before, 'same flow, no nested flow created');
      assertEqual(await page.evaluate(() => window.getSelection().toString() || document.activeElement.value.slice(document.activeElement.selectionStart, document.activeElement.selectionEnd)), 'Forest', 'the word is selected');
      // A double click on the card itself still enters.
      const h = await box(page.locator('.react-flow__node[data-id="node_a"] .flow-node-card-kind'));
      await page.mouse.dblclick(h.x + h.width / 2, h.y + h.height / 2);
      await page.waitForFunction((id) => window.__qmTest.projectStore.getState().currentFlowId !== id, before.flowId);
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'the zoom-out button stops at 0.5 and the controls carry translated titles and no padlock'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', x: 0, y: 0 }]);
      const out = page.locator('.react-flow__controls-zoomout');
      for (let i = 0; i < 12; i++) await out.click();
      await frames(page);
      assertEqual((await viewport(page)).zoom, 0.5, 'zoom stops at 0.5');
      assertEqual(await out.getAttribute('title'), 'Zoom out', 'title from the string table');
      assertEqual(await page.locator('.react-flow__controls-interactive').count(), 0, 'no interactivity padlock');
      const zoomIn = page.locator('.react-flow__controls-zoomin');
      for (let i = 0; i < 12; i++) await zoomIn.click();
      await frames(page);
      assertEqual((await viewport(page)).zoom, 2, 'zoom in stops at 2');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async "three output pins' dots sit on the card's right border beside their pills"() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await seed(page, [{ id: 'node_a', kind: 'flow', x: 0, y: 0 }]);
      await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        s.enterContainer('node_a');
        const inner = window.__qmTest.projectStore.getState();
        ['Win', 'Lose', 'Flee'].forEach((label, i) =>
          inner.addFlowNode({ id: `node_pin${i}`, kind: 'outputPin', position: { x: 0, y: i * 150 }, data: { label, content: '' } }),
        );
      });
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 3);
      await page.locator('.flow-breadcrumb').first().click();
      await page.waitForFunction(() => document.querySelectorAll('.flow-pin-row').length === 3);
      await frames(page, 4);
      const rows = await page.evaluate(() => {
        const cardBox = document.querySelector('.react-flow__node[data-id="node_a"] .flow-node-card').getBoundingClientRect();
        return [...document.querySelectorAll('.flow-pin-row')].map((row) => {
          const pill = row.querySelector('.flow-pin-label').getBoundingClientRect();
          const dot = row.querySelector('.react-flow__handle').getBoundingClientRect();
          return { pillY: pill.y + pill.height / 2, dotY: dot.y + dot.height / 2, dotX: dot.x + dot.width / 2, right: cardBox.right };
        });
      });
      for (const r of rows) {
        assert(Math.abs(r.pillY - r.dotY) <= 2, `dot centre at its pill's height: ${JSON.stringify(r)}`);
        assert(Math.abs(r.dotX - r.right) <= 2, `dot centred on the right border: ${JSON.stringify(r)}`);
      }
      assert(rows[0].pillY < rows[1].pillY && rows[1].pillY < rows[2].pillY, 'pins in order');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'a 1,000-card flow opens at a readable zoom around its start card, where a card drags at once; the view is kept for the next visit'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      const root = await page.evaluate(() => {
        const { projectStore } = window.__qmTest;
        const s = projectStore.getState();
        const nodes = [];
        const edges = [];
        for (let i = 0; i < 1000; i++) {
          nodes.push({ id: `node_${i}`, kind: 'flow', position: { x: (i % 40) * 320, y: Math.floor(i / 40) * 220 }, data: { label: `Card ${i}`, content: '' } });
          if (i % 40 !== 39) edges.push({ id: `edge_${i}`, source: `node_${i}`, target: `node_${i + 1}`, sourceHandle: 'right', targetHandle: 'left' });
        }
        const big = { id: 'flow_big', name: 'Big', parentFlowId: s.currentFlowId, nodes, edges };
        const project = s.currentProject;
        projectStore.setState({ currentProject: { ...project, data: { ...project.data, flows: { ...project.data.flows, flow_big: big } } } });
        const root = s.currentFlowId;
        projectStore.getState().setCurrentFlow('flow_big');
        return root;
      });
      await card(page, 'node_0').locator('.flow-node-card-header').waitFor({ timeout: 15000 });
      await frames(page, 6);
      const opened = await viewport(page);
      assert(opened.zoom >= 0.5, `opens readable: ${opened.zoom}`);
      assertEqual(await page.locator('[data-testid="flow-overview"]').count(), 0, 'no overview at the opening view');
      const header = await box(card(page, 'node_0').locator('.flow-node-card-header'));
      await page.mouse.move(header.x + 30, header.y + header.height / 2);
      await page.mouse.down();
      await page.mouse.move(header.x + 80, header.y + header.height / 2 + 30, { steps: 8 });
      await page.mouse.move(header.x + 130, header.y + header.height / 2 + 60, { steps: 8 });
      await page.mouse.up();
      await frames(page, 4);
      const moved = (await flowState(page)).nodes.find((n) => n.id === 'node_0').position;
      assert(Math.abs(moved.x - 100 / opened.zoom) <= 10 && Math.abs(moved.y - 60 / opened.zoom) <= 10, `the card moved with the drag: ${JSON.stringify(moved)}`);

      // Fitting the whole flow is one click away, and says why its boxes do not drag.
      await page.locator('.react-flow__controls-fitview').click();
      await page.locator('[data-testid="flow-overview-hint"]').waitFor();
      // Back and forth between flows: the flow opens at the view last had on it.
      await page.mouse.move(10, 10);
      const pane = await box(page.locator('[data-testid="flow-canvas"] .react-flow'));
      await page.evaluate(() => window.__qmTest.uiStore.getState().setFocusFlowNodeId('node_500'));
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null);
      await frames(page, 6);
      const kept = await viewport(page);
      await page.evaluate((root) => window.__qmTest.projectStore.getState().setCurrentFlow(root), root);
      await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 0);
      await page.evaluate(() => window.__qmTest.projectStore.getState().setCurrentFlow('flow_big'));
      await card(page, 'node_500').locator('.flow-node-card-header').waitFor({ timeout: 15000 });
      await frames(page, 6);
      const back = await viewport(page);
      assert(Math.abs(back.zoom - kept.zoom) < 1e-6 && Math.abs(back.x - kept.x) < 1 && Math.abs(back.y - kept.y) < 1, `the view last had: ${JSON.stringify({ kept, back })}`);
      assert(pane.width > 0, 'canvas shown');
      assertEqual(errors.map(String), [], 'no page errors');
    }, { timeoutMs: 120_000 });
  },

  async 'a large flow fitted whole shows its overview; a click selects a box, a double click zooms to it as a full card with its connections, which a drag moves'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      await page.evaluate(() => {
        const { projectStore } = window.__qmTest;
        const s = projectStore.getState();
        const nodes = [];
        const edges = [];
        for (let i = 0; i < 400; i++) {
          nodes.push({ id: `node_${i}`, kind: 'flow', position: { x: (i % 20) * 320, y: Math.floor(i / 20) * 220 }, data: { label: `Card ${i}`, content: '' } });
          if (i % 20 !== 19) edges.push({ id: `edge_${i}`, source: `node_${i}`, target: `node_${i + 1}`, sourceHandle: 'right', targetHandle: 'left' });
        }
        const big = { id: 'flow_big', name: 'Big', parentFlowId: s.currentFlowId, nodes, edges };
        const project = s.currentProject;
        projectStore.setState({ currentProject: { ...project, data: { ...project.data, flows: { ...project.data.flows, flow_big: big } } } });
        projectStore.getState().setCurrentFlow('flow_big');
      });
      await card(page, 'node_0').waitFor();
      await page.locator('.react-flow__controls-fitview').click();
      await page.locator('[data-testid="flow-overview"][data-cards="400"]').waitFor();
      await frames(page, 6);
      const fitted = await viewport(page);
      assert(fitted.zoom < 0.25, `fitted below the overview zoom: ${fitted.zoom}`);
      assertEqual(await page.locator('.react-flow__node').count(), 0, 'no card mounted in the overview');
      assert((await page.locator('path.flow-overview-edges').getAttribute('d')).length > 1000, 'connections drawn as one path');
      // The map follows the cards on its own timer, a little after the first frames.
      await page
        .waitForFunction(() => (document.querySelector('.react-flow__minimap path.react-flow__minimap-node')?.getAttribute('d') ?? '').length > 1000, null, { timeout: 10000 })
        .catch(() => assert(false, 'the map shows the boxes'));

      // The centre of card 45 (column 5, row 2) on the screen.
      const flowBox = await box(page.locator('.react-flow'));
      const at = { x: flowBox.x + fitted.x + (5 * 320 + 120) * fitted.zoom, y: flowBox.y + fitted.y + (2 * 220 + 40) * fitted.zoom };
      await page.mouse.click(at.x, at.y);
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().selectedFlowNodeIds.join() === 'node_45');
      await page.mouse.dblclick(at.x, at.y);
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null && !!document.querySelector('.react-flow__node[data-id="node_45"] .flow-node-card-header'));
      await frames(page, 6);
      const near = await viewport(page);
      assert(near.zoom >= 1.1, `zoomed to the card: ${near.zoom}`);
      assertEqual(await page.locator('[data-testid="flow-overview"]').count(), 0, 'the overview is gone closer in');
      // Both connections of the card are drawn, though the cards at their other ends were never full cards before.
      await page.waitForFunction(() =>
        ['edge_44', 'edge_45'].every((id) => {
          const path = document.querySelector(`.react-flow__edge[data-id="${id}"] path`);
          return !!path && path.getBoundingClientRect().width > 20;
        }),
      );

      const header = await box(card(page, 'node_45').locator('.flow-node-card-header'));
      const before = (await flowState(page)).nodes.find((n) => n.id === 'node_45').position;
      await page.mouse.move(header.x + 30, header.y + header.height / 2);
      await page.mouse.down();
      await page.mouse.move(header.x + 80, header.y + header.height / 2 + 20, { steps: 8 });
      await page.mouse.move(header.x + 130, header.y + header.height / 2 + 40, { steps: 8 });
      await page.mouse.up();
      await frames(page, 4);
      const after = (await flowState(page)).nodes.find((n) => n.id === 'node_45').position;
      // The library's drag starts past its threshold, so the card trails the pointer by a few pixels.
      assert(Math.abs(after.x - before.x - 100 / near.zoom) <= 8 && Math.abs(after.y - before.y - 40 / near.zoom) <= 8, `moved by the drag: ${JSON.stringify({ before, after })}`);
      const shown = await box(card(page, 'node_45').locator('.flow-node-card-header'));
      assert(Math.abs(shown.x - header.x - (after.x - before.x) * near.zoom) <= 2 && Math.abs(shown.y - header.y - (after.y - before.y) * near.zoom) <= 2, 'the card shows the stored position');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },
};
