// The cloud-save panel and the clone dialog against the real native
// commands (qm-cmd behind a stand-in bridge) and bare repositories served
// over HTTP by `git http-backend`.
import { cp, mkdtemp, readFile, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert, assertEqual, withBrowser } from './harness.mjs';
import { bareRepository, git, installBridge, isolatedGitEnv, qmCmdAvailable, QM_CMD, startGitServer } from './gitBridge.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const en = JSON.parse(await readFile(path.join(repoRoot, 'web/src/i18n/locales/en/git.json'), 'utf8'));
const launcherEn = JSON.parse(await readFile(path.join(repoRoot, 'web/src/i18n/locales/en/launcher.json'), 'utf8'));
const SHOTS = process.env.QM_E2E_SHOTS;

async function scene(fn) {
  if (!qmCmdAvailable()) {
    console.log(`skipped: qm-cmd not found at ${QM_CMD}`);
    return;
  }
  const dir = await mkdtemp(path.join(os.tmpdir(), 'qm-cloud-e2e-'));
  const gitEnv = await isolatedGitEnv(dir);
  const repos = path.join(dir, 'repos');
  const server = await startGitServer(repos, gitEnv);
  const env = { ...gitEnv, QUILLMARK_DATA_DIR: path.join(dir, 'app-data'), QUILLMARK_RESOURCE_DIR: repoRoot };
  let picked = null;
  try {
    await withBrowser(
      async ({ page, context, url, errors }) => {
        const bridge = await installBridge(context, page, env, { dialog: () => picked });
        try {
          await page.goto(url);
          await fn({ page, dir, repos, server, gitEnv, bridge, pick: (folder) => (picked = folder) });
          assertEqual(errors.map(String), [], 'page errors');
        } finally {
          bridge.close();
        }
      },
      { timeoutMs: 240_000 },
    );
  } finally {
    await server.close();
    await rm(dir, { recursive: true, force: true });
  }
}

async function newProject(page, pick, folder, name) {
  await page.click('[data-launcher-action="new"]');
  await page.fill('[data-launcher-dialog="new"] input[name="projectName"]', name);
  pick(folder);
  await page.click('[data-launcher-picker="folder"]');
  await page.waitForSelector('[data-launcher-submit="new"]:not([disabled])');
  await page.click('[data-launcher-submit="new"]');
  await page.waitForSelector('[data-testid="flow-canvas"]', { timeout: 30_000 });
}

async function openCloud(page) {
  await page.getByRole('button', { name: 'Cloud sync' }).click();
  await page.waitForSelector('[data-cloud-panel="ready"]');
  await page.waitForSelector('[data-cloud-loading]', { state: 'detached' });
}

const errorText = (page) => page.locator('[data-cloud-error] p').first().textContent();
const successText = async (page) => {
  if (!(await page.isVisible('[data-cloud-success]'))) {
    const details = await page.evaluate(() => document.querySelector('[data-cloud-panel]')?.textContent);
    throw new Error(`no success message; the panel shows: ${details}`);
  }
  return page.locator('[data-cloud-success]').textContent();
};

/** Waits until no action runs (the Refresh button is enabled again) and the status is loaded. */
async function idle(page) {
  await page.waitForSelector('[data-cloud-refresh]:not([disabled])', { timeout: 60_000 });
  await page.waitForSelector('[data-cloud-loading]', { state: 'detached' });
}

async function submitLink(page, scope, link) {
  await page.fill(`${scope} input[name="remoteUrl"]`, link);
  await page.click(`${scope} [data-cloud-submit]`);
}

