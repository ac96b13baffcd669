// "Generate with AI" in the desktop window: a project in a folder, an OpenAI
// profile whose key lives in the session's keyring, the fake provider's
// answer becoming a new Character that is selected, expanded and written to
// the project folder.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { screenshot, waitFor, withTestApp } from './harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';

const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];
const DESCRIPTION = 'A retired cartographer who draws coasts that do not exist.';

const script = (driver, body, ...args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
    ...args,
  ).then((r) => {
    if (!r.ok) throw new Error(r.e);
    return r.v;
  });

export const tests = {
  async 'a description becomes a Character, selected, expanded and saved in the project folder'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-entgen-'));
    const fake = await startFakeAiProvider();
    try {
      await withTestApp(async ({ driver }) => {
        await driver.executeScript('window.__qmTestAiHosts = arguments[0];', Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
        const folder = path.join(projects, 'Atlas');
        await script(driver, `
          const [folder] = args;
          const { projectStore, settingsStore, uiStore } = window.__qmTest;
          await projectStore.getState().createProject('Atlas', folder);
          const s = settingsStore.getState();
          const id = s.addCloudProfile('openai');
          if (!(await s.updateCloudProfile(id, { apiKey: 'sk-desktop-entgen', defaultModel: 'gpt-4o-mini' }))) throw new Error('key not kept');
          settingsStore.getState().setFeatureAi('chat', { type: 'cloud', profileId: id }, 'gpt-4o-mini');
          const character = projectStore.getState().currentProject.data.entityTemplates.find((t) => t.name === 'Character');
          uiStore.getState().setSelectedEntityTemplateId(character.id);
          uiStore.getState().setActiveView('entities');
        `, folder);
        await waitFor(() => driver.executeScript('return !!document.querySelector("[data-entity-generate-open]")'), 15000, 'the entities toolbar');
        await driver.findElement({ css: '[data-entity-generate-open]' }).click();
        await waitFor(() => driver.executeScript('return !!document.querySelector("[data-entity-generator-prompt]")'), 10000, 'the dialog');
        assert.equal(await driver.executeScript('return document.querySelector("[data-entity-generate]").disabled'), true, 'disabled while blank');
        await driver.findElement({ css: '[data-entity-generator-prompt]' }).sendKeys(DESCRIPTION);
        fake.script('openai', { text: '{"name":"Ilse Varga","age":71,"backstory":"Her maps lead nowhere twice.","gameplayTags":"","alignment":"evil"}', hold: true });
        await screenshot(driver, 'entity-generator-desktop');
        await driver.findElement({ css: '[data-entity-generate]' }).click();
        await waitFor(() => fake.log.some((e) => e.method === 'POST'), 10000, 'the request at the fake');
        fake.release();
        await waitFor(() => driver.executeScript('return !document.querySelector("[data-entity-generator-dialog]")'), 15000, 'the dialog closing');
        const state = await driver.executeScript(`
          const { projectStore, uiStore } = window.__qmTest;
          const entity = projectStore.getState().currentProject.data.entities.find((e) => e.data.name === 'Ilse Varga');
          return { entity, selected: uiStore.getState().selectedEntityId };`);
        assert.equal(state.selected, state.entity.id, 'the new entity is selected');
        assert.equal(state.entity.data.gameplayTags, 'Character.Ilse_Varga');
        assert.equal(state.entity.data.age, 71);
        await waitFor(() => driver.executeScript('return !!document.querySelector(arguments[0])', `[data-entity-editor="${state.entity.id}"]`), 10000, 'the expanded editor');
        await driver.executeScript('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', `[data-entity-editor="${state.entity.id}"]`);
        await screenshot(driver, 'entity-generator-created-desktop');

        const sent = fake.log.filter((e) => e.method === 'POST');
        assert.equal(sent.length, 1);
        assert.equal(sent[0].deviation, undefined);
        assert.equal(sent[0].headers.authorization, 'Bearer sk-desktop-entgen');
        assert.deepEqual(Object.keys(sent[0].body), ['model', 'response_format', 'messages']);
        assert.equal(sent[0].body.messages.length, 1);
        assert(sent[0].body.messages[0].content.endsWith(`Description: ${DESCRIPTION}\nUse appropriate types: strings for text, numbers for integer, true/false for boolean, enum values must match options.`));

        await script(driver, 'await window.__qmTest.projectStore.getState().flushPendingSave();');
        const files = await readdir(path.join(folder, 'entities'));
        const stored = await Promise.all(files.map(async (f) => JSON.parse(await readFile(path.join(folder, 'entities', f), 'utf8'))));
        assert(stored.some((e) => e.id === state.entity.id && e.data.name === 'Ilse Varga'), 'the entity file in the folder');
      });
    } finally {
      await fake.close();
      await rm(projects, { recursive: true, force: true });
    }
  },
};
