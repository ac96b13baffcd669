// Starts the real binary under WebKitWebDriver and hands a test a driver
// plus helpers. Every start gets its own data folder, dialog-answer queue
// and record file; the driver and the app are always ended afterwards.
import { Builder } from 'selenium-webdriver';
import { spawn } from 'node:child_process';
import { mkdtemp, writeFile, readFile, readdir, readlink, mkdir, rm } from 'node:fs/promises';
import { existsSync, realpathSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const artifactsDir = path.join(here, 'artifacts');

export function appBinary() {
  const bin = process.env.QUILLMARK_BIN ?? path.resolve(here, '../../build/src/shell/quillmark');
  if (!existsSync(bin)) throw new Error(`desktop binary not found: ${bin} (set QUILLMARK_BIN)`);
  return realpathSync(bin);
}

export function freePort(host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, host, () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function waitForDriver(port, child) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}

// The app's process: the binary's own executable, started with our data folder.
export async function findAppPid(dataDir) {
  const bin = appBinary();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if ((await readlink(`/proc/${entry}/exe`)) !== bin) continue;
      const env = (await readFile(`/proc/${entry}/environ`, 'utf8')).split('\0');
      if (env.includes(`QUILLMARK_DATA_DIR=${dataDir}`)) return Number(entry);
    } catch {
      // gone or not ours
    }
  }
  return null;
}

