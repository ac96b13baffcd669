/** Which message the clone dialog shows for a failed clone. */
import type { GitCloneResult } from './commands';
import { classifyRemoteError } from './errors';

export type CloneMessageKey =
  | 'launcher.cloneDialog.errorAuth'
  | 'launcher.cloneDialog.errorRepoNotFound'
  | 'launcher.cloneDialog.errorGeneric'
  | 'launcher.cloneDialog.errorExists'
  | 'launcher.cloneDialog.errorGitMissing'
  | 'launcher.cloneDialog.errorNotProject'
  | 'launcher.cloneDialog.errorEmpty'
  | 'git.errors.GIT_NETWORK_TIMEOUT'
  | 'git.errors.REMOTE_URL_HAS_PASSWORD';

export function cloneResultMessage(result: GitCloneResult): CloneMessageKey {
  const kind = classifyRemoteError(result.stderr ?? '', result.stdout ?? '');
  if (kind === 'authFailed') return 'launcher.cloneDialog.errorAuth';
  if (kind === 'repoNotFound') return 'launcher.cloneDialog.errorRepoNotFound';
  return 'launcher.cloneDialog.errorGeneric';
}

export function cloneRejectionMessage(text: string): CloneMessageKey {
  const trimmed = text.trim();
  if (trimmed === 'TARGET_EXISTS') return 'launcher.cloneDialog.errorExists';
  if (trimmed.startsWith('GIT_NOT_FOUND')) return 'launcher.cloneDialog.errorGitMissing';
  if (trimmed === 'INVALID_PROJECT_DIR') return 'launcher.cloneDialog.errorNotProject';
  if (trimmed === 'REMOTE_URL_HAS_PASSWORD') return 'git.errors.REMOTE_URL_HAS_PASSWORD';
  if (trimmed === 'CLONE_EMPTY') return 'launcher.cloneDialog.errorEmpty';
  if (trimmed === 'GIT_NETWORK_TIMEOUT') return 'git.errors.GIT_NETWORK_TIMEOUT';
  return 'launcher.cloneDialog.errorGeneric';
}
