// Setting an MCP server up in Settings on the real binary, as a writer does:
// add a stdio server (the SDK test server), give it an environment value
// (kept in the session's keyring), test the connection and see its tools,
// narrow the tools it offers, see it linked to the chat; in the chat a tool
// call with approval returns the server's real result; removing the server
// deletes its secret from the keyring.
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { invoke, screenshot, waitFor, withTestApp } from './harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SERVER_SCRIPT = path.join(repo, 'tests/mcp/servers/tools_server.mjs');
const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];
const ENV_VALUE = `env-secret-${Date.now().toString(36)}`;

const sectionText = (driver) => driver.executeScript('return document.querySelector("[data-testid=mcp-servers]")?.innerText ?? ""');
const card = '[data-testid=mcp-servers] [data-mcp-server]';

async function typeInto(driver, selector, text) {
  const el = await driver.findElement({ css: selector });
  await el.click();
  await driver.executeScript('arguments[0].select()', el);
  await el.sendKeys(Key.BACK_SPACE, text);
}

async function clickButton(driver, label) {
  await driver.findElement({ xpath: `//*[@data-testid='mcp-servers']//button[normalize-space()='${label}']` }).click();
}

export const tests = {
  async 'MCP servers in Settings: add a stdio server, test it, use its tool in the chat, remove it with its secret'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-mcp-settings-'));
    const fake = await startFakeAiProvider();
    try {
      await withTestApp(async ({ driver }) => {
        await driver.executeScript('window.__qmTestAiHosts = arguments[0];', Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
        await driver.manage().window().setRect({ width: 1280, height: 800 });
        await waitFor(() => driver.executeScript('return !!document.querySelector(".qm-launcher-settings")'), 15000, 'the launcher');
        await driver.findElement({ css: '.qm-launcher-settings' }).click();
        await driver.findElement({ xpath: "//button[normalize-space()='AI']" }).click();
        await waitFor(async () => (await sectionText(driver)).includes('No MCP servers yet.'), 10000, 'the empty MCP section');

        await clickButton(driver, 'Add server');
        await waitFor(() => driver.executeScript(`return !!document.querySelector(${JSON.stringify(card)})`), 5000, 'the server card');
        const serverId = await driver.executeScript(`return document.querySelector(${JSON.stringify(card)}).dataset.mcpServer`);
        await typeInto(driver, `${card} .qm-settings-field input:not([type])`, 'Sums');
        await typeInto(driver, `${card} [data-testid=mcp-command]`, 'env');
        const args = await driver.findElement({ css: `${card} [data-testid=mcp-args]` });
        await driver.executeScript('arguments[0].select()', args);
        await args.sendKeys(Key.BACK_SPACE, 'QM_TEST_GET_SUM=1', Key.ENTER, 'node', Key.ENTER, SERVER_SCRIPT, Key.ENTER, 'stdio');

        // A bad variable name is refused with a reason; a good one gets its value into the keyring.
        await typeInto(driver, `${card} [data-testid=mcp-env] input[placeholder^='Variable name']`, '1BAD');
        await clickButton(driver, 'Add variable');
        await waitFor(async () => (await sectionText(driver)).includes('Use letters, digits and underscores'), 5000, 'the name refusal');
        await typeInto(driver, `${card} [data-testid=mcp-env] input[placeholder^='Variable name']`, 'QM_TEST_ENV');
        await clickButton(driver, 'Add variable');
        await waitFor(() => driver.executeScript(`return !!document.querySelector('${card} input[data-env=QM_TEST_ENV]')`), 5000, 'the variable row');
        const value = await driver.findElement({ css: `${card} input[data-env=QM_TEST_ENV]` });
        await value.sendKeys(ENV_VALUE, Key.ENTER);
        const account = `mcp-env:${serverId}:QM_TEST_ENV`;
        await waitFor(async () => (await invoke(driver, 'get_api_secret', { account })).value === ENV_VALUE, 5000, 'the value in the keyring');
        await waitFor(() => driver.executeScript(`return document.querySelector('${card} input[data-env=QM_TEST_ENV]').placeholder === 'Stored in keychain'`), 5000, 'the stored mark');

        // Enable, test: the tools are listed.
        await driver.findElement({ css: `${card} input[aria-label=Enabled]` }).click();
        await driver.findElement({ css: `${card} [data-testid=mcp-test]` }).click();
        await waitFor(async () => (await sectionText(driver)).includes('Connected: 3 tools'), 30000, 'the tool list');
        const text = await sectionText(driver);
        for (const tool of ['add', 'echo', 'get-sum']) assert(text.includes(tool), `${tool} is listed`);

        // Offer only get-sum and echo. The one enabled server serves every feature (the chat too):
        // its boxes are ticked, and cannot be unticked while it is the only one.
        await driver.findElement({ css: `${card} input[aria-label='Offer add to the AI']` }).click();
        const links = await driver.executeScript(`return [...document.querySelectorAll('${card} input[data-feature]')]
          .map((box) => [box.dataset.feature, box.checked, box.disabled])`);
        assert.deepEqual(links, [['chat', true, true], ['dialogueCopilot', true, true], ['flowBuild', true, true]]);
        assert((await sectionText(driver)).includes('its last server stays ticked'), 'the reason is shown');
        const stored = await driver.executeScript(`const ai = window.__qmTest.settingsStore.getState().settings.ai;
          return { server: ai.mcpServers[0], chat: ai.features.chat?.mcpServerIds ?? null, flow: ai.features.flowBuild?.mcpServerIds ?? null };`);
        assert.deepEqual(stored.server.args, ['QM_TEST_GET_SUM=1', 'node', SERVER_SCRIPT, 'stdio']);
        assert.deepEqual(stored.server.envKeyNames, ['QM_TEST_ENV']);
        assert.deepEqual(stored.server.toolAllowlist, ['echo', 'get-sum']);
        assert.equal(stored.chat, null, 'the chat uses every enabled server');
        assert.equal(stored.flow, null);
        assert(!(await driver.executeScript('return JSON.stringify(Object.assign({}, localStorage))')).includes(ENV_VALUE), 'no value in local storage');
        await screenshot(driver, 'settings-mcp-desktop-en');
        await driver.executeScript('window.__qmTest.settingsStore.getState().updateSettings({ language: "hu" })');
        await waitFor(async () => (await sectionText(driver)).includes('MCP-szerverek'), 5000, 'the Hungarian section');
        await screenshot(driver, 'settings-mcp-desktop-hu');
        await driver.executeScript('window.__qmTest.settingsStore.getState().updateSettings({ language: "en" })');

        // The chat: a provider key and a project, then a tool call with approval.
        const ready = await driver.executeAsyncScript(
          `const [folder, done] = arguments;
           (async () => {
             const s = window.__qmTest.settingsStore.getState();
             const profile = s.addCloudProfile('openai');
             await s.updateCloudProfile(profile, { apiKey: 'sk-mcp-settings', defaultModel: 'gpt-4o-mini' });
             window.__qmTest.settingsStore.getState().setFeatureAi('chat', { type: 'cloud', profileId: profile }, 'gpt-4o-mini');
             await window.__qmTest.projectStore.getState().createProject('Harbour Tale', folder);
             window.__qmTest.uiStore.getState().setActiveView('flows');
             return 'ok';
           })().then(done, (e) => done('ERR ' + (e && e.message || e)));`,
          path.join(projects, 'Harbour Tale'),
        );
        assert.equal(ready, 'ok');
        await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=ai-chat-bubble]")'), 15000, 'the chat bubble');
        await driver.findElement({ css: '[data-testid=ai-chat-bubble]' }).click();
        const chatText = () => driver.executeScript('return document.querySelector("[data-testid=ai-chat-panel]")?.textContent ?? ""');
        await waitFor(async () => (await chatText()).includes('MCP: 1 server linked'), 10000, 'the linked server');
        fake.script('openai',
          { toolCalls: [{ id: 'c1', name: `mcp__${serverId}__get-sum`, arguments: { a: 20, b: 22 } }] },
          { text: 'The sum is 42.' });
        await (await driver.findElement({ css: '[data-testid=ai-chat-panel] textarea' })).sendKeys('Add 20 and 22 with get-sum', Key.ENTER);
        await waitFor(() => driver.executeScript('return [...document.querySelectorAll("h2, h1, .qm-modal-title")].some((e) => e.textContent === "Allow MCP tool call?")'), 30000, 'the approval dialog');
        await driver.findElement({ xpath: "//button[normalize-space()='Allow once']" }).click();
        await waitFor(async () => (await chatText()).includes('The sum is 42.'), 30000, 'the answer');
        const posts = fake.log.filter((e) => e.method === 'POST');
        const offered = posts[0].body.tools.map((tool) => tool.function?.name ?? tool.name);
        assert.deepEqual(offered.sort(), [`mcp__${serverId}__echo`, `mcp__${serverId}__get-sum`], 'the allowlist decides what is offered');
        assert.deepEqual(posts[1].body.messages.filter((m) => m.role === 'tool').map((m) => m.content), ['42']);

        // Remove: the server, its link and its secret are gone.
        await driver.executeScript('window.__qmTest.uiStore.getState().openSettings("ai")');
        await waitFor(() => driver.executeScript(`return !!document.querySelector(${JSON.stringify(card)})`), 10000, 'the server card again');
        await driver.findElement({ xpath: `//*[@data-mcp-server='${serverId}']//button[normalize-space()='Remove']` }).click();
        await waitFor(async () => (await sectionText(driver)).includes('No MCP servers yet.'), 10000, 'the removed server');
        assert.equal((await invoke(driver, 'get_api_secret', { account })).value, null, 'the secret left the keyring');
        assert.deepEqual(await invoke(driver, 'mcp_server_status', { serverId }), { ok: true, value: { connected: false } });
        assert.equal(await driver.executeScript('return window.__qmTest.settingsStore.getState().settings.ai.features.chat?.mcpServerIds ?? null'), null);
      });
    } finally {
      await fake.close();
      await rm(projects, { recursive: true, force: true });
    }
  },

  async 'MCP servers in Settings: an HTTP server with a bearer token from the keyring; switching to no authentication drops the token'() {
    const TOKEN = `tok-${Date.now().toString(36)}`;
    const server = spawn(process.execPath, [SERVER_SCRIPT, 'http', 'json'], { env: { ...process.env, QM_TEST_TOKEN: TOKEN }, stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const port = await new Promise((resolve, reject) => {
        let text = '';
        server.stdout.on('data', (d) => {
          text += d;
          const m = /listening (\d+)/.exec(text);
          if (m) resolve(Number(m[1]));
        });
        server.on('exit', () => reject(new Error('the test server ended')));
      });
      await withTestApp(async ({ driver }) => {
        await waitFor(() => driver.executeScript('return !!document.querySelector(".qm-launcher-settings")'), 15000, 'the launcher');
        await driver.findElement({ css: '.qm-launcher-settings' }).click();
        await driver.findElement({ xpath: "//button[normalize-space()='AI']" }).click();
        await clickButton(driver, 'Add server');
        await waitFor(() => driver.executeScript(`return !!document.querySelector(${JSON.stringify(card)})`), 5000, 'the server card');
        const serverId = await driver.executeScript(`return document.querySelector(${JSON.stringify(card)}).dataset.mcpServer`);
        await driver.findElement({ css: `${card} [data-testid=mcp-transport] option[value=http]` }).click();
        await typeInto(driver, `${card} [data-testid=mcp-url]`, `http://127.0.0.1:${port}/mcp`);
        await driver.findElement({ css: `${card} [data-testid=mcp-auth] option[value=bearer]` }).click();
        const tokenField = await driver.findElement({ css: `${card} input[type=password]` });
        await tokenField.sendKeys(TOKEN, Key.ENTER);
        const account = `mcp-bearer:${serverId}`;
        await waitFor(async () => (await invoke(driver, 'get_api_secret', { account })).value === TOKEN, 5000, 'the token in the keyring');
        assert.equal(await driver.executeScript(`return document.querySelector('${card} input[type=password]').value`), '', 'the field does not keep the token');
        await driver.findElement({ css: `${card} [data-testid=mcp-test]` }).click();
        await waitFor(async () => (await sectionText(driver)).includes('Connected: 2 tools'), 30000, 'the tools over HTTP');
        const stored = await driver.executeScript('return window.__qmTest.settingsStore.getState().settings.ai.mcpServers[0]');
        assert.deepEqual([stored.transport, stored.url, stored.httpAuth], ['http', `http://127.0.0.1:${port}/mcp`, 'bearer']);
        assert(!(await driver.executeScript('return JSON.stringify(Object.assign({}, localStorage))')).includes(TOKEN), 'no token in local storage');
        await screenshot(driver, 'settings-mcp-http-desktop-en');

        await driver.findElement({ css: `${card} [data-testid=mcp-auth] option[value=none]` }).click();
        await waitFor(async () => (await invoke(driver, 'get_api_secret', { account })).value === null, 5000, 'the token dropped');
        await driver.findElement({ css: `${card} [data-testid=mcp-test]` }).click();
        await waitFor(async () => (await sectionText(driver)).includes('Connection failed:'), 30000, 'the refusal without a token');
        await driver.findElement({ xpath: `//*[@data-mcp-server='${serverId}']//button[normalize-space()='Remove']` }).click();
        await waitFor(async () => (await sectionText(driver)).includes('No MCP servers yet.'), 10000, 'the removed server');
      });
    } finally {
      server.kill();
    }
  },
};
