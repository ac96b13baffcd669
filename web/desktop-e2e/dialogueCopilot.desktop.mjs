// The dialogue copilot on the real binary with a filesystem MCP server linked
// to it: a custom instruction that @-mentions a document on disk sends the
// file's text to the model (the fake provider), and a mention of a file that
// is not there fails the action with "Could not read file: …".
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { screenshot, waitFor, withTestApp } from './harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';

const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];
const QUEST = 'Quest: bring the brass key to the lighthouse before the storm breaks.';
const posts = (fake) => fake.log.filter((e) => e.method === 'POST');

/** A folder project with one dialogue line card on its flow, AI on the fake, a filesystem server linked to the copilot. */
async function setUp(driver, fake, parent) {
  await driver.executeScript('window.__qmTestAiHosts = arguments[0];', Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
  const created = await driver.executeAsyncScript(
    `const [folder, done] = arguments;
     window.__qmTest.projectStore.getState().createProject('Copilot files', folder).then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
    path.join(parent, 'Copilot files'),
  );
  assert.equal(created, 'ok');
  const folder = await driver.executeScript('return window.__qmTest.projectStore.getState().projectPath');
  await mkdir(path.join(folder, 'documents', 'Documents'), { recursive: true });
  await writeFile(path.join(folder, 'documents', 'Documents', 'quest.txt'), `${QUEST}\n`);
  await driver.executeAsyncScript(
    `const [folder, done] = arguments;
     (async () => {
       const s = window.__qmTest.settingsStore.getState();
       const id = s.addCloudProfile('openai');
       await s.updateCloudProfile(id, { apiKey: 'key-openai', defaultModel: 'openai-model' });
       s.setFeatureAi('dialogueCopilot', { type: 'cloud', profileId: id }, 'openai-model');
       const server = s.addMcpServer();
       s.updateMcpServer(server, { label: 'Files', enabled: true, args: ['-y', '@modelcontextprotocol/server-filesystem'], filesystemRoots: [folder] });
       window.__qmTest.settingsStore.getState().toggleFeatureMcpServer('dialogueCopilot', server, true);
       const p = window.__qmTest.projectStore.getState();
       p.addFlowNode({ id: 'node_line', kind: 'dialogue', position: { x: 200, y: 200 }, data: { label: 'Keeper', content: 'The storm is close.' } });
       window.__qmTest.uiStore.getState().setActiveView('flows');
     })().then(() => done('ok'), (e) => done(String(e)));`,
    folder,
  );
  await waitFor(() => driver.executeScript('return !!document.querySelector(\'.react-flow__node[data-id="node_line"]\')'), 15000, 'the card');
  return folder;
}

async function runCustom(driver, instruction) {
  const open = await driver.executeScript('return !!document.querySelector("[data-testid=dialogue-copilot]")');
  if (!open) {
    // A selection queued while the canvas is still taking the new flow in can be dropped: asked again until the toolbar shows.
    const toolbar = () => driver.executeScript('return !!document.querySelector(\'.flow-card-toolbar button[aria-label="AI rewrite"]\')');
    for (let attempt = 0; attempt < 5 && !(await toolbar()); attempt++) {
      await driver.executeScript("window.__qmTest.uiStore.getState().queueFlowNodeSelection('node_line')");
      await waitFor(toolbar, 3000, 'the toolbar').catch(() => undefined);
    }
    if (!(await toolbar())) {
      await screenshot(driver, 'dialogue-copilot-no-toolbar-desktop');
      throw new Error('the card toolbar did not show');
    }
    await driver.executeScript('document.querySelector(\'.flow-card-toolbar button[aria-label="AI rewrite"]\').click()');
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=dialogue-copilot]")'), 10000, 'the copilot');
  }
  const input = await driver.findElement({ css: '[data-testid=dialogue-copilot] .qm-copilot-input' });
  await driver.executeScript('arguments[0].select()', input);
  await input.sendKeys(instruction);
  await driver.executeScript(`[...document.querySelectorAll('[data-testid=dialogue-copilot] button')].find((b) => b.textContent.trim() === 'Run custom').click()`);
}

export const tests = {
  async 'an @-mentioned document on disk reaches the model; a missing one fails with "Could not read file"'() {
    const parent = await mkdtemp(path.join(os.tmpdir(), 'qm-copilot-projects-'));
    const fake = await startFakeAiProvider();
    try {
      await withTestApp(async ({ driver }) => {
        await setUp(driver, fake, parent);
        fake.script('openai', { text: '"The key. Before the storm."' });
        await runCustom(driver, 'Mention the errand from @Documents/quest.txt');
        await waitFor(async () => (await driver.executeScript('return document.querySelector("[data-testid=copilot-suggestion]")?.textContent ?? ""')) === 'The key. Before the storm.', 15000, 'the suggestion');
        assert.equal(posts(fake).length, 1, 'one model request, no tool round');
        const message = posts(fake)[0].body.messages.at(-1).content;
        assert.ok(message.startsWith('Mention the errand from @Documents/quest.txt\n\n'), message);
        assert.ok(message.includes(`\n\n=== Referenced project files ===\nProject file @Documents/quest.txt (documents/Documents/quest.txt):\n${QUEST}`), message);
        await screenshot(driver, 'dialogue-copilot-referenced-file-desktop');

        await runCustom(driver, 'Use @Documents/missing.txt');
        await waitFor(async () => (await driver.executeScript('return document.querySelector("[data-testid=copilot-error]")?.textContent ?? ""')) === 'Could not read file: Documents/missing.txt.', 15000, 'the error');
        assert.equal(posts(fake).length, 1, 'no request for the failed action');
        assert.equal(await driver.executeScript('return document.querySelector("[data-testid=copilot-suggestion]")?.textContent'), 'The key. Before the storm.', 'the earlier suggestion kept');
        const stored = await driver.executeScript('return window.__qmTest.projectStore.getState().currentProject.data.flows[window.__qmTest.projectStore.getState().currentFlowId].nodes.find((n) => n.id === "node_line").data.content');
        assert.equal(stored, 'The storm is close.', 'the card unchanged');
      });
    } finally {
      await fake.close();
      await rm(parent, { recursive: true, force: true });
    }
  },
};
