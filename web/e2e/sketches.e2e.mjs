// The Sketches page in browser mode: the list, create, rename, delete and
// undo, "Used by" and opening on request; the canvas's pen and mouse strokes
// (pressures, coalesced samples, the eraser end, palm rejection), shapes,
// grid moves, labels, clipboard, hidden layers, wheel zoom and the eraser,
// distribute, bring to front, an empty paste, the drag-pan setting, guides;
// stamps, scatter and the toolbar; layers and the inspector.
// Screenshots go to QM_SCREENSHOTS=<folder> when set.
import path from 'node:path';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

async function openSketches(page, url, { create = true } = {}) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Sketch project'));
  await page.locator('[data-testid="flow-canvas"]').waitFor();
  await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('sketches'));
  await page.locator('.qm-sketches-page').waitFor();
  if (create) {
    await page.getByRole('button', { name: 'New sketch' }).click();
    await page.locator('.sketch-canvas').waitFor();
  }
}

const shot = async (page, name) => {
  if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, `${name}.png`) });
};

/** The open sketch as stored (the only one unless a name is given). */
const stored = (page, name) =>
  page.evaluate((name) => {
    const all = Object.values(window.__qmTest.projectStore.getState().currentProject.data.sketches);
    return name ? all.find((s) => s.name === name) : all[0];
  }, name);
const elements = async (page) => (await stored(page)).elements;
const store = (page, fn, arg) => page.evaluate(`(${fn})(window.__qmTest.projectStore.getState(), ${JSON.stringify(arg ?? null)})`);
const canvasBox = (page) => page.locator('.sketch-canvas').boundingBox();
const tool = (page, name) => page.locator(`.qm-sketch-tool[data-tool="${name}"]`).click();
const frames = (page, n = 2) => page.evaluate((n) => new Promise((r) => { const step = (k) => (k === 0 ? r() : requestAnimationFrame(() => step(k - 1))); step(n); }), n);

/** A mouse drag in sketch units (the view starts at the origin, 100 %). */
async function drag(page, from, to, { steps = 8, shift = false } = {}) {
  const box = await canvasBox(page);
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(box.x + from.x, box.y + from.y);
  await page.mouse.down();
  await page.mouse.move(box.x + to.x, box.y + to.y, { steps });
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
  await frames(page);
}

/** Pen input through the browser's own input pipeline (pointer type "pen" with force). */
async function penStroke(page, cdp, points, { wait = true } = {}) {
  const box = await canvasBox(page);
  const send = (type, [x, y, force], buttons) =>
    cdp.send('Input.dispatchMouseEvent', { type, x: box.x + x, y: box.y + y, button: 'left', buttons, clickCount: 1, pointerType: 'pen', force });
  await send('mousePressed', points[0], 1);
  const moves = points.slice(1).map((p) => send('mouseMoved', p, 1));
  if (wait) for (const m of moves) await m;
  else await Promise.all(moves);
  await send('mouseReleased', points.at(-1), 0);
  await frames(page);
}

async function toggleGrid(page) {
  await page.getByRole('button', { name: 'Snap to grid' }).click();
}

