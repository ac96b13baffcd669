import { describe, expect, it } from 'vitest';
import { reloadAfterGitOperation, runLockedGitOperation, type GitOperationContext, type GuardHost } from './operationGuard';

interface Script {
  reload?: boolean | 'throw';
  refreshFails?: boolean;
  flush?: false;
  /** Makes the context stale at this step. */
  staleAt?: 'wait' | 'flush' | 'operation' | 'reload';
}

function scriptedHost(script: Script = {}) {
  const log: string[] = [];
  let current = true;
  let lock: string | null = null;
  const host: GuardHost = {
    isCurrent: () => current,
    store: {
      setGitMergeLock: (_f, phase, owner) => {
        lock = `${phase}:${owner}`;
        log.push(`lock ${phase}`);
      },
      clearGitMergeLock: () => {
        lock = null;
        log.push('release');
      },
      waitForProjectWriters: async () => {
        log.push('wait');
        if (script.staleAt === 'wait') current = false;
      },
      flushPendingSave: async (options) => {
        log.push(`flush ${options?.trustedProjectPath}`);
        if (script.staleAt === 'flush') current = false;
        return script.flush ?? null;
      },
      reloadCurrentProject: async () => {
        log.push('reload');
        if (script.staleAt === 'reload') current = false;
        if (script.reload === 'throw') throw new Error('disk');
        return script.reload ?? true;
      },
    },
    refreshStatus: async (options) => {
      log.push(`refresh ${JSON.stringify(options)}`);
      if (script.refreshFails) throw 'GIT_NOT_FOUND: gone';
    },
  };
  return {
    host,
    log,
    lock: () => lock,
    switchProject: () => {
      current = false;
    },
  };
}

const ctx: GitOperationContext = { path: '/p', id: 'id', generation: 1, owner: 'me' };

describe('runLockedGitOperation', () => {
  it('locks, drains, flushes as trusted, runs, reloads and refreshes, then releases', async () => {
    const h = scriptedHost();
    const outcome = await runLockedGitOperation(h.host, ctx, async () => {
      h.log.push('op');
      return 7;
    });
    expect(outcome).toEqual({ outcome: 'success', value: 7 });
    expect(h.log).toEqual([
      'lock checking',
      'wait',
      'flush /p',
      'op',
      'reload',
      'refresh {"preserveError":true,"requireSuccess":true}',
      'release',
    ]);
    expect(h.lock()).toBeNull();
  });

  it('passes REPOSITORY_BUSY on without reloading', async () => {
    const h = scriptedHost();
    await expect(runLockedGitOperation(h.host, ctx, () => Promise.reject(' REPOSITORY_BUSY\n'))).rejects.toBe(' REPOSITORY_BUSY\n');
    expect(h.log).not.toContain('reload');
    expect(h.lock()).toBeNull();
  });

  it('reloads and refreshes after any other failure before passing it on', async () => {
    const h = scriptedHost();
    await expect(runLockedGitOperation(h.host, ctx, () => Promise.reject('OUTSIDE_CHANGES'))).rejects.toBe('OUTSIDE_CHANGES');
    expect(h.log.slice(-3)).toEqual(['reload', 'refresh {"preserveError":true,"requireSuccess":true}', 'release']);
  });

  it.each([
    ['reload answers false', { reload: false }],
    ['reload throws', { reload: 'throw' }],
    ['refresh fails', { refreshFails: true }],
  ] as const)('keeps "reload_failed" when %s', async (_label, script) => {
    const h = scriptedHost(script);
    await expect(runLockedGitOperation(h.host, ctx, async () => 1)).rejects.toThrow('PROJECT_RELOAD_FAILED');
    expect(h.lock()).toBe('reload_failed:me');
    const h2 = scriptedHost(script);
    await expect(runLockedGitOperation(h2.host, ctx, () => Promise.reject('NOT_A_DRAFT'))).rejects.toBe('NOT_A_DRAFT');
    expect(h2.lock()).toBe('reload_failed:me');
  });

  it('refuses a flush the store dropped', async () => {
    const h = scriptedHost({ flush: false });
    let ran = false;
    await expect(
      runLockedGitOperation(h.host, ctx, async () => {
        ran = true;
      }),
    ).rejects.toThrow('STALE_PROJECT_WRITE');
    expect(ran).toBe(false);
    expect(h.lock()).toBeNull();
  });

  it.each(['wait', 'flush', 'operation', 'reload'] as const)('a project switch during %s drops everything', async (step) => {
    const h = scriptedHost({ staleAt: step === 'operation' ? undefined : step, reload: false });
    const outcome = await runLockedGitOperation(h.host, ctx, async () => {
      if (step === 'operation') h.switchProject();
      return 1;
    });
    expect(outcome).toEqual({ outcome: 'stale' });
    expect(h.lock()).toBeNull();
    expect(h.log.filter((line) => line.startsWith('refresh'))).toEqual([]);
    expect(h.log).not.toContain('lock reload_failed');
  });
});

describe('reloadAfterGitOperation', () => {
  it('is true after reload and refresh', async () => {
    expect(await reloadAfterGitOperation(scriptedHost().host, ctx)).toBe(true);
  });
  it('leaves "reload_failed" when the reload fails', async () => {
    const h = scriptedHost({ reload: false });
    expect(await reloadAfterGitOperation(h.host, ctx)).toBe(false);
    expect(h.lock()).toBe('reload_failed:me');
  });
});
