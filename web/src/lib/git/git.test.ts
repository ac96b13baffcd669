import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setInvokeBackend } from '@/platform';
import { probeGitAvailability, readGitAvailability, resetGitAvailabilityForTests, subscribeGitAvailability } from './availability';
import { classifyGitError, lockAfterFailedProbe, mergeProbePhase } from './errors';
import { runMergeLockProbe } from './mergeLockProbe';
import { startRemoteCheck } from './remoteCheck';
import type { GitStatus } from './commands';

type Handler = (args: Record<string, unknown>) => unknown;

/** A command backend answering from a script of handlers per command. */
function fakeGit(handlers: Record<string, Handler | Handler[]>) {
  const calls: string[] = [];
  setInvokeBackend({
    async invoke(cmd, args = {}) {
      calls.push(cmd);
      const h = handlers[cmd];
      const fn = Array.isArray(h) ? h.shift() : h;
      if (!fn) throw `UNEXPECTED ${cmd}`;
      return fn(args);
    },
  });
  return calls;
}

const status = (patch: Partial<GitStatus> = {}): GitStatus => ({
  isRepo: true,
  repoRoot: '/p',
  projectRelativePath: '',
  branch: 'main',
  upstream: null,
  remoteUrl: null,
  ahead: 0,
  behind: 0,
  entries: [],
  outsideChanges: [],
  baseBranch: null,
  mergeInProgress: false,
  ...patch,
});

const fail = (text: string): Handler => () => {
  throw text;
};

beforeEach(() => resetGitAvailabilityForTests());
afterEach(() => setInvokeBackend(null));

