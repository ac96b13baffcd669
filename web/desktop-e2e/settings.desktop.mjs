// The settings page on the real binary: the reset confirmation is the web
// view's own confirm box (WebDriver's alert commands dismiss and accept it),
// a typed API key lives in the session's keyring, never in local storage, and
// after a restart the simulated player's AI summary and the AI chat send it
// to the provider (the fake one); a local server on a loopback form the window's policy does
// not admit is never reached.
import assert from 'node:assert/strict';
import { Key, until } from 'selenium-webdriver';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { screenshot, waitFor, withApp, useTestBinary } from './harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';

const autosaveChecked = (driver) =>
  driver.executeScript(
    `const box = [...document.querySelectorAll('[data-testid="settings-page"] label.qm-settings-check')]
       .find((l) => l.textContent.includes('Enable autosave'))?.querySelector('input');
     return box ? box.checked : null;`,
  );

async function clickAutosave(driver) {
  await driver.executeScript(
    `[...document.querySelectorAll('[data-testid="settings-page"] label.qm-settings-check')]
       .find((l) => l.textContent.includes('Enable autosave')).querySelector('input').click();`,
  );
}

// A typed key makes the page list the provider's models. Tests reach no real
// host: the AI tests run the binary built with the test hook, whose provider
// addresses point at the fake provider.

async function withTestBinary(fn) {
  const restoreBinary = useTestBinary();
  try {
    return await fn();
  } finally {
    restoreBinary();
  }
}

const CLOUD = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];
const pointAtFake = (driver, fake) =>
  driver.executeScript('window.__qmTestAiHosts = arguments[0];', Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));

async function openAiTab(driver, fake) {
  await pointAtFake(driver, fake);
  await waitFor(() => driver.executeScript('return !!document.querySelector(".qm-launcher-settings")'), 15000, 'the launcher');
  await driver.findElement({ css: '.qm-launcher-settings' }).click();
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=settings-page]")'), 10000, 'the settings page');
  await driver.findElement({ xpath: "//button[normalize-space()='AI']" }).click();
}

const keyField = (driver) =>
  driver.executeScript('const f = document.querySelector("[data-profile] input[type=password]"); return f ? f.value : null;');

