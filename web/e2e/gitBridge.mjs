// What the cloud-panel browser tests stand on: a `window.__QUILLMARK__`
// stand-in that forwards every command to one real `qm-cmd --stdio` process
// (the dialog plug-in answered by the test, the opener recorded), and bare
// repositories behind `git http-backend` on 127.0.0.1.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const QM_CMD = process.env.QM_CMD || path.join(repoRoot, 'build/tools/qm-cmd/qm-cmd');
export const qmCmdAvailable = () => existsSync(QM_CMD);

/** Git config isolated from the machine: no global or system file, so no author. */
export async function isolatedGitEnv(dir) {
  const global = path.join(dir, 'gitconfig');
  await writeFile(global, '[init]\n\tdefaultBranch = main\n[protocol "file"]\n\tallow = always\n');
  const env = { ...process.env, GIT_CONFIG_GLOBAL: global, GIT_CONFIG_NOSYSTEM: '1', GIT_TERMINAL_PROMPT: '0' };
  for (const key of ['GIT_AUTHOR_NAME', 'GIT_AUTHOR_EMAIL', 'GIT_COMMITTER_NAME', 'GIT_COMMITTER_EMAIL', 'EMAIL', 'GIT_ASKPASS', 'SSH_ASKPASS']) {
    delete env[key];
  }
  return env;
}

export function git(args, options) {
  return execFileSync('git', args, { encoding: 'utf8', ...options });
}

function startQmCmd(env) {
  const child = spawn(QM_CMD, ['--stdio'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const queue = [];
  let stderr = '';
  let closed = false;
  // A page can still call in after its test has closed the bridge (a save
  // that was debounced, a status poll): such a call fails, the run goes on.
  child.stdin.on('error', () => undefined);
  child.stderr.on('data', (d) => (stderr = (stderr + d).slice(-4000)));
  createInterface({ input: child.stdout }).on('line', (line) => {
    const pending = queue.shift();
    if (!pending) return;
    const reply = JSON.parse(line);
    if (reply.ok === true) pending.resolve(reply.value ?? null);
    else pending.reject(typeof reply.error === 'string' ? reply.error : JSON.stringify(reply.error));
  });
  child.on('exit', () => {
    for (const p of queue.splice(0)) p.reject(`qm-cmd exited: ${stderr}`);
  });
  return {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        if (closed || child.exitCode !== null) {
          reject('qm-cmd closed');
          return;
        }
        queue.push({ resolve, reject });
        child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
      });
    },
    close() {
      closed = true;
      child.stdin.end();
      setTimeout(() => child.kill('SIGTERM'), 2000).unref();
    },
  };
}

/**
 * Installs the bridge on a page. `answers.dialog(args)` answers
 * "plugin:dialog|…"; every "plugin:opener|…" call is recorded in `opened`;
 * `commands` records the other command names.
 */
export async function installBridge(context, page, env, answers = {}) {
  const backend = startQmCmd(env);
  const opened = [];
  const commands = [];
  await page.exposeBinding('__qmBridgeInvoke', async (_source, cmd, args) => {
    if (cmd.startsWith('plugin:dialog|')) return { ok: true, value: answers.dialog ? await answers.dialog(cmd, args) : null };
    if (cmd.startsWith('plugin:opener|')) {
      opened.push(args);
      return { ok: true, value: null };
    }
    commands.push(cmd);
    try {
      return { ok: true, value: await backend.invoke(cmd, args ?? {}) };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  });
  await page.addInitScript(() => {
    window.__QUILLMARK__ = {
      async invoke(cmd, args) {
        const reply = await window.__qmBridgeInvoke(cmd, args ?? {});
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      async listen() {
        return () => undefined;
      },
      async emit() {},
      convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}`,
    };
  });
  return { opened, commands, close: () => backend.close() };
}

/**
 * Bare repositories under `root`, served by `git http-backend`. Paths under
 * "/auth/" answer 401 to requests without credentials; a repository that
 * does not exist answers 404 "Repository not found.".
 */
export async function startGitServer(root, env) {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    let pathInfo = decodeURIComponent(url.pathname);
    if (pathInfo.startsWith('/auth/')) {
      if (!req.headers.authorization) {
        res.writeHead(401, { 'WWW-Authenticate': 'Basic realm="git"', 'Content-Type': 'text/plain' });
        res.end('Authentication required');
        return;
      }
      pathInfo = pathInfo.slice('/auth'.length);
    }
    const repo = /^\/([^/]+\.git)\//.exec(pathInfo);
    if (!repo || !existsSync(path.join(root, repo[1]))) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('Repository not found.');
      return;
    }
    const cgi = spawn('git', ['http-backend'], {
      env: {
        ...env,
        GIT_PROJECT_ROOT: root,
        GIT_HTTP_EXPORT_ALL: '1',
        PATH_INFO: pathInfo,
        REQUEST_METHOD: req.method,
        QUERY_STRING: url.search.slice(1),
        CONTENT_TYPE: req.headers['content-type'] ?? '',
        REMOTE_ADDR: '127.0.0.1',
        HTTP_CONTENT_ENCODING: req.headers['content-encoding'] ?? '',
        GIT_PROTOCOL: req.headers['git-protocol'] ?? '',
      },
    });
    req.pipe(cgi.stdin);
    let head = Buffer.alloc(0);
    let headerDone = false;
    cgi.stdout.on('data', (chunk) => {
      if (headerDone) {
        res.write(chunk);
        return;
      }
      head = Buffer.concat([head, chunk]);
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      headerDone = true;
      let status = 200;
      const headers = {};
      for (const line of head.subarray(0, end).toString('latin1').split('\r\n')) {
        const colon = line.indexOf(':');
        const name = line.slice(0, colon).trim();
        const value = line.slice(colon + 1).trim();
        if (name.toLowerCase() === 'status') status = Number.parseInt(value, 10);
        else headers[name] = value;
      }
      res.writeHead(status, headers);
      res.write(head.subarray(end + 4));
    });
    cgi.on('close', () => res.end());
    cgi.on('error', () => res.end());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((r) => server.close(r)),
  };
}

/** A new bare repository that accepts pushes over HTTP. */
export async function bareRepository(root, name, env) {
  const dir = path.join(root, name);
  await mkdir(dir, { recursive: true });
  git(['init', '--bare', '--initial-branch=main', dir], { env });
  git(['-C', dir, 'config', 'http.receivepack', 'true'], { env });
  return dir;
}
