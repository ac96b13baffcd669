// The settings page in browser mode: number fields clamped by the store,
// the language switch, the AI profiles and "Models per feature", no key in
// local storage, the reset box, the engine choice, the initial tab and the
// stand-alone page from the launcher. Screenshots go to $QM_SCREENSHOT_DIR.
import path from 'node:path';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quillmark:settings') ?? '{}'));

async function openSettingsBeside(page, url) {
  // A typed key makes the pickers ask the provider for its models: send
  // every provider to a closed loopback port, never to a real host.
  await page.addInitScript(() => {
    const closed = 'http://127.0.0.1:9';
    window.__qmTestAiHosts = { openai: closed, anthropic: closed, gemini: closed, deepseek: closed, groq: closed, openrouter: closed, mistral: closed };
  });
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(async () => {
    await window.__qmTest.projectStore.getState().createProject('Settings test');
    window.__qmTest.uiStore.getState().setActiveView('settings');
  });
  await page.getByTestId('settings-page').waitFor();
}

const shoot = async (page, name) => {
  if (process.env.QM_SCREENSHOT_DIR) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOT_DIR, `${name}.png`) });
};

export const tests = {
  async 'general: clamped minutes, autosave off keeps the value, System theme follows the colour scheme, Magyar at once and after a reload'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openSettingsBeside(page, url);
      const delay = page.getByLabel('Save after idle minutes');
      // Typing keeps every keystroke; the clamp comes when the field is left.
      await delay.fill('');
      await delay.pressSequentially('15');
      assertEqual(await delay.inputValue(), '15', 'cleared, then 15 typed: the field shows 15');
      assertEqual((await stored(page)).autosaveDelayMinutes, 15, 'and stores 15');
      const interval = page.getByLabel('Check every (minutes)');
      await interval.fill('');
      await interval.pressSequentially('45');
      assertEqual(await interval.inputValue(), '45', 'the check interval keeps 45');
      assertEqual((await stored(page)).remoteGitCheckIntervalMinutes, 45, 'and stores 45');
      await delay.fill('');
      assertEqual(await delay.inputValue(), '', 'an emptied field stays empty while it has the focus');
      await delay.blur();
      assertEqual(await delay.inputValue(), '1', 'left empty, it becomes 1');
      assertEqual((await stored(page)).autosaveDelayMinutes, 1, 'an emptied field stores 1');
      await delay.fill('90');
      assertEqual(await delay.inputValue(), '90', 'an out-of-range value stays while typing');
      await delay.press('Tab');
      assertEqual(await delay.inputValue(), '30', 'and is clamped when the field is left');
      assertEqual((await stored(page)).autosaveDelayMinutes, 30, '90 stores 30');
      await page.getByRole('checkbox', { name: 'Enable autosave' }).uncheck();
      assert(await delay.isDisabled(), 'the field is disabled while autosave is off');
      assertEqual(await delay.inputValue(), '30', 'and keeps its value');
      await shoot(page, 'settings-general-en');
      const rootTheme = () => page.evaluate(() => document.documentElement.classList.contains('light') ? 'light' : 'dark');
      await page.emulateMedia({ colorScheme: 'light' });
      await page.getByLabel('Theme').selectOption('system');
      assertEqual(await rootTheme(), 'light', 'System follows a light colour scheme');
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
      await page.getByLabel('Language').selectOption('hu');
      await page.getByTestId('settings-page').getByRole('heading', { name: 'Beállítások', exact: true }).waitFor();
      await page.reload();
      await waitForTestHook(page);
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('settings'));
      await page.getByTestId('settings-page').getByRole('heading', { name: 'Beállítások', exact: true }).waitFor();
      await shoot(page, 'settings-general-hu');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'ai: models per feature appear for a local profile at once, for a cloud one with its key; no key is stored'() {
    await withBrowser(async ({ page, url }) => {
      await openSettingsBeside(page, url);
      await page.getByRole('button', { name: 'AI', exact: true }).click();
      const features = page.getByTestId('feature-models');
      assert((await features.textContent()).includes('Add a cloud API key or local LLM above first.'), 'nothing to choose yet');
      await page.getByRole('button', { name: 'OpenAI', exact: true }).click();
      assert((await features.textContent()).includes('Add a cloud API key or local LLM above first.'), 'a cloud profile without a key is not enough');
      await page.getByLabel('API key', { exact: true }).fill('sk-test-secret-123');
      await features.getByText('Dialogue copilot').waitFor();
      assertEqual(await page.getByTestId('mcp-desktop-only').textContent(), 'MCP is only available in the desktop app', 'MCP servers are set up in the desktop app');
      const text = await page.evaluate(() => localStorage.getItem('quillmark:settings') ?? '');
      assert(!text.includes('sk-test-secret-123'), 'the key is not in local storage');
      await shoot(page, 'settings-ai-en');
      await page.getByRole('button', { name: 'Remove' }).click();
      assert((await features.textContent()).includes('Add a cloud API key or local LLM above first.'), 'gone with the profile');
      await page.getByRole('button', { name: 'Ollama', exact: true }).first().click();
      await features.getByText('Chat', { exact: true }).waitFor();
    });
  },

  async 'reset box, engine choice, initial tab and the stand-alone page'() {
    await withBrowser(async ({ page, url }) => {
      await openSettingsBeside(page, url);
      await page.getByRole('checkbox', { name: 'Enable autosave' }).uncheck();
      page.once('dialog', (d) => d.dismiss());
      await page.getByRole('button', { name: 'Reset to defaults' }).click();
      assertEqual((await stored(page)).autosaveEnabled, false, 'dismissing the box changes nothing');
      page.once('dialog', (d) => d.accept());
      await page.getByRole('button', { name: 'Reset to defaults' }).click();
      assertEqual((await stored(page)).autosaveEnabled, true, 'accepting restores the defaults');

      await page.getByRole('button', { name: 'Templates & export' }).click();
      const engine = page.getByLabel('Default engine export target');
      assertEqual(
        await engine.locator('option').evaluateAll((all) => all.map((o) => [o.textContent, o.disabled])),
        [['Unreal', false], ['Godot — Coming later', true], ['Unity — Coming later', true]],
        'Godot and Unity cannot be chosen',
      );
      await shoot(page, 'settings-templates-en');

      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('flows'));
      await page.getByTestId('settings-page').waitFor({ state: 'detached' });
      await page.evaluate(() => window.__qmTest.uiStore.getState().openSettings('ai'));
      await page.getByRole('heading', { name: 'Cloud API keys' }).waitFor();
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('flows'));
      await page.getByTestId('settings-page').waitFor({ state: 'detached' });
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('settings'));
      await page.getByText('Language, startup and privacy.').waitFor();

      await page.evaluate(() => {
        window.__qmTest.uiStore.getState().setActiveView('flows');
        window.__qmTest.projectStore.getState().closeProject();
      });
      await page.locator('.qm-launcher-settings').click();
      await page.getByTestId('settings-page').waitFor();
      await shoot(page, 'settings-standalone-en');
      await page.getByRole('button', { name: 'Back to projects' }).click();
      await page.getByTestId('settings-page').waitFor({ state: 'detached' });
    });
  },
};

