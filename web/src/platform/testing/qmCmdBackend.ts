/**
 * Test backend: runs the real native commands through one long-lived
 * `qm-cmd --stdio` process (one JSON request per line, one reply line each,
 * answered in order). "plugin:fs|…" requests go through the same process to
 * the app's read-only fs plug-in, so tests read and write real folders through
 * the real path guards, locks and batch writer.
 *
 * Node only: imported by tests, never by the page.
 */
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { InvokeArgs, InvokeBackend } from '../invoke';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../..');

/** The qm-cmd binary: $QM_CMD, else the one scripts/test builds. */
export function qmCmdPath(): string {
  return process.env.QM_CMD || path.join(repoRoot, 'build/tools/qm-cmd/qm-cmd');
}

export function qmCmdAvailable(): boolean {
  return existsSync(qmCmdPath());
}

export function repositoryRoot(): string {
  return repoRoot;
}

/** Shown when the real-command tests are skipped. */
export const QM_CMD_MISSING = `qm-cmd not found at ${qmCmdPath()} (build it, or set QM_CMD): real-command tests skipped`;

interface Pending {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (error: string) => void;
}

export interface QmCmdBackend extends InvokeBackend {
  /** Number of requests sent and the time spent waiting for the native side. */
  stats: { calls: number; nativeMs: number };
  close(): Promise<void>;
}

export function startQmCmdBackend(env: Record<string, string> = {}): QmCmdBackend {
  const child: ChildProcessWithoutNullStreams = spawn(qmCmdPath(), ['--stdio'], {
    env: { ...process.env, ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const queue: Pending[] = [];
  let stderr = '';
  let exited = false;
  child.stderr.on('data', (chunk: Buffer) => {
    stderr = (stderr + chunk.toString('utf8')).slice(-8000);
  });
  const lines = createInterface({ input: child.stdout });
  const stats = { calls: 0, nativeMs: 0 };
  let busySince = 0;
  lines.on('line', (line) => {
    const pending = queue.shift();
    if (!pending) return;
    if (queue.length === 0) stats.nativeMs += performance.now() - busySince;
    let reply: { ok?: boolean; value?: unknown; error?: unknown };
    try {
      reply = JSON.parse(line);
    } catch {
      pending.reject(`qm-cmd sent an unreadable reply to ${pending.cmd}: ${line.slice(0, 200)}`);
      return;
    }
    if (reply.ok === true) pending.resolve(reply.value ?? null);
    else pending.reject(typeof reply.error === 'string' ? reply.error : JSON.stringify(reply.error));
  });
  child.on('exit', () => {
    exited = true;
    for (const pending of queue.splice(0)) pending.reject(`qm-cmd exited: ${stderr}`);
  });

  return {
    stats,
    invoke(cmd: string, args: InvokeArgs = {}): Promise<unknown> {
      return new Promise((resolve, reject) => {
        if (exited) {
          reject(`qm-cmd exited: ${stderr}`);
          return;
        }
        const line = `${JSON.stringify({ cmd, args })}\n`;
        if (queue.length === 0) busySince = performance.now();
        queue.push({ cmd, resolve, reject });
        stats.calls += 1;
        child.stdin.write(line);
      });
    },
    convertFileSrc(filePath: string): string {
      return `asset://localhost/${encodeURIComponent(filePath)}`;
    },
    close(): Promise<void> {
      if (exited) return Promise.resolve();
      return new Promise((resolve) => {
        child.once('exit', () => resolve());
        child.stdin.end();
        setTimeout(() => {
          if (!exited) child.kill('SIGTERM');
        }, 2000).unref();
      });
    },
  };
}
