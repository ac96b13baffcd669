// The AI chat with an MCP server on the real binary: the SDK test server
// over stdio through the native MCP commands, the provider key and the
// server's environment value in the session's keyring, the fake provider
// choosing the calls. Allow once runs the tool and its real result reaches
// the model; Deny and Escape send the refusal instead; the environment value
// reaches the server and never local storage.
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { screenshot, waitFor, withApp } from './harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SERVER_SCRIPT = path.join(repo, 'tests/mcp/servers/tools_server.mjs');
const testBinary = () => process.env.QUILLMARK_FRAME_TEST_BIN ?? path.join(repo, 'build/src/shell/quillmark-test');
const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];

const KEY = `sk-mcp-${Date.now().toString(36)}`;
const ENV_VALUE = `env-secret-${Date.now().toString(36)}`;
const ARG_KEY = 'sk-argument-77';

const panelText = (driver) => driver.executeScript('return document.querySelector("[data-testid=ai-chat-panel]")?.textContent ?? ""');
const dialogShown = (driver) => driver.executeScript('return [...document.querySelectorAll("h2, h1, .qm-modal-title")].some((e) => e.textContent === "Allow MCP tool call?")');
const posts = (fake) => fake.log.filter((e) => e.method === 'POST');
const toolResults = (entry) => entry.body.messages.filter((m) => m.role === 'tool').map((m) => m.content);

async function send(driver, text) {
  const input = await driver.findElement({ css: '[data-testid=ai-chat-panel] textarea' });
  await input.sendKeys(text, Key.ENTER);
}

