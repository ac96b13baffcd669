// The engine-export dialog in browser mode: it explains that it needs the
// desktop app, keeps the unbuilt engines unselectable, and disables its
// actions. Screenshots in English and Hungarian go to $QM_SCREENSHOT_DIR.
import path from 'node:path';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

async function openDialog(page, url, language) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(async (lang) => {
    const settings = window.__qmTest.settingsStore.getState();
    settings.updateSettings({ language: lang });
    await window.__qmTest.projectStore.getState().createProject('Export test');
  }, language);
  await page.locator('.qm-menu-button').click();
  await page.getByRole('menuitem', { name: language === 'hu' ? 'Exportálás játékmotorba' : 'Export to game engine' }).click();
  await page.locator('[role="dialog"]').waitFor();
}

async function check(language, texts) {
  await withBrowser(async ({ page, url, errors }) => {
    await openDialog(page, url, language);
    const dialog = page.locator('[role="dialog"]');
    assert((await dialog.textContent()).includes(texts.desktopOnly), 'the desktop-only notice shows');
    const radios = dialog.locator('input[name="engine"]');
    assertEqual(await radios.count(), 3, 'three engines');
    assertEqual(
      await radios.evaluateAll((all) => all.map((r) => [r.value, r.checked, r.disabled])),
      [['unreal', true, false], ['godot', false, true], ['unity', false, true]],
      'Unreal chosen; Godot and Unity cannot be chosen',
    );
    await dialog.locator('label', { hasText: 'Godot' }).click({ force: true });
    assertEqual(await radios.nth(0).isChecked(), true, 'a click on Godot changes nothing');
    assertEqual(await dialog.locator('.qm-engine-badge').allTextContents(), [texts.comingSoon, texts.comingSoon], 'two badges');
    assert(await dialog.getByRole('button', { name: texts.export, exact: true }).isDisabled(), 'Export is disabled');
    assert(await dialog.getByRole('button', { name: texts.start }).isDisabled(), 'Start Live Sync is disabled');
    await dialog.getByRole('alert').waitFor();
    assertEqual(await dialog.getByRole('alert').textContent(), 'DESKTOP_SHELL_UNAVAILABLE', 'the status call failed visibly');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    if (process.env.QM_SCREENSHOT_DIR) {
      await page.screenshot({ path: path.join(process.env.QM_SCREENSHOT_DIR, `engine-export-${language}.png`) });
    }
    await dialog.getByRole('button', { name: texts.close, exact: true }).last().click();
    assertEqual(await page.locator('[role="dialog"]').count(), 0, 'Close closes the dialog');
    assertEqual(errors.map(String), [], 'no page errors');
  });
}

export const tests = {
  async 'the export dialog in a browser: English'() {
    await check('en', { desktopOnly: 'Engine export is only available in the desktop app.', comingSoon: 'Coming later', export: 'Export', start: 'Start Live Sync', close: 'Close' });
  },
  async 'the export dialog in a browser: Hungarian'() {
    await check('hu', {
      desktopOnly: 'A motorexportálás csak az asztali alkalmazásban érhető el.',
      comingSoon: 'Később érkezik',
      export: 'Exportálás',
      start: 'Élő szinkron indítása',
      close: 'Bezárás',
    });
  },
};
