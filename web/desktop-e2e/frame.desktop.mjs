// The application frame on the real binary: the sync-folder banner, the
// window close request through the unsaved-changes guard, the session's end
// (a termination signal, a logout through the session manager) and a crashed
// web process. Edits go through
// the test hook (window.__qmTest), which only a test build of the front end
// has, so these tests run a binary that embeds one: QUILLMARK_FRAME_TEST_BIN
// when set, else one built here once (build-frame-e2e/ in the repository).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { existsSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { findAppPid, pidAlive, readRecord, sleep, waitFor, withApp, withTimeout } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');

function run(cmd, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('close', (code) => (code === 0 ? resolve(output) : reject(new Error(`${cmd} ${args.join(' ')} (${code}):\n${output.slice(-3000)}`))));
  });
}

let binary = null;

/** A desktop binary whose embedded front end has the test hook. */
function frameTestBinary() {
  if (process.env.QUILLMARK_FRAME_TEST_BIN) return Promise.resolve(process.env.QUILLMARK_FRAME_TEST_BIN);
  if (!binary) {
    binary = withTimeout(
      (async () => {
        const buildDir = path.join(repo, 'build-frame-e2e');
        const dist = path.join(buildDir, 'web-test-dist');
        await mkdir(buildDir, { recursive: true });
        await run(process.execPath, [path.join(repo, 'web/node_modules/vite/bin/vite.js'), 'build', '--outDir', dist, '--emptyOutDir'], {
          cwd: path.join(repo, 'web'),
          env: { ...process.env, VITE_QM_TEST: '1' },
        });
        if (!existsSync(path.join(buildDir, 'build.ninja'))) {
          await run('cmake', ['-S', repo, '-B', buildDir, '-G', 'Ninja', '-DQM_BUILD_TESTS=OFF', '-DQM_BUILD_BENCH=OFF', `-DQM_WEB_DIST=${dist}`]);
        }
        await run('ninja', ['-C', buildDir, 'quillmark']);
        return path.join(buildDir, 'src/shell/quillmark');
      })(),
      20 * 60 * 1000,
      'building the test binary',
    );
  }
  return binary;
}

