// The floating AI chat on the demo project against the fake provider: the
// not-configured state, pinning and sending with the project context, a
// failure's rollback, the saved history, card help's question, the panel's
// remembered placement, an answer that lands in its own conversation, and
// linked MCP servers (which the browser cannot start).
//
// QM_SCREENSHOTS=<folder> also saves the panel in English and Hungarian.
import { assert, assertEqual, withBrowser } from './harness.mjs';
import { startFakeAiProvider } from './fakeAiProvider.mjs';
import { PIP_FLOW, connect, conversationOf, openDemo, pointAtFake, withFakeAiDemo } from './aiDemo.mjs';

const shots = process.env.QM_SCREENSHOTS;
const RIDDLE = 'node_41f8b847-21b8-4ecb-a55d-ab2176d5fb0e';
const TRUST_CARD = 'node_899a856f-c9aa-467e-85bd-d584b15b73df';
const MAIN = 'flow_2007b0b8-2062-44a0-aba0-602805dc4e14';

const panel = (page) => page.getByTestId('ai-chat-panel');
/** A first start shows the bubble; the writer opens it. */
async function openChat(page) {
  await page.getByTestId('ai-chat-bubble').click();
  await panel(page).waitFor();
}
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
/** One enabled MCP server in the settings; the chat links every enabled one when it names none. */
async function linkMcpServer(page, patch = {}) {
  await page.evaluate((patch) => {
    const s = window.__qmTest.settingsStore.getState();
    const id = s.addMcpServer();
    s.updateMcpServer(id, { label: 'Sums', enabled: true, command: 'node', args: ['tools_server.mjs'], ...patch });
  }, patch);
}
const messages = (page) => panel(page).locator('.qm-chat-message').evaluateAll((els) => els.map((el) => el.querySelector('.qm-chat-text').textContent));

