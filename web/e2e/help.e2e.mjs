// The help page in browser mode: the tabs, the framed manual with its link
// takeover, opening the manual in a new tab, the stand-alone page's way back
// to the launcher, and the about box and changelog in Hungarian.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const TAB_LABELS = ['User manual', 'MCP setup', 'About', 'License', 'Changelog'];

async function openHelpInProject(page, url) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Help project'));
  await page.locator('[data-testid="flow-canvas"]').waitFor();
  await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('help'));
  await page.locator('[data-testid="help-page"]').waitFor();
}

const tabLabels = (page) => page.locator('[role="tab"]').allTextContents();
const selectedTab = (page) => page.locator('[role="tab"][aria-selected="true"]').textContent();
const manualFrame = (page) => page.frameLocator('iframe.qm-help-frame');

export const tests = {
  async 'tabs in order, the manual first each time the page shows'() {
    await withBrowser(async ({ page, url }) => {
      await openHelpInProject(page, url);
      assertEqual(await tabLabels(page), TAB_LABELS, 'tab order');
      assertEqual(await selectedTab(page), 'User manual', 'first selection');
      assert((await page.locator('.qm-help-back').count()) === 0, 'no back button inside a project');
      await page.getByRole('tab', { name: 'License' }).click();
      assertEqual(await selectedTab(page), 'License', 'tab switch');
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('flows'));
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('help'));
      await page.locator('[data-testid="help-page"]').waitFor();
      assertEqual(await selectedTab(page), 'User manual', 'selection after showing the page again');
    });
  },

  async 'framed manual: inside links navigate the frame, outside links open one tab'() {
    await withBrowser(async ({ page, context, url }) => {
      await openHelpInProject(page, url);
      const frame = manualFrame(page);
      await frame.locator('h1', { hasText: 'What is Quillmark?' }).waitFor();
      // A link within the manual.
      await frame.locator('.vp-doc a[href$="getting-started.html"]').first().click();
      await frame.locator('h1', { hasText: 'Getting started' }).waitFor();
      // A link to another host, put into the framed page as a writer's page would hold it.
      await frame.locator('.vp-doc').evaluate((doc) => {
        const a = doc.ownerDocument.createElement('a');
        a.href = 'https://example.org/elsewhere';
        a.textContent = 'outside link';
        a.id = 'qm-outside';
        doc.prepend(a);
      });
      const opened = [];
      context.on('page', (p) => opened.push(p));
      await frame.locator('#qm-outside').click();
      await context.waitForEvent('page', { timeout: 5000 }).catch(() => null);
      await page.waitForTimeout(500);
      assertEqual(opened.length, 1, 'one tab opened');
      await frame.locator('h1', { hasText: 'Getting started' }).waitFor();
      assertEqual(page.frames().find((f) => f.url().includes('/docs/manual/'))?.url().endsWith('getting-started.html'), true, 'frame stayed');
    });
  },

  async '"Open in browser" opens the manual in a new tab and the editor stays'() {
    await withBrowser(async ({ page, context, url }) => {
      await openHelpInProject(page, url);
      const [tab] = await Promise.all([context.waitForEvent('page'), page.getByRole('button', { name: 'Open in browser' }).click()]);
      await tab.waitForURL(/\/docs\/manual\/index\.html$/);
      await tab.locator('h1', { hasText: 'What is Quillmark?' }).waitFor();
      assertEqual(await tab.evaluate(() => window.opener), null, 'the tab has no opener');
      assert(page.url().startsWith(url) && !page.url().includes('/docs/'), 'the editor stays');
      await page.locator('[data-testid="help-page"]').waitFor();
      // The AI manual comes as Markdown.
      const ai = await page.request.get(new URL('/docs/ai/Quillmark-AI-Manual.md', url).href);
      assertEqual(ai.headers()['content-type'], 'text/markdown; charset=utf-8', 'AI manual type');
      assert((await ai.text()).startsWith('# Quillmark AI Manual\n'), 'AI manual heading');
      const missing = await page.request.get(new URL('/docs/manual/nope.html', url).href);
      assertEqual(missing.status(), 404, 'a missing manual page is not the application page');
    });
  },

  async 'stand-alone help returns to the launcher with "Back to projects"'() {
    await withBrowser(async ({ page, url }) => {
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('help'));
      await page.locator('[data-testid="help-page"]').waitFor();
      await page.getByRole('button', { name: 'Back to projects' }).click();
      await page.locator('.qm-launcher').waitFor();
      assertEqual(await page.evaluate(() => window.__qmTest.uiStore.getState().activeView), 'flows', 'view after back');
    });
  },

  async 'Hungarian changelog and the version line'() {
    await withBrowser(async ({ page, url }) => {
      await openHelpInProject(page, url);
      await page.getByRole('tab', { name: 'About' }).click();
      await page.locator('.qm-help-version', { hasText: 'v0.8.1 — Beta' }).waitFor();
      await page.getByRole('tab', { name: 'Changelog' }).click();
      assert((await page.locator('[data-testid="help-changelog"]').textContent()).startsWith('# Changelog'), 'English changelog');
      await page.evaluate(() => window.__qmTest.settingsStore.getState().updateSettings({ language: 'hu' }));
      await page.waitForFunction(() => document.querySelector('[data-testid="help-changelog"]')?.textContent.startsWith('# Verziótörténet'));
      await page.screenshot({ path: '/tmp/qm-help-hu-changelog.png' });
    });
  },
};
