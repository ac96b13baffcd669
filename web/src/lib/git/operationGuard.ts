/**
 * The guard around every repository operation of the cloud-save panel: lock
 * the project against edits and autosave, drain its writers, flush the
 * pending save as a trusted writer, run the command, then reload the project
 * from disk (the command may have changed its files) and refresh the status.
 * The lock stays in "reload_failed" when that reload fails, so nothing can
 * overwrite the files with the stale project held in memory.
 */
import { errorText } from '@/platform';

export interface GitOperationContext {
  path: string;
  id: string;
  generation: number;
  owner: string;
}

export interface RefreshOptions {
  preserveError?: boolean;
  requireSuccess?: boolean;
}

export interface GuardStore {
  setGitMergeLock(folder: string, phase: string, owner: string): void;
  clearGitMergeLock(folder: string, owner: string): void;
  waitForProjectWriters(folder: string): Promise<void>;
  flushPendingSave(options?: { trustedProjectPath?: string }): Promise<unknown>;
  reloadCurrentProject(): Promise<boolean>;
}

export interface GuardHost {
  store: GuardStore;
  isCurrent(context: GitOperationContext): boolean;
  refreshStatus(options: RefreshOptions): Promise<void>;
}

export type GuardOutcome<T> = { outcome: 'stale' } | { outcome: 'success'; value: T };

export const STALE_PROJECT_WRITE = 'STALE_PROJECT_WRITE';
export const PROJECT_RELOAD_FAILED = 'PROJECT_RELOAD_FAILED';

let ownerCounter = 0;

/** A token nobody else holds. */
export function newLockOwner(): string {
  ownerCounter += 1;
  const random = globalThis.crypto?.randomUUID?.() ?? Math.random().toString(36).slice(2);
  return `cloud-panel-${ownerCounter}-${random}`;
}

export function makeOperationContext(
  identity: { projectPath: string; projectId: string; generation: number } | null,
  lock: { projectPath: string; owner: string } | null,
): GitOperationContext | null {
  if (!identity) return null;
  const owner = lock && lock.projectPath === identity.projectPath ? lock.owner : newLockOwner();
  return { path: identity.projectPath, id: identity.projectId, generation: identity.generation, owner };
}

type ReloadStep = 'stale' | 'reload_failed' | 'recovered';

async function reloadStep(host: GuardHost, context: GitOperationContext): Promise<ReloadStep> {
  if (!host.isCurrent(context)) return 'stale';
  let ok = false;
  try {
    ok = await host.store.reloadCurrentProject();
    if (ok) await host.refreshStatus({ preserveError: true, requireSuccess: true });
  } catch {
    ok = false;
  }
  if (!host.isCurrent(context)) return 'stale';
  if (!ok) {
    host.store.setGitMergeLock(context.path, 'reload_failed', context.owner);
    return 'reload_failed';
  }
  return 'recovered';
}

export async function runLockedGitOperation<T>(
  host: GuardHost,
  context: GitOperationContext,
  operation: () => Promise<T>,
): Promise<GuardOutcome<T>> {
  const { store } = host;
  const release = () => store.clearGitMergeLock(context.path, context.owner);
  const stale = (): GuardOutcome<T> => {
    release();
    return { outcome: 'stale' };
  };
  store.setGitMergeLock(context.path, 'checking', context.owner);
  try {
    await store.waitForProjectWriters(context.path);
    if (!host.isCurrent(context)) return stale();
    const flushed = await store.flushPendingSave({ trustedProjectPath: context.path });
    if (flushed === false) throw new Error(STALE_PROJECT_WRITE);
    if (!host.isCurrent(context)) return stale();
  } catch (error) {
    release();
    throw error;
  }
  let value: T;
  try {
    value = await operation();
  } catch (error) {
    if (!host.isCurrent(context)) return stale();
    if (errorText(error).trim() === 'REPOSITORY_BUSY') {
      release();
      throw error;
    }
    const step = await reloadStep(host, context);
    if (step !== 'reload_failed') release();
    throw error;
  }
  if (!host.isCurrent(context)) return stale();
  const step = await reloadStep(host, context);
  if (step === 'stale') return stale();
  if (step === 'reload_failed') throw new Error(PROJECT_RELOAD_FAILED);
  release();
  return { outcome: 'success', value };
}

/** Reload and refresh outside the runner; true when both succeeded and the context still holds. */
export async function reloadAfterGitOperation(host: GuardHost, context: GitOperationContext): Promise<boolean> {
  if (!host.isCurrent(context)) return false;
  try {
    if (await host.store.reloadCurrentProject()) {
      await host.refreshStatus({ preserveError: true, requireSuccess: true });
      return host.isCurrent(context);
    }
  } catch {
    // falls through to the lock below
  }
  if (host.isCurrent(context)) host.store.setGitMergeLock(context.path, 'reload_failed', context.owner);
  return false;
}

export async function requireReload<T>(check: Promise<boolean>, then: () => T | Promise<T>): Promise<T> {
  if (!(await check)) throw new Error(PROJECT_RELOAD_FAILED);
  return then();
}
