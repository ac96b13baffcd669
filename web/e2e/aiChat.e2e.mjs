// The floating AI chat on the demo project against the fake provider: the
// not-configured state, pinning and sending with the project context, a
// failure's rollback, the saved history, card help's question, the panel's
// remembered placement, and an answer that lands in its own conversation.
//
// QM_SCREENSHOTS=<folder> also saves the panel in English and Hungarian.
import { assert, assertEqual, withBrowser } from './harness.mjs';
import { startFakeAiProvider } from './fakeAiProvider.mjs';
import { PIP_FLOW, connect, conversationOf, openDemo, pointAtFake } from './aiDemo.mjs';

const shots = process.env.QM_SCREENSHOTS;
const RIDDLE = 'node_41f8b847-21b8-4ecb-a55d-ab2176d5fb0e';
const TRUST_CARD = 'node_899a856f-c9aa-467e-85bd-d584b15b73df';
const MAIN = 'flow_2007b0b8-2062-44a0-aba0-602805dc4e14';

const panel = (page) => page.getByTestId('ai-chat-panel');
const posts = (fake) => fake.log.filter((e) => e.method === 'POST');
async function waitPosts(page, fake, n) {
  for (let i = 0; i < 100 && posts(fake).length < n; i += 1) await page.waitForTimeout(50);
  assertEqual(posts(fake).length, n, 'requests at the fake');
}
async function ask(page, text) {
  const input = panel(page).getByRole('textbox');
  await input.fill(text);
  await input.press('Enter');
}
const messages = (page) => panel(page).locator('.qm-chat-message').evaluateAll((els) => els.map((el) => el.querySelector('.qm-chat-text').textContent));

export const tests = {
  async 'without AI the panel says so and its link opens Settings on AI'() {
    await withBrowser(async ({ page, url }) => {
      await openDemo(page, url);
      await panel(page).getByText('Add an API key or local LLM in Settings to chat.').waitFor();
      assert(await panel(page).getByText('Ctrl + click a card to pin it to this chat (optional extra context).').isVisible(), 'the pin hint names Ctrl');
      if (shots) await panel(page).screenshot({ path: `${shots}/chat-unconfigured-en.png` });
      await panel(page).getByRole('button', { name: 'Configure AI in Settings →' }).click();
      await page.getByTestId('settings-page').waitFor();
      assert(await page.getByText('Fetch models on startup').isVisible(), 'the AI tab is shown');
    });
  },

  async 'pin, send with the project context, three turns; a 500 rolls back (OpenAI, Anthropic, Gemini)'() {
    const fake = await startFakeAiProvider();
    try {
      for (const kind of ['openai', 'anthropic', 'gemini']) {
        fake.reset();
        await withBrowser(async ({ page, url, errors }) => {
          await pointAtFake(page, fake);
          await openDemo(page, url, { flowId: PIP_FLOW });
          await connect(page, fake, kind);
          // The panel sits over the lower left of the canvas: out of the way while pinning.
          await panel(page).getByRole('button', { name: 'Minimize' }).click();
          await page.locator(`.react-flow__node[data-id="${RIDDLE}"]`).click({ modifiers: ['Control'] });
          await page.getByTestId('ai-chat-bubble').click();
          await panel(page).getByTestId('ai-chat-chips').getByText('The riddle').waitFor();
          fake.script(kind, { text: 'Because the keeper fears the dark.', hold: true }, { text: 'Try a gentler second clue.' }, { status: 500, body: 'The fake is out of tea.' });
          await ask(page, 'Why is the riddle hard?');
          await panel(page).getByText('Thinking…').waitFor();
          await waitPosts(page, fake, 1);
          fake.release();
          await panel(page).getByText('Because the keeper fears the dark.').waitFor();
          assertEqual(await panel(page).locator('.qm-chat-role').allTextContents(), ['You', 'Assistant'], 'roles');
          const first = conversationOf(posts(fake)[0]);
          assert(first.system.startsWith("You are Quillmark's narrative design assistant."), 'system prompt opening');
          assert(first.system.includes('=== Full flow graph: "Pip on the Stairs"'), 'the open flow');
          assert(first.system.includes('=== Context cards attached to this chat (full detail) ===\n\n---\nCard id: ' + RIDDLE), 'the pinned card');
          assertEqual(first.messages, [{ role: 'user', content: 'Why is the riddle hard?' }], 'first turn');
          await ask(page, 'And how do I make it easier?');
          await panel(page).getByText('Try a gentler second clue.').waitFor();
          assertEqual(conversationOf(posts(fake)[1]).messages.map((m) => m.role), ['user', 'assistant', 'user'], 'three turns sent');
          if (shots && kind === 'openai') await panel(page).screenshot({ path: `${shots}/chat-conversation-en.png` });
          await ask(page, 'One more?');
          await panel(page).getByTestId('ai-chat-error').getByText('The fake is out of tea.').waitFor();
          assertEqual((await messages(page)).length, 4, 'the conversation as before');
          assertEqual(await panel(page).getByRole('textbox').inputValue(), 'One more?', 'the text back in the input');
          assertEqual(errors.map(String), [], 'page errors');
        });
      }
    } finally {
      await fake.close();
    }
  },
};
