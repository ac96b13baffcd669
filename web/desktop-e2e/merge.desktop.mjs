// Update from base, review and close on the real binary, against a plain
// bare repository (its HEAD naming a branch it lacks) behind `git http-backend` on 127.0.0.1 and a git config of the
// test's own: the Draft relabels A and connects A to B on the canvas while
// another writer relabels A, deletes B and adds C on Main; the two decisions
// are taken on the merge screen, the Draft is submitted, merged by a
// reviewer and closed.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bareRepository, git, isolatedGitEnv, startGitServer } from '../e2e/gitBridge.mjs';
import { click, css, dragBetween, idle, message, openCloud, panelText, screenshot, type, waitFor, waitStable, withTestApp } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const en = JSON.parse(await readFile(path.resolve(here, '../src/i18n/locales/en/git.json'), 'utf8'));
const hu = JSON.parse(await readFile(path.resolve(here, '../src/i18n/locales/hu/git.json'), 'utf8'));

const nodeSel = (id) => `.react-flow__node[data-id="${id}"]`;
const text = (driver, selector) => driver.executeScript(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

// The test's own git runs block this process, which also serves the remote
// over HTTP: they reach the bare repository by its path instead.
async function commitOnMain(dir, remote, root, gitEnv, edit) {
  const other = path.join(dir, 'other');
  git(['clone', '-q', '-b', 'main', remote, other], { env: gitEnv });
  const file = path.join(other, 'flows', `${root}.json`);
  const flow = JSON.parse(await readFile(file, 'utf8'));
  edit(flow);
  await writeFile(file, JSON.stringify(flow, null, 2));
  git(['-C', other, 'add', '-A'], { env: gitEnv });
  git(['-C', other, '-c', 'user.name=Bela', '-c', 'user.email=bela@example.com', 'commit', '-q', '-m', 'Main edit'], { env: gitEnv });
  git(['-C', other, 'push', '-q', 'origin', 'main'], { env: gitEnv });
}

export const timeoutMs = 420000;

export const tests = {
  async 'the main road: a label clash and a connection to a card Main deleted, decided, submitted, merged by a reviewer, closed'() {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'qm-merge-desktop-'));
    const gitEnv = await isolatedGitEnv(dir);
    const repos = path.join(dir, 'repos');
    const server = await startGitServer(repos, gitEnv);
    // The app inherits this process's environment: an author set there would skip the dialog.
    const authorVars = ['GIT_AUTHOR_NAME', 'GIT_AUTHOR_EMAIL', 'GIT_COMMITTER_NAME', 'GIT_COMMITTER_EMAIL', 'EMAIL'];
    const savedVars = Object.fromEntries(authorVars.filter((k) => k in process.env).map((k) => [k, process.env[k]]));
    try {
      for (const k of authorVars) delete process.env[k];
      const remote = await bareRepository(repos, 'story.git', gitEnv);
      // A plain bare repository: its HEAD names a branch that never exists.
      git(['--git-dir', remote, 'symbolic-ref', 'HEAD', 'refs/heads/trunk'], { env: gitEnv });
      const folder = path.join(dir, 'projects', 'Story');
      const appEnv = { GIT_CONFIG_GLOBAL: gitEnv.GIT_CONFIG_GLOBAL, GIT_CONFIG_NOSYSTEM: '1', GIT_TERMINAL_PROMPT: '0' };
      await withTestApp(
        async ({ driver }) => {
          const store = (script) => driver.executeScript(`const s = window.__qmTest.projectStore.getState(); ${script}`);

          // a new project with cards A and B, published
          await click(driver, '[data-launcher-action="new"]');
          await (await driver.findElement({ css: '[data-launcher-dialog="new"] input[name="projectName"]' })).sendKeys('Story');
          await click(driver, '[data-launcher-picker="folder"]');
          await click(driver, '[data-launcher-submit="new"]');
          await waitFor(() => css(driver, '[data-testid="flow-canvas"] .react-flow__pane'), 30000, 'the canvas');
          const root = await store(`
            s.addFlowNode({ id: 'node_a', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'A', content: '' } });
            s.addFlowNode({ id: 'node_b', kind: 'dialogue', position: { x: 400, y: 0 }, data: { label: 'B', content: '' } });
            return s.currentProject.data.rootFlowId;`);
          await openCloud(driver);
          await click(driver, '[data-publish-step="intro"] button');
          await type(driver, '[data-publish-step="remote"] input[name="remoteUrl"]', `${server.url}/story.git`);
          await click(driver, '[data-publish-step="remote"] [data-cloud-submit]');
          await waitFor(() => css(driver, '[data-author-dialog]'), 60000, 'the author dialog');
          await type(driver, 'input[name="authorName"]', 'Anna Writer');
          await type(driver, 'input[name="authorEmail"]', 'anna@example.com');
          await click(driver, '[data-author-save]');
          await waitFor(() => css(driver, '[data-publish-step="success"]'), 60000, 'the published step').catch(async (e) => {
            throw new Error(`${e.message}; the panel shows: ${await panelText(driver)}`);
          });
          await driver.executeScript(
            `[...document.querySelectorAll("[data-publish-step=success] button")].find((b) => b.textContent.trim() === ${JSON.stringify(en.publish.success.action)}).click()`,
          );
          await waitFor(() => css(driver, '[data-testid="flow-canvas"]'), 15000, 'the canvas after Continue to Drafts');

          await openCloud(driver);
          await type(driver, '[data-draft-card="create"] input[name="draftName"]', 'Night scenes');
          await click(driver, '[data-draft-action="newDraft"]');
          assert.equal(await message(driver, '[data-cloud-success]'), en.draft.created);
          const branch = (await text(driver, '[data-draft-branch]')).trim();
          assert.match(branch, /^quillmark\/night-scenes-[0-9a-f]{12}$/);

          // on the canvas: A relabelled on the card, A connected to B by dragging
          await driver.executeScript("window.__qmTest.uiStore.getState().setActiveView('flows')");
          await waitFor(() => css(driver, `${nodeSel('node_b')} .react-flow__handle[data-handleid="left"]`), 15000, 'the cards');
          await type(driver, `${nodeSel('node_a')} input.flow-node-card-label`, "Anna's line");
          await waitStable(driver);
          await dragBetween(driver, `${nodeSel('node_a')} .react-flow__handle[data-handleid="right"]`, `${nodeSel('node_b')} .react-flow__handle[data-handleid="left"]`);
          await waitFor(async () => (await css(driver, '.react-flow__edge')) === 1, 10000, 'the connection').catch(async (e) => {
            await screenshot(driver, 'merge-desktop-failed-connection');
            throw e;
          });
          const edges = await store('return s.currentProject.data.flows[s.currentProject.data.rootFlowId].edges');
          assert.deepEqual(edges.map((e) => `${e.source}>${e.target}`), ['node_a>node_b']);
          const edgeId = edges[0].id;

          await openCloud(driver);
          await click(driver, '[data-draft-action="save"]');
          assert.equal(await message(driver, '[data-cloud-success]'), en.draft.saved);

          // another writer, a plain clone: A relabelled, B deleted, C added, pushed to main
          await commitOnMain(dir, remote, root, gitEnv, (flow) => {
            flow.nodes.find((n) => n.id === 'node_a').data.label = "Bela's line";
            flow.nodes = flow.nodes.filter((n) => n.id !== 'node_b');
            flow.edges = flow.edges.filter((e) => e.source !== 'node_b' && e.target !== 'node_b');
            flow.nodes.push({ id: 'node_c', kind: 'dialogue', position: { x: 800, y: 0 }, data: { label: 'C', content: '' } });
          });

          await click(driver, '[data-draft-action="update"]');
          await waitFor(() => css(driver, '[data-merge-screen]'), 90000, 'the merge screen').catch(async (e) => {
            throw new Error(`${e.message}; the panel shows: ${await panelText(driver)}`);
          });
          await idle(driver);
          const edgeConflict = '[data-merge-conflict^="deleted_node_new_edge:"]';
          assert.match(await text(driver, '[data-merge-summary]'), /· 2 decisions remaining$/);
          assert.equal(await css(driver, '[data-merge-conflict]'), 2);
          assert.ok(
            (await text(driver, edgeConflict)).includes('Main deleted the “B” card, while Your Draft added a new connection to it.'),
            await text(driver, edgeConflict),
          );
          assert.equal(await driver.executeScript('return document.querySelector("[data-merge-apply]").disabled'), true);
          await driver.executeScript('document.querySelector("[data-merge-screen]").scrollIntoView()');
          await screenshot(driver, 'merge-desktop-decisions');

          // the same decisions in Hungarian (a language switch starts the panel over)
          const language = async (l) => {
            await driver.executeScript('window.__qmTest.settingsStore.getState().updateSettings({ language: arguments[0] });', l);
            await idle(driver);
          };
          const reopenUpdate = async () => {
            // the panel starts over after a language switch: wait for its Draft card
            await waitFor(async () => (await css(driver, '[data-draft-action="update"]:not([disabled])')) > 0, 30000, 'Update from base');
            await click(driver, '[data-draft-action="update"]');
            await waitFor(() => css(driver, '[data-merge-screen]'), 90000, 'the merge screen');
            await idle(driver);
          };
          await click(driver, '[data-merge-cancel]');
          await language('hu');
          await reopenUpdate();
          assert.match(await text(driver, '[data-merge-summary]'), /· 2 döntés van hátra$/);
          assert.equal(await text(driver, '[data-merge-added]'), hu.merge.addedCards_one.replace('{{names}}', '„C”'));
          await driver.executeScript('document.querySelector("[data-merge-screen]").scrollIntoView()');
          await screenshot(driver, 'merge-desktop-decisions-hu');
          await click(driver, '[data-merge-cancel]');
          await language('en');
          await reopenUpdate();

          await click(driver, '[data-merge-conflict^="field:"] [data-merge-choice="draft"]');
          await click(driver, `${edgeConflict} [data-merge-choice="restoreNode"]`);
          await click(driver, '[data-merge-apply]');
          assert.equal(await message(driver, '[data-cloud-success]'), `${en.merge.applied} ${en.merge.addedCards_one.replace('{{names}}', '“C”')}`);
          const merged = JSON.parse(git(['--git-dir', remote, 'show', `${branch}:flows/${root}.json`], { env: gitEnv }));
          assert.deepEqual(merged.nodes.map((n) => `${n.id}:${n.data.label}`).sort(), ["node_a:Anna's line", 'node_b:B', 'node_c:C']);
          assert.deepEqual(merged.edges.map((e) => `${e.id}:${e.source}>${e.target}`), [`${edgeId}:node_a>node_b`]);

          // a local host has no review page: the writer creates the review there and confirms here
          await click(driver, '[data-draft-action="submit"]');
          assert.equal(await message(driver, '[data-cloud-success]'), en.draft.reviewManual.replace('{{branch}}', branch).replace('{{to}}', 'main'));
          await screenshot(driver, 'merge-desktop-review-steps');
          await click(driver, '[data-draft-action="confirmSubmission"]');
          assert.equal(await message(driver, '[data-cloud-success]'), en.draft.submitted);

          // the panel shown again reads the "submitted" record
          await driver.executeScript("window.__qmTest.uiStore.getState().setActiveView('flows');");
          await waitFor(() => css(driver, '[data-testid="flow-canvas"]'), 15000, 'the canvas');
          await openCloud(driver);
          await waitFor(() => css(driver, '[data-draft-action="close"]'), 15000, 'Close Draft');

          // the reviewer merges the Draft as it is in a scratch clone
          const scratch = path.join(dir, 'review');
          git(['clone', '-q', '-b', 'main', remote, scratch], { env: gitEnv });
          const lead = ['-C', scratch, '-c', 'user.name=Lead', '-c', 'user.email=lead@example.com'];
          git([...lead, 'merge', '-q', '--no-ff', '-m', 'Merge the Draft', `origin/${branch}`], { env: gitEnv });
          git([...lead, 'push', '-q', 'origin', 'main'], { env: gitEnv });

          await click(driver, '[data-draft-action="close"]');
          assert.equal(await message(driver, '[data-cloud-success]'), en.draft.closed);
          assert.equal(git(['-C', folder, 'branch', '--list', branch], { env: gitEnv }).trim(), '', 'branch gone here');
          assert.equal(git(['--git-dir', remote, 'branch', '--list', 'quillmark/*'], { env: gitEnv }).trim(), '', 'branch gone on the remote');
          const records = await driver.executeScript('return Object.keys(localStorage).filter((k) => k.endsWith(encodeURIComponent(arguments[0])))', branch);
          assert.deepEqual(records, [], 'record gone');
        },
        { dialogs: [folder], env: appEnv },
      );
    } finally {
      Object.assign(process.env, savedVars);
      await server.close();
      await rm(dir, { recursive: true, force: true });
    }
  },
};
