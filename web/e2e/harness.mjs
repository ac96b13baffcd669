// Shared harness of the browser-mode tests: builds the front end once with
// the test hook (VITE_QM_TEST=1) into a temporary folder, serves it on
// 127.0.0.1 with a tiny static server, and launches Debian's chromium
// through playwright-core with a fresh user-data folder per test.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const CHROMIUM = process.env.QM_CHROMIUM ?? '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.md': 'text/markdown; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

// The manual site is served beside the application, as the program does:
// "/docs/…" from its build and "/ai/…" from its AI folder.
export const MANUAL_SITE = path.resolve(webRoot, '..', 'docs', 'site', 'dist');
function siteRootFor(rel, root) {
  if (rel.startsWith('/docs/')) return { base: MANUAL_SITE, rest: rel.slice('/docs'.length) };
  if (rel.startsWith('/ai/')) return { base: path.join(MANUAL_SITE, 'ai'), rest: rel.slice('/ai'.length) };
  return { base: root, rest: rel };
}

function run(cmd, args, options) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), 180_000);
    child.on('close', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(output);
      else reject(new Error(`${cmd} ${args.join(' ')} failed (${code}):\n${output}`));
    });
  });
}

let built = null;

/** The test build's folder (built once per run). */
export function testBuild() {
  if (!built) {
    built = (async () => {
      const out = await mkdtemp(path.join(tmpdir(), 'qm-e2e-dist-'));
      await run(process.execPath, [path.join(webRoot, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', out, '--emptyOutDir'], {
        cwd: webRoot,
        env: { ...process.env, VITE_QM_TEST: '1' },
      });
      process.on('exit', () => {
        void rm(out, { recursive: true, force: true });
      });
      return out;
    })();
  }
  return built;
}

/** Serves a folder on 127.0.0.1 at a free port; resolves with { url, close }. */
export async function serve(root) {
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      let rel = decodeURIComponent(url.pathname);
      if (rel.endsWith('/')) rel += 'index.html';
      const { base, rest } = siteRootFor(rel, root);
      const file = path.resolve(base, `.${rest}`);
      if (!file.startsWith(base + path.sep)) throw new Error('outside');
      const info = await stat(file);
      if (!info.isFile()) throw new Error('not a file');
      res.writeHead(200, { 'Content-Type': MIME[path.extname(file)] ?? 'application/octet-stream' });
      res.end(await readFile(file));
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('Not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

/**
 * Runs `fn({ page, context, url })` against the served test build in a fresh
 * browser profile, bounded by `timeoutMs`; everything is torn down after.
 */
export async function withBrowser(fn, { timeoutMs = 60_000 } = {}) {
  const root = await testBuild();
  const server = await serve(root);
  const profile = await mkdtemp(path.join(tmpdir(), 'qm-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 800 },
  });
  context.setDefaultTimeout(10_000);
  let timer;
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await Promise.race([
      fn({ page, context, url: server.url, errors }),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`test exceeded ${timeoutMs} ms`)), timeoutMs);
      }),
    ]);
  } finally {
    clearTimeout(timer);
    await context.close().catch(() => {});
    await server.close();
    await rm(profile, { recursive: true, force: true });
  }
}

/** Waits for the test hook of the page. */
export async function waitForTestHook(page) {
  await page.waitForFunction(() => !!window.__qmTest);
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${message}: expected ${e}, got ${a}`);
}