export const tests = {
  async 'Hungarian screenshots of the panel (QM_SCREENSHOTS only)'() {
    if (!shots) return;
    await withFakeAiDemo({ flowId: PIP_FLOW, language: 'hu' }, async ({ page, fake }) => {
      await openChat(page);
      await panel(page).screenshot({ path: `${shots}/chat-unconfigured-hu.png` });
      await connect(page, fake, 'openai');
      await page.evaluate((id) => window.__qmTest.uiStore.getState().addAiChatContextNode(id), RIDDLE);
      fake.script('openai', { text: 'Mert a világítótorony őre a sötéttől fél.' }, { status: 500, body: 'A hamis szolgáltató túlterhelt.' });
      await ask(page, 'Miért nehéz a találós kérdés?');
      await panel(page).getByText('Mert a világítótorony').waitFor();
      await ask(page, 'És még?');
      await panel(page).getByTestId('ai-chat-error').waitFor();
      await panel(page).screenshot({ path: `${shots}/chat-conversation-hu.png` });
      await panel(page).getByRole('button', { name: 'Csevegési előzmények' }).click();
      await panel(page).screenshot({ path: `${shots}/chat-history-hu.png` });
    });
  },

  async 'without AI the panel says so and its link opens Settings on AI'() {
    await withBrowser(async ({ page, url }) => {
      await openDemo(page, url);
      await openChat(page);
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
          await openChat(page);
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

  async 'the first bubble covers no card or control of the demo\'s opening view, at several window sizes'() {
    for (const [width, height] of [[1280, 800], [1100, 720], [1600, 1000]]) {
      await withBrowser(async ({ page, url }) => {
        await page.setViewportSize({ width, height });
        await openDemo(page, url);
        // The bubble settles once the canvas has fitted its cards.
        await page.waitForTimeout(2500);
        const hits = await page.evaluate(() => {
          const bubble = document.querySelector('[data-testid="ai-chat-bubble"]').getBoundingClientRect();
          const canvas = document.querySelector('[data-testid="flow-canvas"]');
          const covered = [];
          for (const el of canvas.querySelectorAll('.react-flow__node, .react-flow__panel, .flow-canvas-controls, .flow-canvas-drag-hint, button')) {
            if (el.closest('[data-testid="ai-chat-bubble"]')) continue;
            const r = el.getBoundingClientRect();
            if (r.width > 0 && bubble.left < r.right && r.left < bubble.right && bubble.top < r.bottom && r.top < bubble.bottom) covered.push(el.textContent.trim().slice(0, 30) || el.className);
          }
          const c = canvas.getBoundingClientRect();
          const inside = bubble.left >= c.left && bubble.right <= c.right && bubble.top >= c.top && bubble.bottom <= c.bottom;
          return { covered, inside };
        });
        assertEqual(hits, { covered: [], inside: true }, `bubble at ${width}×${height}`);
        await page.getByTestId('ai-chat-bubble').click();
        await panel(page).waitFor();
      });
    }
  },
  async 'a provider error reads as its message; the raw answer waits under Details'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, fake, errors }) => {
      await openChat(page);
      await connect(page, fake, 'openai');
      const body = { error: { message: 'The fake ran out of tokens for today.', type: 'server_error', code: null } };
      fake.script('openai', { status: 500, body });
      await ask(page, 'Is the riddle fair?');
      const bar = panel(page).getByTestId('ai-chat-error');
      await bar.getByTestId('ai-error-message').getByText('The fake ran out of tokens for today.', { exact: true }).waitFor();
      assert(!(await bar.getByTestId('ai-error-details').isVisible()), 'the raw answer is folded away');
      if (shots) await panel(page).screenshot({ path: `${shots}/chat-error-en.png` });
      await bar.getByText('Details').click();
      assertEqual(JSON.parse(await bar.getByTestId('ai-error-details').textContent()), body, 'the raw answer');
      assertEqual(errors.map(String), [], 'page errors');
    });
  },
  async 'history after a reload: listed with 2 messages, reopened, deleted; a deleted pinned card loses its chip'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, url, fake }) => {
      await openChat(page);
      await connect(page, fake, 'openai');
      fake.script('openai', { text: 'It rhymes with nothing.' });
      await ask(page, 'What makes a good riddle?');
      await panel(page).getByText('It rhymes with nothing.').waitFor();
      await page.waitForFunction(() => (localStorage.getItem('quillmark:aiChatHistory') ?? '').includes('It rhymes with nothing.'));
      await openDemo(page, url, { flowId: PIP_FLOW, reload: true });
      assertEqual((await messages(page)).length, 0, 'a fresh conversation after the reload');
      await panel(page).getByRole('button', { name: 'Chat history' }).click();
      const entry = panel(page).locator('.qm-chat-history-entry');
      assertEqual(await entry.count(), 1, 'one saved conversation');
      const meta = await entry.locator('.qm-chat-history-meta').innerText();
      assert(/ · 2 messages · \S/.test(meta), `date, count and project: ${meta}`);
      assertEqual(await entry.locator('.qm-chat-history-title').innerText(), 'What makes a good riddle?', 'title');
      if (shots) await panel(page).screenshot({ path: `${shots}/chat-history-en.png` });
      await entry.click();
      assertEqual(await messages(page), ['What makes a good riddle?', 'It rhymes with nothing.'], 'reopened');
      await panel(page).getByRole('button', { name: 'Chat history' }).click();
      await entry.hover();
      await entry.getByRole('button', { name: 'Delete conversation' }).click();
      await panel(page).getByText('No saved conversations yet.').waitFor();
      assertEqual(await page.evaluate(() => localStorage.getItem('quillmark:aiChatHistory')), '[]', 'stored list emptied');
      await panel(page).getByRole('button', { name: 'Back to conversation' }).last().click();

      await page.evaluate((id) => window.__qmTest.uiStore.getState().addAiChatContextNode(id), RIDDLE);
      await panel(page).getByTestId('ai-chat-chips').getByText('The riddle').waitFor();
      await page.evaluate(({ flowId, id }) => {
        const store = window.__qmTest.projectStore;
        const project = store.getState().currentProject;
        const flow = project.data.flows[flowId];
        const next = { ...flow, nodes: flow.nodes.filter((n) => n.id !== id), edges: flow.edges.filter((e) => e.source !== id && e.target !== id) };
        store.setState({ currentProject: { ...project, data: { ...project.data, flows: { ...project.data.flows, [flowId]: next } } } });
      }, { flowId: PIP_FLOW, id: RIDDLE });
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().aiChatContextNodeIds.length === 0);
      assertEqual(await panel(page).getByTestId('ai-chat-chips').count(), 0, 'no chip');
    });
  },

  async 'card help question: waits without a usable model, goes out once a profile is added, pins the card and asks about the kind'() {
    await withFakeAiDemo({}, async ({ page, fake }) => {
      // Card help's "Ask AI for more detail" on "Does Pip trust you?".
      // The demo opens readable, its cards drawn in full; on a smaller view the
      // loop below zooms in on the card until its help button is drawn.
      const trust = page.locator(`.react-flow__node[data-id="${TRUST_CARD}"]`);
      const help = trust.locator('.flow-help-button-card');
      await trust.locator('.flow-node-card').waitFor();
      await page.waitForTimeout(500);
      // A busy machine draws the full card some frames after the zoom.
      for (let i = 0; i < 40 && (await help.count()) === 0; i++) {
        const b = await trust.boundingBox();
        await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
        if (i < 20) await page.mouse.wheel(0, -300);
        await page.waitForTimeout(i < 20 ? 60 : 250);
      }
      await help.hover();
      const popover = page.locator('.flow-help-popover');
      await popover.waitFor();
      await popover.getByRole('button', { name: 'Ask AI for more detail' }).click();
      assertEqual(await popover.count(), 0, 'the popover closes');
      await page.waitForTimeout(500);
      assert(await page.evaluate(() => window.__qmTest.uiStore.getState().aiChatQuery !== null), 'the question waits');
      assertEqual(posts(fake).length, 0, 'nothing sent yet');
      fake.script('openai', { text: 'It tests Gameplay.trust >= 2.' });
      await connect(page, fake, 'openai');
      await panel(page).getByText('It tests Gameplay.trust >= 2.').waitFor();
      const sent = conversationOf(posts(fake)[0]);
      assert(sent.messages[0].content.startsWith('Explain this "Condition" card in my project'), 'the card question');
      assert(sent.system.includes('\n--- condition ---\nCONDITION (branch test)\n'), 'the kind guide');
      assert(sent.system.includes(`Card id: ${TRUST_CARD}`), 'the card in full detail');
      assertEqual(await page.evaluate(() => window.__qmTest.uiStore.getState().aiChatContextNodeIds), [TRUST_CARD], 'pinned');
      await panel(page).getByTestId('ai-chat-chips').getByText('Does Pip trust you?').waitFor();
    });
  },

  async 'moved with the middle button and a left drag on the header, resized from the west edge, minimised: the same after a reload'() {
    await withBrowser(async ({ page, url }) => {
      await openDemo(page, url);
      await openChat(page);
      const box = async () => page.evaluate(() => {
        const el = document.querySelector('[data-testid="ai-chat-panel"], [data-testid="ai-chat-bubble"]');
        const c = document.querySelector('[data-testid="flow-canvas"]').getBoundingClientRect();
        const r = el.getBoundingClientRect();
        return { x: Math.round(r.left - c.left), y: Math.round(r.top - c.top), width: Math.round(r.width), height: Math.round(r.height) };
      });
      const start = await box();
      const header = panel(page).locator('.qm-chat-title');
      const h = await header.boundingBox();
      await page.mouse.move(h.x + 5, h.y + 5);
      await page.mouse.down({ button: 'middle' });
      assert(await page.evaluate(() => document.body.classList.contains('flow-canvas-grabbing')), 'grabbing while moving');
      // Wherever the bubble opened, the panel goes to (100, 50) of the canvas.
      await page.mouse.move(h.x + 5 + 100 - start.x, h.y + 5 + 50 - start.y, { steps: 5 });
      await page.mouse.up({ button: 'middle' });
      const moved = await box();
      assertEqual([moved.x, moved.y], [100, 50], 'moved by the travel');
      // A plain left-button drag on the header moves it too, and never out of the canvas.
      const drag = async (dx, dy) => {
        const at = await header.boundingBox();
        await page.mouse.move(at.x + 5, at.y + 5);
        await page.mouse.down();
        await page.mouse.move(at.x + 5 + dx, at.y + 5 + dy, { steps: 5 });
        await page.mouse.up();
        return box();
      };
      const left = await drag(200, 40);
      assertEqual([left.x - moved.x, left.y - moved.y], [200, 40], 'moved by a left drag');
      const far = await drag(-5000, -5000);
      assertEqual([far.x, far.y], [8, 8], 'kept inside the canvas');
      await drag(moved.x - 8, moved.y - 8);
      assertEqual(await box(), moved, 'dragged back');
      const west = await panel(page).locator('[data-handle="w"]').boundingBox();
      await page.mouse.move(west.x + 4, west.y + 40);
      await page.mouse.down();
      await page.mouse.move(west.x + 204, west.y + 40, { steps: 5 });
      await page.mouse.up();
      const resized = await box();
      assertEqual(resized.width, 280, 'stops at the minimum width');
      assertEqual(resized.x + resized.width, moved.x + moved.width, 'the east edge stays');
      await panel(page).getByRole('button', { name: 'Minimize' }).click();
      await page.getByTestId('ai-chat-bubble').waitFor();
      const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quillmark:aiChatPanel')));
      assertEqual(saved, { x: resized.x, y: resized.y, width: 280, height: resized.height, collapsed: true }, 'saved state');
      await openDemo(page, url, { reload: true });
      await page.getByTestId('ai-chat-bubble').waitFor();
      const bubble = await box();
      assertEqual([bubble.x, bubble.y], [resized.x, resized.y], 'the bubble where the panel was');
      await page.getByTestId('ai-chat-bubble').click();
      assertEqual(await box(), resized, 'the panel as it was');
    });
  },

  async 'an answer held while another conversation is opened from the history lands in its own entry'() {
    await withFakeAiDemo({}, async ({ page, fake }) => {
      await openChat(page);
      await connect(page, fake, 'openai');
      fake.script('openai', { text: 'First answer.' }, { text: 'Held answer.', hold: true });
      await ask(page, 'First conversation');
      await panel(page).getByText('First answer.').waitFor();
      await panel(page).getByRole('button', { name: 'New chat (this conversation is saved to history)' }).click();
      await ask(page, 'Second conversation');
      await waitPosts(page, fake, 2);
      await panel(page).getByRole('button', { name: 'Chat history' }).click();
      await panel(page).locator('.qm-chat-history-entry', { hasText: 'First conversation' }).click();
      assertEqual(await messages(page), ['First conversation', 'First answer.'], 'the first one open');
      fake.release();
      await page.waitForFunction(() => (localStorage.getItem('quillmark:aiChatHistory') ?? '').includes('Held answer.'));
      assertEqual(await messages(page), ['First conversation', 'First answer.'], 'the open conversation untouched');
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quillmark:aiChatHistory')));
      const second = stored.find((c) => c.title === 'Second conversation');
      assertEqual(second.messages.map((m) => m.content), ['Second conversation', 'Held answer.'], 'saved into its own entry');
      await panel(page).getByRole('button', { name: 'Chat history' }).click();
      await panel(page).locator('.qm-chat-history-entry', { hasText: 'Second conversation' }).click();
      assertEqual(await messages(page), ['Second conversation', 'Held answer.'], 'reopened with the answer');
    });
  },

  async 'MCP linked in the browser: the count line, a send fails as unexpected; Ollama is refused by name; the two input hints'() {
    await withFakeAiDemo({}, async ({ page, errors, fake }) => {
      await openChat(page);
      await connect(page, fake, 'openai');
      assertEqual(await panel(page).getByTestId('ai-chat-mcp').count(), 0, 'no line without servers');
      await linkMcpServer(page);
      await panel(page).getByText('MCP: 1 server linked').waitFor();
      await ask(page, 'Use get-sum to add 2 and 3');
      await panel(page).getByTestId('ai-chat-error').getByText('Unexpected AI error.').waitFor();
      assertEqual(posts(fake).length, 0, 'nothing reached the model');
      assertEqual(await panel(page).getByRole('textbox').inputValue(), 'Use get-sum to add 2 and 3', 'the text back in the input');
      assertEqual((await messages(page)).length, 0, 'the conversation as before');
      if (shots) await panel(page).screenshot({ path: `${shots}/chat-mcp-error-en.png` });

      await connect(page, fake, 'ollama');
      await panel(page).getByText('MCP: 1 server linked').waitFor();
      await panel(page).getByRole('button', { name: 'Send' }).click();
      await panel(page).getByTestId('ai-chat-error')
        .getByText('MCP tools require OpenAI, Anthropic, or Gemini. Change the chat model or disable MCP servers.').waitFor();
      assertEqual(posts(fake).length, 0, 'still nothing sent');

      const input = panel(page).getByRole('textbox');
      const hint = panel(page).getByTestId('ai-chat-hint');
      await input.fill('build a flow with cards');
      await hint.getByText('To place cards on the canvas, use the AI build button on the flow toolbar (not this chat).', { exact: false }).waitFor();
      await input.fill('read notes/plan.md');
      await hint.getByText('File reading needs a Filesystem MCP server (not the Everything test server).', { exact: false }).waitFor();
      if (shots) await panel(page).screenshot({ path: `${shots}/chat-mcp-hint-en.png` });
      if (shots) {
        await page.evaluate(() => window.__qmTest.settingsStore.getState().updateSettings({ language: 'hu' }));
        await input.fill('olvasd el a notes/plan.md fájlt');
        await panel(page).getByText('MCP: 1 szerver kapcsolva').waitFor();
        await panel(page).screenshot({ path: `${shots}/chat-mcp-hint-hu.png` });
        await page.evaluate(() => window.__qmTest.settingsStore.getState().updateSettings({ language: 'en' }));
        await input.fill('read notes/plan.md');
      }
      // A linked filesystem server answers the file hint; the flow hint stays, sending is never blocked.
      await page.evaluate(() => {
        const s = window.__qmTest.settingsStore.getState();
        s.updateMcpServer(s.settings.ai.mcpServers[0].id, { args: ['-y', '@modelcontextprotocol/server-filesystem'] });
      });
      await hint.waitFor({ state: 'detached' });
      await input.fill('what a sunny day');
      assertEqual(await hint.count(), 0, 'no hint for plain talk');
      // Disabled, the server is no longer linked.
      await page.evaluate(() => {
        const s = window.__qmTest.settingsStore.getState();
        s.updateMcpServer(s.settings.ai.mcpServers[0].id, { enabled: false });
      });
      await panel(page).getByTestId('ai-chat-mcp').waitFor({ state: 'detached' });
      assertEqual(errors.map(String), [], 'page errors');
    });
  },
};