export const tests = {
  async 'page: empty, create, rename by keystroke, delete and undo, used by, open on request, state reset on leaving'() {
    await withBrowser(async ({ page, url }) => {
      await openSketches(page, url, { create: false });
      await page.getByText('0 sketches', { exact: true }).waitFor();
      await page.getByText('No sketches yet').waitFor();
      await shot(page, 'sketches-empty');
      await page.getByRole('button', { name: 'New sketch' }).click();
      const name = page.getByRole('textbox', { name: 'Rename sketch' });
      assertEqual(await name.inputValue(), 'Sketch', 'the new sketch is named Sketch');
      const layerRows = page.locator('.qm-sketch-layers li');
      assertEqual(await layerRows.count(), 1, 'one layer');
      assertEqual(await layerRows.first().getByRole('textbox', { name: 'Layer name' }).inputValue(), 'Layer 1', 'named Layer 1');
      await layerRows.first().getByText('Drawing here').waitFor();
      assertEqual(await page.getByTestId('sketch-zoom').textContent(), '100%', 'at 100 %');

      // Renamed at every keystroke; a cleared field goes back on leaving; P types a P.
      await tool(page, 'select');
      await name.click();
      await page.keyboard.press('Control+A');
      const seen = [];
      for (const ch of 'Level 1') {
        await page.keyboard.type(ch);
        seen.push((await stored(page)).name);
      }
      assertEqual(seen, ['L', 'Le', 'Lev', 'Leve', 'Level', 'Level', 'Level 1'], 'stored at each key (a trailing space trimmed)');
      assertEqual(await page.locator('.qm-sketch-tool[aria-pressed="true"]').getAttribute('data-tool'), 'select', 'typing a letter in the name picks no tool');
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Backspace');
      await page.locator('.qm-sketches-header h1').click();
      assertEqual(await name.inputValue(), 'Level 1', 'the stored name is back');

      // Delete the open sketch, then undo: listed, not opened.
      page.once('dialog', (d) => d.accept());
      await page.locator('.qm-sketch-list li').first().hover();
      await page.getByRole('button', { name: 'Delete sketch' }).click();
      await page.getByText('No sketches yet').waitFor();
      await store(page, (s) => s.undo());
      await page.getByText('No sketch selected').waitFor();
      assertEqual(await page.locator('.qm-sketch-list-name').allTextContents(), ['Level 1'], 'back in the list');

      // Used by: two flow cards in two flows and a story card, one label blank.
      const id = (await stored(page)).id;
      await page.evaluate((id) => {
        const ps = window.__qmTest.projectStore;
        const p = ps.getState().currentProject;
        const card = (nid, label) => ({ id: nid, kind: 'dialogue', position: { x: 0, y: 0 }, data: { label, sketchId: id } });
        const root = p.data.flows[p.data.rootFlowId];
        const flows = {
          ...p.data.flows,
          [root.id]: { ...root, nodes: [...root.nodes, card('n_gate', 'Gate'), card('n_blank', ' ')] },
          flow_docks: { id: 'flow_docks', name: 'Docks', parentFlowId: root.id, nodes: [card('n_alley', 'Alley')], edges: [] },
        };
        const storyCards = [{ id: 'story_1', parentId: null, kind: 'scene', title: 'Night watch', summary: '', content: '', order: 0, linkedSketchId: id }];
        ps.setState({ currentProject: { ...p, data: { ...p.data, flows, storyCards } } });
      }, id);
      await page.locator('.qm-sketch-list-name').first().click();
      const usage = page.locator('.qm-sketch-usage');
      assertEqual(await usage.locator('header .qm-sketch-count').textContent(), '4', 'four links');
      assertEqual(await usage.locator('.qm-sketch-usage-label').allTextContents(), ['Untitled', 'Alley', 'Gate', 'Night watch'], 'flow cards by label, then the story card');
      const rootName = await page.evaluate(() => {
        const d = window.__qmTest.projectStore.getState().currentProject.data;
        return d.flows[d.rootFlowId].name;
      });
      assertEqual(await usage.locator('.qm-sketch-usage-where').allTextContents(), [rootName, 'Docks', rootName, 'Story card'], 'with flow names');
      assertEqual(await usage.getByRole('button').nth(1).getAttribute('title'), 'Open "Alley" in the flow', 'tooltip');
      await shot(page, 'sketches-used-by');
      await usage.getByRole('button').nth(1).click();
      assertEqual(
        await page.evaluate(() => {
          const ui = window.__qmTest.uiStore.getState();
          return [ui.activeView, window.__qmTest.projectStore.getState().currentFlowId ?? null, ui.selectedFlowNodeId];
        }),
        ['flows', 'flow_docks', 'n_alley'],
        'the card opens in its flow',
      );

      // Opened on request from another view: at 100 %, the request cleared.
      await page.evaluate((id) => {
        const ui = window.__qmTest.uiStore.getState();
        ui.setSelectedSketchId(id);
        ui.setActiveView('sketches');
      }, id);
      await page.locator('.sketch-canvas').waitFor();
      assertEqual(await page.getByTestId('sketch-zoom').textContent(), '100%', 'opened at 100 %');
      assertEqual(await page.evaluate(() => window.__qmTest.uiStore.getState().selectedSketchId), null, 'request cleared');
      await usage.getByRole('button', { name: /Night watch/ }).click();
      await page.locator('[data-testid="story-card-editor"]').waitFor();
      assertEqual(await page.evaluate(() => window.__qmTest.uiStore.getState().activeView), 'story', 'the story card opens on the story page');

      // Leaving and returning: nothing open, the pen tool.
      await tool(page, 'select').catch(() => {});
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('sketches'));
      await page.getByText('No sketch selected').waitFor();
      await page.locator('.qm-sketch-list-name').first().click();
      assertEqual(await page.locator('.qm-sketch-tool[aria-pressed="true"]').getAttribute('data-tool'), 'pen', 'the pen again');
    });
  },

  async 'canvas: mouse and pen strokes, coalesced samples, eraser end, palm rejection, hidden layer, one store write'() {
    await withBrowser(async ({ page, url }) => {
      await openSketches(page, url);
      const cdp = await page.context().newCDPSession(page);
      let writes = 0;
      await page.exposeFunction('__countWrite', () => {
        writes += 1;
      });
      await page.evaluate(() => {
        let last = window.__qmTest.projectStore.getState().currentProject;
        window.__qmTest.projectStore.subscribe((s) => {
          if (s.currentProject !== last) {
            last = s.currentProject;
            window.__countWrite();
          }
        });
      });
      await drag(page, { x: 40, y: 40 }, { x: 240, y: 120 }, { steps: 20 });
      let els = await elements(page);
      assertEqual(els.length, 1, 'one mouse stroke');
      assert(els[0].points.split(' ').every((p) => p.split(',').length === 2), 'a mouse stroke has no pressures');
      assertEqual(writes, 1, 'one store write for the gesture');

      await penStroke(page, cdp, [[40, 200, 0.2], [120, 210, 0.5], [200, 220, 0.9], [260, 230, 0.4]]);
      els = await elements(page);
      assertEqual(els.length, 2, 'a pen stroke');
      assert(els[1].points.split(' ').every((p) => p.split(',').length === 3), `a pen stroke carries pressures: ${els[1].points}`);

      // A zigzag of 50 corners sent without waiting: every corner kept.
      const zig = [];
      for (let i = 0; i <= 51; i += 1) zig.push([20 + i * 8, i % 2 === 0 ? 280 : 330, 0.5]);
      await penStroke(page, cdp, zig, { wait: false });
      els = await elements(page);
      const corners = els[2].points.split(' ').map((p) => p.split(',').map(Number)).filter(([, y]) => Math.abs(y - 280) < 0.5 || Math.abs(y - 330) < 0.5);
      assert(corners.length >= 50, `all 50 corners kept, got ${corners.length}`);

      // The pen's eraser end erases under the pen tool.
      const box = await canvasBox(page);
      await page.evaluate(({ x, y }) => {
        const el = document.querySelector('.sketch-canvas');
        const fire = (type, buttons, button, px) =>
          el.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 9, pointerType: 'pen', clientX: px, clientY: y, buttons, button, pressure: 0.5 }));
        fire('pointerdown', 32, 5, x);
        fire('pointermove', 32, -1, x + 5);
        fire('pointerup', 0, 5, x + 5);
      }, { x: box.x + 140, y: box.y + 80 });
      await frames(page);
      assertEqual((await elements(page)).length, 2, 'the mouse stroke was erased by the eraser end');

      // A touch within a second of the pen does nothing.
      await page.evaluate(({ x, y }) => {
        const el = document.querySelector('.sketch-canvas');
        const fire = (type, px) => el.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 11, pointerType: 'touch', clientX: px, clientY: y, buttons: 1, button: 0 }));
        fire('pointerdown', x);
        fire('pointermove', x + 60);
        fire('pointerup', x + 60);
      }, { x: box.x + 300, y: box.y + 100 });
      await frames(page);
      assertEqual((await elements(page)).length, 2, 'the palm touch drew nothing');

      // Hidden active layer: the stroke shows while drawing, nothing on release.
      await page.getByRole('button', { name: 'Hide layer' }).click();
      await page.mouse.move(box.x + 50, box.y + 150);
      await page.mouse.down();
      await page.mouse.move(box.x + 150, box.y + 170, { steps: 5 });
      await frames(page);
      assert(((await page.locator('[data-live-stroke]').getAttribute('d')) ?? '').length > 0, 'the stroke shows while drawing');
      await page.mouse.up();
      await frames(page);
      assertEqual((await page.locator('[data-live-stroke]').getAttribute('d')) ?? '', '', 'gone on release');
      assertEqual((await elements(page)).length, 2, 'nothing added on a hidden layer');
    });
  },

  async 'canvas: shapes, grid moves, Shift line, labels, clipboard, wheel zoom, release outside, eraser sweep'() {
    await withBrowser(async ({ page, url }) => {
      await openSketches(page, url);
      await tool(page, 'rect');
      const box = await canvasBox(page);
      await page.mouse.click(box.x + 64, box.y + 64);
      assertEqual((await elements(page)).length, 0, 'a rectangle click adds nothing');
      await drag(page, { x: 32, y: 32 }, { x: 96, y: 80 });
      let els = await elements(page);
      assertEqual([els[0].x, els[0].y, els[0].w, els[0].h], [32, 32, 64, 48], 'a grid-snapped rectangle');

      // Grid on: moves of 20 and 25 units move 16 and 32.
      await tool(page, 'select');
      await drag(page, { x: 60, y: 50 }, { x: 80, y: 50 });
      assertEqual((await elements(page))[0].x, 48, 'a 20-unit move moves 16');
      await drag(page, { x: 60, y: 50 }, { x: 85, y: 50 });
      assertEqual((await elements(page))[0].x, 80, 'a 25-unit move moves 32');
      await page.keyboard.press('Escape');

      // Shift line, grid off: horizontal, about 100.5 long.
      await toggleGrid(page);
      await tool(page, 'line');
      await drag(page, { x: 100, y: 300 }, { x: 200, y: 310 }, { shift: true });
      els = await elements(page);
      const line = els.at(-1);
      assertEqual(line.h, 0, 'horizontal');
      assert(Math.abs(line.w - 100.5) < 0.05, `about 100.5 long: ${line.w}`);

      // Labels: Escape removes a new one; Delete in the editor deletes no element.
      await tool(page, 'text');
      await page.mouse.click(box.x + 300, box.y + 200);
      await page.getByRole('textbox', { name: 'Text' }).waitFor();
      await page.keyboard.press('Escape');
      assertEqual((await elements(page)).length, 2, 'the empty new label is gone');
      await page.mouse.click(box.x + 300, box.y + 200);
      await page.keyboard.type('Gate');
      await page.keyboard.press('Enter');
      await tool(page, 'select');
      await page.keyboard.press('Control+A');
      await page.mouse.click(box.x + 64, box.y + 40);
      await tool(page, 'text');
      await page.mouse.click(box.x + 305, box.y + 195);
      await page.keyboard.press('End');
      await page.keyboard.press('Delete');
      await page.keyboard.press('Backspace');
      await page.keyboard.press('Enter');
      els = await elements(page);
      assertEqual(els.length, 3, 'Delete in the label editor deleted no element');
      assertEqual(els.find((e) => e.kind === 'text').text, 'Gat', 'it edited the text');
      await shot(page, 'sketches-canvas');

      // Copy in one sketch, paste in another: 16 units off, on top.
      await tool(page, 'select');
      await page.mouse.click(box.x + 100, box.y + 40);
      const rect = (await elements(page)).find((e) => e.kind === 'shape' && e.shape === 'rect');
      await page.keyboard.press('Control+C');
      await page.getByRole('button', { name: 'New sketch' }).click();
      await page.locator('.sketch-canvas').click({ position: { x: 200, y: 150 } });
      await page.keyboard.press('Control+V');
      const other = await page.evaluate(() => {
        const open = document.querySelector('.qm-sketch-list li.is-open').dataset.sketchId;
        return window.__qmTest.projectStore.getState().currentProject.data.sketches[open].elements;
      });
      assertEqual(other.map((e) => [e.kind, e.x, e.y]), [['shape', rect.x + 16, rect.y + 16]], 'pasted 16 units off');

      // Ctrl+wheel with scrolling set to "pan" zooms the canvas, never the page.
      await page.evaluate(() => window.__qmTest.settingsStore?.getState().updateFlowSettings({ canvasScroll: 'pan' }));
      const c = await canvasBox(page);
      await page.mouse.move(c.x + 100, c.y + 100);
      await page.keyboard.down('Control');
      for (let i = 0; i < 20; i += 1) await page.mouse.wheel(0, -100);
      await frames(page);
      assertEqual(await page.getByTestId('sketch-zoom').textContent(), '800%', 'stops at 800 %');
      for (let i = 0; i < 40; i += 1) await page.mouse.wheel(0, 100);
      await page.keyboard.up('Control');
      await frames(page);
      assertEqual(await page.getByTestId('sketch-zoom').textContent(), '10%', 'stops at 10 %');
      assertEqual(await page.evaluate(() => window.visualViewport?.scale ?? 1), 1, 'the page never zoomed');
      await page.getByRole('button', { name: 'Reset view' }).click();

      // A release outside the canvas commits; an eraser sweep over three elements is one undo step.
      await tool(page, 'rect');
      await page.mouse.move(c.x + 20, c.y + 20);
      await page.mouse.down();
      await page.mouse.move(c.x + 60, c.y + 60, { steps: 3 });
      await page.mouse.move(c.x - 30, c.y + 80, { steps: 3 });
      await page.mouse.move(c.x + 80, c.y - 20, { steps: 3 });
      await page.mouse.up();
      await frames(page);
      const count = async () =>
        page.evaluate(() => {
          const open = document.querySelector('.qm-sketch-list li.is-open').dataset.sketchId;
          return window.__qmTest.projectStore.getState().currentProject.data.sketches[open].elements.length;
        });
      assertEqual(await count(), 2, 'the drag released outside was committed');
      await tool(page, 'pen');
      for (const y of [200, 240, 280]) await drag(page, { x: 300, y }, { x: 400, y });
      assertEqual(await count(), 5, 'three strokes');
      await tool(page, 'eraser');
      await drag(page, { x: 350, y: 180 }, { x: 350, y: 300 }, { steps: 30 });
      assertEqual(await count(), 2, 'the sweep erased all three');
      await store(page, (s) => s.undo());
      assertEqual(await count(), 5, 'one undo brings the three back');
    });
  },

  async 'canvas: Shift marquee, resize handle, line endpoint, duplicate and bring to front'() {
    await withBrowser(async ({ page, url }) => {
      await openSketches(page, url);
      await toggleGrid(page);
      await tool(page, 'rect');
      await drag(page, { x: 20, y: 20 }, { x: 80, y: 60 });
      await drag(page, { x: 120, y: 20 }, { x: 180, y: 60 });
      await tool(page, 'line');
      await drag(page, { x: 20, y: 200 }, { x: 120, y: 200 });
      const [a, b, line] = await elements(page);
      await tool(page, 'select');
      await drag(page, { x: 10, y: 10 }, { x: 90, y: 70 });
      await page.keyboard.down('Shift');
      await drag(page, { x: 110, y: 10 }, { x: 190, y: 70 });
      await page.keyboard.up('Shift');
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '2 selected', 'a Shift marquee keeps the earlier selection');
      // Dragging one member moves the whole selection, there and back; a click on a member selects it alone.
      const offsets = async () => {
        const now = await elements(page);
        return [a, b].flatMap((e) => {
          const n = now.find((m) => m.id === e.id);
          return [n.x - e.x, n.y - e.y];
        });
      };
      const shifted = () =>
        page.evaluate(() => [...document.querySelectorAll('.sketch-canvas g[data-sketch-element][transform]')].map((g) => `${g.dataset.sketchElement} ${g.getAttribute('transform')}`).sort());
      const cb = await canvasBox(page);
      await page.mouse.move(cb.x + 50, cb.y + 40);
      await page.mouse.down();
      await page.mouse.move(cb.x + 82, cb.y + 72, { steps: 8 });
      await frames(page);
      assertEqual(await shifted(), [a, b].map((e) => `${e.id} translate(32 32)`).sort(), 'the preview shifts the two selected, nothing else');
      await page.mouse.up();
      await frames(page);
      assertEqual(await shifted(), [], 'the preview shift is gone after the drop');
      assertEqual(await offsets(), [32, 32, 32, 32], 'both rectangles moved');
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '2 selected', 'the selection is kept');
      await drag(page, { x: 82, y: 72 }, { x: 50, y: 40 });
      assertEqual(await offsets(), [0, 0, 0, 0], 'both moved back');
      const at = await canvasBox(page);
      await page.mouse.click(at.x + 150, at.y + 40);
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '1 selected', 'a click narrows to the member');
      await drag(page, { x: 300, y: 300 }, { x: 301, y: 301 });
      assertEqual(await page.locator('.qm-sketch-inspector').count(), 0, 'a 1 × 1 marquee selects nothing');

      // The south-east handle of one rectangle doubles it.
      const box = await canvasBox(page);
      await page.mouse.click(box.x + 50, box.y + 21);
      await page.locator('[data-resize-handle="se"]').waitFor();
      await drag(page, { x: 80, y: 60 }, { x: 140, y: 100 });
      const resized = (await elements(page)).find((e) => e.id === a.id);
      assertEqual([resized.x, resized.y, Math.round(resized.w), Math.round(resized.h)], [a.x, a.y, 120, 80], 'resized from its corner');

      // A single line shows its two ends; dragging one moves that end only.
      await page.mouse.click(box.x + 70, box.y + 200);
      assertEqual(await page.locator('[data-line-endpoint]').count(), 2, 'two endpoint handles');
      assertEqual(await page.locator('[data-resize-handle]').count(), 0, 'no box');
      await drag(page, { x: 120, y: 200 }, { x: 160, y: 240 });
      const moved = (await elements(page)).find((e) => e.id === line.id);
      assertEqual([moved.x, moved.y, moved.w, moved.h], [20, 200, 140, 40], 'the "to" end moved');

      // Ctrl+D duplicates 16 off and selects the copy; Ctrl+[ sends it back.
      await page.mouse.click(box.x + 150, box.y + 21);
      await page.keyboard.press('Control+d');
      const all = await elements(page);
      assertEqual(all.length, 4, 'duplicated');
      const copy = all.find((e) => ![a.id, b.id, line.id].includes(e.id));
      assertEqual([copy.x, copy.y], [b.x + 16, b.y + 16], '16 units off');
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '1 selected', 'the copy is selected');
      await page.keyboard.press('Control+[');
      const after = await elements(page);
      const minOrder = Math.min(...after.map((e) => e.order));
      assertEqual(after.find((e) => e.id === copy.id).order, minOrder, 'sent to the back');
    });
  },

  async 'canvas: distribute, bring to front, paste with nothing copied, pan by the drag setting, snap guides'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openSketches(page, url);
      await toggleGrid(page);
      await tool(page, 'rect');
      await drag(page, { x: 20, y: 20 }, { x: 60, y: 60 });
      await drag(page, { x: 80, y: 100 }, { x: 120, y: 140 });
      await drag(page, { x: 300, y: 200 }, { x: 340, y: 240 });
      const [a, b, c] = await elements(page);
      const byId = async () => Object.fromEntries((await elements(page)).map((e) => [e.id, e]));

      // Three selected: the middle one lands where the gaps are equal, the ends stay.
      await tool(page, 'select');
      await drag(page, { x: 10, y: 10 }, { x: 350, y: 250 });
      await page.getByRole('button', { name: 'Distribute horizontally' }).click();
      let now = await byId();
      assertEqual([now[a.id].x, now[b.id].x, now[c.id].x], [20, 160, 300], 'distributed horizontally');
      await page.getByRole('button', { name: 'Distribute vertically' }).click();
      now = await byId();
      assertEqual([now[a.id].y, now[b.id].y, now[c.id].y], [20, 110, 200], 'distributed vertically');

      // Ctrl+] brings the first rectangle above the others.
      const box = await canvasBox(page);
      await page.mouse.click(box.x + 40, box.y + 21);
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '1 selected', 'one picked');
      await page.keyboard.press('Control+]');
      now = await byId();
      assert(now[a.id].order > Math.max(now[b.id].order, now[c.id].order), 'brought to the front');

      // Ctrl+V with nothing copied adds nothing and changes no selection.
      await page.keyboard.press('Control+v');
      await frames(page);
      assertEqual((await elements(page)).length, 3, 'nothing pasted');
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '1 selected', 'selection kept');
      await page.keyboard.press('Escape');

      // Panning follows the drag setting: Shift + left drag pans, a middle drag then does nothing.
      await page.evaluate(() => {
        const s = window.__qmTest.settingsStore.getState();
        s.updateSettings({ flow: { ...s.settings.flow, canvasDragModifier: 'shift' } });
      });
      await drag(page, { x: 400, y: 300 }, { x: 430, y: 340 }, { shift: true });
      const transform = () => page.locator('[data-sketch-viewport]').getAttribute('transform');
      assertEqual(await transform(), 'translate(30,40) scale(1)', 'Shift + drag pans');
      assertEqual(await page.locator('.qm-sketch-inspector').count(), 0, 'no marquee selection');
      await page.mouse.move(box.x + 400, box.y + 300);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(box.x + 450, box.y + 350, { steps: 4 });
      await page.mouse.up({ button: 'middle' });
      assertEqual(await transform(), 'translate(30,40) scale(1)', 'a middle drag no longer pans');
      assertEqual((await elements(page)).length, 3, 'and adds nothing');
      await page.getByRole('button', { name: 'Reset view' }).click();

      // Moving the last rectangle near the first one's top edge shows a guide and snaps to it
      // (held by its left side, away from the handles).
      await page.mouse.click(box.x + 301, box.y + 210);
      await page.mouse.down();
      await page.mouse.move(box.x + 341, box.y + 34, { steps: 6 });
      await frames(page);
      const guides = await page.locator('[data-snap-guide]').evaluateAll((g) => g.map((l) => [l.getAttribute('data-snap-guide'), l.getAttribute('y1')]));
      assert(guides.some(([axis, y]) => axis === 'y' && Number(y) === 20), `a guide along y = 20: ${JSON.stringify(guides)}`);
      await page.mouse.up();
      await frames(page);
      assertEqual(await page.locator('[data-snap-guide]').count(), 0, 'guides gone on release');
      now = await byId();
      assertEqual([now[c.id].x, now[c.id].y], [340, 20], 'snapped to the top edge');
      assertEqual(errors.length, 0, `no page errors: ${errors.join('; ')}`);
    });
  },

  async 'stamps and toolbar: click and Shift stamps, scatter row, theme ink, restyle, zoom buttons'() {
    await withBrowser(async ({ page, url }) => {
      await openSketches(page, url);
      await toggleGrid(page);
      await tool(page, 'stamp');
      const box = await canvasBox(page);
      await page.mouse.click(box.x + 200, box.y + 200);
      let els = await elements(page);
      assertEqual([els[0].shape, els[0].x, els[0].y, els[0].w, els[0].h], ['tree', 168, 168, 64, 64], 'a click stamps 64 × 64 centred');
      await drag(page, { x: 300, y: 300 }, { x: 290, y: 270 }, { shift: true });
      els = await elements(page);
      assertEqual([els[1].x, els[1].y, els[1].w, els[1].h], [270, 270, 30, 30], 'Shift makes a 30 × 30 square');

      await tool(page, 'scatter');
      await drag(page, { x: 50, y: 330 }, { x: 350, y: 330 }, { steps: 30 });
      els = await elements(page);
      assertEqual(els.length, 7, 'five stamps in one row');
      await store(page, (s) => s.undo());
      assertEqual((await elements(page)).length, 2, 'one undo removes the row');

      // Theme ink: dark with no pick → white is the only ringed swatch.
      const ringed = await page.locator('.qm-sketch-group[aria-label="Colour"] .qm-sketch-swatch.is-selected').evaluateAll((b) => b.map((x) => x.getAttribute('aria-label')));
      const dark = await page.evaluate(() => !document.documentElement.classList.contains('light'));
      assertEqual(ringed, [dark ? '#ffffff' : '#000000'], 'the theme ink is ringed');

      // Restyle a stroke, a rectangle and a label: red and width 10.
      await tool(page, 'pen');
      await drag(page, { x: 20, y: 20 }, { x: 120, y: 40 });
      await tool(page, 'rect');
      await drag(page, { x: 20, y: 60 }, { x: 100, y: 110 });
      await tool(page, 'text');
      await page.mouse.click(box.x + 30, box.y + 150);
      await page.keyboard.type('Gate');
      await page.keyboard.press('Enter');
      await tool(page, 'select');
      await drag(page, { x: 5, y: 5 }, { x: 150, y: 165 });
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '3 selected', 'three selected');
      await page.getByRole('button', { name: '#ef4444', exact: true }).click();
      await page.locator('.qm-sketch-toolbar label').filter({ hasText: 'Stroke width' }).locator('input').fill('10');
      els = (await elements(page)).slice(2);
      assertEqual(els.map((e) => e.color), ['#ef4444', '#ef4444', '#ef4444'], 'all three red');
      assertEqual(els.map((e) => e.size ?? e.strokeWidth ?? e.fontSize), [10, 10, 10], 'width 10 on each');
      await shot(page, 'sketches-stamps');

      // A deleted stamp image reads "Pick a stamp" in amber.
      await page.evaluate(() => {
        const ps = window.__qmTest.projectStore;
        const p = ps.getState().currentProject;
        const asset = { id: 'asset_pic', folderId: p.data.assetFolders[0]?.id ?? 'folder_root', name: 'Pic', kind: 'image', fileName: 'pic.png', dataUrl: 'data:image/png;base64,iVBORw0KGgo=' };
        ps.setState({ currentProject: { ...p, data: { ...p.data, assets: [...p.data.assets, asset] } } });
      });
      await page.getByRole('button', { name: 'Stamp an image' }).click();
      await page.locator('.qm-modal, [role="dialog"]').getByText('Pic').first().click();
      await page.locator('[data-testid="current-stamp"]').getByText('Pic').waitFor();
      assertEqual(await page.locator('.qm-sketch-tool[aria-pressed="true"]').getAttribute('data-tool'), 'stamp', 'a pick switches to the stamp tool');
      await page.evaluate(() => {
        const ps = window.__qmTest.projectStore;
        const p = ps.getState().currentProject;
        ps.setState({ currentProject: { ...p, data: { ...p.data, assets: p.data.assets.filter((a) => a.id !== 'asset_pic') } } });
      });
      await page.locator('[data-testid="current-stamp"].is-missing').getByText('Pick a stamp').waitFor();

      // An entity picked while erasing → the stamp tool; while scattering → stays on scatter.
      const who = await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        const template = s.currentProject.data.entityTemplates[0];
        const id = s.addEntity(template.id);
        const field = template.fields.find((f) => f.key === 'name') ?? template.fields.find((f) => f.type === 'string');
        s.updateEntityField(id, field.key, 'Mara');
        return id;
      });
      assert(who, 'an entity');
      await tool(page, 'eraser');
      await page.getByRole('button', { name: 'Stamp an entity' }).click();
      await page.locator('[role="dialog"]').getByText('Mara').first().click();
      await page.locator('[data-testid="current-stamp"]').getByText('Mara').waitFor();
      assertEqual(await page.locator('.qm-sketch-tool[aria-pressed="true"]').getAttribute('data-tool'), 'stamp', 'erasing → stamp');
      await tool(page, 'scatter');
      await page.locator('[data-testid="current-stamp"]').click();
      await page.locator('[role="dialog"]').getByText('Mara').first().click();
      assertEqual(await page.locator('.qm-sketch-tool[aria-pressed="true"]').getAttribute('data-tool'), 'scatter', 'scattering stays');

      // Ten zoom-outs: 11 %, the eleventh 10 %; the top-left point stays.
      for (let i = 0; i < 10; i += 1) await page.getByRole('button', { name: 'Zoom out' }).click();
      assertEqual(await page.getByTestId('sketch-zoom').textContent(), '11%', 'ten zoom-outs');
      await page.getByRole('button', { name: 'Zoom out' }).click();
      assertEqual(await page.getByTestId('sketch-zoom').textContent(), '10%', 'the floor');
      assertEqual(await page.locator('[data-sketch-viewport]').getAttribute('transform'), 'translate(0,0) scale(0.1)', 'the top-left corner fixed');
    });
  },

  async 'layers and inspector: drawing here, hidden chosen layer, references, typed values, locked members'() {
    await withBrowser(async ({ page, url }) => {
      await openSketches(page, url);
      // A second layer added by the store, so that no layer has been chosen.
      await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        s.addSketchLayer(Object.keys(s.currentProject.data.sketches)[0], 'Layer');
      });
      const rows = page.locator('.qm-sketch-layers li');
      assertEqual(await rows.count(), 2, 'two layers');
      const drawingHere = async () => (await rows.filter({ hasText: 'Drawing here' }).getByRole('textbox', { name: 'Layer name' }).inputValue());
      await rows.first().getByRole('button', { name: 'Hide layer' }).click();
      assertEqual(await drawingHere(), 'Layer 1', 'hiding the top layer moves Drawing here while none was chosen');
      await rows.first().getByRole('button', { name: 'Draw here' }).click();
      assertEqual(await drawingHere(), 'Layer', 'a chosen hidden layer stays active');
      await drag(page, { x: 40, y: 40 }, { x: 200, y: 60 });
      assertEqual((await stored(page, 'Sketch')).elements.length, 0, 'a chosen hidden layer adds nothing');
      await rows.first().getByRole('button', { name: 'Show layer' }).click();

      // Two references: orders −1 and −2, locked.
      await page.evaluate(() => {
        const ps = window.__qmTest.projectStore;
        const p = ps.getState().currentProject;
        const asset = { id: 'asset_map', folderId: p.data.assetFolders[0]?.id ?? 'folder_root', name: 'Map', kind: 'image', fileName: 'map.png', dataUrl: 'data:image/png;base64,iVBORw0KGgo=' };
        ps.setState({ currentProject: { ...p, data: { ...p.data, assets: [...p.data.assets, asset] } } });
      });
      for (let i = 0; i < 2; i += 1) {
        await page.getByRole('button', { name: 'Add reference image' }).click();
        await page.locator('[role="dialog"]').getByText('Map').first().click();
      }
      const sketch = await stored(page, 'Sketch');
      const refs = sketch.layers.filter((l) => l.name === 'Reference').map((l) => [l.order, l.locked]).sort((a, b) => b[0] - a[0]);
      assertEqual(refs, [[-1, true], [-2, true]], 'two locked references below');
      await shot(page, 'sketches-layers');

      // Inspector: X 100 + Enter is one undo step; −90 → 270; W 200 keeps the left edge.
      await page.getByRole('button', { name: 'Rectangle' }).click();
      await drag(page, { x: 32, y: 32 }, { x: 132, y: 82 });
      await tool(page, 'select');
      await page.mouse.click((await canvasBox(page)).x + 80, (await canvasBox(page)).y + 33);
      const field = (n) => page.locator('.qm-sketch-inspector').getByRole('spinbutton', { name: n, exact: true });
      await field('X').fill('100');
      await field('X').press('Enter');
      let rect = (await stored(page, 'Sketch')).elements.find((e) => e.kind === 'shape');
      assertEqual(rect.x, 100, 'moved to 100');
      await store(page, (s) => s.undo());
      rect = (await stored(page, 'Sketch')).elements.find((e) => e.kind === 'shape');
      assertEqual(rect.x, 32, 'one undo step');
      await field('W').fill('200');
      await field('W').press('Enter');
      rect = (await stored(page, 'Sketch')).elements.find((e) => e.kind === 'shape');
      assertEqual([rect.x, rect.w, rect.h], [32, 200, 48], 'W 200 keeps the left edge');
      await field('Rotation').fill('-90');
      await field('Rotation').press('Enter');
      assertEqual((await stored(page, 'Sketch')).elements.find((e) => e.kind === 'shape').rotation, 270, '−90 → 270');
      const before = (await stored(page, 'Sketch')).elements.length;
      await field('Y').fill('5');
      await page.keyboard.press('Delete');
      assertEqual((await stored(page, 'Sketch')).elements.length, before, 'Delete while typing keeps the selection');
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '1 selected', 'still selected');

      // A member on a locked layer: align is offered but does nothing, X moves only the other one.
      await page.keyboard.press('Escape');
      await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        const sk = Object.values(s.currentProject.data.sketches).find((x) => x.name === 'Sketch');
        const lower = sk.layers.find((l) => l.name === 'Layer 1');
        s.addSketchElement(sk.id, { id: 'skel_low', layerId: lower.id, order: 99, kind: 'shape', shape: 'rect', color: '#000', strokeWidth: 2, x: 300, y: 200, w: 40, h: 40 });
      });
      const cb = await canvasBox(page);
      await page.mouse.click(cb.x + 132, cb.y + 56);
      await page.keyboard.down('Shift');
      await page.mouse.click(cb.x + 320, cb.y + 220);
      await page.keyboard.up('Shift');
      assertEqual(await page.locator('.qm-sketch-inspector header').textContent(), '2 selected', 'both selected');
      await rows.filter({ has: page.getByRole('textbox', { name: 'Layer name' }) }).nth(1).getByRole('button', { name: 'Lock layer' }).click();
      await page.getByRole('button', { name: 'Align left' }).click();
      const low = async () => (await stored(page, 'Sketch')).elements.find((e) => e.id === 'skel_low');
      assertEqual((await low()).x, 300, 'the locked member did not align');
      await field('X').fill('0');
      await field('X').press('Enter');
      assertEqual((await low()).x, 300, 'the locked member did not move');
      assert(cb.width > 0, 'canvas shown');
    });
  },
};

