// The model pickers of the settings page against the fake AI provider: the
// live list of a typed key, the offline list on a refusal, an empty local
// list, no fetch before an edit with "Fetch models on startup" off, a first
// model for an LM Studio profile, and a stored choice under Models per feature.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';
import { startFakeAiProvider } from './fakeAiProvider.mjs';

const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];

async function openAi(page, url, fake, before, arg) {
  await page.addInitScript((hosts) => (window.__qmTestAiHosts = hosts), Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
  await page.goto(url);
  await waitForTestHook(page);
  if (before) await page.evaluate(before, arg);
  await page.evaluate(async () => {
    await window.__qmTest.projectStore.getState().createProject('AI models');
    window.__qmTest.uiStore.getState().setActiveView('settings');
  });
  await page.getByTestId('settings-page').waitFor();
  await page.getByRole('button', { name: 'AI', exact: true }).click();
}

const optionsOf = async (page, trigger) => {
  await trigger.click();
  const list = page.getByRole('listbox');
  await list.waitFor();
  const labels = await list.getByRole('option').allTextContents();
  return labels;
};

export const tests = {
  async 'an OpenAI key lists the fake models sorted; a 401 gives the offline list without a message'() {
    const fake = await startFakeAiProvider();
    try {
      fake.setModels('openai', ['gpt-4o', 'text-embedding-3-small', 'dall-e-3', 'gpt-4.1']);
      await withBrowser(async ({ page, url }) => {
        await openAi(page, url, fake);
        await page.getByRole('button', { name: 'OpenAI', exact: true }).click();
        await page.getByLabel('API key', { exact: true }).fill('sk-fake-1');
        const card = page.locator('[data-profile]').first();
        await page.waitForFunction(() => document.querySelectorAll('[data-profile]').length === 1);
        await page.waitForTimeout(1200);
        const labels = await optionsOf(page, card.getByRole('button', { name: /gpt|Select/ }).first());
        // The stored default first (the list lacks it), then the fake's list sorted, without the embedding model.
        assertEqual(labels, ['gpt-4o-mini', 'dall-e-3', 'gpt-4.1', 'gpt-4o'], 'listed');
        const log = fake.log.filter((e) => e.kind === 'openai');
        assert(log.length >= 1 && log.every((e) => e.headers.authorization === 'Bearer sk-fake-1' && !e.deviation), 'the list request carries the key');
        await page.keyboard.press('Escape');
        fake.failModels('openai', 401);
        await page.getByRole('button', { name: 'Refresh models' }).click();
        await page.waitForTimeout(500);
        const offline = await optionsOf(page, card.getByRole('button', { name: /gpt|Select/ }).first());
        assert(offline.includes('o3-mini'), `offline list: ${offline}`);
        assert(!(await page.getByText('Could not load models').count()), 'no message');
      });
    } finally {
      await fake.close();
    }
  },
  async 'the AI tab says browser keys last until the tab closes; typing a key sends one model request, and it carries the whole key'() {
    const fake = await startFakeAiProvider();
    try {
      fake.setModels('openai', ['gpt-4o', 'gpt-4.1']);
      await withBrowser(async ({ page, url }) => {
        await openAi(page, url, fake);
        // The browser keeps keys in the tab's memory only, and the AI tab says so.
        await page.getByText('API keys stay in this tab\'s memory only', { exact: false }).waitFor();
        assertEqual(await page.getByText('API keys are stored in your OS keychain').count(), 0, 'no keychain promise');
        await page.getByRole('button', { name: 'OpenAI', exact: true }).click();
        const key = 'sk-fake-typed-0123456';
        await page.getByLabel('API key', { exact: true }).pressSequentially(key, { delay: 60 });
        await page.waitForTimeout(1500);
        const requests = fake.log.filter((e) => e.kind === 'openai' && e.path === '/v1/models');
        assertEqual(requests.map((e) => e.headers.authorization), [`Bearer ${key}`], 'model requests');
      });
    } finally {
      await fake.close();
    }
  },
  async 'an LM Studio profile gets its first model from its address alone; a Chat choice under Models per feature is stored'() {
    const fake = await startFakeAiProvider();
    try {
      fake.setModels('openai_compatible', ['qwen2.5-7b', 'nomic-embed-text-embedding']);
      await withBrowser(async ({ page, url }) => {
        await openAi(page, url, fake);
        await page.getByRole('button', { name: /OpenAI-compatible/ }).click();
        const card = page.locator('[data-profile]').first();
        const base = card.getByLabel(/Base URL/);
        // LM Studio is recognised by its port, 1234, in the address.
        await base.fill(`${fake.origin}/openai_compatible.1234/v1`);
        await page.waitForTimeout(1200);
        const labels = await optionsOf(page, card.getByRole('button', { name: /Select a model|qwen/ }).first());
        assertEqual(labels, ['qwen2.5-7b'], 'the local list');
        await page.getByRole('listbox').getByRole('option', { name: 'qwen2.5-7b' }).click();
        const features = page.getByTestId('feature-models');
        const chatRow = features.locator('.qm-settings-feature').first();
        await page.waitForTimeout(500);
        const chat = await optionsOf(page, chatRow.getByRole('button').first());
        assert(chat.some((l) => l.includes('Qwen2.5 7b')), `chat options: ${chat}`);
        await page.getByRole('listbox').getByRole('option').first().click();
        const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quillmark:settings')));
        assertEqual(saved.ai.features.chat.model, 'qwen2.5-7b', 'stored chat model');
        assertEqual(saved.ai.features.chat.connection.type, 'local', 'stored connection');
      });
    } finally {
      await fake.close();
    }
  },
  async 'an Ollama list that is empty or fails says so'() {
    const fake = await startFakeAiProvider();
    try {
      fake.setModels('ollama', []);
      await withBrowser(async ({ page, url }) => {
        await openAi(page, url, fake);
        await page.locator('.qm-settings-row').getByRole('button', { name: 'Ollama', exact: true }).click();
        const card = page.locator('[data-profile]').first();
        await card.getByLabel(/Base URL/).fill(fake.base('ollama'));
        const empty = card.getByText('No models returned. Add an API key or start the local server, then refresh.');
        await empty.waitFor();
        assert(fake.log.some((e) => e.kind === 'ollama' && e.path === '/api/tags' && !e.deviation), 'the tags request');
        fake.failModels('ollama', 500);
        const before = fake.log.length;
        await card.getByRole('button', { name: 'Refresh models' }).click();
        await page.waitForTimeout(600);
        await empty.waitFor();
        assert(fake.log.length > before && fake.log.every((e) => e.kind === 'ollama' && e.path === '/api/tags'), 'the refresh asked again');
      });
    } finally {
      await fake.close();
    }
  },
  async 'with "Fetch models on startup" off, opening Settings sends nothing until a key is edited'() {
    const fake = await startFakeAiProvider();
    try {
      fake.setModels('openai_compatible', ['local-model']);
      await withBrowser(async ({ page, url }) => {
        await openAi(page, url, fake, async (baseUrl) => {
          const s = window.__qmTest.settingsStore.getState();
          s.updateAiSettings({ fetchModelsOnStartup: false });
          const id = s.addLocalProfile('openai_compatible');
          await s.updateLocalProfile(id, { baseUrl });
        }, fake.base('openai_compatible'));
        const card = page.locator('[data-profile]').first();
        await card.waitFor();
        assert(!(await page.getByRole('checkbox', { name: 'Fetch models on startup' }).isChecked()), 'the setting is off');
        await page.waitForTimeout(1500);
        assertEqual(fake.log.length, 0, 'nothing sent on opening');
        await card.getByLabel(/API key/).fill('local-key');
        for (let i = 0; i < 40 && fake.log.length === 0; i += 1) await page.waitForTimeout(50);
        assert(fake.log.length >= 1, 'a list request after the edit');
        assert(fake.log.every((e) => e.path === '/v1/models' && e.headers.authorization === 'Bearer local-key'), JSON.stringify(fake.log.map((e) => [e.path, e.headers.authorization])));
      });
    } finally {
      await fake.close();
    }
  },
};
