// AI flow building in the desktop window: the demo project opened from its
// folder, a text file written beside it under documents/, the pinned
// filesystem MCP server linked to flow building and the fake provider as the
// model. A "@Documents/quest.txt" mention in the request sends the file's
// text with the request; the window names the linked server. A file named
// without "@" goes through the server itself: the forced reading tool, the
// writer's approval, the real read joining the request. The prompt, review
// and branch steps are photographed in English and Hungarian.
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { screenshot, waitFor, withTestApp } from './harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FS_SERVER = path.join(repo, 'tests/mcp/servers/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js');
const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];
const PIP_FLOW = 'flow_b9596087-0d25-4201-a2cd-1ee43c7fe7c1';
const MATCHES = 'node_86235cb8-eeca-4971-8a1f-f382865feb45';
const ANSWER_GIVEN = 'node_a2de778d-8a52-47cc-902b-ce9bc500ccf4';
const QUEST = 'The lamplighter wants three matches before the clock strikes nine.\nPip must climb the stairs in the dark.';

const MATCH_PLAN = {
  nodes: [
    { ref: 'a', kind: 'dialogue', label: 'Pip counts matches', content: 'Three left. Enough for the stairs.', speakerEntityName: 'Pip' },
    { ref: 'b', kind: 'dialogue', label: 'A draught', content: 'The flame gutters.', speakerEntityName: 'Pip' },
    { ref: 'c', kind: 'hub', label: 'Up the stairs before nine' },
  ],
  edges: [
    { source: 'a', target: 'b' },
    { source: 'b', target: 'c' },
  ],
};

const script = (driver, body, ...args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
    ...args,
  ).then((r) => {
    if (!r.ok) throw new Error(r.e);
    return r.v;
  });

const posts = (fake) => fake.log.filter((e) => e.method === 'POST');
const lastUserMessage = (entry) => entry.body.messages[entry.body.messages.length - 1].content;
const testIdText = (driver, id) =>
  driver.executeScript('return document.querySelector(`[data-testid="${arguments[0]}"]`)?.textContent ?? null', id);
const windowStep = (driver) => driver.executeScript('return document.querySelector("[data-testid=aiflow-window]")?.getAttribute("data-step") ?? null');
const clickButton = async (driver, label) => driver.findElement({ xpath: `//button[normalize-space()='${label}']` }).click();
const typeText = (driver, text) => driver.executeScript('document.activeElement.focus(); document.execCommand("insertText", false, arguments[0])', text);
const setLanguage = (driver, language) => driver.executeScript('window.__qmTest.settingsStore.getState().updateSettings({ language: arguments[0] })', language);

