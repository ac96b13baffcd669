// The dialogue copilot on the demo project against the fake provider: the
// popover of "AI rewrite" with the conversation so far, a rewrite applied as
// one undo step, the recent custom instructions, a failed request that leaves
// the card alone, the state without AI, and the history of a long scene
// drawn only where it is in view.
//
// QM_SCREENSHOTS=<folder> also saves the popover in English and Hungarian.
import { assert, assertEqual } from './harness.mjs';
import { PIP_FLOW, connect, conversationOf, withFakeAiDemo } from './aiDemo.mjs';

const shots = process.env.QM_SCREENSHOTS;
const HONEST = 'node_af5fc5fb-8511-4976-a676-4db2940e3ad9';
const HONEST_TEXT = 'Obvious. But honest. I like honest.';
const RIDDLE_TEXT = 'You want the lamp lit? Then tell me: what does a lighthouse keeper fear most?';

const card = (page) => page.locator(`.react-flow__node[data-id="${HONEST}"]`);
const copilot = (page) => page.getByTestId('dialogue-copilot');
const cardText = (page) => card(page).locator('textarea').first().inputValue();
const storedText = (page) =>
  page.evaluate(({ flowId, id }) => window.__qmTest.projectStore.getState().currentProject.data.flows[flowId].nodes.find((n) => n.id === id).data.content, { flowId: PIP_FLOW, id: HONEST });
const posts = (fake) => fake.log.filter((e) => e.method === 'POST');

async function openCopilot(page, name = 'AI rewrite') {
  await card(page).locator('.flow-node-card-drag-surface').click({ position: { x: 6, y: 6 } });
  await page.getByRole('button', { name, exact: true }).click();
  await copilot(page).waitFor();
}

const LONG = 400;
const longText = (i) => (i % 7 === 3 ? `Line ${i} runs on and on, long enough to wrap over two or three rows of the box, because some speakers never stop talking.` : `Line ${i}.`);

/** In the page: a scene whose inner flow holds `count` chained line cards, some of them long; the scene flow is opened. */
function installLongScene({ count, texts }) {
  const { projectStore } = window.__qmTest;
  const s = projectStore.getState();
  const p = s.currentProject;
  const speakers = p.data.entities.slice(0, 2).map((e) => e.id);
  const nodes = texts.map((content, i) => ({
    id: `long_${i}`, kind: 'dialogue', position: { x: (i % 20) * 320, y: Math.floor(i / 20) * 320 },
    data: { label: `Line ${i}`, content, speakerEntityId: speakers[i % 2] },
  }));
  const edges = nodes.slice(1).map((n, i) => ({ id: `long_edge_${i}`, source: nodes[i].id, target: n.id, sourceHandle: 'right', targetHandle: 'left' }));
  const root = p.data.flows[s.currentFlowId];
  const flows = {
    ...p.data.flows,
    [s.currentFlowId]: { ...root, nodes: [...root.nodes, { id: 'long_scene', kind: 'dialogue', position: { x: -600, y: 0 }, data: { label: 'Long scene', childFlowId: 'flow_long', speakerEntityIds: speakers } }] },
    flow_long: { id: 'flow_long', name: 'Long scene', parentFlowId: s.currentFlowId, nodes, edges },
  };
  projectStore.setState({ currentProject: { ...p, data: { ...p.data, flows } } });
  projectStore.getState().setCurrentFlow('flow_long');
  return count;
}

/** In the page: the history rows drawn, in order, with their place, text, and box-relative top and bottom. */
function historyRows() {
  const box = document.querySelector('[data-testid="copilot-history"]');
  const r = box.getBoundingClientRect();
  return {
    scrollTop: box.scrollTop, scrollHeight: box.scrollHeight, clientHeight: box.clientHeight,
    rows: [...box.querySelectorAll('.qm-copilot-history-line')].map((row) => {
      const b = row.getBoundingClientRect();
      return { pos: Number(row.getAttribute('aria-posinset')), size: Number(row.getAttribute('aria-setsize')), text: row.textContent, top: b.top - r.top, bottom: b.bottom - r.top };
    }).sort((a, b) => a.pos - b.pos),
  };
}