/** A new project in a temporary folder, its flow on the canvas, the simulated player open and asked for its summary. */
async function openSummary(driver, projects) {
  await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
  const created = await driver.executeAsyncScript(
    `const [folder, done] = arguments;
     window.__qmTest.projectStore.getState().createProject('AI summary', folder).then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
    projects,
  );
  assert.equal(created, 'ok');
  await driver.executeScript("window.__qmTest.uiStore.getState().setActiveView('flows');");
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=open-simulated-player]")'), 15000, 'the canvas toolbar');
  await driver.findElement({ css: '[data-testid=open-simulated-player]' }).click();
  await waitFor(() => driver.executeScript('const b = document.querySelector("[data-testid=ai-summary]"); return !!b && !b.disabled;'), 15000, 'an enabled AI summary');
  await driver.findElement({ css: '[data-testid=ai-summary]' }).click();
}

const storedSettings = (driver) => driver.executeScript('return localStorage.getItem("quillmark:settings");');

export const tests = {
  async 'a typed OpenAI key comes back from the credential store after a restart and reaches the provider; local storage keeps it empty'() {
    const dataDir = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-'));
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-projects-'));
    const key = `sk-desktop-${Date.now().toString(36)}`;
    const fake = await startFakeAiProvider();
    fake.setModels('openai', ['gpt-4o-mini', 'gpt-4o']);
    try {
      await withTestBinary(() => withApp(async ({ driver }) => {
        await openAiTab(driver, fake);
        await driver.findElement({ xpath: "//button[normalize-space()='OpenAI']" }).click();
        await waitFor(async () => (await keyField(driver)) !== null, 5000, 'the OpenAI profile');
        await driver.findElement({ css: '[data-profile] input[type=password]' }).sendKeys(key);
        // The key edit is written and read back asynchronously; the saved
        // record carries the profile (with an empty key) once that is done.
        await waitFor(async () => {
          const saved = JSON.parse((await storedSettings(driver)) ?? 'null');
          return saved?.ai?.cloudProfiles?.length === 1;
        }, 10000, 'the saved profile');
        assert.equal(await keyField(driver), key);
        await waitFor(() => fake.log.some((e) => e.path === '/v1/models' && e.headers.authorization === `Bearer ${key}`), 10000, 'the model list asked with the key');
        await driver.sleep(500);
      }, { dataDir, keepData: true }));

      await withTestBinary(() => withApp(async ({ driver }) => {
        await openAiTab(driver, fake);
        await waitFor(async () => (await keyField(driver)) === key, 10000, 'the key read back from the keyring');
        const text = await storedSettings(driver);
        assert(!text.includes(key), 'the key is not in local storage');
        const saved = JSON.parse(text);
        assert.equal(saved.ai.cloudProfiles.length, 1);
        assert.equal(saved.ai.cloudProfiles[0].provider, 'openai');
        assert.equal(saved.ai.cloudProfiles[0].apiKey, '');
        await screenshot(driver, 'settings-ai-key-after-restart-desktop');

        fake.script('openai', { text: '- Summary through the desktop window.' });
        await openSummary(driver, projects);
        await waitFor(async () => (await driver.executeScript('return document.querySelector("[data-testid=ai-report]")?.textContent ?? ""')).includes('Summary through the desktop window.'), 15000, 'the report');
        const sent = fake.log.filter((e) => e.method === 'POST');
        assert.equal(sent.length, 1);
        assert.equal(sent[0].headers.authorization, `Bearer ${key}`);
        assert.equal(sent[0].deviation, undefined);
        assert(sent[0].body.messages[0].content.endsWith('Write the report body in Hungarian (magyar).'));
        assert(!(await storedSettings(driver)).includes(key), 'still no key in local storage');
        await screenshot(driver, 'simulated-player-ai-summary-desktop');

        // The floating chat sends with the same stored key.
        fake.script('openai', { text: 'Hello from the desktop chat.' });
        await driver.findElement({ xpath: "//button[normalize-space()='Cancel']" }).click();
        await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=ai-chat-bubble]")'), 10000, 'the chat bubble');
        await driver.findElement({ css: '[data-testid=ai-chat-bubble]' }).click();
        await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=ai-chat-panel] textarea")'), 10000, 'the chat composer');
        const input = await driver.findElement({ css: '[data-testid=ai-chat-panel] textarea' });
        await input.sendKeys('Say hello', Key.ENTER);
        await waitFor(async () => (await driver.executeScript('return document.querySelector("[data-testid=ai-chat-panel]").textContent')).includes('Hello from the desktop chat.'), 15000, 'the chat answer');
        const chat = fake.log.filter((e) => e.method === 'POST')[1];
        assert.equal(chat.headers.authorization, `Bearer ${key}`);
        assert.equal(chat.deviation, undefined);
        assert(chat.body.messages[0].content.startsWith("You are Quillmark's narrative design assistant."));
        assert.deepEqual(chat.body.messages.slice(1), [{ role: 'user', content: 'Say hello' }]);
        await screenshot(driver, 'ai-chat-desktop');
      }, { dataDir, keepData: true }));
    } finally {
      await fake.close();
      await rm(dataDir, { recursive: true, force: true });
      await rm(projects, { recursive: true, force: true });
    }
  },

  async 'a local server on [::1], outside the window policy, is never reached: Unexpected AI error.'() {
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-projects-'));
    const fake = await startFakeAiProvider({ host: '::1' });
    try {
      await withTestBinary(() => withApp(async ({ driver }) => {
        await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
        await driver.executeAsyncScript(
          `const [baseUrl, done] = arguments;
           const s = window.__qmTest.settingsStore.getState();
           const id = s.addLocalProfile('openai_compatible');
           s.updateLocalProfile(id, { baseUrl, defaultModel: 'local-model' }).then(() => {
             window.__qmTest.settingsStore.getState().setFeatureAi('chat', { type: 'local', profileId: id }, 'local-model');
             done();
           });`,
          fake.base('openai_compatible'),
        );
        await openSummary(driver, projects);
        await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=ai-error]")'), 15000, 'the error line');
        assert.equal(await driver.executeScript('return document.querySelector("[data-testid=ai-error]").textContent'), 'Unexpected AI error.');
        await driver.sleep(300);
        assert.equal(fake.log.length, 0, 'nothing received on [::1]');
      }));
    } finally {
      await fake.close();
      await rm(projects, { recursive: true, force: true });
    }
  },

  async 'Reset to defaults asks in the window; dismissing keeps, accepting resets'() {
    await withApp(async ({ driver }) => {
      await waitFor(() => driver.executeScript('return !!document.querySelector(".qm-launcher-settings")'), 15000, 'the launcher');
      await driver.findElement({ css: '.qm-launcher-settings' }).click();
      await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=settings-page]")'), 10000, 'the settings page');
      await clickAutosave(driver);
      assert.equal(await autosaveChecked(driver), false);
      const reset = async () => {
        const button = await driver.findElement({ xpath: "//button[normalize-space()='Reset to defaults']" });
        await button.click();
        await driver.wait(until.alertIsPresent(), 5000);
        const alert = await driver.switchTo().alert();
        assert.equal(await alert.getText(), 'Reset all application settings to their defaults?');
        return alert;
      };
      await (await reset()).dismiss();
      assert.equal(await autosaveChecked(driver), false, 'dismissing changes nothing');
      await (await reset()).accept();
      await waitFor(async () => (await autosaveChecked(driver)) === true, 5000, 'the defaults');
      await screenshot(driver, 'settings-standalone-desktop');
    });
  },
};
