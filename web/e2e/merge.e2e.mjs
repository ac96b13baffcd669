// Update from base, recovery, submission and close on the cloud-save panel,
// against the real native commands (qm-cmd behind the stand-in bridge) and
// bare repositories served over HTTP by `git http-backend`.
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert, assertEqual, withBrowser } from './harness.mjs';
import { bareRepository, git, installBridge, isolatedGitEnv, qmCmdAvailable, QM_CMD, startGitServer } from './gitBridge.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const en = JSON.parse(await readFile(path.join(repoRoot, 'web/src/i18n/locales/en/git.json'), 'utf8'));
const hu = JSON.parse(await readFile(path.join(repoRoot, 'web/src/i18n/locales/hu/git.json'), 'utf8'));
const SHOTS = process.env.QM_E2E_SHOTS;

async function scene(fn, prepare = async () => ({})) {
  if (!qmCmdAvailable()) {
    console.log(`skipped: qm-cmd not found at ${QM_CMD}`);
    return;
  }
  const dir = await mkdtemp(path.join(os.tmpdir(), 'qm-merge-e2e-'));
  const gitEnv = await isolatedGitEnv(dir);
  const repos = path.join(dir, 'repos');
  const server = await startGitServer(repos, gitEnv);
  const env = { ...gitEnv, QUILLMARK_DATA_DIR: path.join(dir, 'app-data'), QUILLMARK_RESOURCE_DIR: repoRoot, ...(await prepare(dir, gitEnv)) };
  let picked = null;
  let bridge = null;
  const ctx = { dir, repos, server, gitEnv, env, pick: (folder) => (picked = folder) };
  try {
    await withBrowser(
      async ({ page, context, url, errors }) => {
        ctx.page = page;
        ctx.context = context;
        ctx.url = url;
        bridge = await installBridge(context, page, ctx.env, { dialog: () => picked });
        ctx.bridge = bridge;
        await page.goto(url);
        await fn(ctx);
        assertEqual(errors.map(String), [], 'page errors');
      },
      { timeoutMs: 300_000 },
    );
  } finally {
    // closed once the browser is gone, so no late command of the page writes to it
    bridge?.close();
    await server.close();
    await rm(dir, { recursive: true, force: true });
  }
}

async function openCloud(page) {
  await page.getByRole('button', { name: 'Cloud sync' }).click();
  await page.waitForSelector('[data-cloud-panel="ready"]');
  await idle(page);
}

async function idle(page) {
  await page.waitForSelector('[data-cloud-refresh]:not([disabled])', { timeout: 90_000 });
  await page.waitForSelector('[data-cloud-loading]', { state: 'detached' });
}

const errorText = async (page) => ((await page.isVisible('[data-cloud-error]')) ? page.locator('[data-cloud-error] p').first().textContent() : null);
const successText = async (page) => ((await page.isVisible('[data-cloud-success]')) ? page.locator('[data-cloud-success]').textContent() : null);
const lockPhase = (page) => page.evaluate(() => window.__qmTest.projectStore.getState().gitMergeLock?.phase ?? null);

const store = (page, fn, arg) => page.evaluate(fn, arg);
const relabel = (page, id, label) =>
  store(page, ([cardId, text]) => window.__qmTest.projectStore.getState().updateFlowNodeLabel(cardId, text), [id, label]);

/**
 * A published story with cards A ("Alpha") and B ("Beta") and a Draft of it:
 * the project folder, its remote and the Draft branch.
 */