describe('git availability', () => {
  it('is false without a command outside the desktop shell', async () => {
    expect(readGitAvailability()).toBe(false);
    expect(await probeGitAvailability()).toBe(false);
  });

  it('probes once; a failure counts as unavailable and notifies only on change', async () => {
    const calls = fakeGit({ git_available: fail('boom') });
    expect(readGitAvailability()).toBe(true);
    const seen: boolean[] = [];
    subscribeGitAvailability((v) => seen.push(v));
    expect(await probeGitAvailability()).toBe(false);
    expect(await probeGitAvailability()).toBe(false);
    expect(calls).toEqual(['git_available']);
    expect(seen).toEqual([false]);
  });

  it('an answer of true keeps the flag without notifying', async () => {
    fakeGit({ git_available: () => true });
    const listener = vi.fn();
    subscribeGitAvailability(listener);
    expect(await probeGitAvailability()).toBe(true);
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('error codes', () => {
  it.each([
    ['FOREIGN_MERGE_IN_PROGRESS: other tool', 'FOREIGN_MERGE_IN_PROGRESS'],
    ['MERGE_IN_PROGRESS', 'MERGE_IN_PROGRESS'],
    ['MERGE_IN_PROGRESSX', 'MERGE_IN_PROGRESSX'],
    ['REPOSITORY_BUSY', 'REPOSITORY_BUSY'],
    ['fatal: Authentication failed for x', 'authFailed'],
    ['GIT_NOT_FOUND: No such file', 'commandFailed'],
  ])('%s → %s', (text, code) => {
    expect(classifyGitError(text)).toBe(code);
  });

  it('maps probe failures to a lock phase or an unlock', async () => {
    expect(mergeProbePhase('FOREIGN_MERGE_IN_PROGRESS')).toBe('foreign');
    expect(mergeProbePhase(new Error('STALE_MERGE_PREVIEW'))).toBe('genuine');
    const log: string[] = [];
    const actions = { unlock: () => log.push('unlock'), finishOpen: () => void log.push('finish'), keepLocked: () => log.push('keep') };
    await lockAfterFailedProbe('EXTERNAL_MERGE_CONFLICT: a', actions);
    await lockAfterFailedProbe('REPOSITORY_BUSY', actions);
    expect(log).toEqual(['keep', 'unlock', 'finish']);
  });
});

describe('merge-lock probe at project open', () => {
  function probeContext(gitAvailable = true) {
    const log: string[] = [];
    let current = true;
    return {
      log,
      retire: () => (current = false),
      ctx: {
        folder: '/p',
        gitAvailable,
        owner: 'o1',
        isCurrent: () => current,
        setGitMergeLock: (_f: string, phase: string) => log.push(`lock:${phase}`),
        clearGitMergeLock: () => log.push('clear'),
        finishProjectOpen: async () => void log.push('finish'),
        showGitView: () => log.push('git-view'),
      },
    };
  }

  it.each<[string, Record<string, Handler | Handler[]>, string[]]>([
    ['a clean repository unlocks', { git_status: () => status() }, ['lock:checking', 'clear', 'finish']],
    [
      'a merge that is still running stays genuine',
      { git_status: [() => status({ mergeInProgress: true }), () => status({ mergeInProgress: true })], git_prepare_merge: () => ({}) },
      ['lock:checking', 'git-view', 'lock:genuine'],
    ],
    [
      'a merge that ended meanwhile unlocks',
      { git_status: [() => status({ mergeInProgress: true }), () => status()], git_prepare_merge: () => ({}) },
      ['lock:checking', 'git-view', 'clear', 'finish'],
    ],
    [
      'a foreign merge locks as foreign',
      { git_status: () => status({ mergeInProgress: true }), git_prepare_merge: fail('FOREIGN_MERGE_IN_PROGRESS') },
      ['lock:checking', 'git-view', 'lock:foreign'],
    ],
    ['a merge-state failure of the status keeps checking', { git_status: fail('MERGE_IN_PROGRESS') }, ['lock:checking']],
    ['any other status failure unlocks', { git_status: fail('GIT_NOT_FOUND: x') }, ['lock:checking', 'clear', 'finish']],
  ])('%s', async (_name, handlers, expected) => {
    fakeGit(handlers);
    const { ctx, log } = probeContext();
    await runMergeLockProbe(ctx);
    expect(log).toEqual(expected);
  });

  it('without git the folder is unlocked and opened at once', async () => {
    const calls = fakeGit({});
    const { ctx, log } = probeContext(false);
    await runMergeLockProbe(ctx);
    expect(log).toEqual(['clear', 'finish']);
    expect(calls).toEqual([]);
  });

  it('a replaced run ignores its late answer', async () => {
    const p = probeContext();
    fakeGit({
      git_status: () => {
        p.retire();
        return status();
      },
    });
    await runMergeLockProbe(p.ctx);
    expect(p.log).toEqual(['lock:checking']);
  });
});

describe('remote repository check', () => {
  it('fetches only with a remote and an upstream, and reports the fresh status', async () => {
    const calls = fakeGit({
      git_status: [() => status({ remoteUrl: 'https://h/r.git', upstream: 'origin/main' }), () => status({ remoteUrl: 'x', upstream: 'y', behind: 2 })],
      git_fetch: () => ({ success: true, stdout: '', stderr: '' }),
    });
    const seen: number[] = [];
    const handle = startRemoteCheck({ folder: '/p', intervalMs: 60_000, onStatus: (s) => seen.push(s.behind) });
    await new Promise((r) => setTimeout(r, 10));
    handle.stop();
    expect(calls).toEqual(['git_status', 'git_fetch', 'git_status']);
    expect(seen).toEqual([0, 2]);
  });

  it('a check due during a running one runs once afterwards; errors are ignored', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const calls = fakeGit({
      git_status: [async () => (await gate, status()), fail('REPOSITORY_BUSY')],
    });
    // the start runs a check; two more are due while it waits
    const handle = startRemoteCheck({ folder: '/p', intervalMs: 60_000, onStatus: () => {} });
    void handle.check();
    void handle.check();
    release();
    await new Promise((r) => setTimeout(r, 10));
    handle.stop();
    expect(calls).toEqual(['git_status', 'git_status']);
  });
});
