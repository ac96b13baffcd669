// The card editors in browser mode: a dialogue scene built line by line, a
// line's voice fields, a voice-over chosen through the asset picker, and a
// condition card testing a variable made on the spot; screenshots of every
// editor card in English and Hungarian.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const SHOTS = process.env.QM_SHOT_DIR ?? '/tmp';

async function openProject(page, url) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Editors project'));
  await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
}

/** Two characters, Dániel and Anna; their ids. */
const addCast = (page) =>
  page.evaluate(() => {
    const s = () => window.__qmTest.projectStore.getState();
    const character = s().currentProject.data.entityTemplates.find((t) => t.name === 'Character');
    const ids = ['Dániel', 'Anna'].map((name) => {
      const id = s().addEntity(character.id);
      s().updateEntityField(id, 'name', name);
      return id;
    });
    return { daniel: ids[0], anna: ids[1] };
  });

const stored = (page) =>
  page.evaluate(() => {
    const s = window.__qmTest.projectStore.getState();
    const flow = s.currentProject.data.flows[s.currentFlowId];
    return { flowId: s.currentFlowId, nodes: flow.nodes, edges: flow.edges, selected: window.__qmTest.uiStore.getState().selectedFlowNodeIds };
  });

const modal = (page, title) => page.locator('.qm-modal').filter({ has: page.locator('.qm-modal-title', { hasText: title }) });
const card = (page, id) => page.locator(`.react-flow__node[data-id="${id}"]`);
const select = (page, id) => card(page, id).locator('.flow-node-card-drag-surface').click({ position: { x: 6, y: 6 } });

