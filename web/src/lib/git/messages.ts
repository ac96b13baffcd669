/**
 * From a failure to the one message the cloud-save panel shows: the code
 * (`classifyGitError`), its table key, and the raw text kept as details.
 */
import { errorText } from '@/platform';
import type { GitCommandResult } from './commands';
import { classifyGitError } from './errors';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

export interface GitMessage {
  code: string;
  text: string;
  details: string;
}

export function gitMessageText(t: Translate, code: string): string {
  return t(`git.errors.${code}`, { defaultValue: t('git.errors.commandFailed') });
}

/** The message of a thrown failure (an error's message, else the value's text). */
export function gitErrorMessage(t: Translate, error: unknown): GitMessage {
  const raw = errorText(error);
  const code = classifyGitError(raw, '');
  return { code, text: gitMessageText(t, code), details: raw };
}

/** The message of an unsuccessful command result. */
export function gitResultErrorMessage(t: Translate, result: GitCommandResult): GitMessage {
  const code = classifyGitError(result.stderr ?? '', result.stdout ?? '');
  return { code, text: gitMessageText(t, code), details: result.stderr || result.stdout || '' };
}

/** The text an unsuccessful result throws with where a flow needs a thrown error. */
export function resultFailureText(result: GitCommandResult, fallback: string): string {
  return result.stderr || result.stdout || fallback;
}

export function isAuthorRequired(error: unknown): boolean {
  return errorText(error).includes('GIT_AUTHOR_REQUIRED');
}

export function mergeFailurePhase(error: unknown): 'reload_failed' | 'push_failed' | 'genuine' {
  const text = errorText(error);
  if (text.includes('PROJECT_RELOAD_FAILED')) return 'reload_failed';
  // A refused upload after the merge was committed names git's "rejected", which
  // the message shows as the remote's refusal; the merge commit still waits
  // for its upload, so the phase follows the code that leads the text.
  if (classifyGitError(text) === 'MERGE_PUSH_FAILED' || text.trim().startsWith('MERGE_PUSH_FAILED')) return 'push_failed';
  return 'genuine';
}
