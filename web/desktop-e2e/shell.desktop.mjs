// The window, its front end and the command bridge on the real binary.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import http from 'node:http';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  appBinary, findAppPid, freePort, invoke, pidAlive, readRecord, screenshot, sleep, waitFor, withApp,
} from './harness.mjs';

// A loopback server that counts the requests it receives.
async function countingServer(host) {
  const port = await freePort(host);
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
    res.end('ok');
  });
  await new Promise((resolve) => server.listen(port, host, resolve));
  return { origin: `http://${host}:${port}`, hits, close: () => new Promise((r) => server.close(r)) };
}

// A short 8-bit mono PCM WAV file of `seconds` of silence.
function wav(seconds, rate = 8000) {
  const n = seconds * rate;
  const b = Buffer.alloc(44 + n, 128);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate, 28);
  b.writeUInt16LE(1, 32);
  b.writeUInt16LE(8, 34);
  b.write('data', 36);
  b.writeUInt32LE(n, 40);
  return b;
}

export const tests = {
  async 'window shows the embedded front end and commands answer'() {
    await withApp(async ({ driver }) => {
      assert.equal(await driver.getCurrentUrl(), 'quillmark://localhost/index.html');
      assert.equal(await driver.getTitle(), 'Quillmark');
      assert.ok(await driver.executeScript('return !!document.getElementById("root")'));

      const available = await invoke(driver, 'git_available', {});
      assert.equal(available.ok, true, JSON.stringify(available));
      assert.equal(typeof available.value, 'boolean');

      const unknown = await invoke(driver, 'nope', {});
      assert.deepEqual(unknown, { ok: false, error: 'Command nope not found', type: 'string' });

      const rect = await driver.manage().window().getRect();
      assert.equal(rect.width, 1280);
      assert.equal(rect.height, 800);
      assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [1280, 800]);
      await screenshot(driver, 'main-window');
      // The window cannot be made smaller than 900 x 600.
      await driver.manage().window().setRect({ width: 500, height: 400 });
      const small = await driver.manage().window().getRect();
      assert.deepEqual([small.width, small.height], [900, 600]);
    });
  },

  async 'request bodies that are not an object get the argument errors'() {
    await withApp(async ({ driver }) => {
      const asArray = await invoke(driver, 'write_project_text_file', ['/tmp', 'a.txt', 'x']);
      assert.equal(asArray.ok, false);
      assert.equal(asArray.error,
        'invalid args `root` for command `write_project_text_file`: command write_project_text_file missing required key root');
      const asBytes = await driver.executeAsyncScript(`const done = arguments[0];
        window.__QUILLMARK__.invoke('write_project_text_file', new Uint8Array([1, 2]))
          .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e }));`);
      assert.deepEqual(asBytes, {
        ok: false,
        e: 'invalid args `root` for command `write_project_text_file`: command write_project_text_file expected a value for key root but the IPC call used a bytes payload',
      });
      const asNumber = await invoke(driver, 'write_project_text_file', 7);
      assert.equal(asNumber.ok, false);
      assert.match(asNumber.error, /missing required key root$/);
      // A plug-in command that is not granted never runs.
      const write = await invoke(driver, 'plugin:fs|write_text_file', { path: '/tmp/qm-should-not-exist', data: [] });
      assert.deepEqual(write, { ok: false, error: 'Command plugin:fs|write_text_file not allowed by ACL', type: 'string' });
    });
  },

  async 'the content security policy blocks unlisted origins'() {
    const allowed = await countingServer('127.0.0.1');
    const blocked = await countingServer('127.0.0.2');
    try {
      await withApp(async ({ driver }) => {
        const result = await driver.executeAsyncScript(`const [allowedUrl, blockedUrl, done] = arguments;
          const violations = [];
          document.addEventListener('securitypolicyviolation', (e) => violations.push({ uri: e.blockedURI, directive: e.effectiveDirective }));
          const attempt = (url) => fetch(url, { cache: 'no-store' }).then((r) => r.text()).then((t) => 'ok:' + t, (e) => 'error');
          Promise.all([attempt(allowedUrl + '/allowed'), attempt(blockedUrl + '/blocked')])
            .then((outcomes) => setTimeout(() => done({ outcomes, violations }), 300));`,
        allowed.origin, blocked.origin);
        assert.deepEqual(result.outcomes, ['ok:ok', 'error']);
        assert.ok(result.violations.some((v) => v.uri.startsWith(blocked.origin) && v.directive === 'connect-src'),
          JSON.stringify(result.violations));
        assert.ok(!result.violations.some((v) => v.uri.startsWith(allowed.origin)));
      });
      assert.deepEqual(allowed.hits, ['/allowed']);
      assert.deepEqual(blocked.hits, []);
    } finally {
      await allowed.close();
      await blocked.close();
    }
  },

  async 'the page cannot leave the app, and calls without the bridge key are dropped'() {
    const outside = await countingServer('127.0.0.1');
    try {
      await withApp(async ({ driver }) => {
        // The refused navigation never completes, so WebDriver's get() would wait forever.
        await Promise.race([driver.get(`${outside.origin}/elsewhere`).catch(() => {}), sleep(2000)]);
        assert.equal(await driver.getCurrentUrl(), 'quillmark://localhost/index.html');
        await driver.executeScript('location.href = arguments[0]', `${outside.origin}/by-script`);
        await sleep(500);
        assert.equal(await driver.getCurrentUrl(), 'quillmark://localhost/index.html');
        assert.equal(await driver.executeScript('return window.open("https://example.org/") === null'), true);
        const raw = await driver.executeAsyncScript(`const done = arguments[0];
          const h = window.webkit.messageHandlers.quillmark;
          h.postMessage(JSON.stringify({ key: 'guess', cmd: 'git_available', args: {} }))
            .then((v) => done('answered:' + v), (e) => done('rejected'));
          setTimeout(() => done('no answer'), 1500);`);
        // Dropped: no reply envelope ever comes back (WebKit may settle the
        // promise with undefined or reject it).
        assert.ok(!raw.startsWith('answered:{'), raw);
      });
      assert.deepEqual(outside.hits, []);
    } finally {
      await outside.close();
    }
  },

  async 'dialogs take queued answers and opened addresses are recorded in automation mode'() {
    await withApp(async (app) => {
      const { driver } = app;
      const folder = await invoke(driver, 'plugin:dialog|open', { directory: true, multiple: false, recursive: true, title: 'Pick' });
      assert.deepEqual(folder, { ok: true, value: '/tmp/picked-folder' });
      const cancelled = await invoke(driver, 'plugin:dialog|save', { title: 'Save', defaultPath: 'project.json', filters: [{ name: 'JSON', extensions: ['json'] }] });
      assert.deepEqual(cancelled, { ok: true, value: null });
      const many = await invoke(driver, 'plugin:dialog|open', { multiple: true, filters: [{ name: 'CSV', extensions: ['csv'] }] });
      assert.deepEqual(many, { ok: true, value: ['/tmp/a.csv', '/tmp/b.csv'] });
      const empty = await invoke(driver, 'plugin:dialog|open', {});
      assert.deepEqual(empty, { ok: true, value: null });
      const badOptions = await invoke(driver, 'plugin:dialog|open', { multiple: 'yes' });
      assert.equal(badOptions.ok, false);
      assert.match(badOptions.error, /^invalid args `multiple` for command `open`: /);

      await driver.executeScript('alert("Saved!")');
      assert.deepEqual(await invoke(driver, 'plugin:opener|open_url', { url: 'https://example.org/docs' }), { ok: true, value: null });
      const refused = await invoke(driver, 'plugin:opener|open_url', { url: 'file:///etc/passwd' });
      assert.deepEqual(refused, { ok: false, error: 'Not allowed to open url file:///etc/passwd', type: 'string' });
      // Link-click takeover: a target=_blank link to https opens outside.
      await driver.executeScript(`const a = document.createElement('a');
        a.href = 'https://example.org/blank'; a.target = '_blank'; a.textContent = 'x'; a.id = 'qm-link';
        document.body.appendChild(a); a.click();
        const f = document.createElement('a'); f.href = 'file:///tmp/x'; f.target = '_blank'; document.body.appendChild(f); f.click();`);
      await waitFor(async () => (await readRecord(app)).length >= 3, 5000, 'recorded actions');
      const record = await readRecord(app);
      assert.deepEqual(record, [
        'save_dialog\tproject.json',
        'message\tQuillmark: Saved!',
        'open_url\thttps://example.org/docs',
        'open_url\thttps://example.org/blank',
      ]);
      assert.equal(await driver.getCurrentUrl(), 'quillmark://localhost/index.html');
    }, { dialogs: ['/tmp/picked-folder', 'cancel', '/tmp/a.csv\t/tmp/b.csv'] });
  },

  async 'path, event and asset plug-ins'() {
    await withApp(async ({ driver, dataDir }) => {
      const appData = await invoke(driver, 'plugin:path|resolve_directory', { directory: 'appData' });
      assert.deepEqual(appData, { ok: true, value: dataDir });
      const home = await invoke(driver, 'plugin:path|resolve_directory', { directory: 'home' });
      assert.equal(home.ok, true);
      assert.deepEqual(await invoke(driver, 'plugin:path|join', { paths: ['/a/b', '../c', 'd.json'] }), { ok: true, value: '/a/c/d.json' });
      assert.deepEqual(await invoke(driver, 'plugin:path|dirname', { path: '/a/b/c.txt' }), { ok: true, value: '/a/b' });

      const events = await driver.executeAsyncScript(`const done = arguments[0];
        const got = [];
        window.__QUILLMARK__.listen('ping', (e) => got.push(e.payload)).then(async (stop) => {
          await window.__QUILLMARK__.emit('ping', { n: 1 });
          await stop();
          await window.__QUILLMARK__.emit('ping', { n: 2 });
          setTimeout(() => done(got), 200);
        });`);
      assert.deepEqual(events, [{ n: 1 }]);

      // Audio plays and seeks.
      const audioPath = path.join(dataDir, 'tone file #1.wav');
      await writeFile(audioPath, wav(2));
      const media = await driver.executeAsyncScript(`const [file, done] = arguments;
        const audio = new Audio();
        audio.preload = 'auto';
        audio.addEventListener('error', () => done({ error: audio.error && audio.error.code }));
        audio.addEventListener('loadedmetadata', () => {
          const duration = audio.duration;
          audio.addEventListener('seeked', () => done({ duration, at: audio.currentTime }), { once: true });
          audio.currentTime = 1.5;
        }, { once: true });
        audio.src = window.__QUILLMARK__.convertFileSrc(file);
        setTimeout(() => done({ timeout: true }), 8000);`, audioPath);
      assert.ok(Math.abs(media.duration - 2) < 0.05, JSON.stringify(media));
      assert.ok(Math.abs(media.at - 1.5) < 0.05, JSON.stringify(media));

      // Byte ranges from the media address; a wrong secret gets nothing.
      const mediaUrl = await driver.executeScript('return window.__QUILLMARK__.convertFileSrc(arguments[0])', audioPath);
      assert.match(mediaUrl, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\//);
      const part = await fetch(mediaUrl, { headers: { Range: 'bytes=40-47' } });
      assert.equal(part.status, 206);
      assert.equal(part.headers.get('content-range'), `bytes 40-47/${44 + 16000}`);
      assert.deepEqual([...new Uint8Array(await part.arrayBuffer())], [0x80, 0x3e, 0, 0, 128, 128, 128, 128]);
      const guessed = mediaUrl.replace(/\/[0-9a-f]{32}\//, '/00000000000000000000000000000000/');
      assert.equal((await fetch(guessed)).status, 404);

      // Images through the asset scheme.
      const pngPath = path.join(dataDir, 'dot.png');
      await writeFile(pngPath, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64'));
      const loadImage = `const [file, done] = arguments;
        const i = new Image();
        i.onload = () => done('loaded ' + i.naturalWidth); i.onerror = () => done('error');
        i.src = window.__QUILLMARK__.convertFileSrc(file);`;
      assert.equal(await driver.executeAsyncScript(loadImage, pngPath), 'loaded 1');
      assert.equal(await driver.executeAsyncScript(loadImage, path.join(dataDir, 'missing.png')), 'error');
    });
  },

  async 'a close request goes to the page only while it listens'() {
    // With a listener: the page hears the request and closes the window itself.
    await withApp(async ({ driver, dataDir }) => {
      const pid = await findAppPid(dataDir);
      assert.ok(pid, 'app process found');
      await driver.executeAsyncScript(`const done = arguments[0];
        window.__qmCloseRequests = 0;
        window.__QUILLMARK__.listen('quillmark://close-requested', () => { window.__qmCloseRequests += 1; }).then(() => done());`);
      process.kill(pid, 'SIGUSR2');
      await waitFor(() => driver.executeScript('return window.__qmCloseRequests'), 5000, 'close request in the page');
      assert.ok(pidAlive(pid), 'window stays while the page decides');
      // The window goes away under the script: WebDriver may report that.
      await driver.executeScript(`window.__QUILLMARK__.invoke('plugin:window|destroy', {})`).catch(() => {});
      await waitFor(() => !pidAlive(pid) || undefined, 10000, 'the app to end');
    });
    // Without a listener the window closes at once.
    await withApp(async ({ dataDir }) => {
      const pid = await findAppPid(dataDir);
      assert.ok(pid);
      process.kill(pid, 'SIGUSR2');
      await waitFor(() => !pidAlive(pid) || undefined, 10000, 'the app to end');
    });
  },

  async 'closing the window while a command runs ends the program'() {
    await withApp(async ({ driver, dataDir }) => {
      const pid = await findAppPid(dataDir);
      // Keep the command thread busy: reading a pipe that nobody writes blocks.
      const fifo = path.join(dataDir, 'never-written');
      execFileSync('mkfifo', [fifo]);
      await driver.executeScript(`window.__QUILLMARK__.invoke('plugin:fs|read_file', { path: arguments[0] }).catch(() => {});`, fifo);
      await sleep(200);
      process.kill(pid, 'SIGUSR2');
      await waitFor(() => !pidAlive(pid) || undefined, 10000, 'the app to end');
    });
  },

  async 'local storage persists in the app data folder across runs'() {
    const dataDir = await mkdtemp(path.join(os.tmpdir(), 'qm-desktop-persist-'));
    try {
      await withApp(async ({ driver }) => {
        await driver.executeScript('localStorage.setItem("quillmark:e2e", "kept")');
        // Let the storage reach the disk before the app is ended.
        await sleep(1500);
        await driver.executeScript(`window.__QUILLMARK__.invoke('plugin:window|destroy', {})`).catch(() => {});
        await waitFor(async () => !(await findAppPid(dataDir)) || undefined, 10000, 'the app to end');
      }, { dataDir, keepData: true });
      await withApp(async ({ driver }) => {
        assert.equal(await driver.executeScript('return localStorage.getItem("quillmark:e2e")'), 'kept');
      }, { dataDir, keepData: true });
      assert.ok(existsSync(path.join(dataDir, 'webview')));
    } finally {
      await rm(dataDir, { recursive: true, force: true });
    }
  },

  async 'a failing context creation exits with 101 after one line'() {
    const child = spawn(appBinary(), [], {
      env: { ...process.env, QUILLMARK_FAIL_CONTEXT_CREATION: '1', QUILLMARK_DATA_DIR: '/tmp/qm-ctx-fail' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    let stdout = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.stdout.on('data', (d) => { stdout += d; });
    const code = await new Promise((resolve) => child.on('exit', resolve));
    assert.equal(code, 101);
    assert.equal(stdout, '');
    const lines = stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, stderr);
    assert.match(lines[0], /application context panicked during creation/);
  },
};
