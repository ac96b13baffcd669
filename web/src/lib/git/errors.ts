/**
 * Reading failure texts of repository commands: the remote-error kinds, the
 * merge-screen error codes, and the two helpers the project-open probe uses.
 */
import { errorText } from '@/platform';

export type RemoteErrorKind = 'remoteNotEmpty' | 'authFailed' | 'repoNotFound' | 'pushRejected' | 'nothingToCommit';

export function classifyRemoteError(stderr: string, stdout: string): RemoteErrorKind | null {
  const text = `${stderr}\n${stdout}`.toLowerCase();
  if (text.includes('remote_not_empty')) return 'remoteNotEmpty';
  if (
    text.includes('authentication failed') ||
    text.includes('could not read username') ||
    text.includes('invalid username or password') ||
    text.includes('permission denied')
  ) {
    return 'authFailed';
  }
  if (text.includes('repository not found') || text.includes('remote repository is not found')) return 'repoNotFound';
  if (text.includes('rejected') || text.includes('non-fast-forward')) return 'pushRejected';
  if (text.includes('nothing to commit')) return 'nothingToCommit';
  return null;
}

export const MERGE_LOCK_CODES = [
  'STALE_MERGE_PREVIEW',
  'EXTERNAL_MERGE_CONFLICT',
  'MERGE_IN_PROGRESS',
  'MERGE_PUSH_FAILED',
  'FOREIGN_MERGE_IN_PROGRESS',
] as const;

/** The message code of a failure: a remote-error kind, a merge code, a bare code, else "commandFailed". */
export function classifyGitError(primary: string, secondary = ''): string {
  // Names a path of the writer's, which must not be read as a remote's words.
  if (primary.trim().startsWith('REPOSITORY_NOT_TRUSTED:')) return 'REPOSITORY_NOT_TRUSTED';
  const remote = classifyRemoteError(primary, secondary);
  if (remote) return remote;
  const text = (primary !== '' ? primary : secondary).trim();
  for (const code of MERGE_LOCK_CODES) {
    if (text === code || text.startsWith(`${code}:`)) return code;
  }
  if (/^[A-Z][A-Z0-9_]*$/.test(text)) return text;
  return 'commandFailed';
}

export type MergeProbePhase = 'foreign' | 'genuine';

export function mergeProbePhase(error: unknown): MergeProbePhase {
  return classifyGitError(errorText(error)) === 'FOREIGN_MERGE_IN_PROGRESS' ? 'foreign' : 'genuine';
}

export interface FailedProbeActions {
  unlock(): void;
  finishOpen(): void | Promise<void>;
  keepLocked(): void;
}

/** After a failed status at project open: merge-state errors keep the lock, anything else unlocks. */
export async function lockAfterFailedProbe(error: unknown, actions: FailedProbeActions): Promise<void> {
  const code = classifyGitError(errorText(error));
  if ((MERGE_LOCK_CODES as readonly string[]).includes(code)) {
    actions.keepLocked();
    return;
  }
  actions.unlock();
  await actions.finishOpen();
}