export const tests = {
  async 'Use get-sum: tools loaded, asked with the key masked, allowed, run, answered; Deny and Escape refuse; the environment value stays in the keyring'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-mcp-'));
    const fake = await startFakeAiProvider();
    const before = process.env.QUILLMARK_BIN;
    process.env.QUILLMARK_BIN = testBinary();
    try {
      await withApp(async ({ driver }) => {
        await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
        await driver.executeScript('window.__qmTestAiHosts = arguments[0];', Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
        const serverId = await driver.executeAsyncScript(
          `const [key, envValue, script, folder, done] = arguments;
           (async () => {
             const s = window.__qmTest.settingsStore.getState();
             const profile = s.addCloudProfile('openai');
             await s.updateCloudProfile(profile, { apiKey: key, defaultModel: 'gpt-4o-mini' });
             window.__qmTest.settingsStore.getState().setFeatureAi('chat', { type: 'cloud', profileId: profile }, 'gpt-4o-mini');
             const id = s.addMcpServer();
             s.updateMcpServer(id, {
               label: 'Sums', enabled: true, transport: 'stdio', command: 'env',
               args: ['QM_TEST_GET_SUM=1', 'node', script, 'stdio'], envKeyNames: ['QM_TEST_ENV'],
               toolAllowlist: ['get-sum', 'echo'], approvalMode: 'prompt',
             });
             await s.setMcpEnvKey(id, 'QM_TEST_ENV', envValue);
             await window.__qmTest.projectStore.getState().createProject('Harbour Tale', folder);
             window.__qmTest.uiStore.getState().setActiveView('flows');
             return id;
           })().then(done, (e) => done('ERR ' + (e && e.message || e)));`,
          KEY, ENV_VALUE, SERVER_SCRIPT, path.join(projects, 'Harbour Tale'),
        );
        assert(!String(serverId).startsWith('ERR'), String(serverId));
        await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=ai-chat-bubble]")'), 15000, 'the chat bubble');
        await driver.findElement({ css: '[data-testid=ai-chat-bubble]' }).click();
        await waitFor(async () => (await panelText(driver)).includes('MCP: 1 server linked'), 10000, 'the linked server line');
        // Every text the status line shows, in order (the running line lasts as long as the tool).
        await driver.executeScript(`
          window.__statusTexts = [];
          new MutationObserver(() => {
            const t = document.querySelector('[data-testid=ai-chat-status]')?.textContent;
            if (t && window.__statusTexts[window.__statusTexts.length - 1] !== t) window.__statusTexts.push(t);
          }).observe(document.body, { subtree: true, childList: true, characterData: true });`);

        const fn = (tool) => `mcp__${serverId}__${tool}`;
        fake.script('openai',
          { toolCalls: [{ id: 'c1', name: fn('get-sum'), arguments: { a: 2, b: 3, apiKey: ARG_KEY } }] },
          { text: 'Two and three make 5.' });
        await send(driver, 'Use get-sum to add 2 and 3');
        await waitFor(() => dialogShown(driver), 30000, 'the approval dialog');
        const shown = await driver.executeScript(`return {
          server: document.querySelector('[data-testid=tool-approval-server]').textContent,
          tool: document.querySelector('[data-testid=tool-approval-tool]').textContent,
          args: JSON.parse(document.querySelector('[data-testid=tool-approval-args]').textContent),
          page: document.body.textContent }`);
        assert.equal(shown.server, 'Sums');
        assert.equal(shown.tool, 'get-sum');
        assert.deepEqual(shown.args, { a: 2, b: 3, apiKey: '••••••' });
        assert(!shown.page.includes(ARG_KEY), 'the argument key is not on the page');
        await screenshot(driver, 'ai-chat-mcp-approval-desktop');
        await driver.findElement({ xpath: "//button[normalize-space()='Allow once']" }).click();
        await waitFor(async () => (await panelText(driver)).includes('Two and three make 5.'), 30000, 'the answer');
        // "Thinking…" until the tools are listed, then the tools, then the running tool.
        const statuses = (await driver.executeScript('return window.__statusTexts')).filter((t) => t !== 'Thinking…');
        assert.deepEqual(statuses.slice(0, 2), ['2 MCP tools loaded: echo, get-sum', 'Running get-sum on Sums…'], JSON.stringify(statuses));
        const first = posts(fake);
        assert.equal(first.length, 2);
        assert.deepEqual(first[0].body.tool_choice, { type: 'function', function: { name: fn('get-sum') } }, 'a forced first round');
        assert.deepEqual(toolResults(first[1]), ['5'], "the server's real result");
        assert.equal(first[0].headers.authorization, `Bearer ${KEY}`);
        await screenshot(driver, 'ai-chat-mcp-answer-desktop');

        // Deny, then Escape: the model is told, the server never asked.
        for (const [i, close] of [[1, 'deny'], [2, 'escape']]) {
          fake.reset();
          fake.script('openai',
            { toolCalls: [{ id: `d${i}`, name: fn('echo'), arguments: { text: `attempt ${i}` } }] },
            { text: `Refusal ${i} noted.` });
          await send(driver, `Use echo to say attempt ${i}`);
          await waitFor(() => dialogShown(driver), 30000, 'the approval dialog');
          if (close === 'deny') await driver.findElement({ xpath: "//button[normalize-space()='Deny']" }).click();
          else await driver.actions().sendKeys(Key.ESCAPE).perform();
          await waitFor(async () => (await panelText(driver)).includes(`Refusal ${i} noted.`), 30000, 'the answer after the refusal');
          assert.deepEqual(toolResults(posts(fake)[1]), ['Tool call denied by user.'], `${close} sends the refusal`);
          assert.equal(await dialogShown(driver), false);
        }

        // Allowed echo: the server saw the keyring's environment value.
        fake.reset();
        fake.script('openai',
          { toolCalls: [{ id: 'e1', name: fn('echo'), arguments: { text: 'hello' } }] },
          { text: 'Echoed.' });
        await send(driver, 'Use echo to say hello');
        await waitFor(() => dialogShown(driver), 30000, 'the approval dialog');
        await driver.findElement({ xpath: "//button[normalize-space()='Allow once']" }).click();
        await waitFor(async () => (await panelText(driver)).includes('Echoed.'), 30000, 'the echo answer');
        assert(String(toolResults(posts(fake)[1])[0]).includes(`env:${ENV_VALUE}`), 'the environment value reached the server');
        const storage = await driver.executeScript('return JSON.stringify(Object.assign({}, localStorage))');
        assert(!storage.includes(ENV_VALUE), 'no environment value in local storage');
        assert(!storage.includes(KEY), 'no key in local storage');
      });
    } finally {
      if (before === undefined) delete process.env.QUILLMARK_BIN;
      else process.env.QUILLMARK_BIN = before;
      await fake.close();
      await rm(projects, { recursive: true, force: true });
    }
  },
};