/** Runs fn against the test binary with a temporary folder for projects. */
async function withTestApp(fn) {
  const bin = await frameTestBinary();
  const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-frame-projects-'));
  const before = process.env.QUILLMARK_BIN;
  process.env.QUILLMARK_BIN = bin;
  try {
    await withApp(async (app) => {
      await waitFor(() => app.driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
      await fn({ ...app, projects });
    });
  } finally {
    if (before === undefined) delete process.env.QUILLMARK_BIN;
    else process.env.QUILLMARK_BIN = before;
    await rm(projects, { recursive: true, force: true });
  }
}

/** Creates a project in `folder` and waits until the project-open check has let go of it. */
async function createProject(driver, name, folder) {
  const result = await driver.executeAsyncScript(
    `const [name, folder, done] = arguments;
     window.__qmTest.projectStore.getState().createProject(name, folder).then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
    name,
    folder,
  );
  assert.equal(result, 'ok');
  await waitFor(
    () => driver.executeScript('const s = window.__qmTest.projectStore.getState(); return !!s.currentProject && s.gitMergeLock === null;'),
    15000,
    'the project to open unlocked',
  );
}

const bodyText = (driver) => driver.executeScript('return document.body.innerText');

async function makeUnsavedEditWithAutosaveOff(driver) {
  await driver.executeScript(`
    window.__qmTest.settingsStore.getState().updateSettings({ autosaveEnabled: false });
    window.__qmTest.projectStore.getState().addFlowNode({ id: 'node_desktop', kind: 'hub', position: { x: 0, y: 0 }, data: { label: 'Edited' } });`);
  await waitFor(
    () => driver.executeScript('return document.querySelector("[data-save-status]")?.textContent === "Unsaved"'),
    5000,
    'the Unsaved status',
  );
}

/** The text of every file under `folder`, joined. */
async function folderText(folder) {
  let text = '';
  for (const entry of await readdir(folder, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile() || entry.parentPath.includes(`${path.sep}.git`)) continue;
    text += await readFile(path.join(entry.parentPath, entry.name), 'utf8').catch(() => '');
  }
  return text;
}

/** The web process the app started for its page (a descendant of the app's process). */
async function webProcessOf(appPid) {
  const processes = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      processes.push({ pid: Number(entry), parent, comm });
    } catch {
      // gone
    }
  }
  const ours = new Set([appPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of processes) {
      if (!ours.has(p.pid) && ours.has(p.parent)) {
        ours.add(p.pid);
        grew = true;
      }
    }
  }
  return processes.find((p) => ours.has(p.pid) && p.comm.startsWith('WebKitWebProc'))?.pid ?? null;
}

/** The stand-in session manager (fake_session_manager.c), built once and started on the test's session bus. */
async function startFakeSessionManager() {
  const bin = path.join(os.tmpdir(), `qm-fake-session-manager-${process.pid}`);
  if (!existsSync(bin)) {
    const flags = (await run('pkg-config', ['--cflags', '--libs', 'gio-2.0'])).trim().split(/\s+/);
    await run('cc', ['-o', bin, path.join(here, 'fake_session_manager.c'), ...flags]);
    process.on('exit', () => rmSync(bin, { force: true }));
  }
  const child = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let rest = '';
  child.stdout.on('data', (d) => {
    rest += d;
    const parts = rest.split('\n');
    rest = parts.pop();
    lines.push(...parts);
  });
  await waitFor(() => lines.includes('owned org.gnome.SessionManager'), 5000, 'the session manager to own its name');
  return { child, lines };
}

function requestClose(pid) {
  // The automation-mode trigger: the window is asked to close as a window manager would.
  process.kill(pid, 'SIGUSR2');
}

export const tests = {
  async 'a project in a folder under "Dropbox (Personal)" shows the sync-folder banner'() {
    await withTestApp(async ({ driver, projects }) => {
      const parent = path.join(projects, 'Dropbox (Personal)');
      await mkdir(parent, { recursive: true });
      await createProject(driver, 'Synced game', path.join(parent, 'Synced game'));
      await waitFor(() => driver.executeScript('return !!document.querySelector("[data-banner=sync-folder]")'), 5000, 'the banner');
      assert.match(await bodyText(driver), /This project is in Dropbox/);
    });
  },

  async 'with unsaved edits and autosave off a close request asks; Cancel keeps the window, Discard closes it'() {
    await withTestApp(async ({ driver, dataDir, projects }) => {
      const pid = await findAppPid(dataDir);
      assert.ok(pid, 'app process found');
      await createProject(driver, 'Close test', path.join(projects, 'Close test'));
      await makeUnsavedEditWithAutosaveOff(driver);

      requestClose(pid);
      await waitFor(async () => /Unsaved changes/.test(await bodyText(driver)), 5000, 'the unsaved-changes dialog');
      assert.ok(pidAlive(pid), 'the window stays while the dialog asks');

      await driver.executeScript('[...document.querySelectorAll(".qm-modal button")].find((b) => b.textContent === "Cancel").click()');
      await waitFor(async () => !/Unsaved changes/.test(await bodyText(driver)), 5000, 'the dialog to close');
      await sleep(500);
      assert.ok(pidAlive(pid), 'Cancel keeps the window');

      requestClose(pid);
      await waitFor(async () => /Unsaved changes/.test(await bodyText(driver)), 5000, 'the dialog again');
      // The window goes away under the script: WebDriver may report that.
      await driver
        .executeScript('[...document.querySelectorAll(".qm-modal button")].find((b) => b.textContent === "Discard").click()')
        .catch(() => {});
      await waitFor(() => !pidAlive(pid) || undefined, 10000, 'the app to end');
    });
  },

  async 'SIGTERM before the autosave saves an added card and its title, then ends the app'() {
    await withTestApp(async ({ driver, dataDir, projects }) => {
      const pid = await findAppPid(dataDir);
      assert.ok(pid, 'app process found');
      const folder = path.join(projects, 'Term test');
      await createProject(driver, 'Term test', folder);
      await driver.executeScript(`
        const s = window.__qmTest.projectStore.getState();
        s.addFlowNode({ id: 'node_sigterm', kind: 'hub', position: { x: 40, y: 40 }, data: { label: 'Before' } });
        window.__qmTest.projectStore.getState().updateFlowNodeLabel('node_sigterm', 'Saved at logout');`);
      await waitFor(() => driver.executeScript('return document.querySelector("[data-save-status]")?.textContent === "Unsaved"'), 5000, 'Unsaved');
      assert.ok(!(await folderText(folder)).includes('node_sigterm'), 'nothing is on disk before the signal');
      process.kill(pid, 'SIGTERM');
      await waitFor(() => !pidAlive(pid) || undefined, 20000, 'the app to end');
      const text = await folderText(folder);
      assert.ok(text.includes('node_sigterm'), 'the added card is on disk');
      assert.ok(text.includes('Saved at logout'), 'its title is on disk');
    });
  },

  async 'logout through the session manager saves an added card, answers the manager and ends the app'() {
    const manager = await startFakeSessionManager();
    try {
      await withTestApp(async ({ driver, dataDir, projects }) => {
        const pid = await findAppPid(dataDir);
        assert.ok(pid, 'app process found');
        await waitFor(() => manager.lines.includes('registered quillmark'), 10000, 'the app to register with the session manager');
        const folder = path.join(projects, 'Logout test');
        await createProject(driver, 'Logout test', folder);
        await driver.executeScript(`
          window.__qmTest.projectStore.getState().addFlowNode({ id: 'node_logout', kind: 'hub', position: { x: 40, y: 40 }, data: { label: 'Kept at logout' } });`);
        await waitFor(() => driver.executeScript('return document.querySelector("[data-save-status]")?.textContent === "Unsaved"'), 5000, 'Unsaved');
        manager.child.stdin.write('end\n');
        await waitFor(() => !pidAlive(pid) || undefined, 20000, 'the app to end');
        const text = await folderText(folder);
        assert.ok(text.includes('node_logout') && text.includes('Kept at logout'), 'the card is on disk');
        // Yes to the query, and yes once the window had gone.
        assert.deepEqual(manager.lines.filter((l) => l.startsWith('response quillmark')), ['response quillmark true', 'response quillmark true'], manager.lines.join(' / '));
      });
    } finally {
      manager.child.kill('SIGKILL');
    }
  },

  async 'a crashed web process reloads the page, which takes the notice of what happened'() {
    await withTestApp(async (app) => {
      const pid = await findAppPid(app.dataDir);
      assert.ok(pid, 'app process found');
      const web = await waitFor(() => webProcessOf(pid), 5000, 'the web process');
      process.kill(web, 'SIGKILL');
      // The crash ends the WebDriver session; the reloaded page taking its
      // notice is recorded by the app in automation mode.
      await waitFor(async () => (await readRecord(app)).includes('restart_notice\tcrashed'), 20000, 'the reloaded page to take its notice');
      assert.ok(pidAlive(pid), 'the app keeps running');
      const again = await webProcessOf(pid);
      assert.ok(again && again !== web, 'a new web process draws the page');
    });
  },

  async 'with nothing unsaved a close request closes the window at once'() {
    await withTestApp(async ({ driver, dataDir, projects }) => {
      const pid = await findAppPid(dataDir);
      assert.ok(pid, 'app process found');
      await createProject(driver, 'Clean close', path.join(projects, 'Clean close'));
      // The guard listens once the project layout is shown.
      await waitFor(() => driver.executeScript('return document.querySelector("[data-save-status]")?.textContent === "Saved"'), 5000, 'Saved');
      await sleep(300);
      requestClose(pid);
      await waitFor(() => !pidAlive(pid) || undefined, 10000, 'the app to end');
    });
  },
};
