// The settings page on the real binary: the reset confirmation is the web
// view's own confirm box (WebDriver's alert commands dismiss and accept it).
import assert from 'node:assert/strict';
import { until } from 'selenium-webdriver';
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

export const tests = {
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
