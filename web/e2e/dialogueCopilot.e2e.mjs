// The dialogue copilot on the demo project against the fake provider: the
// popover of "AI rewrite" with the conversation so far, a rewrite applied as
// one undo step, the recent custom instructions, a failed request that leaves
// the card alone, and the state without AI.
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

  async 'a 500 shows "AI request failed." and leaves the card unchanged; without AI the actions are disabled'() {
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
      await copilot(page).getByTestId('copilot-error').getByText('AI request failed.').waitFor();
      assert(await copilot(page).getByRole('button', { name: 'Apply' }).isDisabled(), 'nothing to apply');
      assertEqual(await cardText(page), HONEST_TEXT, 'card unchanged');
      assertEqual(await storedText(page), HONEST_TEXT, 'store unchanged');
      assert(conversationOf(posts(fake)[0]).system.startsWith('You are a narrative game dialogue editor'), 'sent in the Anthropic form');
    });
  },

  async 'Hungarian screenshot of the popover (QM_SCREENSHOTS only)'() {
    if (!shots) return;
    await withFakeAiDemo({ flowId: PIP_FLOW, language: 'hu' }, async ({ page, fake }) => {
      await connect(page, fake, 'openai');
      await openCopilot(page, 'Átírás AI-jal');
      fake.script('openai', { text: 'Őszinte. Ez tetszik.' });
      await copilot(page).getByRole('button', { name: 'Rövidítés' }).click();
      await copilot(page).getByTestId('copilot-suggestion').waitFor();
      await page.screenshot({ path: `${shots}/copilot-hu.png` });
    });
  },
};
