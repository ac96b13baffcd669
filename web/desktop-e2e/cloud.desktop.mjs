// Cloud sync on the real binary, against plain bare repositories behind
// `git http-backend` on 127.0.0.1 and a git config of the test's own (no
// author): publish a new project through the author dialog, a named Draft,
// a label typed on the card, Save to Cloud; then a second start with a
// fresh data folder clones the published project from the launcher.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bareRepository, git, isolatedGitEnv, startGitServer } from '../e2e/gitBridge.mjs';
import { click, css, idle, message, openCloud, panelText, screenshot, sleep, type, waitFor, withTestApp } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const en = JSON.parse(await readFile(path.join(repo, 'web/src/i18n/locales/en/git.json'), 'utf8'));

export const timeoutMs = 240000;

export const tests = {
  async 'publish a new project through the author dialog, a named Draft, Save to Cloud; a fresh start clones it on main'() {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'qm-cloud-desktop-'));
    const gitEnv = await isolatedGitEnv(dir);
    const repos = path.join(dir, 'repos');
    const server = await startGitServer(repos, gitEnv);
    // The app inherits this process's environment: an author set there would skip the dialog.
    const authorVars = ['GIT_AUTHOR_NAME', 'GIT_AUTHOR_EMAIL', 'GIT_COMMITTER_NAME', 'GIT_COMMITTER_EMAIL', 'EMAIL'];
    const savedVars = Object.fromEntries(authorVars.filter((k) => k in process.env).map((k) => [k, process.env[k]]));
    try {
      for (const k of authorVars) delete process.env[k];
      const appEnv = {
        GIT_CONFIG_GLOBAL: gitEnv.GIT_CONFIG_GLOBAL,
        GIT_CONFIG_NOSYSTEM: '1',
        GIT_TERMINAL_PROMPT: '0',
      };
      const remote = await bareRepository(repos, 'story.git', gitEnv);
      // A plain bare repository as a team sets one up by hand: its HEAD names
      // a branch that never comes to exist, so only its "main" says which
      // branch is the team's (drafts start from it, the clone checks it out).
      git(['--git-dir', remote, 'symbolic-ref', 'HEAD', 'refs/heads/trunk'], { env: gitEnv });
      const folder = path.join(dir, 'projects', 'Story');
      await withTestApp(
        async ({ driver }) => {
          await click(driver, '[data-launcher-action="new"]');
          await (await driver.findElement({ css: '[data-launcher-dialog="new"] input[name="projectName"]' })).sendKeys('Story');
          await click(driver, '[data-launcher-picker="folder"]');
          await click(driver, '[data-launcher-submit="new"]');
          await waitFor(() => css(driver, '[data-testid="flow-canvas"] .react-flow__pane'), 30000, 'the canvas');
          await click(driver, '.flow-palette-item[data-kind="flow"]');
          await waitFor(async () => (await css(driver, '.react-flow__node')) === 1, 10000, 'one card');
          const cardId = await driver.executeScript('return document.querySelector(".react-flow__node").getAttribute("data-id")');

          await openCloud(driver);
          await click(driver, '[data-publish-step="intro"] button');
          await type(driver, '[data-publish-step="remote"] input[name="remoteUrl"]', `${server.url}/story.git`);
          await click(driver, '[data-publish-step="remote"] [data-cloud-submit]');
          await waitFor(() => css(driver, '[data-author-dialog]'), 60000, 'the author dialog').catch(async (e) => {
            throw new Error(`${e.message}; the panel shows: ${await panelText(driver)}`);
          });
          await type(driver, 'input[name="authorName"]', 'Anna Writer');
          await type(driver, 'input[name="authorEmail"]', 'anna@example.com');
          await click(driver, '[data-author-save]');
          await waitFor(() => css(driver, '[data-publish-step="success"]'), 60000, 'the published step').catch(async (e) => {
            throw new Error(`${e.message}; the panel shows: ${await panelText(driver)}`);
          });
          const mainTree = git(['--git-dir', remote, 'ls-tree', '-r', '--name-only', 'main'], { env: gitEnv });
          assert.ok(mainTree.split('\n').includes('project.json'), `remote main holds project.json: ${mainTree}`);
          const author = git(['--git-dir', remote, 'log', '-1', '--format=%an <%ae>', 'main'], { env: gitEnv }).trim();
          assert.equal(author, 'Anna Writer <anna@example.com>');

          await driver.executeScript(
            `[...document.querySelectorAll("[data-publish-step=success] button")].find((b) => b.textContent.trim() === ${JSON.stringify(en.publish.success.action)}).click()`,
          );
          await waitFor(() => css(driver, '[data-testid="flow-canvas"]'), 15000, 'the canvas after Continue to Drafts');

          await openCloud(driver);
          await type(driver, '[data-draft-card="create"] input[name="draftName"]', "Anna's scenes");
          await click(driver, '[data-draft-action="newDraft"]');
          assert.equal(await message(driver, '[data-cloud-success]'), en.draft.created);
          assert.equal(await driver.executeScript('return document.querySelector("[data-draft-title]")?.textContent'), "Draft: Anna's scenes");
          const branch = await driver.executeScript('return document.querySelector("[data-draft-branch]")?.textContent');
          assert.match(branch, /^quillmark\/anna-s-scenes-[0-9a-f]{12}$/);

          // the label typed on the card itself
          await driver.executeScript("window.__qmTest.uiStore.getState().setActiveView('flows')");
          await waitFor(() => css(driver, `.react-flow__node[data-id="${cardId}"] input.flow-node-card-label`), 15000, 'the card again');
          await type(driver, `.react-flow__node[data-id="${cardId}"] input.flow-node-card-label`, 'Tavern at midnight');
          assert.equal(
            await driver.executeScript(`return document.querySelector('.react-flow__node[data-id="${cardId}"] input.flow-node-card-label').value`),
            'Tavern at midnight',
          );

          await openCloud(driver);
          await click(driver, '[data-draft-action="save"]');
          await idle(driver);
          assert.equal(await message(driver, '[data-cloud-success]'), en.draft.saved);
          const files = git(['--git-dir', remote, 'grep', '-l', 'Tavern at midnight', branch], { env: gitEnv });
          assert.ok(files.trim(), `the remote Draft branch holds the label: ${files}`);
          await screenshot(driver, 'cloud-desktop-draft-saved');
        },
        { dialogs: [folder], env: appEnv },
      );

      // a second start, fresh data folder: the published project cloned from the launcher
      const clones = path.join(dir, 'clones');
      await mkdir(clones);
      await withTestApp(
        async ({ driver }) => {
          await click(driver, '[data-launcher-action="clone"]', 20000);
          await type(driver, 'input[name="cloneUrl"]', `${server.url}/story.git`);
          await click(driver, '[data-launcher-picker="location"]');
          await click(driver, '[data-launcher-submit="clone"]');
          await waitFor(() => css(driver, '[data-testid="flow-canvas"]'), 60000, 'the cloned project').catch(async (e) => {
            const shown = await driver.executeScript('return document.querySelector("[data-launcher-dialog=clone]")?.innerText ?? ""');
            throw new Error(`${e.message}; the dialog shows: ${shown}`);
          });
          const cloned = path.join(clones, 'story');
          assert.equal(git(['-C', cloned, 'branch', '--show-current'], { env: gitEnv }).trim(), 'main');
          assert.equal(await driver.executeScript('return window.__qmTest.projectStore.getState().projectPath'), cloned);
          // main as published: the card is there, the Draft's label is not
          await waitFor(async () => (await css(driver, '.react-flow__node')) === 1, 15000, 'the published card');
          assert.throws(() => git(['-C', cloned, 'grep', '-q', 'Tavern at midnight'], { env: gitEnv, stdio: 'ignore' }), 'main without the label');
          await sleep(200);
          await screenshot(driver, 'cloud-desktop-cloned');
        },
        { dialogs: [clones], env: appEnv },
      );
    } finally {
      Object.assign(process.env, savedVars);
      await server.close();
      await rm(dir, { recursive: true, force: true });
    }
  },
};