async function publishedDraft(ctx, name = 'story') {
  const { page, dir, repos, server, gitEnv, pick } = ctx;
  await bareRepository(repos, `${name}.git`, gitEnv);
  const folder = path.join(dir, 'projects', name);
  await page.click('[data-launcher-action="new"]');
  await page.fill('[data-launcher-dialog="new"] input[name="projectName"]', 'Story');
  pick(folder);
  await page.click('[data-launcher-picker="folder"]');
  await page.waitForSelector('[data-launcher-submit="new"]:not([disabled])');
  await page.click('[data-launcher-submit="new"]');
  await page.waitForSelector('[data-testid="flow-canvas"]', { timeout: 30_000 });
  const root = await store(page, () => {
    const s = window.__qmTest.projectStore.getState();
    s.addFlowNode({ id: 'node_a', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Alpha', content: '' } });
    s.addFlowNode({ id: 'node_b', kind: 'dialogue', position: { x: 300, y: 0 }, data: { label: 'Beta', content: '' } });
    return s.currentProject.data.rootFlowId;
  });
  await openCloud(page);
  await page.click('[data-publish-step="intro"] button');
  await page.fill('[data-publish-step="remote"] input[name="remoteUrl"]', `${server.url}/${name}.git`);
  await page.click('[data-publish-step="remote"] [data-cloud-submit]');
  await page.waitForSelector('[data-author-dialog]', { timeout: 60_000 });
  await page.fill('input[name="authorName"]', 'Anna Writer');
  await page.fill('input[name="authorEmail"]', 'anna@example.com');
  await page.click('[data-author-save]');
  await page.waitForSelector(`text=${en.publish.success.title}`, { timeout: 60_000 });
  await page.click(`text=${en.publish.success.action}`);
  await page.waitForSelector('[data-testid="flow-canvas"]');
  await openCloud(page);
  await page.fill('input[name="draftName"]', 'Night scenes');
  await page.click('[data-draft-action="newDraft"]');
  await idle(page);
  const branch = (await page.textContent('[data-draft-branch]')).trim();
  assert(branch.startsWith('quillmark/night-scenes-'), `draft branch ${branch}`);
  return { folder, remote: path.join(repos, `${name}.git`), remoteUrl: `${server.url}/${name}.git`, branch, root };
}

/** Another writer: a plain clone that edits the root flow's file and pushes `main`. */
async function pushToMain(ctx, project, edit, message = 'Main edit') {
  const other = path.join(ctx.dir, `other-${Date.now()}`);
  git(['clone', '-q', project.remote, other], { env: ctx.gitEnv });
  const file = path.join(other, 'flows', `${project.root}.json`);
  const flow = JSON.parse(await readFile(file, 'utf8'));
  edit(flow);
  await writeFile(file, JSON.stringify(flow, null, 2));
  git(['-C', other, 'add', '-A'], { env: ctx.gitEnv });
  git(['-C', other, '-c', 'user.name=Bela', '-c', 'user.email=bela@example.com', 'commit', '-q', '-m', message], { env: ctx.gitEnv });
  git(['-C', other, 'push', '-q', 'origin', 'main'], { env: ctx.gitEnv });
}

// The test's git runs block this process, which also serves the remote over
// HTTP: they reach the bare repository by its path instead.
const fetchMain = (ctx, project) =>
  git(['-C', project.folder, 'fetch', '-q', project.remote, '+refs/heads/main:refs/remotes/origin/main'], { env: ctx.gitEnv });

/** Whether this qm-cmd has the native Draft close. */
function closeBuilt() {
  try {
    execFileSync(QM_CMD, ['git_check_draft_close', JSON.stringify({ projectPath: os.tmpdir() })], { encoding: 'utf8', stdio: 'pipe' });
    return true;
  } catch (error) {
    return !String(error.stdout ?? '').includes('NOT_IMPLEMENTED');
  }
}

/**
 * A reviewer merges the Draft into Main in a scratch clone: "no-ff" keeps its
 * history; "squash" takes its changes in one commit with every JSON file
 * written anew (another indentation); "drop" squashes but leaves the root
 * flow as Main has it, so one change of the Draft never arrives.
 */
async function mergeOnMain(ctx, project, branch, how) {
  const scratch = path.join(ctx.dir, `review-${Date.now()}`);
  const run = (args) => git(['-C', scratch, '-c', 'user.name=Lead', '-c', 'user.email=lead@example.com', ...args], { env: ctx.gitEnv });
  git(['clone', '-q', project.remote, scratch], { env: ctx.gitEnv });
  if (how === 'no-ff') {
    run(['merge', '-q', '--no-ff', '-m', 'Merge the Draft', `origin/${branch}`]);
  } else {
    run(['merge', '-q', '--squash', `origin/${branch}`]);
    if (how === 'drop') run(['checkout', 'HEAD', '--', `flows/${project.root}.json`]);
    const files = run(['ls-files', '*.json']).split('\n').filter(Boolean);
    for (const file of files) {
      const full = path.join(scratch, file);
      await writeFile(full, `${JSON.stringify(JSON.parse(await readFile(full, 'utf8')), null, 4)}\n`);
    }
    run(['add', '-A']);
    run(['commit', '-q', '-m', 'Squashed review']);
  }
  run(['push', '-q', 'origin', 'main']);
}

/** The Draft record says "submitted", as after a review; the panel is shown again to read it. */
async function markSubmitted(ctx, branch) {
  const { page } = ctx;
  await page.evaluate((b) => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('quillmark:draft-meta:') && k.endsWith(`:${encodeURIComponent(b)}`));
    const record = key ? JSON.parse(localStorage.getItem(key)) : null;
    if (key && record) localStorage.setItem(key, JSON.stringify({ ...record, phase: 'submitted' }));
    window.__qmTest.uiStore.getState().setActiveView('flows');
  }, branch);
  await page.waitForSelector('[data-testid="flow-canvas"]');
  await openCloud(page);
  await page.waitForSelector('[data-draft-action="close"]');
}