export const tests = {
  async 'a scene: "Empty scene", "Single line", lines replied in turn, "3 lines" outside; file name placeholder and trimming'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      const { daniel, anna } = await addCast(page);
      const rootId = await page.evaluate(
        ({ daniel, anna }) => {
          const s = window.__qmTest.projectStore.getState();
          s.addFlowNode({ id: 'node_scene', kind: 'dialogue', position: { x: 80, y: 80 }, data: { label: 'Lobby', speakerEntityIds: [daniel, anna], speakerEntityId: daniel } });
          return s.currentFlowId;
        },
        { daniel, anna },
      );
      const scene = card(page, 'node_scene');
      await scene.waitFor();
      await scene.locator('.flow-dialogue-badge', { hasText: 'Empty scene' }).waitFor();
      assertEqual(await scene.locator('.flow-dialogue-chip').allTextContents(), ['Dániel', 'Anna'], 'the cast chips');
      await scene.getByPlaceholder('One-line monologue or author notes…').fill('Welcome to the lobby.');
      await scene.locator('.flow-dialogue-badge', { hasText: 'Single line' }).waitFor();
      assertEqual(await scene.getByPlaceholder('lobby_daniel_001.wav').count(), 1, 'a scene with one line carries voice fields');
      await select(page, 'node_scene');
      await page.screenshot({ path: `${SHOTS}/qm-dialogue-scene.png` });

      await scene.getByRole('button', { name: 'Edit lines & branches' }).click();
      await page.waitForFunction((root) => window.__qmTest.projectStore.getState().currentFlowId !== root, rootId);
      let inner = await stored(page);
      assertEqual(inner.nodes.map((n) => [n.data.speakerEntityId, n.data.content]), [[daniel, 'Welcome to the lobby.']], 'the line moved onto Daniel’s card');
      const first = inner.nodes[0].id;
      const line1 = card(page, first);
      await line1.locator('.flow-dialogue-badge', { hasText: 'Line' }).waitFor();
      const file = line1.getByPlaceholder('lobby_daniel_001.wav');
      await file.fill(' x.wav ');
      inner = await stored(page);
      assertEqual(inner.nodes[0].data.voiceFileName, 'x.wav', 'the file name is stored trimmed');
      assertEqual(await file.inputValue(), ' x.wav ', 'the typed text stays while typing');

      await line1.getByRole('button', { name: 'Reply as Anna' }).click();
      await page.waitForFunction(() => {
        const s = window.__qmTest.projectStore.getState();
        return s.currentProject.data.flows[s.currentFlowId].nodes.length === 2;
      });
      inner = await stored(page);
      const second = inner.nodes[1];
      assertEqual(second.data.speakerEntityId, anna, 'the reply is Anna’s');
      assert(second.position.x > inner.nodes[0].position.x, 'the reply stands right of the first line');
      assertEqual(inner.selected, [second.id], 'the reply is the only selected card');
      assertEqual(inner.edges.map((e) => [e.source, e.target]), [[first, second.id]], 'joined to the first line');
      const line2 = card(page, second.id);
      await line2.getByRole('button', { name: 'Reply as Dániel' }).click();
      await page.waitForFunction(() => {
        const s = window.__qmTest.projectStore.getState();
        return s.currentProject.data.flows[s.currentFlowId].nodes.length === 3;
      });
      inner = await stored(page);
      assertEqual(inner.nodes[2].data.speakerEntityId, daniel, 'the third line is Daniel’s again');
      await line2.getByPlaceholder('Spoken line…').fill('Thank you, Dániel.');
      await page.screenshot({ path: `${SHOTS}/qm-dialogue-lines.png` });

      await page.evaluate((root) => window.__qmTest.projectStore.getState().setCurrentFlow(root), rootId);
      await scene.locator('.flow-dialogue-badge', { hasText: '3 lines' }).waitFor();
      assertEqual(await scene.locator('.flow-dialogue-voice').count(), 0, 'no voice fields once lines are inside');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async '"Reply as…" from the line and from the toolbar selects the new line alone and brings it into view'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openProject(page, url);
      const { daniel, anna } = await addCast(page);
      await page.evaluate(
        ({ daniel, anna }) => {
          const s = window.__qmTest.projectStore.getState();
          s.addFlowNode({ id: 'node_scene', kind: 'dialogue', position: { x: 80, y: 80 }, data: { label: 'Lobby', speakerEntityIds: [daniel, anna] } });
          s.enterContainer('node_scene');
        },
        { daniel, anna },
      );
      await page.locator('.react-flow__node').first().waitFor();
      const pane = await page.locator('[data-testid="flow-canvas"] .react-flow').boundingBox();
      const shownSelection = () => page.evaluate(() => [...document.querySelectorAll('.react-flow__node.selected')].map((n) => n.getAttribute('data-id')));
      for (const via of ['link', 'toolbar']) {
        const before = await stored(page);
        const from = before.nodes.at(-1).id;
        const line = card(page, from);
        // Select the last line (its toolbar shows while it is selected) and move the view so that it stands at the right border.
        await select(page, from);
        const b = await line.boundingBox();
        await page.mouse.move(pane.x + 40, pane.y + pane.height - 40);
        await page.mouse.down({ button: 'middle' });
        await page.mouse.move(pane.x + 40 + (pane.x + pane.width - 60 - (b.x + b.width)), pane.y + pane.height - 40, { steps: 6 });
        await page.mouse.up({ button: 'middle' });
        await page.waitForTimeout(100);
        const button = via === 'link' ? line.locator('.flow-dialogue-reply').getByRole('button', { name: /^Reply as/ }) : page.locator('.flow-card-toolbar').getByRole('button', { name: /^Reply as/ });
        await button.click();
        await page.waitForFunction((n) => {
          const s = window.__qmTest.projectStore.getState();
          return s.currentProject.data.flows[s.currentFlowId].nodes.length === n;
        }, before.nodes.length + 1);
        const after = await stored(page);
        const added = after.nodes.at(-1).id;
        await page.waitForFunction((id) => {
          const el = document.querySelector(`.react-flow__node[data-id="${id}"]`);
          const flow = document.querySelector('[data-testid="flow-canvas"] .react-flow');
          if (!el || !flow) return false;
          const r = el.getBoundingClientRect();
          const p = flow.getBoundingClientRect();
          return r.left >= p.left && r.right <= p.right && r.top >= p.top && r.bottom <= p.bottom;
        }, added, { timeout: 3000 }).catch(() => assert(false, `${via}: the new line is brought into view`));
        await page.waitForTimeout(200);
        assertEqual((await stored(page)).selected, [added], `${via}: only the new line is selected`);
        assertEqual(await shownSelection(), [added], `${via}: the canvas shows only the new line selected`);
      }
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'a voice-over chosen through the asset picker shows its name and clears'() {
    await withBrowser(async ({ page, url }) => {
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Voice project'));
      await page.reload();
      await waitForTestHook(page);
      await page.locator('[data-save-status]').waitFor();
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('assets'));
      await page.setInputFiles('[data-asset-library="manage"] [data-asset-upload-input]', [{ name: 'Greeting.wav', mimeType: 'audio/wav', buffer: Buffer.from('RIFF\0\0\0\0WAVE') }]);
      await page.locator('[data-asset-library="manage"] [data-asset-tile]').first().waitFor();
      await page.evaluate(() => {
        window.__qmTest.projectStore.getState().addFlowNode({ id: 'node_line', kind: 'dialogue', position: { x: 80, y: 80 }, data: { label: 'Hello', content: 'Hi there' } });
        window.__qmTest.uiStore.getState().setActiveView('flows');
      });
      const line = card(page, 'node_line');
      await line.waitFor();
      await line.getByRole('button', { name: 'Assign voice-over file…' }).click();
      const picker = page.locator('[data-asset-picker="audio"]');
      await modal(page, 'Voice-over for this line').waitFor();
      await picker.locator('[data-asset-tile]').first().click();
      await picker.waitFor({ state: 'detached' });
      await line.getByRole('button', { name: 'Greeting' }).waitFor();
      const voice = () =>
        page.evaluate(() => {
          const s = window.__qmTest.projectStore.getState();
          return s.currentProject.data.flows[s.currentFlowId].nodes[0].data.voiceAssetId ?? null;
        });
      assert((await voice()) !== null, 'the voice-over is stored');
      await line.getByRole('button', { name: 'Remove voice file' }).click();
      await line.getByRole('button', { name: 'Assign voice-over file…' }).waitFor();
      assertEqual(await voice(), null, 'the voice-over is cleared');
    });
  },

  async '"+ New variable" on a condition card leaves it testing the new variable; a second "Gold" is Gold_2'() {
    await withBrowser(async ({ page, url }) => {
      await openProject(page, url);
      await page.evaluate(() => window.__qmTest.projectStore.getState().addFlowNode({ id: 'node_if', kind: 'condition', position: { x: 80, y: 80 }, data: { label: 'Rich?' } }));
      const cond = card(page, 'node_if');
      await cond.waitFor();
      for (const expected of ['Gold', 'Gold_2']) {
        const source = cond.getByRole('combobox', { name: 'Select condition…' });
        await source.hover();
        await source.selectOption({ label: '+ New variable' });
        const dialog = modal(page, 'New variable');
        await dialog.waitFor();
        assert(await dialog.getByRole('button', { name: 'Create' }).isDisabled(), 'Create waits for a name');
        await dialog.getByRole('textbox').fill('Gold');
        await dialog.getByRole('combobox').selectOption('integer');
        await dialog.getByRole('button', { name: 'Create' }).click();
        await dialog.waitFor({ state: 'detached' });
        const { condition, variable } = await page.evaluate(() => {
          const s = window.__qmTest.projectStore.getState();
          const condition = s.currentProject.data.flows[s.currentFlowId].nodes[0].data.condition;
          return { condition, variable: s.currentProject.data.variables.find((v) => v.id === condition?.variableId) };
        });
        assertEqual([variable?.name, variable?.type, condition.operator, condition.value, condition.ref], [expected, 'integer', '==', 0, null], 'the condition tests the new variable');
      }
      const operators = await cond.locator('.flow-ref-operator option').allTextContents();
      assertEqual(operators, ['==', '!=', '>', '>=', '<', '<='], 'an integer offers six operators');
    });
  },
};

