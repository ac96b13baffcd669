/**
 * Repository commands used by the frame. Each sends exactly its argument
 * object and returns the bridge's promise unchanged (rejecting with the
 * command's error text).
 */
import { invoke } from '@/platform';

export interface GitStatusEntry {
  path: string;
  status: string;
}

export interface GitStatus {
  isRepo: boolean;
  repoRoot: string | null;
  projectRelativePath: string | null;
  branch: string | null;
  upstream: string | null;
  remoteUrl: string | null;
  ahead: number;
  behind: number;
  entries: GitStatusEntry[];
  outsideChanges: GitStatusEntry[];
  baseBranch: string | null;
  mergeInProgress: boolean;
}

export interface GitCommandResult {
  success: boolean;
  stdout: string;
  stderr: string;
}

export type GitMergeSession = Record<string, unknown>;

export const gitStatus = (projectPath: string) => invoke<GitStatus>('git_status', { projectPath });
export const gitFetch = (projectPath: string) => invoke<GitCommandResult>('git_fetch', { projectPath });
export const gitPrepareMerge = (projectPath: string) => invoke<GitMergeSession>('git_prepare_merge', { projectPath });
