/**
 * The merge-lock check when a project folder opens: while it runs the
 * project is locked ("checking"); a repository in the middle of a merge
 * stays locked and the cloud-save panel leads the writer through it.
 */
import { gitPrepareMerge, gitStatus } from './commands';
import { lockAfterFailedProbe, mergeProbePhase } from './errors';

export interface MergeLockProbeContext {
  folder: string | null;
  gitAvailable: boolean;
  owner: string;
  /** False once a newer run replaced this one or the frame went away. */
  isCurrent(): boolean;
  setGitMergeLock(folder: string, phase: string, owner: string): void;
  clearGitMergeLock(folder: string, owner: string): void;
  finishProjectOpen(folder: string): Promise<void> | void;
  showGitView(): void;
  /** Asks the repository-trust question first when the repository needs one. */
  settleRepositoryTrust?(folder: string): Promise<void>;
}

export async function runMergeLockProbe(ctx: MergeLockProbeContext): Promise<void> {
  const { folder, owner } = ctx;
  if (!folder || !ctx.gitAvailable) {
    if (folder) {
      ctx.clearGitMergeLock(folder, owner);
      await ctx.finishProjectOpen(folder);
    }
    return;
  }
  const unlockAndFinish = async () => {
    ctx.clearGitMergeLock(folder, owner);
    await ctx.finishProjectOpen(folder);
  };
  ctx.setGitMergeLock(folder, 'checking', owner);
  if (ctx.settleRepositoryTrust) {
    await ctx.settleRepositoryTrust(folder);
    if (!ctx.isCurrent()) return;
  }
  let status;
  try {
    status = await gitStatus(folder);
  } catch (error) {
    if (!ctx.isCurrent()) return;
    await lockAfterFailedProbe(error, {
      unlock: () => ctx.clearGitMergeLock(folder, owner),
      finishOpen: () => ctx.finishProjectOpen(folder),
      keepLocked: () => undefined,
    });
    return;
  }
  if (!ctx.isCurrent()) return;
  if (!status?.mergeInProgress) {
    await unlockAndFinish();
    return;
  }
  ctx.showGitView();
  try {
    await gitPrepareMerge(folder);
    if (!ctx.isCurrent()) return;
    const again = await gitStatus(folder);
    if (!ctx.isCurrent()) return;
    if (again?.mergeInProgress) ctx.setGitMergeLock(folder, 'genuine', owner);
    else await unlockAndFinish();
  } catch (error) {
    if (!ctx.isCurrent()) return;
    ctx.setGitMergeLock(folder, mergeProbePhase(error), owner);
  }
}