/** A loopback release service answering the CORS preflight and the GET as the real one would. */
async function fakeReleases() {
  const { createServer } = await import('node:http');
  let reply = { status: 404, body: {} };
  const server = createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Headers': 'Accept',
      'Access-Control-Allow-Methods': 'GET',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    res.writeHead(reply.status, { ...cors, 'Content-Type': 'application/json' });
    res.end(JSON.stringify(reply.body));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    api: `http://127.0.0.1:${server.address().port}`,
    answer: (status, body = {}) => (reply = { status, body }),
    close: () => new Promise((r) => server.close(r)),
  };
}

tests['updates: every reply the release service can give, and Download update'] = async () => {
  const fake = await fakeReleases();
  try {
    await withBrowser(async ({ page, url }) => {
      await page.addInitScript((api) => (window.__qmTestReleasesApi = api), fake.api);
      await page.addInitScript(() => {
        window.__opened = [];
        window.open = (address) => void window.__opened.push(address);
      });
      await openSettingsBeside(page, url);
      const status = page.getByTestId('update-status');
      assertEqual(await status.textContent(), 'No update check has been run yet.', 'before any check');
      const cases = [
        [200, { tag_name: 'v0.9', name: 'Quillmark 0.9', html_url: 'https://example.test/r/0.9' }, 'Quillmark 0.9 is available.'],
        [200, { tag_name: '0.8.1', html_url: 'https://example.test/r/0.8.1' }, 'You are on the latest public release: v0.8.1.'],
        [200, { tag_name: '0.8', html_url: 'https://example.test/r/0.8' }, 'You are on the latest public release: v0.8.'],
        [404, {}, 'GitHub did not expose a public latest release. If this repo is private, Check now cannot see it.'],
        [500, {}, 'Could not check for updates: GitHub HTTP 500'],
        [200, { tag_name: 'v1.0' }, 'Could not check for updates: Invalid GitHub release response'],
      ];
      for (const [code, body, text] of cases) {
        fake.answer(code, body);
        await page.getByRole('button', { name: 'Check now' }).click();
        await page.waitForFunction((t) => document.querySelector('[data-testid="update-status"]')?.textContent === t, text);
      }
      fake.answer(200, { tag_name: 'v0.9', html_url: 'https://example.test/r/0.9' });
      await page.getByRole('button', { name: 'Check now' }).click();
      await page.getByRole('button', { name: 'Download update' }).click();
      assertEqual(await page.evaluate(() => window.__opened), ['https://example.test/r/0.9'], 'Download update opens the release');
      await fake.close();
      await page.getByRole('button', { name: 'Check now' }).click();
      await page.waitForFunction(() => /^Could not check for updates: .+/.test(document.querySelector('[data-testid="update-status"]')?.textContent ?? ''));
      const closed = await status.textContent();
      assert(!closed.endsWith('Update check failed'), `a closed port reports the request's own message (${closed})`);
    });
  } finally {
    await fake.close().catch(() => {});
  }
};