/** The long scene installed and the copilot opened on its last line, through the button named `name`. */
async function openLongScene(page, name) {
  const texts = Array.from({ length: LONG }, (_, i) => longText(i));
  await page.evaluate(installLongScene, { count: LONG, texts });
  const last = `long_${LONG - 1}`;
  const lastCard = page.locator(`.react-flow__node[data-id="${last}"]`);
  for (let attempt = 0; attempt < 5 && !(await lastCard.count()); attempt++) {
    await page.evaluate((id) => window.__qmTest.uiStore.getState().setFocusFlowNodeId(id), last);
    await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null, null, { timeout: 30000 });
    await page.waitForTimeout(500);
  }
  await lastCard.locator('.flow-node-card-drag-surface').click({ position: { x: 6, y: 6 } });
  await page.getByRole('button', { name, exact: true }).click();
  await copilot(page).getByTestId('copilot-history').waitFor();
}

const inView = (state) => state.rows.filter((row) => row.bottom > 1 && row.top < state.clientHeight - 1);

export const tests = {
  async 'Shorten on "Honest answer": the conversation so far, Working…, the unquoted suggestion, Apply and one undo'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, errors, fake }) => {
      await connect(page, fake, 'openai');
      await openCopilot(page);
      await copilot(page).getByText('Dialogue copilot').waitFor();
      await copilot(page).getByText('Conversation so far (sent to AI)').waitFor();
      assertEqual(await copilot(page).getByTestId('copilot-history').innerText(), `Pip: ${RIDDLE_TEXT}`, 'the riddle before this line');
      assertEqual(await copilot(page).getByTestId('copilot-source').innerText(), HONEST_TEXT, 'original text');
      fake.script('openai', { text: '"Honest. I like it."', hold: true });
      await copilot(page).getByRole('button', { name: 'Shorten' }).click();
      await copilot(page).getByRole('button', { name: 'Working…' }).first().waitFor();
      for (let i = 0; i < 100 && posts(fake).length < 1; i += 1) await page.waitForTimeout(50);
      fake.release();
      await copilot(page).getByText('Suggestion').waitFor();
      assertEqual(await copilot(page).getByTestId('copilot-suggestion').innerText(), 'Honest. I like it.', 'straight quotes removed');
      if (shots) await copilot(page).screenshot({ path: `${shots}/copilot-suggestion-en.png` });
      const sent = conversationOf(posts(fake)[0]);
      assert(sent.system.startsWith('You are a narrative game dialogue editor for Quillmark.'), 'the editor prompt');
      assertEqual(sent.messages.length, 1, 'one user message');
      assert(sent.messages[0].content.endsWith(`Text to rewrite:\n${HONEST_TEXT}`), 'the text to rewrite last');
      assert(sent.messages[0].content.includes(`Conversation so far (earlier lines in this scene):\nPip: ${RIDDLE_TEXT}`), 'the history sent');
      assert(sent.messages[0].content.includes('Speaker: Pip\nSpeaker notes: Name: Pip; Age: 7;'), 'the speaker and notes');

      await copilot(page).getByRole('button', { name: 'Apply' }).click();
      await copilot(page).waitFor({ state: 'detached' });
      assertEqual(await cardText(page), 'Honest. I like it.', 'the card shows the suggestion');
      assertEqual(await storedText(page), 'Honest. I like it.', 'the store holds it');
      await page.locator('.react-flow__pane').click({ position: { x: 20, y: 20 } });
      await page.keyboard.press('Control+z');
      await page.waitForFunction(
        ({ flowId, id, text }) => window.__qmTest.projectStore.getState().currentProject.data.flows[flowId].nodes.find((n) => n.id === id).data.content === text,
        { flowId: PIP_FLOW, id: HONEST, text: HONEST_TEXT },
      );
      for (let i = 0; i < 40 && (await cardText(page)) !== HONEST_TEXT; i += 1) await page.waitForTimeout(50);
      assertEqual(await cardText(page), HONEST_TEXT, 'one undo restores the card');
      assertEqual(errors.map(String), [], 'page errors');
    });
  },

  async 'a custom instruction lands in the recent prompts and fills the field when picked'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, fake }) => {
      await connect(page, fake, 'openai');
      await openCopilot(page);
      const run = copilot(page).getByRole('button', { name: 'Run custom' });
      assert(await run.isDisabled(), 'Run custom waits for an instruction on a card with text');
      fake.script('openai', { text: 'Honest... I like that. *whispers*' });
      await copilot(page).getByRole('textbox', { name: 'Custom instruction' }).fill('Make it sound like a whisper');
      await run.click();
      await copilot(page).getByTestId('copilot-suggestion').waitFor();
      const sent = conversationOf(posts(fake)[0]);
      assert(sent.messages[0].content.startsWith('Make it sound like a whisper\n\n'), 'the instruction leads the message');
      await copilot(page).getByRole('button', { name: 'Cancel' }).click();
      await copilot(page).waitFor({ state: 'detached' });
      assertEqual(await cardText(page), HONEST_TEXT, 'Cancel changes nothing');
      await page.getByRole('button', { name: 'AI rewrite', exact: true }).click();
      assertEqual(await copilot(page).getByRole('textbox', { name: 'Custom instruction' }).inputValue(), '', 'a reopened popover starts empty');
      await copilot(page).getByRole('button', { name: 'Recent prompts' }).click();
      await copilot(page).getByRole('option', { name: 'Make it sound like a whisper' }).click();
      assertEqual(await copilot(page).getByRole('textbox', { name: 'Custom instruction' }).inputValue(), 'Make it sound like a whisper', 'picked');
    });
  },

  async 'a 500 shows the provider words and leaves the card unchanged; without AI the actions are disabled'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, fake }) => {
      await openCopilot(page);
      await copilot(page).getByText('Configure AI in Settings to use the copilot.').waitFor();
      for (const name of ['Shorten', 'Polish', 'Angry', 'Friendly', 'Formal', '→ English', '→ Hungarian', 'Generate line', 'Run custom']) {
        assert(await copilot(page).getByRole('button', { name, exact: true }).isDisabled(), `${name} disabled without AI`);
      }
      if (shots) await copilot(page).screenshot({ path: `${shots}/copilot-unconfigured-en.png` });
      await copilot(page).getByRole('button', { name: 'Cancel' }).click();

      await connect(page, fake, 'anthropic');
      await openCopilot(page);
      fake.script('anthropic', { status: 500, body: 'The fake is out of tea.' });
      await copilot(page).getByRole('button', { name: 'Polish' }).click();
      // A plain-text answer is the provider's own words.
      await copilot(page).getByTestId('copilot-error').getByText('The fake is out of tea.', { exact: true }).waitFor();
      assert(await copilot(page).getByRole('button', { name: 'Apply' }).isDisabled(), 'nothing to apply');
      assertEqual(await cardText(page), HONEST_TEXT, 'card unchanged');
      assertEqual(await storedText(page), HONEST_TEXT, 'store unchanged');
      assert(conversationOf(posts(fake)[0]).system.startsWith('You are a narrative game dialogue editor'), 'sent in the Anthropic form');
    });
  },

  async 'a long scene: only the rows in view are drawn, each in its place, and the keyboard scrolls to the first line'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, errors, fake }) => {
      await connect(page, fake, 'openai');
      await openLongScene(page, 'AI rewrite');
      const box = copilot(page).getByRole('list', { name: 'Conversation so far (sent to AI)' });
      await box.waitFor();
      const speakers = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.entities.slice(0, 2).map((e) => e.data.name));
      const expected = (pos) => `${speakers[(LONG - 1 - pos) % 2]}: ${longText(LONG - 1 - pos)}`;
      const check = (state, where) => {
        assert(state.rows.length > 0 && state.rows.length < 40, `${where}: only the rows near the view are drawn (${state.rows.length})`);
        for (const [i, row] of state.rows.entries()) {
          assertEqual(row.size, LONG - 1, `${where}: row ${row.pos} knows the list's length`);
          assertEqual(row.text, expected(row.pos), `${where}: row ${row.pos} shows its line`);
          if (i > 0 && row.pos === state.rows[i - 1].pos + 1) assert(Math.abs(row.top - state.rows[i - 1].bottom) < 1, `${where}: row ${row.pos} starts where the one before ends`);
        }
        assert(state.scrollHeight > 12 * (LONG - 1), `${where}: the box is as tall as every line (${state.scrollHeight})`);
      };
      let state = await page.evaluate(historyRows);
      check(state, 'open');
      assertEqual(inView(state)[0].pos, 1, 'the nearest earlier line is first in view');
      assertEqual(await box.getAttribute('tabindex'), '0', 'the box takes focus');
      if (shots) await copilot(page).screenshot({ path: `${shots}/copilot-long-top-en.png` });

      await box.focus();
      await page.keyboard.press('End');
      await page.waitForFunction(() => {
        const b = document.querySelector('[data-testid="copilot-history"]');
        return b.scrollTop > 0 && b.scrollTop + b.clientHeight >= b.scrollHeight - 1;
      });
      await page.waitForTimeout(200);
      state = await page.evaluate(historyRows);
      check(state, 'end');
      assertEqual(inView(state).at(-1).pos, LONG - 1, 'End shows the scene\'s first line last');
      assertEqual(inView(state).at(-1).text, expected(LONG - 1), 'the first line\'s text');
      if (shots) await copilot(page).screenshot({ path: `${shots}/copilot-long-end-en.png` });

      // Half way by the scroll bar, then back to the top with Home.
      await page.evaluate(() => {
        const b = document.querySelector('[data-testid="copilot-history"]');
        b.scrollTop = b.scrollHeight / 2;
      });
      await page.waitForTimeout(200);
      check(await page.evaluate(historyRows), 'middle');
      await page.keyboard.press('Home');
      await page.waitForFunction(() => document.querySelector('[data-testid="copilot-history"]').scrollTop === 0);
      await page.waitForTimeout(200);
      state = await page.evaluate(historyRows);
      check(state, 'back at the top');
      assertEqual(inView(state)[0].pos, 1, 'Home shows the nearest line again');
      assert(await copilot(page).isVisible(), 'the keys stayed in the popover');

      assertEqual(errors.map(String), [], 'page errors');
    });
  },

  async 'Hungarian screenshots of the popover, also on a long scene (QM_SCREENSHOTS only)'() {
    if (!shots) return;
    await withFakeAiDemo({ flowId: PIP_FLOW, language: 'hu' }, async ({ page, fake }) => {
      await connect(page, fake, 'openai');
      await openCopilot(page, 'Átírás AI-jal');
      fake.script('openai', { text: 'Őszinte. Ez tetszik.' });
      await copilot(page).getByRole('button', { name: 'Rövidítés' }).click();
      await copilot(page).getByTestId('copilot-suggestion').waitFor();
      await page.screenshot({ path: `${shots}/copilot-hu.png` });
    });
    await withFakeAiDemo({ flowId: PIP_FLOW, language: 'hu' }, async ({ page, fake }) => {
      await connect(page, fake, 'openai');
      await openLongScene(page, 'Átírás AI-jal');
      await copilot(page).screenshot({ path: `${shots}/copilot-long-top-hu.png` });
      const box = copilot(page).getByRole('list', { name: 'Az eddigi beszélgetés (az AI megkapja)' });
      await box.focus();
      await page.keyboard.press('End');
      await page.waitForTimeout(400);
      await copilot(page).screenshot({ path: `${shots}/copilot-long-end-hu.png` });
    });
  },
};
