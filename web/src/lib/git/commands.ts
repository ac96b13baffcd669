/**
 * Repository commands. Each sends exactly its argument object and returns
 * the bridge's promise unchanged (rejecting with the command's error text);
 * a command that ran git and failed resolves with `success` false.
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
  /** The repository tracks the private notes file; the next save takes it out. */
  privateNotesTracked?: boolean;
}

export interface GitCommandResult {
  success: boolean;
  stdout: string;
  stderr: string;
}

export interface GitAuthorIdentity {
  name: string;
  email: string;
  configuredLocally: boolean;
}

export interface GitTreeSnapshot {
  refName: string;
  commit: string;
  files: Record<string, string>;
  blobIds: Record<string, string>;
}

export interface GitPublishResult extends GitCommandResult {
  repoRoot: string;
  branch: string;
  remoteUrl: string;
}

export interface GitCreateDraftResult extends GitCommandResult {
  branch: string;
  baseBranch: string;
}

export interface GitMergeConflictFile {
  relativePath: string;
  [key: string]: unknown;
}

export interface GitMergeSession {
  base: GitTreeSnapshot;
  main: GitTreeSnapshot;
  draft: GitTreeSnapshot;
  baseBranch: string;
  draftBranch: string;
  mergeInProgress: boolean;
  blobConflicts: GitMergeConflictFile[];
  [key: string]: unknown;
}

export interface GitDraftCloseCheck {
  normalMerge: boolean;
  exactProjectTreeMatch: boolean;
  [key: string]: unknown;
}

export interface GitCloneResult extends GitCommandResult {
  path: string;
}

export interface GitResolvedFile {
  relativePath: string;
  contents: string;
}

export interface GitBlobResolution {
  relativePath: string;
  side: 'main' | 'draft';
}

export interface GitDraftSemanticProof {
  baseCommit: string;
  mainCommit: string;
  draftCommit: string;
  baseBranch: string;
  draftBranch: string;
}

/** Something in a repository that makes git start a program: a setting ("core.hooksPath") or a hook ("hook pre-push"). */
export interface RepositoryTrustFinding {
  name: string;
  value: string;
}

export interface RepositoryTrustReport {
  repository: string;
  /** What the trust is kept under; pass it to withdraw. */
  key: string;
  trusted: boolean;
  findings: RepositoryTrustFinding[];
}

export const gitRepositoryTrustStatus = (projectPath: string) =>
  invoke<RepositoryTrustReport | null>('git_repository_trust_status', { projectPath });
export const gitTrustRepository = (projectPath: string) =>
  invoke<RepositoryTrustReport>('git_trust_repository', { projectPath });
export const gitTrustedRepositories = () => invoke<string[]>('git_trusted_repositories', {});
export const gitWithdrawRepositoryTrust = (repository: string) =>
  invoke<null>('git_withdraw_repository_trust', { repository });

export const gitStatus = (projectPath: string) => invoke<GitStatus>('git_status', { projectPath });
export const gitGetAuthorIdentity = (projectPath: string) =>
  invoke<GitAuthorIdentity>('git_get_author_identity', { projectPath });
export const gitSetAuthorIdentity = (projectPath: string, identity: GitAuthorIdentity) =>
  invoke<GitAuthorIdentity>('git_set_author_identity', { projectPath, identity });
export const gitHeadProjectSnapshot = (projectPath: string) =>
  invoke<GitTreeSnapshot>('git_head_project_snapshot', { projectPath });
export const gitInit = (projectPath: string) => invoke<GitCommandResult>('git_init', { projectPath });
export const gitPublish = (projectPath: string, url: string, message: string) =>
  invoke<GitPublishResult>('git_publish', { projectPath, url, message });
export const gitCreateDraft = (projectPath: string, branch: string) =>
  invoke<GitCreateDraftResult>('git_create_draft', { projectPath, branch });
export const gitSaveDraft = (projectPath: string, message: string) =>
  invoke<GitCommandResult>('git_save_draft', { projectPath, message });
export const gitFetch = (projectPath: string) => invoke<GitCommandResult>('git_fetch', { projectPath });
export const gitPrepareMerge = (projectPath: string) => invoke<GitMergeSession>('git_prepare_merge', { projectPath });
export const gitApplyMerge = (
  projectPath: string,
  expectedMain: string,
  expectedDraft: string,
  files: GitResolvedFile[],
  deletedPaths: string[],
  blobResolutions: GitBlobResolution[],
) =>
  invoke<GitCommandResult>('git_apply_merge', {
    projectPath,
    expectedMain,
    expectedDraft,
    files,
    deletedPaths,
    blobResolutions,
  });
export const gitAbortMerge = (projectPath: string) => invoke<GitCommandResult>('git_abort_merge', { projectPath });
export const gitCheckDraftClose = (projectPath: string) =>
  invoke<GitDraftCloseCheck>('git_check_draft_close', { projectPath });
export const gitCloseDraft = (
  projectPath: string,
  allowDiscard: boolean,
  deleteRemote: boolean,
  semanticProof: GitDraftSemanticProof | null | undefined,
) =>
  invoke<GitCommandResult>('git_close_draft', {
    projectPath,
    allowDiscard,
    deleteRemote,
    semanticProof: semanticProof ?? null,
  });
export const gitClone = (url: string, parentDir: string, folderName: string) =>
  invoke<GitCloneResult>('git_clone', { url, parentDir, folderName });
export const gitConnectRemote = (projectPath: string, url: string) =>
  invoke<GitCommandResult>('git_connect_remote', { projectPath, url });
export const gitDisconnectRemote = (projectPath: string) =>
  invoke<GitCommandResult>('git_disconnect_remote', { projectPath });