export function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export async function waitFor(fn, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/**
 * Reloads the page at `hash` and waits until `ready` (a script returning a
 * truthy value) holds. A script that runs while the old page unloads fails
 * with no answer; that counts as "not yet".
 */
export async function reloadAt(driver, hash, ready, ms, what) {
  await driver.executeScript(`location.hash = ${JSON.stringify(hash)}; location.reload();`);
  return waitFor(() => driver.executeScript(ready).catch(() => false), ms, what);
}

// Calls a command from the page; resolves {ok:true,value} or {ok:false,error}.
export async function invoke(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__QUILLMARK__.invoke(cmd, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    cmd,
    args,
  );
}

export async function screenshot(driver, name) {
  await driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  await writeFile(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return file;
}

export async function readRecord(app) {
  try {
    return (await readFile(app.recordFile, 'utf8')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Runs fn({driver, dataDir, dialogsFile, recordFile, pid}) against a fresh app.
export async function withApp(fn, { env = {}, dialogs = [], dataDir: givenDataDir, keepData = false } = {}) {
  const dataDir = givenDataDir ?? (await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-')));
  const dialogsFile = path.join(dataDir, 'dialog-answers.txt');
  const recordFile = path.join(dataDir, 'automation-record.txt');
  await writeFile(dialogsFile, dialogs.map((d) => `${d}\n`).join(''));
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    detached: true,
    stdio: ['ignore', process.env.QM_E2E_VERBOSE ? 'inherit' : 'ignore', process.env.QM_E2E_VERBOSE ? 'inherit' : 'pipe'],
    env: {
      ...process.env,
      QUILLMARK_DATA_DIR: dataDir,
      QUILLMARK_AUTOMATION_DIALOGS: dialogsFile,
      QUILLMARK_AUTOMATION_RECORD: recordFile,
      NO_AT_BRIDGE: '1',
      ...env,
    },
  });
  let stderr = '';
  child.stderr?.on('data', (d) => {
    stderr += d;
  });
  let driver;
  const app = { dataDir, dialogsFile, recordFile, pid: null };
  try {
    await waitForDriver(port, child);
    driver = await withTimeout(
      new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'Quillmark',
          'webkitgtk:browserOptions': { binary: appBinary(), args: ['--automation'] },
        })
        .build(),
      30000,
      'WebDriver session',
    );
    await driver.manage().setTimeouts({ script: 15000 });
    await waitFor(
      () => driver.executeScript('return document.readyState === "complete" && !!window.__QUILLMARK__'),
      15000,
      'the front end',
    );
    app.pid = await findAppPid(dataDir);
    app.driver = driver;
    return await fn(app);
  } catch (err) {
    if (stderr) err.message += `\n--- app/driver stderr (tail) ---\n${stderr.slice(-2000)}`;
    throw err;
  } finally {
    if (driver) await withTimeout(driver.quit(), 5000, 'session end').catch(() => {});
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    const pid = await findAppPid(dataDir);
    if (pid) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    if (!keepData) await rm(dataDir, { recursive: true, force: true });
  }
}

/** Waits until the cards stop moving on screen (a fit of the view may still be running). */
export async function waitStable(driver) {
  const rects = () =>
    driver.executeScript('return JSON.stringify([...document.querySelectorAll(".react-flow__node")].map((n) => { const r = n.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; }))');
  let last = await rects();
  await waitFor(
    async () => {
      await sleep(400);
      const now = await rects();
      const same = now === last;
      last = now;
      return same;
    },
    10000,
    'the cards to rest',
  );
}

/** Drags with the mouse from the centre of one element to the centre of another. */
export async function dragBetween(driver, fromSelector, toSelector) {
  const from = await driver.findElement({ css: fromSelector });
  const to = await driver.findElement({ css: toSelector });
  await driver
    .actions({ async: true })
    .move({ origin: from })
    .press()
    .pause(50)
    .move({ origin: from, x: 12, y: 0, duration: 100 })
    .move({ origin: to, x: -12, y: 0, duration: 300 })
    .move({ origin: to, duration: 100 })
    .pause(50)
    .release()
    .perform();
}

// The cloud-sync panel on the test binary.
// Typing on the card and checking the panel's state need the test hook.
/** The binary whose front end has the test hook: QUILLMARK_FRAME_TEST_BIN, else this checkout's build. */
export function testBinary() {
  const bin = process.env.QUILLMARK_FRAME_TEST_BIN ?? path.resolve(here, '../../build/src/shell/quillmark-test');
  if (!existsSync(bin)) throw new Error(`test binary not found: ${bin} (set QUILLMARK_FRAME_TEST_BIN)`);
  return bin;
}

/** Makes withApp start the test binary; returns the function that puts the previous choice back. */
export function useTestBinary(bin = testBinary()) {
  const before = process.env.QUILLMARK_BIN;
  process.env.QUILLMARK_BIN = bin;
  return () => {
    if (before === undefined) delete process.env.QUILLMARK_BIN;
    else process.env.QUILLMARK_BIN = before;
  };
}

export const css = (driver, selector) => driver.executeScript(`return document.querySelectorAll(${JSON.stringify(selector)}).length`);
export const enabled = (driver, selector) =>
  driver.executeScript(`const e = document.querySelector(${JSON.stringify(selector)}); return !!e && !e.disabled`);

export async function click(driver, selector, ms = 15000) {
  await waitFor(() => enabled(driver, selector), ms, selector).catch(async (e) => {
    await screenshot(driver, 'cloud-desktop-failed');
    const shown = await driver.executeScript('return document.querySelector("[data-cloud-panel], [role=dialog]")?.innerHTML ?? ""');
    throw new Error(`${e.message}; the page shows: ${shown.slice(0, 3000)}`);
  });
  await (await driver.findElement({ css: selector })).click();
}

export async function type(driver, selector, text) {
  await waitFor(() => enabled(driver, selector), 15000, selector);
  const el = await driver.findElement({ css: selector });
  await el.click();
  // typed over whatever the field holds
  await driver.executeScript('arguments[0].select()', el);
  await el.sendKeys(text);
}

export const panelText = (driver) => driver.executeScript('return document.querySelector("[data-cloud-panel]")?.innerText ?? ""');

/** No action runs (Refresh is enabled again) and the status is loaded. */
export async function idle(driver) {
  await waitFor(
    () => driver.executeScript('const r = document.querySelector("[data-cloud-refresh]"); return !!r && !r.disabled && !document.querySelector("[data-cloud-loading]")'),
    60000,
    'the panel to be idle',
  );
}

export async function message(driver, selector) {
  await idle(driver);
  const text = await driver.executeScript(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  if (text === null) throw new Error(`no ${selector}; the panel shows: ${await panelText(driver)}`);
  return text;
}

export async function openCloud(driver) {
  await driver.executeScript('[...document.querySelectorAll(".qm-nav-button")].find((b) => b.textContent.trim() === "Cloud sync").click()');
  await waitFor(() => css(driver, '[data-cloud-panel="ready"]'), 15000, 'the cloud panel');
  await idle(driver);
}

export async function withTestApp(fn, options) {
  const restoreBinary = useTestBinary();
  try {
    await withApp(async (app) => {
      await waitFor(() => app.driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
      await fn(app);
    }, options);
  } finally {
    restoreBinary();
  }
}

/**
 * Creates a project in `folder` through the page's store (the test build's
 * hook) and waits until it is open and its merge lock is read.
 */
export async function createProjectIn(driver, folder, name) {
  const created = await driver.executeAsyncScript(
    `const [folder, name, done] = arguments;
     window.__qmTest.projectStore.getState().createProject(name, folder).then(() => done('ok'), (e) => done(String(e)));`,
    folder,
    name,
  );
  if (created !== 'ok') throw new Error(`the project was not created: ${created}`);
  await waitFor(
    () => driver.executeScript('const s = window.__qmTest.projectStore.getState(); return !!s.currentProject && s.gitMergeLock === null;'),
    15000,
    'the project to open unlocked',
  );
}