export const tests = {
  async 'publish a plain folder through the author dialog, Drafts, save, refusals'() {
    await scene(async ({ page, dir, repos, server, gitEnv, bridge, pick }) => {
      await bareRepository(repos, 'story.git', gitEnv);
      await bareRepository(repos, 'other.git', gitEnv);
      const full = await bareRepository(repos, 'full.git', gitEnv);
      const seed = path.join(dir, 'seed');
      git(['init', '-q', '-b', 'main', seed], { env: gitEnv });
      git(['-C', seed, '-c', 'user.name=S', '-c', 'user.email=s@x', 'commit', '-q', '--allow-empty', '-m', 'seed'], { env: gitEnv });
      git(['-C', seed, 'push', '-q', full, 'main'], { env: gitEnv });

      const folder = path.join(dir, 'projects', 'Story');
      await newProject(page, pick, folder, 'Story');
      await openCloud(page);
      await page.click('[data-publish-step="intro"] button');

      // a link in a form git would take but the page refuses: nothing is sent
      await submitLink(page, '[data-publish-step="remote"]', 'ssh://git@127.0.0.1/story.git');
      await page.waitForSelector(`text=${en.setup.step2.invalidUrl}`);
      assert(!bridge.commands.includes('git_publish'), 'no publish for an ssh:// link');

      await submitLink(page, '[data-publish-step="remote"]', server.url.replace('http://', 'http://writer:secret@') + '/story.git');
      await idle(page);
      assertEqual(await errorText(page), en.errors.REMOTE_URL_HAS_PASSWORD, 'password refusal');

      await submitLink(page, '[data-publish-step="remote"]', `${server.url}/full.git`);
      await idle(page);
      assertEqual(await errorText(page), en.errors.remoteNotEmpty, 'non-empty remote');
      await page.waitForSelector('[data-publish-step="remote"]');

      await submitLink(page, '[data-publish-step="remote"]', `${server.url}/story.git`);
      await page.waitForSelector('[data-author-dialog]', { timeout: 60_000 });
      assert(existsSync(path.join(folder, '.git')), 'publish initialised the repository');
      assert(!(await page.isVisible('[data-author-dialog] [role="alert"]')), 'no warning before a first attempt');
      await page.fill('input[name="authorName"]', 'Anna Writer');
      await page.fill('input[name="authorEmail"]', 'anna@example.com');
      await page.click('[data-author-save]');
      await page.waitForSelector(`text=${en.publish.success.title}`, { timeout: 60_000 });
      const tree = git(['--git-dir', path.join(repos, 'story.git'), 'ls-tree', '--name-only', 'main'], { env: gitEnv });
      assert(tree.split('\n').includes('project.json'), `remote main holds project.json: ${tree}`);
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'cloud-published.png') });

      await page.click(`text=${en.publish.success.action}`);
      await page.waitForSelector('[data-testid="flow-canvas"]');
      await openCloud(page);
      await page.waitForSelector('[data-cloud-connected]');

      // change the link and back
      await submitLink(page, '[data-cloud-connection]', `${server.url}/other.git`);
      await idle(page);
      assertEqual(await successText(page), en.connection.urlChanged, 'link changed');
      await page.waitForSelector(`[data-cloud-connected] >> text=${server.url}/other.git`);
      await submitLink(page, '[data-cloud-connection]', `${server.url}/story.git`);
      await idle(page);

      // an outside change blocks the Draft actions before any command
      await page.evaluate(() => window.__qmTest.projectStore.setState({ externalChangeNotice: { diskSnapshot: 'elsewhere' } }));
      const before = bridge.commands.length;
      await page.click('[data-draft-action="newDraft"]');
      await idle(page);
      assertEqual(await errorText(page), en.errors.DISK_CHANGES_PENDING, 'outside change notice');
      assert(!bridge.commands.slice(before).includes('git_create_draft'), 'no draft created while the notice waits');
      await page.evaluate(() => window.__qmTest.projectStore.setState({ externalChangeNotice: null }));

      await page.click('[data-draft-action="newDraft"]');
      await idle(page);
      assertEqual(await successText(page), en.draft.created, 'draft created');
      const title = await page.textContent('[data-draft-title]');
      assert(/^Draft: Untitled Draft — \d{4}-\d\d-\d\d \d\d:\d\d$/.test(title), `unnamed draft title: ${title}`);
      const branch = await page.textContent('[data-draft-branch]');
      assert(/^quillmark\/untitled-draft-[0-9-]+-[0-9a-f]{12}$/.test(branch), `branch ${branch}`);

      await page.click('[data-draft-action="rename"]');
      await page.fill('input[name="draftRename"]', "Anna's scenes");
      await page.press('input[name="draftRename"]', 'Enter');
      assertEqual(await page.textContent('[data-draft-title]'), "Draft: Anna's scenes", 'renamed');

      const edit = (label) =>
        page.evaluate((name) => {
          const store = window.__qmTest.projectStore.getState();
          store.renameFlow(store.currentProject.data.rootFlowId, name);
        }, label);
      await edit('Tavern at midnight');
      await page.click('[data-draft-action="save"]');
      await idle(page);
      assertEqual(await successText(page), en.draft.saved, 'draft saved');
      const remoteFiles = git(['--git-dir', path.join(repos, 'story.git'), 'grep', '-l', 'Tavern at midnight', branch], { env: gitEnv });
      assert(remoteFiles.includes('flows/'), `the pushed Draft holds the edit: ${remoteFiles}`);

      // the server refuses the push: the message comes after the reload
      const hook = path.join(repos, 'story.git', 'hooks', 'pre-receive');
      await (await import('node:fs/promises')).writeFile(hook, '#!/bin/sh\necho "refused by policy" >&2\nexit 1\n', { mode: 0o755 });
      await edit('Tavern at dawn');
      await page.click('[data-draft-action="save"]');
      await idle(page);
      assertEqual(await errorText(page), en.errors.pushRejected, 'refused push');
      assertEqual(await page.evaluate(() => window.__qmTest.projectStore.getState().gitMergeLock), null, 'lock released');
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'cloud-draft.png'), fullPage: true });
    });
  },

  async 'link and unlink a repository on a branch other than main'() {
    await scene(async ({ page, dir, repos, server, gitEnv, pick }) => {
      await bareRepository(repos, 'linked.git', gitEnv);
      const root = path.join(dir, 'game');
      git(['init', '-q', '-b', 'trunk', root], { env: gitEnv });
      await newProject(page, pick, root, 'Linked');
      await openCloud(page);
      await page.waitForSelector('[data-cloud-linkbox]');
      await submitLink(page, '[data-cloud-linkbox]', `${server.url}/linked.git`);
      await idle(page);
      assertEqual(await successText(page), en.connection.urlChanged, 'linked');
      await page.waitForSelector('[data-cloud-connected]');

      page.once('dialog', (d) => {
        assertEqual(d.message(), en.connection.disconnectConfirm, 'confirm text');
        void d.dismiss();
      });
      await page.click('[data-cloud-disconnect]');
      await page.waitForTimeout(300);
      assert(await page.isVisible('[data-cloud-connected]'), 'still linked after declining');

      page.once('dialog', (d) => void d.accept());
      await page.click('[data-cloud-disconnect]');
      await idle(page);
      assertEqual(await successText(page), en.connection.disconnected, 'unlinked');
      await page.waitForSelector('[data-cloud-linkbox]');
      assertEqual(git(['-C', root, 'remote'], { env: gitEnv }).trim(), '', 'no origin left');
    });
  },

  async 'link a project below the top of its repository: the repository that holds it gets the remote'() {
    await scene(async ({ page, dir, repos, server, gitEnv, pick }) => {
      await bareRepository(repos, 'studio.git', gitEnv);
      const studio = path.join(dir, 'studio');
      git(['init', '-q', '-b', 'main', studio], { env: gitEnv });
      const project = path.join(studio, 'stories', 'game');
      await (await import('node:fs/promises')).mkdir(project, { recursive: true });
      await newProject(page, pick, project, 'Nested');
      await openCloud(page);
      await page.waitForSelector('[data-cloud-linkbox]');
      await submitLink(page, '[data-cloud-linkbox]', `${server.url}/studio.git`);
      await idle(page);
      assertEqual(await successText(page), en.connection.urlChanged, 'linked');
      await page.waitForSelector('[data-cloud-connected]');
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'cloud-linked-subfolder.png') });
      assertEqual(git(['-C', studio, 'remote', 'get-url', 'origin'], { env: gitEnv }).trim(), `${server.url}/studio.git`, 'origin of the holding repository');
      assert(!existsSync(path.join(project, '.git')), 'no repository made inside the project');
    });
  },

  async 'clone from Git: success, existing folder, not a project, sign-in, not found'() {
    await scene(async ({ page, dir, repos, server, gitEnv, pick }) => {
      const proj = await bareRepository(repos, 'tale.git', gitEnv);
      const plain = await bareRepository(repos, 'notes.git', gitEnv);
      const work = path.join(dir, 'work');
      await cp(path.join(repoRoot, 'demo-projects', 'QuillmarkDemo'), work, { recursive: true });
      git(['init', '-q', '-b', 'main', work], { env: gitEnv });
      git(['-C', work, 'add', '-A'], { env: gitEnv });
      git(['-C', work, '-c', 'user.name=S', '-c', 'user.email=s@x', 'commit', '-q', '-m', 'tale'], { env: gitEnv });
      git(['-C', work, 'push', '-q', proj, 'main'], { env: gitEnv });
      const notes = path.join(dir, 'notes');
      git(['init', '-q', '-b', 'main', notes], { env: gitEnv });
      await (await import('node:fs/promises')).writeFile(path.join(notes, 'README.md'), 'notes\n');
      git(['-C', notes, 'add', '-A'], { env: gitEnv });
      git(['-C', notes, '-c', 'user.name=S', '-c', 'user.email=s@x', 'commit', '-q', '-m', 'notes'], { env: gitEnv });
      git(['-C', notes, 'push', '-q', plain, 'main'], { env: gitEnv });

      const clones = path.join(dir, 'clones');
      await (await import('node:fs/promises')).mkdir(clones);
      pick(clones);
      const cloneWith = async (link) => {
        await page.fill('input[name="cloneUrl"]', link);
        if (!(await page.textContent('[data-clone-target]')).includes('/')) await page.click('[data-launcher-picker="location"]');
        await page.waitForSelector('[data-launcher-submit="clone"]:not([disabled])');
        await page.click('[data-launcher-submit="clone"]');
        await page.waitForSelector(`[data-launcher-submit="clone"] >> text=${launcherEn.cloneDialog.clone}`, { timeout: 60_000 });
      };
      const dialogError = () => page.textContent('[data-launcher-dialog="clone"] [role="alert"]');

      await page.click('[data-launcher-action="clone"]');
      await page.fill('input[name="cloneUrl"]', `${server.url}/tale`);
      assertEqual(await page.inputValue('input[name="cloneFolder"]'), 'tale', 'folder name follows the link');
      assertEqual(await page.textContent('[data-clone-provider]'), ' Detected: Git', 'provider line');

      await cloneWith(`${server.url}/notes.git`);
      assertEqual(await dialogError(), launcherEn.cloneDialog.errorNotProject, 'not a project');
      assert(!existsSync(path.join(clones, 'notes')), 'the non-project clone was removed');

      await bareRepository(repos, 'empty.git', gitEnv);
      await cloneWith(`${server.url}/empty.git`);
      assertEqual(await dialogError(), launcherEn.cloneDialog.errorEmpty, 'nothing to check out');
      assert(!existsSync(path.join(clones, 'empty')), 'the empty clone was removed');
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'clone-empty.png') });

      await cloneWith(`${server.url}/auth/tale.git`);
      assertEqual(await dialogError(), launcherEn.cloneDialog.errorAuth, 'sign-in');
      await cloneWith(`${server.url}/missing.git`);
      assertEqual(await dialogError(), launcherEn.cloneDialog.errorRepoNotFound, 'not found');

      await (await import('node:fs/promises')).mkdir(path.join(clones, 'taken'));
      await page.fill('input[name="cloneFolder"]', 'taken');
      await cloneWith(`${server.url}/tale.git`);
      assertEqual(await dialogError(), launcherEn.cloneDialog.errorExists, 'existing folder');

      await page.fill('input[name="cloneFolder"]', 'tale');
      await cloneWith(`${server.url}/tale.git`).catch(() => undefined);
      await page.waitForSelector('[data-testid="flow-canvas"]', { timeout: 60_000 });
      assertEqual(git(['-C', path.join(clones, 'tale'), 'branch', '--show-current'], { env: gitEnv }).trim(), 'main', 'cloned on main');
    });
  },

  async 'plain browser: only the unavailable text, no command, no clone card'() {
    await withBrowser(async ({ page, url }) => {
      await page.goto(url);
      await page.waitForSelector('[data-launcher-action="new"]');
      assert(!(await page.isVisible('[data-launcher-action="clone"]')), 'no clone card in a browser');
      await page.click('[data-launcher-action="new"]');
      await page.fill('[data-launcher-dialog="new"] input[name="projectName"]', 'Browser story');
      await page.click('[data-launcher-submit="new"]');
      await page.waitForSelector('[data-testid="flow-canvas"]');
      await page.getByRole('button', { name: 'Cloud sync' }).click();
      await page.waitForSelector('[data-cloud-panel="unavailable"]');
      assertEqual(await page.textContent('[data-cloud-panel="unavailable"] p'), en.unavailable, 'unavailable text');
      assert(!(await page.isVisible('[data-cloud-refresh]')), 'nothing else');
    });
  },
};
