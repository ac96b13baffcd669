// The "Models per feature" picker in browser mode: seven connections whose
// fake provider lists hold 500 models each (3,500 ids) — OpenAI, Anthropic
// and Gemini keys, an Ollama server and three OpenAI-compatible servers the
// catalogue knows by their addresses (LM Studio, DeepSeek, Mistral), the
// connections that offer listed models for chat. Prints the time from
// opening the Chat row's picker to its painted list, beside a floor measured
// in the same run: a plain <ul> of the same labels added to the page and
// painted. Medians of several openings.
//
//   npm run build && node bench/modelPicker.bench.mjs [--models=500]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';

const perList = Number((process.argv.find((a) => a.startsWith('--models=')) ?? '--models=500').split('=')[1]);
const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];
const KEYED = ['openai', 'anthropic', 'gemini'];
const LOCAL = ['1234', 'deepseek', 'mistral'];
const REPEATS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const fake = await startFakeAiProvider();
for (const kind of [...KEYED, 'ollama', 'openai_compatible']) {
  const prefix = kind === 'gemini' ? 'models/gemini-bench' : kind === 'anthropic' ? 'claude-bench' : `${kind}-chat`;
  fake.setModels(kind, Array.from({ length: perList }, (_, i) => `${prefix}-${String(i).padStart(4, '0')}`));
}
try {
  await withBrowser(async ({ page, url }) => {
    await page.addInitScript((hosts) => (window.__qmTestAiHosts = hosts), Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
    await page.goto(url);
    await waitForTestHook(page);
    await page.evaluate(async ({ keyed, local, origin }) => {
      const { projectStore, settingsStore, uiStore } = window.__qmTest;
      await projectStore.getState().createProject('Picker bench');
      const s = settingsStore.getState();
      for (const kind of keyed) {
        const id = s.addCloudProfile(kind);
        await settingsStore.getState().updateCloudProfile(id, { apiKey: `key-${kind}` });
      }
      const ollama = s.addLocalProfile('ollama');
      await settingsStore.getState().updateLocalProfile(ollama, { baseUrl: `${origin}/ollama`, label: 'Ollama' });
      for (const label of local) {
        const id = s.addLocalProfile('openai_compatible');
        await settingsStore.getState().updateLocalProfile(id, { baseUrl: `${origin}/openai_compatible.${label}/v1`, label: `Local ${label}` });
      }
      uiStore.getState().setActiveView('settings');
    }, { keyed: KEYED, local: LOCAL, origin: fake.origin });
    await page.getByTestId('settings-page').waitFor();
    await page.getByRole('button', { name: 'AI', exact: true }).click();
    const trigger = page.getByTestId('feature-models').locator('.qm-settings-feature').first().getByRole('button').first();
    // Every list fetched before timing.
    await page.waitForFunction(() => document.querySelectorAll('[data-profile]').length === 7);
    await page.waitForTimeout(2500);

    const openTimes = [];
    let options = 0;
    for (let i = 0; i < REPEATS; i += 1) {
      const ms = await trigger.evaluate(async (button) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        const t0 = performance.now();
        button.click();
        for (;;) {
          await frame();
          if (document.querySelector('[role="listbox"] [role="option"]')) break;
        }
        await frame();
        return performance.now() - t0;
      });
      options = await page.getByRole('listbox').getByRole('option').count();
      openTimes.push(ms);
      await page.keyboard.press('Escape');
      await page.waitForTimeout(100);
    }
    await trigger.click();
    const perConnection = await page.getByRole('listbox').evaluate((list) => {
      const counts = {};
      for (const o of list.querySelectorAll('[role="option"]')) {
        const name = o.textContent.split(' — ')[0];
        counts[name] = (counts[name] ?? 0) + 1;
      }
      return counts;
    });
    await page.keyboard.press('Escape');
    console.log('options per connection:', JSON.stringify(perConnection));

    const floorTimes = [];
    for (let i = 0; i < REPEATS; i += 1) {
      floorTimes.push(
        await page.evaluate(async (count) => {
          const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
          const t0 = performance.now();
          const ul = document.createElement('ul');
          ul.style.cssText = 'position:fixed;top:40px;left:40px;max-height:320px;overflow:auto;z-index:99;background:#222;color:#eee';
          for (let j = 0; j < count; j += 1) {
            const li = document.createElement('li');
            li.textContent = `Connection ${j % 7} — Model label ${j}`;
            ul.appendChild(li);
          }
          document.body.appendChild(ul);
          await frame();
          await frame();
          const ms = performance.now() - t0;
          ul.remove();
          return ms;
        }, options),
      );
    }
    const open = median(openTimes);
    const floor = median(floorTimes);
    console.log(`\nModels per feature picker, 7 connections × ${perList} models (${options} options)`);
    console.log(`open → painted list: ${open.toFixed(1)} ms  floor (plain list of ${options} labels) ${floor.toFixed(1)} ms  ratio ${(open / floor).toFixed(2)}\n`);
  });
} finally {
  await fake.close();
}
