#!/usr/bin/env node
// Launch benchmark of the desktop shell: time from starting the process to
// the first reply of a command from the page, median of several runs, next
// to a bare WebKitGTK window (bench/shell/bare_webview.c, built here with the
// same compiler) that loads a blank page and answers one message. Also
// prints the resident memory of the native process (web content processes
// not counted) once the front end has loaded.
//
//   node bench/shell_launch.mjs [runs=9] [path/to/quillmark]
//
// Without a display it runs itself inside xvfb-run and a D-Bus session.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, mkdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');

if (!process.env.QM_BENCH_SESSION) {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', 'dbus-run-session', '--',
    process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
  { stdio: 'inherit', env: { ...process.env, QM_BENCH_SESSION: '1', NO_AT_BRIDGE: '1' } });
  process.exit(r.status ?? 1);
}

const runs = Number(process.argv[2] ?? 9);
const app = path.resolve(process.argv[3] ?? path.join(root, 'build/src/shell/quillmark'));
if (!existsSync(app)) {
  console.error(`no binary at ${app}; build first (scripts/build)`);
  process.exit(1);
}

const outDir = path.join(os.tmpdir(), 'qm-bench-shell');
mkdirSync(outDir, { recursive: true });
const bare = path.join(outDir, 'bare_webview');
const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1', 'gtk+-3.0'], { encoding: 'utf8' })
  .trim().split(/\s+/);
execFileSync('cc', ['-O2', '-o', bare, path.join(here, 'shell/bare_webview.c'), ...flags], { stdio: 'inherit' });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// Resident memory in KiB: all of it, and the anonymous (private) part
// without the pages of shared libraries.
function rssKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return { total: Number(/VmRSS:\s+(\d+)/.exec(status)[1]), anon: Number(/RssAnon:\s+(\d+)/.exec(status)[1]) };
}

// One launch: milliseconds to "first-reply", and the RSS after settling.
function launch(binary, env, settleMs) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    let elapsed = null;
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${binary}: no reply within 30 s`)); }, 30000);
    child.stdout.on('data', (d) => {
      out += d;
      if (elapsed === null && out.includes('first-reply')) {
        elapsed = Number(process.hrtime.bigint() - start) / 1e6;
        setTimeout(() => {
          let rss = null;
          try { rss = rssKiB(child.pid); } catch { /* exited */ }
          clearTimeout(timer);
          child.kill('SIGKILL');
          child.on('exit', () => resolve({ ms: elapsed, rss }));
        }, settleMs);
      }
    });
    child.on('error', reject);
  });
}

const dataDir = mkdtempSync(path.join(os.tmpdir(), 'qm-bench-data-'));
const appEnv = { QUILLMARK_BENCH_FIRST_REPLY: '1', QUILLMARK_DATA_DIR: dataDir };
try {
  // One warm-up each (first start creates the web data folders, caches fonts).
  await launch(app, appEnv, 0);
  await launch(bare, {}, 0);
  const appTimes = [], bareTimes = [], rss = [], anon = [], bareRss = [], bareAnon = [];
  for (let i = 0; i < runs; i++) {
    const a = await launch(app, appEnv, 1500);
    appTimes.push(a.ms);
    if (a.rss) { rss.push(a.rss.total); anon.push(a.rss.anon); }
    const b = await launch(bare, {}, 1500);
    bareTimes.push(b.ms);
    if (b.rss) { bareRss.push(b.rss.total); bareAnon.push(b.rss.anon); }
  }
  const ma = median(appTimes), mbare = median(bareTimes);
  console.log(`runs: ${runs}`);
  console.log(`quillmark launch to first reply: median ${ma.toFixed(1)} ms  [${appTimes.map((t) => t.toFixed(0)).join(' ')}]`);
  console.log(`bare WebKitGTK window:           median ${mbare.toFixed(1)} ms  [${bareTimes.map((t) => t.toFixed(0)).join(' ')}]`);
  console.log(`ratio: ${(ma / mbare).toFixed(2)}x (goal <= 1.3x)`);
  const mb = (kib) => (kib / 1024).toFixed(1);
  console.log(`native process RSS with the front end loaded: median ${mb(median(rss))} MB, of it anonymous ${mb(median(anon))} MB (goal < 80 MB)`);
  console.log(`bare WebKitGTK window RSS:                     median ${mb(median(bareRss))} MB, of it anonymous ${mb(median(bareAnon))} MB`);
} finally {
  rmSync(dataDir, { recursive: true, force: true });
}
