// The help page on the real binary: the framed manual from the embedded
// table (its scripts allowed by the page policy, its search working), links
// inside the manual staying in the frame, outside links going once to the
// system opener, and "Open in browser" through the manual server. The page
// is reached through the test hook, so this runs the test build of the
// program: QUILLMARK_FRAME_TEST_BIN, else build/src/shell/quillmark-test.
import assert from 'node:assert/strict';
import http from 'node:http';
import { By } from 'selenium-webdriver';
import { readRecord, screenshot, sleep, waitFor, withApp, useTestBinary } from './harness.mjs';



async function withHelp(fn) {
  const restoreBinary = useTestBinary();
  try {
    await withApp(async (app) => {
      const { driver } = app;
      await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
      await driver.executeScript("window.__qmTest.uiStore.getState().setActiveView('help')");
      const frame = await driver.findElement(By.css('iframe.qm-help-frame'));
      await driver.switchTo().frame(frame);
      await waitFor(
        () => driver.executeScript("return document.querySelector('.vp-doc h1')?.textContent.includes('What is Quillmark?') && !!window.__VP_SITE_DATA__"),
        20000,
        'the framed manual',
      );
      // Later violations (page chunks loaded on navigation) are collected here.
      await driver.executeScript(
        "window.__qmViolations = []; document.addEventListener('securitypolicyviolation', (e) => window.__qmViolations.push(e.violatedDirective + ' ' + e.blockedURI));",
      );
      await fn(app);
    });
  } finally {
    restoreBinary();
  }
}

function fetchText(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body }));
    }).on('error', reject);
  });
}

export const tests = {
  async 'framed manual runs its scripts under the page policy and its search finds a word'() {
    await withHelp(async ({ driver }) => {
      // The inline scripts (colour scheme, hash map and site data) ran.
      assert.equal(await driver.executeScript('return typeof window.__VP_HASH_MAP__'), 'object');
      await driver.findElement(By.css('.VPNavBarSearch button')).click();
      const input = await waitFor(async () => (await driver.findElements(By.css('.VPLocalSearchBox input')))[0], 10000, 'the search box');
      await input.sendKeys('Sketches');
      await waitFor(
        () => driver.executeScript("return [...document.querySelectorAll('#localsearch-list li')].some((li) => li.textContent.includes('Sketches'))"),
        10000,
        'a search result',
      );
      await driver.switchTo().defaultContent();
      await screenshot(driver, 'help-manual-search');
      await driver.switchTo().frame(await driver.findElement(By.css('iframe.qm-help-frame')));
      assert.deepEqual(await driver.executeScript('return window.__qmViolations'), []);
    });
  },

  async 'manual links stay in the frame; an outside link is opened once by the system'() {
    await withHelp(async (app) => {
      const { driver } = app;
      await driver.findElement(By.css('.vp-doc a[href$="getting-started.html"]')).click();
      await waitFor(() => driver.executeScript("return document.querySelector('.vp-doc h1')?.textContent.includes('Getting started')"), 10000, 'the next manual page');
      assert.match(await driver.executeScript('return location.href'), /^quillmark:\/\/localhost\/docs\/manual\/getting-started\.html$/);
      await driver.executeScript(
        "const a = document.createElement('a'); a.href = 'https://example.org/outside'; a.id = 'qm-outside'; a.textContent = 'outside'; document.querySelector('.vp-doc').prepend(a);",
      );
      await driver.findElement(By.css('#qm-outside')).click();
      await waitFor(async () => (await readRecord(app)).some((l) => l.includes('example.org/outside')), 5000, 'the opened address');
      await sleep(1000);
      const opened = (await readRecord(app)).filter((l) => l.startsWith('open_url\t'));
      assert.deepEqual(opened, ['open_url\thttps://example.org/outside']);
      assert.match(await driver.executeScript('return location.href'), /getting-started\.html$/);
      assert.deepEqual(await driver.executeScript('return window.__qmViolations'), []);
      await driver.switchTo().defaultContent();
      assert.equal(await driver.getCurrentUrl(), 'quillmark://localhost/index.html');
    });
  },

  async '"Open in browser" hands the manual server address to the opener'() {
    await withHelp(async (app) => {
      const { driver } = app;
      await driver.switchTo().defaultContent();
      const buttons = await driver.findElements(By.css('.qm-help-actions button'));
      await buttons[2].click();
      const line = await waitFor(async () => (await readRecord(app)).find((l) => l.startsWith('open_url\thttp://127.0.0.1:')), 10000, 'the opened manual');
      const url = line.split('\t')[1];
      assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/docs\/manual\/index\.html$/);
      const page = await fetchText(url);
      assert.equal(page.status, 200);
      assert.equal(page.type, 'text/html; charset=utf-8');
      assert.ok(page.body.includes('What is Quillmark?'));
      await buttons[0].click();
      const ai = await waitFor(async () => (await readRecord(app)).find((l) => l.includes('/docs/ai/Quillmark-AI-Manual.md')), 10000, 'the AI manual');
      const md = await fetchText(ai.split('\t')[1]);
      assert.equal(md.type, 'text/markdown; charset=utf-8');
      assert.ok(md.body.startsWith('# Quillmark AI Manual\n'));
      assert.equal(await driver.getCurrentUrl(), 'quillmark://localhost/index.html');
    });
  },
};