export const tests = {
  async '"@Documents/quest.txt" sends the file with the request; the filesystem server is active for flow build and reads a named file once allowed; prompt, review and branch in English and Hungarian'() {
    const fake = await startFakeAiProvider();
    try {
      await withTestApp(async ({ driver }) => {
        await driver.executeScript('window.__qmTestAiHosts = arguments[0];', Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
        await waitFor(() => driver.executeScript('return !!document.querySelector(".qm-launcher-tile[data-project-id=proj_quillmark_demo] .qm-launcher-tile-open")'), 15000, 'the demo tile');
        await driver.findElement({ css: '.qm-launcher-tile[data-project-id="proj_quillmark_demo"] .qm-launcher-tile-open' }).click();
        const folder = await waitFor(() => driver.executeScript('return document.querySelector("[data-save-status]") ? window.__qmTest.projectStore.getState().projectPath : null'), 20000, 'the demo opened from its folder');
        await mkdir(path.join(folder, 'documents', 'Documents'), { recursive: true });
        await writeFile(path.join(folder, 'documents', 'Documents', 'quest.txt'), `${QUEST}\n`);

        const serverId = await script(driver, `
          const [folder, serverScript, flowId] = args;
          const { projectStore, settingsStore } = window.__qmTest;
          const s = settingsStore.getState();
          const profile = s.addCloudProfile('openai');
          if (!(await s.updateCloudProfile(profile, { apiKey: 'sk-desktop-flowbuild', defaultModel: 'gpt-4o-mini' }))) throw new Error('key not kept');
          settingsStore.getState().setFeatureAi('flowBuild', { type: 'cloud', profileId: profile }, 'gpt-4o-mini');
          const id = settingsStore.getState().addMcpServer();
          settingsStore.getState().updateMcpServer(id, {
            label: 'Project files', enabled: true, transport: 'stdio', command: 'node',
            args: [serverScript], filesystemRoots: [folder], approvalMode: 'prompt',
          });
          settingsStore.getState().toggleFeatureMcpServer('flowBuild', id, true);
          projectStore.getState().setCurrentFlow(flowId);
          return id;
        `, folder, FS_SERVER, PIP_FLOW);
        const linked = await driver.executeScript('return window.__qmTest.settingsStore.getState().settings.ai.features.flowBuild.mcpServerIds');
        assert.deepEqual(linked, [serverId], 'the server is linked to flow building alone');

        await waitFor(() => driver.executeScript('return !!document.querySelector(arguments[0])', `.react-flow__node[data-id="${MATCHES}"]`), 15000, 'Pip on the Stairs');
        // "Continue with AI from here" on "About those matches": the card is the anchor.
        // The canvas settles its first frames after a flow switch (fit, selection sync) before a writer's first click.
        await new Promise((r) => setTimeout(r, 1500));
        // On the card's title: the window's driver releases a right click as a left one (mouseup and click with button 0),
        // so a field's button in the middle of the card would be pressed too.
        const card = await driver.findElement({ css: `.react-flow__node[data-id="${MATCHES}"] .flow-node-card-label` });
        await driver.actions().contextClick(card).perform();
        await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=canvas-context-menu] [data-entry=aiContinue]")'), 5000, 'the context menu');
        await screenshot(driver, 'aiflow-context-menu-desktop-en');
        const entry = await driver.executeScript('const e = document.querySelector("[data-testid=canvas-context-menu] [data-entry=aiContinue]"); return { disabled: e.disabled, text: e.textContent }');
        assert.deepEqual(entry, { disabled: false, text: 'Continue with AI from here' }, 'the entry');
        await driver.findElement({ css: '[data-testid=canvas-context-menu] [data-entry=aiContinue]' }).click();
        await waitFor(() => windowStep(driver), 10000, 'the flow build window');
        assert((await testIdText(driver, 'aiflow-anchored')).includes('About those matches'), 'anchored to the card');
        assert.equal(await testIdText(driver, 'aiflow-mcp'), 'MCP: 1 server active for flow build');

        // The file on disk is offered once the window has listed the project folder.
        await waitFor(
          () => driver.executeScript('return window.__qmTest.projectStore.getState().currentProject.data.assets.some((a) => a.filePath === "documents/Documents/quest.txt")'),
          10000, 'the folder listed',
        );
        const input = await driver.findElement({ css: '[data-testid=aiflow-window] textarea' });
        await input.click();
        // The driver's keys lose Shift under Xvfb ("@" arrives as "2"): shifted text goes in as an input method puts it.
        await typeText(driver, 'Follow @Documents/q');
        await input.sendKeys('u');
        await waitFor(
          () => driver.executeScript('return [...document.querySelectorAll(".qm-mention-item")].some((e) => e.textContent.includes("@Documents/quest.txt"))'),
          10000, 'the disk document among the mentions',
        );
        await screenshot(driver, 'aiflow-mentions-desktop-en');
        for (let i = 0; i < 20; i += 1) {
          const active = await driver.executeScript('return document.querySelector(".qm-mention-item.is-active")?.textContent ?? ""');
          if (active.startsWith('@Documents/quest.txt')) break;
          await input.sendKeys(Key.ARROW_DOWN);
        }
        await input.sendKeys(Key.ENTER);
        await input.sendKeys(' and light the way up the stairs');
        assert.equal(await input.getAttribute('value'), 'Follow @Documents/quest.txt and light the way up the stairs');
        await screenshot(driver, 'aiflow-prompt-desktop-en');

        fake.script('openai', { text: JSON.stringify(MATCH_PLAN) });
        await clickButton(driver, 'Generate plan');
        await waitFor(async () => (await windowStep(driver)) === 'preview' || (await testIdText(driver, 'aiflow-error')), 30000, 'the review');
        assert.equal(await testIdText(driver, 'aiflow-error'), null, 'no error');
        const sent = posts(fake);
        assert.equal(sent.length, 1, 'one request');
        assert.equal(sent[0].headers.authorization, 'Bearer sk-desktop-flowbuild');
        const message = lastUserMessage(sent[0]);
        assert(message.includes('Follow @Documents/quest.txt and light the way up the stairs'), 'the request');
        const files = message.indexOf('=== Referenced project files ===');
        assert(files >= 0, 'the referenced files block');
        assert(message.slice(files).includes(`Project file @Documents/quest.txt (documents/Documents/quest.txt):\n${QUEST}`), 'the file text');
        assert(!message.includes('=== External context (MCP tools) ==='), 'a mentioned file is read directly, no tool round');
        assert((await testIdText(driver, 'aiflow-mentions')).includes('@Documents/quest.txt'), 'listed under the references');
        assert.equal(await testIdText(driver, 'aiflow-mcp'), 'MCP: 1 server active for flow build', 'still named at the review');
        await screenshot(driver, 'aiflow-review-desktop-en');
        await driver.executeScript('document.querySelector("[data-testid=aiflow-simulation]").scrollIntoView({ block: "end" })');
        await screenshot(driver, 'aiflow-review-checks-desktop-en');
        await setLanguage(driver, 'hu');
        await waitFor(async () => (await testIdText(driver, 'aiflow-mcp')) !== 'MCP: 1 server active for flow build', 5000, 'the Hungarian texts');
        await screenshot(driver, 'aiflow-review-checks-desktop-hu');
        await setLanguage(driver, 'en');
        await waitFor(async () => (await testIdText(driver, 'aiflow-mcp')) === 'MCP: 1 server active for flow build', 5000, 'the English texts');

        const before = await driver.executeScript('return window.__qmTest.projectStore.getState().currentProject.data.flows[arguments[0]].nodes.length', PIP_FLOW);
        await clickButton(driver, 'Apply to canvas');
        await waitFor(async () => (await windowStep(driver)) === null, 10000, 'the window closing');
        const after = await driver.executeScript(`
          const f = window.__qmTest.projectStore.getState().currentProject.data.flows[arguments[0]];
          return { nodes: f.nodes.map((n) => n.data.label), edges: f.edges.map((e) => [e.source, e.target]), ids: f.nodes.map((n) => n.id) };`, PIP_FLOW);
        assert(after.nodes.length > before, 'new cards on the flow');
        assert(after.nodes.includes('Up the stairs before nine'), 'the plan applied');
        assert(after.edges.some(([s, t]) => s === MATCHES && !after.ids.slice(0, before).includes(t)), 'hung from the anchor');
        await screenshot(driver, 'aiflow-applied-desktop-en');

        // Branch between two directly connected cards, both languages.
        for (const language of ['en', 'hu']) {
          await setLanguage(driver, language);
          await driver.executeScript('window.__qmTest.uiStore.getState().setSelectedFlowNodeIds(arguments[0])', [MATCHES, ANSWER_GIVEN]);
          await waitFor(() => driver.executeScript('const b = document.querySelector("[data-testid=ai-branch-button]"); return b && !b.disabled'), 5000, 'the branch button');
          await driver.findElement({ css: '[data-testid=ai-branch-button]' }).click();
          await waitFor(async () => (await driver.executeScript('return document.querySelector("[data-testid=aiflow-window]")?.getAttribute("data-mode")')) === 'branch', 10000, 'the branch window');
          assert(await testIdText(driver, 'aiflow-direct-note'), 'the direct-connection note');
          await screenshot(driver, `aiflow-branch-desktop-${language}`);
          await driver.executeScript('window.__qmTest.uiStore.getState().closeAiFlowBuildModal()');
          await waitFor(async () => (await windowStep(driver)) === null, 5000, 'closed');
        }

        // The Hungarian prompt step.
        await driver.executeScript('window.__qmTest.uiStore.getState().setSelectedFlowNodeIds([])');
        await driver.findElement({ css: '[data-testid=ai-build-button]' }).click();
        await waitFor(() => windowStep(driver), 10000, 'the build window');
        await driver.findElement({ css: '[data-testid=aiflow-window] textarea' }).click();
        await typeText(driver, 'Pip gyufát gyújt a lépcsőn, a @Documents/quest.txt szerint');
        await screenshot(driver, 'aiflow-prompt-desktop-hu');
        await driver.executeScript('window.__qmTest.uiStore.getState().closeAiFlowBuildModal()');
        await setLanguage(driver, 'en');

        // A file named without "@" is the linked server's job: the model asks it, the writer allows, its text joins the request.
        fake.reset();
        const filePath = path.join(folder, 'documents', 'Documents', 'quest.txt');
        fake.script('openai',
          { toolCalls: [{ id: 'r1', name: `mcp__${serverId}__read_text_file`, arguments: { path: filePath } }] },
          { text: JSON.stringify(MATCH_PLAN) });
        await driver.findElement({ css: '[data-testid=ai-build-button]' }).click();
        await waitFor(() => windowStep(driver), 10000, 'the build window');
        await driver.findElement({ css: '[data-testid=aiflow-window] textarea' }).click();
        await typeText(driver, 'Read documents/Documents/quest.txt and build the climb');
        await clickButton(driver, 'Generate plan');
        await waitFor(() => driver.executeScript('return [...document.querySelectorAll("h2, h1, .qm-modal-title")].some((e) => e.textContent === "Allow MCP tool call?")'), 60000, 'the approval dialog');
        assert.equal(await driver.executeScript('return document.querySelector("[data-testid=tool-approval-tool]").textContent'), 'read_text_file');
        await screenshot(driver, 'aiflow-mcp-approval-desktop-en');
        await driver.findElement({ xpath: "//button[normalize-space()='Allow once']" }).click();
        await waitFor(async () => (await windowStep(driver)) === 'preview' || (await testIdText(driver, 'aiflow-error')), 60000, 'the review after the tool');
        assert.equal(await testIdText(driver, 'aiflow-error'), null, 'no error');
        // One tool round (a meaningful result ends the loop), then the plan request carrying what the server read.
        const rounds = posts(fake);
        assert.equal(rounds.length, 2, 'tool round, plan');
        assert.deepEqual(rounds[0].body.tool_choice, { type: 'function', function: { name: `mcp__${serverId}__read_text_file` } }, 'a file request forces the reading tool');
        const planMessage = lastUserMessage(rounds[1]);
        const external = planMessage.indexOf('=== External context (MCP tools) ===');
        assert(external >= 0, 'the tool context joins the request');
        assert(planMessage.slice(external).includes('three matches before the clock strikes nine'), "the server's real read");
        await screenshot(driver, 'aiflow-mcp-review-desktop-en');
        await driver.executeScript('window.__qmTest.uiStore.getState().closeAiFlowBuildModal()');
      });
    } finally {
      await fake.close();
    }
  },
};