/** Every editor card on one flow, for looking at in both languages. */
async function seedGallery(page) {
  await page.evaluate(() => {
    const s = () => window.__qmTest.projectStore.getState();
    const character = s().currentProject.data.entityTemplates.find((t) => t.name === 'Character');
    const item = s().currentProject.data.entityTemplates.find((t) => t.name === 'Item');
    const anna = s().addEntity(character.id);
    s().updateEntityField(anna, 'name', 'Anna');
    s().updateEntityColor(anna, '#a855f7');
    const key = s().addEntity(item.id);
    s().updateEntityField(key, 'name', 'Brass key');
    const gold = s().createVariable('Gold', 'integer');
    const add = (id, kind, x, y, data) => s().addFlowNode({ id, kind, position: { x, y }, data: { label: '', ...data } });
    add('g_task', 'task', 40, 40, { label: 'Find the key', taskState: 'active' });
    add('g_clue', 'clue', 340, 40, { label: 'Footprints' });
    add('g_cond', 'condition', 640, 40, { label: 'Rich enough?', condition: { variableId: gold, ref: null, operator: '>=', value: 10 } });
    add('g_instr', 'instruction', 940, 40, { label: 'Pay', instruction: { variableId: gold, ref: null, operation: 'subtract', value: 10 } });
    add('g_puzzle', 'puzzle', 40, 330, { label: 'Cellar door', puzzle: { puzzleType: 'inventoryItem', requirements: [{ kind: 'clue', id: 'g_clue' }, { kind: 'entity', id: key, quantity: 2 }], description: 'Locked', solution: '' } });
    add('g_trigger', 'trigger', 340, 330, { label: 'Thunder', trigger: { eventName: 'shake_camera', parameters: [{ key: 'strength', value: '3' }] } });
    add('g_inv', 'inventory', 640, 330, { label: 'Get key', inventory: { operation: 'give', entityId: key, quantity: 1 } });
    add('g_timer', 'timer', 940, 330, { label: 'Hurry', timer: { duration: 2.5, unit: 'seconds', timedChoiceSeconds: 5 } });
    add('g_scene', 'dialogue', 40, 640, { label: 'Cellar', speakerEntityIds: [anna], speakerEntityId: anna, content: 'Who goes there?' });
    add('g_instr2', 'instruction', 340, 640, { label: 'Mark clue', instruction: { variableId: null, ref: { kind: 'clue', nodeId: 'g_clue' }, operation: 'set', value: true } });
  });
}

async function gallery(language) {
  await withBrowser(async ({ page, url, errors }) => {
    await page.setViewportSize({ width: 1600, height: 1000 });
    await openProject(page, url);
    if (language !== 'en') await page.evaluate((lang) => window.__qmTest.settingsStore.getState().updateSettings({ language: lang }), language);
    await seedGallery(page);
    await card(page, 'g_scene').waitFor();
    await page.locator('.react-flow__controls-fitview, [aria-label="Fit view"], [aria-label="Nézet igazítása"]').first().click().catch(() => {});
    await page.waitForTimeout(400);
    await page.screenshot({ path: `${SHOTS}/qm-editors-${language}.png` });
    await select(page, 'g_scene');
    await page.waitForTimeout(200);
    const help = card(page, 'g_puzzle').locator('.flow-help-button');
    await help.hover();
    await page.locator('.flow-help-popover').waitFor();
    await page.screenshot({ path: `${SHOTS}/qm-editors-help-${language}.png` });
    assertEqual(errors.map(String), [], 'no page errors');
  });
}

Object.assign(tests, {
  async 'screenshots of every editor card in English'() {
    await gallery('en');
  },
  async 'screenshots of every editor card in Hungarian'() {
    await gallery('hu');
  },
});
