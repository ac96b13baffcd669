// Shared steps of the AI browser tests: the demo project in browser storage,
// provider hosts on the fake, and one connection of a kind chosen for chat.
import { readdir, readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFakeAiProvider } from './fakeAiProvider.mjs';
import { waitForTestHook, withBrowser } from './harness.mjs';

const demoFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../demo-projects/QuillmarkDemo');
export const MAIN = 'flow_2007b0b8-2062-44a0-aba0-602805dc4e14';
export const PIP_FLOW = 'flow_b9596087-0d25-4201-a2cd-1ee43c7fe7c1';
export const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];

async function demoFiles(rel = '') {
  const out = [];
  for (const name of (await readdir(path.join(demoFolder, rel))).sort()) {
    const child = rel ? `${rel}/${name}` : name;
    if ((await stat(path.join(demoFolder, child))).isDirectory()) out.push(...(await demoFiles(child)));
    else if (name.endsWith('.json')) out.push([child, await readFile(path.join(demoFolder, child), 'utf8')]);
  }
  return out;
}

/** Provider hosts on the fake for every load of the page. */
export async function pointAtFake(page, fake) {
  await page.addInitScript((hosts) => (window.__qmTestAiHosts = hosts), Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
}

/**
 * A browser on the demo (opened with `openOptions`) whose provider hosts
 * point at a fake of its own; the fake closes after the test.
 */
export async function withFakeAiDemo(openOptions, fn, browserOptions) {
  const fake = await startFakeAiProvider();
  try {
    await withBrowser(async (browser) => {
      await pointAtFake(browser.page, fake);
      await openDemo(browser.page, browser.url, openOptions);
      await fn({ ...browser, fake });
    }, browserOptions);
  } finally {
    await fake.close();
  }
}

/**
 * Loads the page, puts the demo into browser storage unless it is there
 * already (a reload keeps it), opens it on `flowId`.
 */
export async function openDemo(page, url, { flowId = MAIN, language = 'en', reload = false } = {}) {
  const files = reload ? [] : await demoFiles();
  if (reload) await page.reload();
  else await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(
    async ({ files, flowId, language }) => {
      const { projectStore, settingsStore, projectFromFiles } = window.__qmTest;
      if (settingsStore.getState().settings.language !== language) settingsStore.getState().updateSettings({ language });
      const all = JSON.parse(localStorage.getItem('quillmark:projects') ?? '{}');
      let id = Object.keys(all)[0];
      if (files.length > 0) {
        const project = projectFromFiles(new Map(files));
        all[project.meta.id] = project;
        id = project.meta.id;
        localStorage.setItem('quillmark:projects', JSON.stringify(all));
      }
      if (!(await projectStore.getState().openProject(id))) throw new Error('demo did not open');
      projectStore.getState().setCurrentFlow(flowId);
    },
    { files, flowId, language },
  );
  await page.locator('.react-flow__node').first().waitFor();
}

/** One connection of the kind, chosen for chat (the summary and the chat use that feature). */
export async function connect(page, fake, kind) {
  await page.evaluate(
    async ({ kind, base }) => {
      const s = window.__qmTest.settingsStore.getState();
      for (const p of s.settings.ai.cloudProfiles) s.removeCloudProfile(p.id);
      for (const p of s.settings.ai.localProfiles) s.removeLocalProfile(p.id);
      const model = kind === 'gemini' ? 'gemini-2.5-flash' : `${kind}-model`;
      let ref;
      if (kind === 'ollama' || kind === 'openai_compatible') {
        const id = s.addLocalProfile(kind);
        await s.updateLocalProfile(id, { baseUrl: base, defaultModel: model });
        ref = { type: 'local', profileId: id };
      } else {
        const id = s.addCloudProfile(kind);
        await s.updateCloudProfile(id, { apiKey: `key-${kind}`, defaultModel: model });
        ref = { type: 'cloud', profileId: id };
      }
      window.__qmTest.settingsStore.getState().setFeatureAi('chat', ref, model);
    },
    { kind, base: fake.base(kind) },
  );
}

/** The system prompt and the conversation of a logged chat request, whatever the dialect. */
export function conversationOf(entry) {
  const b = entry.body;
  if (entry.kind === 'anthropic') return { system: b.system, messages: b.messages.map((m) => ({ role: m.role, content: m.content })) };
  if (entry.kind === 'gemini') {
    return { system: b.systemInstruction.parts[0].text, messages: b.contents.map((c) => ({ role: c.role === 'model' ? 'assistant' : c.role, content: c.parts[0].text })) };
  }
  return { system: b.messages[0].content, messages: b.messages.slice(1).map((m) => ({ role: m.role, content: m.content })) };
}