/** Elements of the sketch page whose content is cut: wider or taller than their box without a scroll bar to reach it. */
const clipped = (page) =>
  page.evaluate(() => {
    const out = [];
    for (const el of document.querySelectorAll('.qm-sketches-page *')) {
      const style = getComputedStyle(el);
      if (style.display === 'none' || el.closest('svg')) continue;
      const cutsX = el.scrollWidth > el.clientWidth + 1 && ['hidden', 'clip'].includes(style.overflowX) && !/ellipsis/.test(style.textOverflow);
      const cutsY = el.scrollHeight > el.clientHeight + 1 && ['hidden', 'clip'].includes(style.overflowY);
      if ((cutsX || cutsY) && el.clientWidth > 0) out.push(`${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`);
    }
    const page = document.querySelector('.qm-sketches-page').getBoundingClientRect();
    if (page.bottom > window.innerHeight + 1 || page.right > window.innerWidth + 1) out.push('the page leaves the window');
    return out;
  });

Object.assign(tests, {
  async 'layout at 1280×800: the side panels fold away for the drawing, and nothing is cut with the inspector open'() {
    for (const language of ['en', 'hu']) {
      await withBrowser(async ({ page, url, errors }) => {
        await openSketches(page, url);
        if (language === 'hu') await page.evaluate(() => window.__qmTest.settingsStore.getState().updateSettings({ language: 'hu' }));
        // A fresh rectangle stays selected: the inspector shows its fields.
        await tool(page, 'rect');
        await drag(page, { x: 60, y: 60 }, { x: 160, y: 140 });
        await tool(page, 'select');
        await drag(page, { x: 30, y: 30 }, { x: 200, y: 180 });
        await page.locator('.qm-sketch-inspector').waitFor();
        const open = await canvasBox(page);
        assertEqual(await clipped(page), [], `${language}: nothing is cut with the panels open`);
        await shot(page, `sketches-1280-panels-${language}`);
        await page.locator('[data-sketch-panels-toggle="list"]').click();
        await page.locator('[data-sketch-panels-toggle="side"]').click();
        await frames(page);
        const folded = await canvasBox(page);
        assert(folded.width >= open.width + 400, `${language}: the drawing gains the panels' width (${open.width} → ${folded.width})`);
        assert(folded.width >= 900 && folded.height >= 450, `${language}: a drawing area of ${folded.width}×${folded.height}`);
        assertEqual(await clipped(page), [], `${language}: nothing is cut with the panels folded`);
        await shot(page, `sketches-1280-folded-${language}`);
        await page.locator('[data-sketch-panels-toggle="side"]').click();
        await page.locator('.qm-sketch-side').waitFor();
        assertEqual(errors.map(String), [], 'no page errors');
      });
    }
  },
});