const setLabel = (id, label) => (flow) => {
  flow.nodes.find((n) => n.id === id).data.label = label;
};

const remoteFlow = (ctx, project, ref) =>
  JSON.parse(git(['--git-dir', project.remote, 'show', `${ref}:flows/${project.root}.json`], { env: ctx.gitEnv }));

/** The Draft relabels A, Main relabels A too: Update from base shows one decision. */
const setLanguage = async (page, language) => {
  await page.evaluate((l) => window.__qmTest.settingsStore.getState().updateSettings({ language: l }), language);
  await idle(page);
};

async function clashOnA(ctx, project, draftLabel = 'Draft A', mainLabel = 'Main A', language = 'en') {
  const { page } = ctx;
  await relabel(page, 'node_a', draftLabel);
  await page.click('[data-draft-action="save"]');
  await idle(page);
  assertEqual(await successText(page), en.draft.saved, 'draft saved');
  await pushToMain(ctx, project, setLabel('node_a', mainLabel));
  if (language !== 'en') await setLanguage(page, language);
  await page.click('[data-draft-action="update"]');
  await page.waitForSelector('[data-merge-screen]', { timeout: 90_000 });
  await idle(page);
}

export const tests = {
  async 'update from base: a clash decided and applied, then cancel, then a stale preview'() {
    await scene(async (ctx) => {
      const { page, bridge } = ctx;
      const project = await publishedDraft(ctx);

      // nothing new on Main: the Draft is up to date and no apply is sent
      await page.click('[data-draft-action="update"]');
      await idle(page);
      assertEqual(await successText(page), en.merge.upToDate, 'up to date');
      assert(!bridge.commands.includes('git_apply_merge'), 'no apply when up to date');

      await clashOnA(ctx, project);
      assertEqual(await page.textContent('[data-merge-summary]'), '1 change merged automatically · 1 decision remaining', 'summary (the save time of the Draft is the one automatic change)');
      assertEqual(await page.textContent('[data-merge-location]'), 'Flows › Main › Cards › Main A › Label', 'location');
      assertEqual(await lockPhase(page), 'genuine', 'locked while deciding');
      assert(await page.isDisabled('[data-merge-apply]'), 'apply disabled while a decision remains');
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'merge-screen-en.png'), fullPage: true });
      await page.click(`[data-merge-conflict] >> text=${en.merge.choice.draft}`);
      await page.waitForSelector('[data-merge-apply]:not([disabled])');
      await page.click('[data-merge-apply]');
      await idle(page);
      assertEqual(await errorText(page), null, 'no error');
      assertEqual(await successText(page), en.merge.applied, 'applied');
      assertEqual(await lockPhase(page), null, 'lock released');
      const parents = git(['--git-dir', project.remote, 'rev-list', '--parents', '-n', '1', project.branch], { env: ctx.gitEnv }).trim().split(' ');
      assertEqual(parents.length, 3, 'a merge commit with two parents');
      const subject = git(['--git-dir', project.remote, 'log', '-1', '--format=%s', project.branch], { env: ctx.gitEnv }).trim();
      assertEqual(subject, `Merge main into ${project.branch}`, 'merge message');
      assertEqual(remoteFlow(ctx, project, project.branch).nodes.find((n) => n.id === 'node_a').data.label, 'Draft A', 'the chosen label');
      const shown = await store(page, () => window.__qmTest.projectStore.getState().currentProject.data.flows);
      assert(JSON.stringify(shown).includes('Draft A'), 'the project was reloaded');

      // Cancel (in Hungarian): the repository is untouched and the lock released
      await clashOnA(ctx, project, 'Draft A2', 'Main A2', 'hu');
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'merge-screen-hu.png'), fullPage: true });
      const head = git(['-C', project.folder, 'rev-parse', 'HEAD'], { env: ctx.gitEnv }).trim();
      await page.click('[data-merge-cancel]');
      assertEqual(await successText(page), hu.merge.cancelled, 'cancelled');
      await setLanguage(page, 'en');
      assertEqual(await lockPhase(page), null, 'cancel releases the lock');
      assertEqual(git(['-C', project.folder, 'rev-parse', 'HEAD'], { env: ctx.gitEnv }).trim(), head, 'HEAD unchanged');
      assert(!(await page.isVisible('[data-merge-screen]')), 'screen closed');

      // Main moves while the writer decides: the apply is refused as stale
      await page.click('[data-draft-action="update"]');
      await page.waitForSelector('[data-merge-screen]', { timeout: 90_000 });
      await idle(page);
      await pushToMain(ctx, project, setLabel('node_b', 'Main B'), 'Main moves on');
      fetchMain(ctx, project);
      await page.click(`[data-merge-conflict] >> text=${en.merge.choice.main}`);
      await page.click('[data-merge-apply]');
      await idle(page);
      assertEqual(await errorText(page), en.errors.STALE_MERGE_PREVIEW, 'stale preview');
      assertEqual(await lockPhase(page), null, 'a refused apply leaves nothing locked');
      assertEqual(git(['-C', project.folder, 'rev-parse', 'HEAD'], { env: ctx.gitEnv }).trim(), head, 'nothing committed');
    });
  },

  async 'update from base in the writer\'s terms: changed words marked, a card Main deleted, Main\'s new card moved off mine'() {
    await scene(async (ctx) => {
      const { page } = ctx;
      const project = await publishedDraft(ctx, 'terms');
      const line = 'Alpha waits by the old well at the edge of the village, counting lanterns as the night falls.';

      // the line reaches Main first, and the Draft takes it in: it is the starting version of both
      await pushToMain(ctx, project, (flow) => void (flow.nodes.find((n) => n.id === 'node_a').data.content = line));
      await page.click('[data-draft-action="update"]');
      await idle(page);
      assertEqual(await successText(page), en.merge.applied, 'the line taken in');

      await store(page, ([text]) => {
        const s = window.__qmTest.projectStore.getState();
        s.updateFlowNodeContent('node_a', text);
        s.updateFlowNodeLabel('node_b', 'Bravo');
        s.addFlowNode({ id: 'node_mine', kind: 'dialogue', position: { x: 0, y: 600 }, data: { label: 'Mine', content: '' } });
      }, [line.replace('night', 'snow')]);
      await page.click('[data-draft-action="save"]');
      await idle(page);
      await pushToMain(ctx, project, (flow) => {
        flow.nodes.find((n) => n.id === 'node_a').data.content = line.replace('old', 'broken');
        flow.nodes = flow.nodes.filter((n) => n.id !== 'node_b');
        flow.nodes.push({ id: 'node_main', kind: 'dialogue', position: { x: 0, y: 600 }, data: { label: 'From Main', content: '' } });
      });
      await page.click('[data-draft-action="update"]');
      await page.waitForSelector('[data-merge-screen]', { timeout: 90_000 });
      await idle(page);

      const text = '[data-merge-conflict$="/node_a/data/content"]';
      const marks = (side) => page.$$eval(`${text} [data-merge-side="${side}"] ins, ${text} [data-merge-side="${side}"] del`, (nodes) => nodes.map((n) => `${n.tagName.toLowerCase()}:${n.textContent}`));
      assertEqual(await marks('main'), ['del:old', 'ins:broken'], 'Main\'s changed words');
      assertEqual(await marks('draft'), ['del:night', 'ins:snow'], 'the Draft\'s changed words');
      const card = '[data-merge-conflict$="/nodes/node_b"]';
      assert((await page.textContent(card)).includes(en.merge.conflict.deletedByMain), 'the deletion is named');
      assertEqual(await page.textContent(`${card} [data-merge-side="main"] [data-merge-deleted]`), en.merge.deletedIn.main, 'deleted in Main');
      assertEqual(await page.textContent(`${card} [data-merge-editor] legend`), 'Beta', 'the card\'s editor is headed by its name');
      assertEqual(
        await page.$$eval('[data-merge-added]', (lines) => lines.map((l) => l.textContent)),
        [en.merge.addedCards_one.replace('{{names}}', '“From Main”'), en.merge.nudgedCards_one.replace('{{names}}', '“From Main”')],
        'Main\'s new card listed and moved',
      );
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'merge-terms-en.png'), fullPage: true });

      // the same update in Hungarian (a language switch starts the panel over)
      await page.click('[data-merge-cancel]');
      await setLanguage(page, 'hu');
      await page.click('[data-draft-action="update"]');
      await page.waitForSelector('[data-merge-screen]', { timeout: 90_000 });
      await idle(page);
      assert((await page.textContent(card)).includes(hu.merge.conflict.deletedByMain), 'the deletion named in Hungarian');
      assertEqual(await page.textContent(`${card} [data-merge-choice="main"]`), hu.merge.choice.deleteAsMain, 'the delete choice in Hungarian');
      if (SHOTS) {
        await page.screenshot({ path: path.join(SHOTS, 'merge-terms-hu.png'), fullPage: true });
        await page.locator(card).scrollIntoViewIfNeeded();
        await page.screenshot({ path: path.join(SHOTS, 'merge-terms-hu-card.png'), fullPage: true });
      }

      await page.click(`${text} [data-merge-choice="draft"]`);
      await page.click(`${card} [data-merge-choice="draft"]`);
      await page.click('[data-merge-apply]');
      await idle(page);
      assert((await successText(page)).startsWith(hu.merge.applied), 'applied');
      await setLanguage(page, 'en');
      const merged = remoteFlow(ctx, project, project.branch);
      const at = (id) => merged.nodes.find((n) => n.id === id);
      assertEqual([at('node_a').data.content, at('node_b').data.label], [line.replace('night', 'snow'), 'Bravo'], 'the chosen values');
      assertEqual(at('node_mine').position, { x: 0, y: 600 }, 'my card stays');
      assert(JSON.stringify(at('node_main').position) !== JSON.stringify({ x: 0, y: 600 }), 'Main\'s card moved aside');
    });
  },

  async 'update from base: a refused upload, then Save & upload; a hand-started merge stays foreign'() {
    await scene(async (ctx) => {
      const { page, bridge } = ctx;
      const project = await publishedDraft(ctx);
      await clashOnA(ctx, project);
      const hook = path.join(project.remote, 'hooks', 'pre-receive');
      await writeFile(hook, '#!/bin/sh\necho "refused by policy" >&2\nexit 1\n');
      await chmod(hook, 0o755);
      await page.click(`[data-merge-conflict] >> text=${en.merge.choice.draft}`);
      await page.click('[data-merge-apply]');
      await idle(page);
      // git's "rejected" picks the remote's message; the upload still waits
      assertEqual(await errorText(page), en.errors.pushRejected, 'push refused');
      assertEqual(await lockPhase(page), 'push_failed', 'locked until uploaded');
      await page.waitForSelector('[data-cloud-update="push_failed"]');
      await rm(hook);
      await page.click(`[data-cloud-update="push_failed"] >> text=${en.saveAndUpload}`);
      await idle(page);
      assertEqual(await successText(page), en.draft.saved, 'uploaded');
      assertEqual(await lockPhase(page), null, 'released after the upload');
      const parents = git(['--git-dir', project.remote, 'rev-list', '--parents', '-n', '1', project.branch], { env: ctx.gitEnv }).trim().split(' ');
      assertEqual(parents.length, 3, 'the merge commit reached the cloud');

      // a merge started by hand in the repository: foreign, never aborted here
      await pushToMain(ctx, project, setLabel('node_a', 'Main again'));
      await relabel(page, 'node_a', 'Draft again');
      await page.click('[data-draft-action="save"]');
      await idle(page);
      fetchMain(ctx, project);
      try {
        git(['-C', project.folder, 'merge', '--no-commit', '--no-ff', 'origin/main'], { env: ctx.gitEnv, stdio: 'pipe' });
      } catch {
        // a conflicted merge is what the test wants
      }
      await page.click('[data-cloud-refresh]');
      await page.waitForSelector('[data-cloud-update="foreign"]', { timeout: 60_000 });
      assertEqual(await lockPhase(page), 'foreign', 'foreign lock');
      assert(!bridge.commands.includes('git_abort_merge'), 'no abort of a foreign merge');
      git(['-C', project.folder, 'merge', '--abort'], { env: ctx.gitEnv });
      await page.click('[data-cloud-refresh]');
      await idle(page);
      await page.waitForSelector('[data-cloud-update="foreign"]', { state: 'detached' });
      assertEqual(await lockPhase(page), null, 'released by Refresh after the abort');
      assert(!bridge.commands.includes('git_abort_merge'), 'still no abort');
    });
  },

  async 'an interrupted apply: recovery, Continue and Apply; again, Undo; a missing author at apply'() {
    let mark = '';
    await scene(
      async (ctx) => {
        const { page } = ctx;
        const project = await publishedDraft(ctx);
        const interruptedApply = async () => {
          await page.click(`[data-merge-conflict] >> text=${en.merge.choice.draft}`);
          await writeFile(mark, 'fail the next commit');
          await page.click('[data-merge-apply]');
          await idle(page);
          await page.waitForSelector('[data-cloud-update="recovery"]', { timeout: 60_000 });
          assertEqual(await lockPhase(page), 'genuine', 'an own interrupted merge stays locked');
          assert(git(['-C', project.folder, 'rev-parse', '-q', '--verify', 'MERGE_HEAD'], { env: ctx.gitEnv }).trim() !== '', 'git is mid-merge');
        };

        await clashOnA(ctx, project);
        await interruptedApply();
        // reopening the project: the open check locks ("checking"), finds its own merge and leads to recovery
        await page.getByRole('button', { name: 'File' }).click();
        await page.getByRole('menuitem', { name: 'Switch project' }).click();
        await page.locator('.qm-launcher').waitFor();
        await page.evaluate(() => {
          window.__phases = [];
          window.__qmTest.projectStore.subscribe((s) => {
            const phase = s.gitMergeLock?.phase ?? null;
            if (window.__phases[window.__phases.length - 1] !== phase) window.__phases.push(phase);
          });
        });
        await page.locator('.qm-launcher-tile').filter({ hasText: 'Story' }).locator('.qm-launcher-tile-open').click();
        await page.waitForSelector('[data-cloud-update="recovery"]', { timeout: 60_000 });
        await page.waitForFunction(() => window.__qmTest.projectStore.getState().gitMergeLock?.phase === 'genuine');
        const phases = await page.evaluate(() => window.__phases);
        assert(phases.indexOf('checking') >= 0 && phases.indexOf('checking') < phases.lastIndexOf('genuine'), `checking, then genuine: ${phases}`);
        await idle(page);
        // Continue prepares again from the merge state and asks the decision afresh
        await page.click(`[data-cloud-update="recovery"] >> text=${en.merge.continue}`);
        await page.waitForSelector('[data-merge-screen]', { timeout: 60_000 });
        await idle(page);
        await page.click(`[data-merge-conflict] >> text=${en.merge.choice.draft}`);
        await page.click('[data-merge-apply]');
        await idle(page);
        assertEqual(await successText(page), en.merge.applied, 'applied after Continue');
        assertEqual(await lockPhase(page), null, 'released');
        assertEqual(remoteFlow(ctx, project, project.branch).nodes.find((n) => n.id === 'node_a').data.label, 'Draft A', 'chosen label pushed');

        await clashOnA(ctx, project, 'Draft A2', 'Main A2');
        const head = git(['-C', project.folder, 'rev-parse', 'HEAD'], { env: ctx.gitEnv }).trim();
        await interruptedApply();
        await page.click(`[data-cloud-update="recovery"] >> text=${en.merge.abort}`);
        await idle(page);
        assertEqual(await successText(page), en.merge.aborted, 'undone');
        assertEqual(await lockPhase(page), null, 'released after Undo');
        assertEqual(git(['-C', project.folder, 'rev-parse', 'HEAD'], { env: ctx.gitEnv }).trim(), head, 'HEAD back to the Draft');

        // the author is gone when the writer applies: the dialog, then the same decisions
        await page.click('[data-draft-action="update"]');
        await page.waitForSelector('[data-merge-screen]', { timeout: 90_000 });
        await idle(page);
        git(['-C', project.folder, 'config', '--unset', 'user.name'], { env: ctx.gitEnv });
        git(['-C', project.folder, 'config', '--unset', 'user.email'], { env: ctx.gitEnv });
        await page.click(`[data-merge-conflict] >> text=${en.merge.choice.main}`);
        await page.click('[data-merge-apply]');
        await page.waitForSelector('[data-author-dialog]', { timeout: 60_000 });
        await page.fill('input[name="authorName"]', 'Anna Writer');
        await page.fill('input[name="authorEmail"]', 'anna@example.com');
        await page.click('[data-author-save]');
        await page.waitForSelector(`[data-cloud-success] >> text=${en.merge.applied}`, { timeout: 90_000 });
        await idle(page);
        assertEqual(remoteFlow(ctx, project, project.branch).nodes.find((n) => n.id === 'node_a').data.label, 'Main A2', 'the decision survived the author dialog');
      },
      async (dir) => {
        // git on PATH fails one `commit` while the mark file exists
        const bin = path.join(dir, 'bin');
        await mkdir(bin, { recursive: true });
        mark = path.join(dir, 'fail-commit');
        const real = path.join(git(['--exec-path']).trim(), 'git');
        await writeFile(
          path.join(bin, 'git'),
          `#!/bin/sh\nfor a in "$@"; do\n  if [ "$a" = commit ] && [ -f "${mark}" ]; then rm -f "${mark}"; echo "commit interrupted" >&2; exit 1; fi\ndone\nexec ${real} "$@"\n`,
        );
        await chmod(path.join(bin, 'git'), 0o755);
        return { PATH: `${bin}:${process.env.PATH}` };
      },
    );
  },

  async 'close a Draft: merged with --no-ff, squashed with rewritten JSON, a missing change then discard, a remote that keeps branches'() {
    if (qmCmdAvailable() && !closeBuilt()) {
      console.log('skipped: the native Draft close is not built into this qm-cmd');
      return;
    }
    await scene(async (ctx) => {
      const { page } = ctx;
      const project = await publishedDraft(ctx);
      const remoteBranches = () => git(['--git-dir', project.remote, 'branch', '--list', 'quillmark/*'], { env: ctx.gitEnv }).trim();
      const editAndSave = async (...labels) => {
        for (const [id, label] of labels) await relabel(page, id, label);
        await page.click('[data-draft-action="save"]');
        await idle(page);
        assertEqual(await successText(page), en.draft.saved, 'draft saved');
      };
      const newDraft = async (name) => {
        await page.fill('input[name="draftName"]', name);
        await page.click('[data-draft-action="newDraft"]');
        await idle(page);
        return (await page.textContent('[data-draft-branch]')).trim();
      };
      const close = async (branch, expected) => {
        await markSubmitted(ctx, branch);
        await page.click('[data-draft-action="close"]');
        await idle(page);
        assertEqual(await successText(page), expected, `closed ${branch}`);
        assertEqual(git(['-C', project.folder, 'branch', '--list', branch], { env: ctx.gitEnv }).trim(), '', 'branch gone here');
        assertEqual(await page.evaluate((b) => Object.keys(localStorage).filter((k) => k.endsWith(encodeURIComponent(b))), branch), [], 'record gone');
      };

      // the reviewer merged the Draft as it is: git history proves it
      await editAndSave(['node_a', 'Draft A']);
      await mergeOnMain(ctx, project, project.branch, 'no-ff');
      await close(project.branch, en.draft.closed);
      assertEqual(remoteBranches(), '', 'remote branch gone');

      // squashed, and every file written anew by another tool: the story proves it
      const second = await newDraft('Second');
      await editAndSave(['node_b', 'Draft B']);
      await mergeOnMain(ctx, project, second, 'squash');
      await close(second, en.draft.closed);

      // a change that did not reach Main: the warning names it; discard closes anyway
      const third = await newDraft('Third');
      await editAndSave(['node_a', 'Lost label']);
      await mergeOnMain(ctx, project, third, 'drop');
      await markSubmitted(ctx, third);
      await page.click('[data-draft-action="close"]');
      await idle(page);
      await page.waitForSelector('[data-close-warning]');
      assert((await page.textContent('[data-close-warning]')).includes('Missing changes: flow cards and connections.'), 'missing domains named');
      assert(git(['-C', project.folder, 'branch', '--list', third], { env: ctx.gitEnv }).trim() !== '', 'nothing removed before the discard');
      await page.click(`[data-close-warning] >> text=${en.draft.deleteAndDiscard}`);
      await idle(page);
      assertEqual(await successText(page), en.draft.closed, 'discarded');

      // the remote refuses deletions: closed here, the cloud branch stays
      git(['--git-dir', project.remote, 'config', 'receive.denyDeletes', 'true'], { env: ctx.gitEnv });
      const fourth = await newDraft('Fourth');
      await editAndSave(['node_b', 'Kept in the cloud']);
      await mergeOnMain(ctx, project, fourth, 'no-ff');
      await close(fourth, en.draft.closeRemoteCleanupFailed);
      assert(remoteBranches().includes(fourth), 'the cloud branch could not be removed');
    });
  },

  async 'the main road: a clash and a connection to a card Main deleted, decided in both languages, then Submit for Review'() {
    await scene(async (ctx) => {
      const { page, bridge } = ctx;
      const project = await publishedDraft(ctx);
      await relabel(page, 'node_a', 'Anna’s line');
      await store(page, () =>
        window.__qmTest.projectStore.getState().connectFlowEdge({ id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left' }),
      );
      await page.click('[data-draft-action="save"]');
      await idle(page);
      await pushToMain(ctx, project, (flow) => {
        flow.nodes.find((n) => n.id === 'node_a').data.label = 'Bela’s line';
        flow.nodes = flow.nodes.filter((n) => n.id !== 'node_b');
        flow.edges = flow.edges.filter((e) => e.source !== 'node_b' && e.target !== 'node_b');
        flow.nodes.push({ id: 'node_c', kind: 'dialogue', position: { x: 600, y: 0 }, data: { label: 'Gamma', content: '' } });
      });
      const update = async () => {
        await page.click('[data-draft-action="update"]');
        await page.waitForSelector('[data-merge-screen]', { timeout: 90_000 });
        await idle(page);
      };
      await update();
      const edgeConflict = '[data-merge-conflict^="deleted_node_new_edge:"]';
      assert((await page.textContent('[data-merge-summary]')).endsWith('· 2 decisions remaining'), 'two decisions');
      assert(
        (await page.textContent(edgeConflict)).includes('Main deleted the “Beta” card, while Your Draft added a new connection to it.'),
        'the story conflict names the sides',
      );
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'merge-road-en.png'), fullPage: true });
      await page.click('[data-merge-cancel]');
      await setLanguage(page, 'hu');
      await update();
      assert((await page.textContent(edgeConflict)).includes('„Beta”'), 'the Hungarian message quotes the card');
      if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'merge-road-hu.png'), fullPage: true });
      await page.click('[data-merge-conflict^="field:"] [data-merge-choice="draft"]');
      await page.click(`${edgeConflict} [data-merge-choice="restoreNode"]`);
      await page.click('[data-merge-apply]');
      await idle(page);
      assertEqual(await successText(page), `${hu.merge.applied} ${hu.merge.addedCards_one.replace('{{names}}', '„Gamma”')}`, 'applied (hu), naming Main\'s new card');
      await setLanguage(page, 'en');
      const merged = remoteFlow(ctx, project, project.branch);
      assertEqual(merged.nodes.map((n) => `${n.id}:${n.data.label}`).sort(), ['node_a:Anna’s line', 'node_b:Beta', 'node_c:Gamma'], 'cards');
      assert(merged.edges.some((e) => e.id === 'edge_ab'), 'the connection stays');

      // a local host has no review page: the writer is told to create the review there, then confirms
      await page.click('[data-draft-action="submit"]');
      await idle(page);
      const steps = en.draft.reviewManual.replace('{{branch}}', project.branch).replace('{{to}}', 'main');
      assertEqual(await successText(page), steps, 'the review steps');
      assertEqual(await errorText(page), null, 'no error');
      assertEqual(await page.textContent('[data-draft-action="reopenReview"]'), en.draft.reviewManualAgain, 'show the steps again');
      await page.click('[data-draft-action="confirmSubmission"]');
      await idle(page);
      assertEqual(await successText(page), en.draft.submitted, 'submitted');
      await page.waitForSelector('[data-draft-action="close"]');
      assertEqual(bridge.commands.filter((c) => c === 'git_apply_merge').length, 1, 'one apply in all');
    });
  },
};

