// A project folder whose repository names a program (here a file monitor
// that git would start on every status) opened through Open project: the
// program never runs until the writer trusts the repository, the question
// names it, "Don't trust" keeps it so, and "Trust" lets git run it.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { appendFile, chmod, cp, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { git, isolatedGitEnv } from '../e2e/gitBridge.mjs';
import { click, screenshot, sleep, waitFor, withTestApp } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const en = JSON.parse(await readFile(path.join(repo, 'web/src/i18n/locales/en/repositoryTrust.json'), 'utf8'));
const hu = JSON.parse(await readFile(path.join(repo, 'web/src/i18n/locales/hu/repositoryTrust.json'), 'utf8'));

export const timeoutMs = 180000;

async function openThroughLauncher(driver) {
  await click(driver, '[data-launcher-action="open"]', 20000);
  await click(driver, '[data-launcher-browse]');
}

const questionText = (driver) =>
  driver.executeScript('return document.querySelector("[data-testid=repository-trust-question]")?.textContent ?? ""');

export const tests = {
  async 'a repository with a file monitor runs nothing until trusted; the question names it'() {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'qm-trust-desktop-'));
    const gitEnv = await isolatedGitEnv(dir);
    const appEnv = { GIT_CONFIG_GLOBAL: gitEnv.GIT_CONFIG_GLOBAL, GIT_CONFIG_NOSYSTEM: '1', GIT_TERMINAL_PROMPT: '0' };
    const folder = path.join(dir, 'Borrowed');
    const marker = path.join(dir, 'monitor-ran');
    const monitor = path.join(dir, 'monitor.sh');
    const dataDir = path.join(dir, 'data');
    try {
      await mkdir(dataDir);
      await cp(path.join(repo, 'demo-projects/QuillmarkDemo'), folder, { recursive: true });
      git(['init', '-q', '-b', 'main'], { cwd: folder, env: gitEnv });
      git(['add', '-A'], { cwd: folder, env: gitEnv });
      git(['-c', 'user.name=T', '-c', 'user.email=t@example.test', 'commit', '-q', '-m', 'first'], { cwd: folder, env: gitEnv });
      await writeFile(monitor, `#!/bin/sh\ntouch '${marker}'\nexit 1\n`);
      await chmod(monitor, 0o755);
      await appendFile(path.join(folder, '.git/config'), `[core]\n\tfsmonitor = ${monitor}\n`);
      // A record file that is a link to somewhere else is not read, and the page says so.
      await writeFile(path.join(dir, 'elsewhere.json'), '{"secret":"not the project\'s"}');
      await symlink(path.join(dir, 'elsewhere.json'), path.join(folder, 'flows', 'zz-linked.json'));

      await withTestApp(
        async ({ driver }) => {
          await openThroughLauncher(driver);
          await waitFor(async () => (await questionText(driver)) !== '', 30000, 'the trust question');
          assert.equal(await questionText(driver), en.question.replace('{{names}}', `core.fsmonitor ${monitor}`));
          await screenshot(driver, 'repository-trust-question-en');
          await driver.executeScript("window.__qmTest.settingsStore.getState().updateSettings({ language: 'hu' })");
          await waitFor(async () => (await questionText(driver)).startsWith(hu.question.split('{{')[0]), 10000, 'the Hungarian question');
          await screenshot(driver, 'repository-trust-question-hu');
          await driver.executeScript("window.__qmTest.settingsStore.getState().updateSettings({ language: 'en' })");

          await click(driver, '[data-testid="repository-trust-decline"]');
          await waitFor(
            () => driver.executeScript('const s = window.__qmTest.projectStore.getState(); return !!s.currentProject && s.gitMergeLock === null;'),
            40000,
            'the project to open',
          );
          await sleep(3000);
          assert.equal(existsSync(marker), false, 'the file monitor never ran');
          const banner = await driver.executeScript('return document.querySelector("[data-banner=skipped-links]")?.textContent ?? ""');
          assert.ok(banner.includes('flows/zz-linked.json'), `the skipped link is named: ${banner}`);
          await driver.executeScript("window.__qmTest.uiStore.getState().setActiveView('flows')");
          await screenshot(driver, 'skipped-links-banner-en');
          assert.equal(await questionText(driver), '', 'asked once');
        },
        { dialogs: [folder], env: appEnv, dataDir, keepData: true },
      );
      assert.equal(existsSync(marker), false, 'the file monitor never ran');

      await withTestApp(
        async ({ driver }) => {
          await openThroughLauncher(driver);
          await waitFor(async () => (await questionText(driver)) !== '', 30000, 'the question again in a new session');
          assert.equal(existsSync(marker), false);
          await click(driver, '[data-testid="repository-trust-accept"]');
          await waitFor(() => existsSync(marker), 30000, 'git to run the trusted file monitor');
          await waitFor(
            () => driver.executeScript('const s = window.__qmTest.projectStore.getState(); return !!s.currentProject && s.gitMergeLock === null;'),
            40000,
            'the project to open',
          ).catch(async (e) => {
            await screenshot(driver, 'repository-trust-after-trust');
            const state = await driver.executeScript('const s = window.__qmTest.projectStore.getState(); return JSON.stringify({ p: !!s.currentProject, lock: s.gitMergeLock, path: s.projectPath, q: document.querySelector("[data-testid=repository-trust-question]")?.textContent ?? null })');
            throw new Error(`${e.message}: ${state}`);
          });
          // The open-project check may briefly show the cloud panel again: ask until Settings shows the list.
          const listed = await waitFor(
            async () => {
              await driver.executeScript("window.__qmTest.uiStore.getState().openSettings('general')");
              const text = await driver.executeScript('return document.querySelector("[data-testid=trusted-repositories]")?.textContent ?? ""');
              return text.includes(folder) ? text : false;
            },
            20000,
            'the trusted list in Settings',
          );
          assert.ok(listed.includes(folder));
          await driver.executeScript('document.querySelector("[data-testid=trusted-repositories]")?.scrollIntoView({ block: "center" })');
          await screenshot(driver, 'repository-trust-settings-en');
        },
        { dialogs: [folder], env: appEnv, dataDir, keepData: true },
      );
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  },
};
