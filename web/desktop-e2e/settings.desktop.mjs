// The settings page on the real binary: the reset confirmation is the web
// view's own confirm box (WebDriver's alert commands dismiss and accept it),
// and a typed API key lives in the session's keyring, never in local storage.
import assert from 'node:assert/strict';
import { until } from 'selenium-webdriver';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { screenshot, waitFor, withApp } from './harness.mjs';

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
// host: the key test runs the binary built with the test hook, whose provider
// addresses point at a closed loopback port (the offline list is shown).
const testBinary = () =>
  process.env.QUILLMARK_FRAME_TEST_BIN ??
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/src/shell/quillmark-test');

async function withTestBinary(fn) {
  const before = process.env.QUILLMARK_BIN;
  process.env.QUILLMARK_BIN = testBinary();
  try {
    return await fn();
  } finally {
    if (before === undefined) delete process.env.QUILLMARK_BIN;
    else process.env.QUILLMARK_BIN = before;
  }
}

async function openAiTab(driver) {
  await driver.executeScript(
    "window.__qmTestAiHosts = Object.fromEntries(['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'].map((k) => [k, 'http://127.0.0.1:9']));",
  );
  await waitFor(() => driver.executeScript('return !!document.querySelector(".qm-launcher-settings")'), 15000, 'the launcher');
  await driver.findElement({ css: '.qm-launcher-settings' }).click();
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-testid=settings-page]")'), 10000, 'the settings page');
  await driver.findElement({ xpath: "//button[normalize-space()='AI']" }).click();
}

const keyField = (driver) =>
  driver.executeScript('const f = document.querySelector("[data-profile] input[type=password]"); return f ? f.value : null;');

const storedSettings = (driver) => driver.executeScript('return localStorage.getItem("quillmark:settings");');

export const tests = {
  async 'a typed OpenAI key comes back from the credential store after a restart; local storage keeps it empty'() {
    const dataDir = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-'));
    const key = `sk-desktop-${Date.now().toString(36)}`;
    try {
      await withTestBinary(() => withApp(async ({ driver }) => {
        await openAiTab(driver);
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
        await driver.sleep(500);
      }, { dataDir, keepData: true }));

      await withTestBinary(() => withApp(async ({ driver }) => {
        await openAiTab(driver);
        await waitFor(async () => (await keyField(driver)) === key, 10000, 'the key read back from the keyring');
        const text = await storedSettings(driver);
        assert(!text.includes(key), 'the key is not in local storage');
        const saved = JSON.parse(text);
        assert.equal(saved.ai.cloudProfiles.length, 1);
        assert.equal(saved.ai.cloudProfiles[0].provider, 'openai');
        assert.equal(saved.ai.cloudProfiles[0].apiKey, '');
        await screenshot(driver, 'settings-ai-key-after-restart-desktop');
      }, { dataDir, keepData: true }));
    } finally {
      await rm(dataDir, { recursive: true, force: true });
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
