/**
 * The state and operations of the cloud-save panel, outside React so that
 * every await can be tested against a scripted command backend. The view
 * subscribes and redraws; the update, submission and close flows of the
 * merge work hook into the same state, runner and messages.
 */
import type { Project } from '@/lib/model';
import type { MergePlan } from '@/lib/merge/types';
import { projectFromFiles } from '@/lib/persistence';
import { errorText } from '@/platform';
import {
  gitCreateDraft,
  gitDisconnectRemote,
  gitConnectRemote,
  gitGetAuthorIdentity,
  gitHeadProjectSnapshot,
  gitInit,
  gitPublish,
  gitSaveDraft,
  gitSetAuthorIdentity,
  gitStatus,
  type GitAuthorIdentity,
  type GitCommandResult,
  type GitMergeSession,
  type GitStatus,
} from '@/lib/git/commands';
import {
  isDraftBranch,
  makeDraftName,
  readDraftRecord,
  writeDraftRecord,
  type DraftRecord,
} from '@/lib/git/drafts';
import {
  gitErrorMessage as messageOfError,
  gitMessageText,
  gitResultErrorMessage as messageOfResult,
  isAuthorRequired,
  resultFailureText,
  type Translate,
} from '@/lib/git/messages';
import {
  makeOperationContext,
  PROJECT_RELOAD_FAILED,
  reloadAfterGitOperation as reloadAfter,
  requireReload,
  runLockedGitOperation as runLocked,
  type GitOperationContext,
  type GuardHost,
  type GuardOutcome,
  type GuardStore,
  type RefreshOptions,
} from '@/lib/git/operationGuard';
import type { GitMergeLock, ExternalChangeNotice } from '@/stores/projectStoreTypes';

export type MergeFlowState = 'idle' | 'preparing' | 'resolving' | 'applying' | 'mergeInProgress' | 'recovery' | string;

export interface AuthorRequest {
  identity: GitAuthorIdentity;
  retry: () => Promise<void> | void;
}

export interface CloudPanelState {
  status: GitStatus | null;
  headProject: Project | null;
  loading: boolean;
  busy: boolean;
  successMessage: string | null;
  errorMessage: string | null;
  errorDetails: string | null;
  detailsOpen: boolean;
  published: boolean;
  draftRecord: DraftRecord | null;
  authorRequest: AuthorRequest | null;
  reviewOpened: boolean;
  /** no review page exists for the remote: the writer opens the review on the host's own website */
  reviewManual: boolean;
  closeWarning: string[] | null;
  mergeState: MergeFlowState;
  mergeSession: GitMergeSession | null;
  mergePlan: MergePlan | null;
  /** The writer's pick per whole-file conflict (project-relative path). */
  blobResolutions: Record<string, 'main' | 'draft'>;
  reviewAfterUpdate: boolean;
  pushFailurePending: boolean;
}

export const initialCloudPanelState: CloudPanelState = {
  status: null,
  headProject: null,
  loading: false,
  busy: false,
  successMessage: null,
  errorMessage: null,
  errorDetails: null,
  detailsOpen: false,
  published: false,
  draftRecord: null,
  authorRequest: null,
  reviewOpened: false,
  reviewManual: false,
  closeWarning: null,
  mergeState: 'idle',
  mergeSession: null,
  mergePlan: null,
  blobResolutions: {},
  reviewAfterUpdate: false,
  pushFailurePending: false,
};

/** What the panel needs of the project store (its public state and actions). */
export interface PanelStore extends GuardStore {
  getState(): {
    projectPath: string | null;
    currentProject: Project | null;
    externalChangeNotice: ExternalChangeNotice | null;
    gitMergeLock: GitMergeLock | null;
  };
  getProjectWriterIdentity(): { projectPath: string; projectId: string; generation: number } | null;
}

export interface PanelEnvironment {
  store: PanelStore;
  t: Translate;
  language: string;
  gitAvailable: boolean;
  /** The project the panel shows (its folder, id and the store's generation). */
  shown: { path: string | null; id: string | null; generation: number };
  setActiveView(view: 'flows'): void;
  confirm(message: string): boolean;
}

type Listener = () => void;

export class CloudPanelController {
  private state: CloudPanelState = initialCloudPanelState;
  private listeners = new Set<Listener>();
  private env: PanelEnvironment;
  private mounted = true;
  private busyGuard = false;
  private refreshCounter = 0;
  private draftKey: string | null = null;

  constructor(env: PanelEnvironment) {
    this.env = env;
  }

  // ---- state plumbing -------------------------------------------------

  getState = (): CloudPanelState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  protected set(patch: Partial<CloudPanelState>): void {
    this.state = { ...this.state, ...patch };
    if ('status' in patch) this.syncDraftRecord();
    for (const listener of [...this.listeners]) listener();
  }

  /** Re-reads the Draft record whenever the repository root or branch changes. */
  private syncDraftRecord(): void {
    const status = this.state.status;
    const root = status?.repoRoot ?? null;
    const branch = status?.branch ?? null;
    const key = root && branch ? `${root}\n${branch}` : null;
    if (key === this.draftKey) return;
    this.draftKey = key;
    this.state = {
      ...this.state,
      reviewOpened: false,
      reviewManual: false,
      draftRecord: root && isDraftBranch(branch) ? readDraftRecord(root, branch) : null,
    };
  }

  /** A new project, generation, availability or language: start over. */
  reset(env: PanelEnvironment): void {
    this.env = env;
    this.mounted = true;
    this.refreshCounter += 1;
    this.busyGuard = false;
    this.draftKey = null;
    this.state = initialCloudPanelState;
    this.set({});
    void this.refreshStatus();
  }

  unmount(): void {
    this.mounted = false;
    this.refreshCounter += 1;
  }

  private get t(): Translate {
    return this.env.t;
  }

  // ---- context and guard ---------------------------------------------

  private identityMatches(ctx: { path: string | null; id: string | null; generation: number }): boolean {
    const identity = this.env.store.getProjectWriterIdentity();
    return (
      !!identity &&
      identity.projectPath === ctx.path &&
      identity.projectId === ctx.id &&
      identity.generation === ctx.generation
    );
  }

  isCurrent = (context: GitOperationContext): boolean => this.mounted && this.identityMatches(context);

  currentContext(): GitOperationContext | null {
    const identity = this.env.store.getProjectWriterIdentity();
    if (!identity || !this.identityMatches(this.env.shown)) return null;
    return makeOperationContext(identity, this.env.store.getState().gitMergeLock);
  }

  /** Context and busy guard, taken synchronously; null when the action may not run. */
  private begin(clearMessages = true): GitOperationContext | null {
    const context = this.currentContext();
    if (!context || this.busyGuard) return null;
    this.busyGuard = true;
    const patch: Partial<CloudPanelState> = { busy: true };
    if (clearMessages) Object.assign(patch, { successMessage: null, errorMessage: null, errorDetails: null });
    this.set(patch);
    return context;
  }

  private end(context: GitOperationContext): void {
    if (!this.isCurrent(context)) return;
    this.busyGuard = false;
    this.set({ busy: false });
  }

  private get host(): GuardHost {
    return { store: this.env.store, isCurrent: this.isCurrent, refreshStatus: (o) => this.refreshStatus(o) };
  }

  runLockedGitOperation<T>(context: GitOperationContext, operation: () => Promise<T>): Promise<GuardOutcome<T>> {
    return runLocked(this.host, context, operation);
  }

  reloadAfterGitOperation(context: GitOperationContext): Promise<boolean> {
    return reloadAfter(this.host, context);
  }

  // ---- messages -------------------------------------------------------

  showError(text: string, details: string | null = null): void {
    this.set({ errorMessage: text, errorDetails: details });
  }

  gitErrorMessage(error: unknown): void {
    const message = messageOfError(this.t, error);
    this.showError(message.text, message.details);
  }

  gitResultErrorMessage(result: GitCommandResult): void {
    const message = messageOfResult(this.t, result);
    this.showError(message.text, message.details);
  }

  private diskChangesPending(): boolean {
    return this.env.store.getState().externalChangeNotice !== null;
  }

  private refuseForDiskChanges(context: GitOperationContext): boolean {
    if (!this.diskChangesPending()) return false;
    this.showError(gitMessageText(this.t, 'DISK_CHANGES_PENDING'), null);
    this.end(context);
    return true;
  }

  // ---- status ---------------------------------------------------------

  async refreshStatus(options: RefreshOptions = {}): Promise<void> {
    const { shown, gitAvailable } = this.env;
    if (!this.identityMatches(shown)) return;
    this.refreshCounter += 1;
    const ticket = this.refreshCounter;
    if (!shown.path || !gitAvailable || !shown.id) {
      this.set({ status: null, headProject: null, loading: false });
      return;
    }
    const stillHolds = () => this.mounted && ticket === this.refreshCounter && this.identityMatches(shown);
    this.set(options.preserveError ? { loading: true } : { loading: true, errorMessage: null, errorDetails: null });
    let status: GitStatus | null = null;
    let failure: unknown = null;
    let failed = false;
    try {
      status = await gitStatus(shown.path);
    } catch (error) {
      failed = true;
      failure = error;
    }
    let headProject: Project | null = null;
    if (!failed && status?.entries?.some((entry) => entry.status === 'deleted')) {
      try {
        const snapshot = await gitHeadProjectSnapshot(shown.path);
        headProject = projectFromFiles(snapshot.files);
      } catch {
        headProject = null;
      }
    }
    if (!stillHolds()) return;
    try {
      if (failed) {
        if (options.requireSuccess) throw failure;
        if (!options.preserveError) {
          const text = errorText(failure);
          this.set({
            status: null,
            headProject: null,
            errorDetails: null,
            errorMessage: this.t(
              text.startsWith('GIT_NOT_FOUND')
                ? 'git.errors.notInstalled'
                : text.startsWith('REPOSITORY_NOT_TRUSTED:')
                  ? 'git.errors.REPOSITORY_NOT_TRUSTED'
                  : 'git.errors.statusFailed',
            ),
          });
        }
      } else {
        this.set({ status, headProject });
      }
    } finally {
      if (stillHolds()) this.set({ loading: false });
    }
  }

  refresh = (): void => {
    if (this.state.busy) return;
    void this.refreshStatus();
  };

  toggleDetails = (): void => this.set({ detailsOpen: !this.state.detailsOpen });

  // ---- author identity ----------------------------------------------

  async askAuthorIdentity(context: GitOperationContext, retry: () => Promise<void> | void): Promise<void> {
    const identity = await gitGetAuthorIdentity(context.path);
    if (!this.isCurrent(context)) return;
    this.set({ authorRequest: { identity, retry } });
  }

  cancelAuthor = (): void => this.set({ authorRequest: null });

  saveAuthorIdentity = async (identity: { name: string; email: string }): Promise<void> => {
    const request = this.state.authorRequest;
    if (!request || this.busyGuard) return;
    this.set({ errorMessage: null, errorDetails: null });
    const context = this.currentContext();
    if (!context) return;
    this.busyGuard = true;
    this.set({ busy: true });
    try {
      await gitSetAuthorIdentity(context.path, {
        name: identity.name.trim(),
        email: identity.email.trim(),
        configuredLocally: true,
      });
      if (!this.isCurrent(context)) return;
      this.set({ authorRequest: null, successMessage: this.t('git.author.saved') });
      this.end(context);
      await request.retry();
    } catch (error) {
      if (this.currentContext()) this.gitErrorMessage(error);
      this.end(context);
    }
  };

  /** The automatic Draft save before an update or a close. */
  async saveDraftBeforeOperation(
    context: GitOperationContext,
    trusted: boolean,
    retry: (() => Promise<void> | void) | null,
  ): Promise<boolean> {
    if (this.diskChangesPending()) {
      this.showError(gitMessageText(this.t, 'DISK_CHANGES_PENDING'), null);
      return false;
    }
    const flushed = await this.env.store.flushPendingSave(trusted ? { trustedProjectPath: context.path } : undefined);
    if (flushed === false || !this.isCurrent(context)) return false;
    let result: GitCommandResult;
    try {
      result = await gitSaveDraft(context.path, this.t('git.draft.automaticCommit'));
    } catch (error) {
      if (isAuthorRequired(error) && retry) {
        await this.askAuthorIdentity(context, retry);
        return false;
      }
      throw error;
    }
    if (!this.isCurrent(context)) return false;
    if (result.success) return true;
    if (retry && isAuthorRequired(resultFailureText(result, ''))) {
      await this.askAuthorIdentity(context, retry);
      return false;
    }
    this.gitResultErrorMessage(result);
    return false;
  }

  // ---- remote link ----------------------------------------------------

  private async runRemoteChange(operation: (path: string) => Promise<GitCommandResult>, successKey: string): Promise<void> {
    const context = this.begin();
    if (!context) return;
    try {
      const outcome = await this.runLockedGitOperation(context, () => operation(context.path));
      if (outcome.outcome === 'stale') return;
      if (outcome.value.success) this.set({ successMessage: this.t(successKey || 'git.success') });
      else this.gitResultErrorMessage(outcome.value);
    } catch (error) {
      if (this.isCurrent(context)) this.gitErrorMessage(error);
    } finally {
      this.end(context);
    }
  }

  connectRemote = (url: string): Promise<void> =>
    this.runRemoteChange((path) => gitConnectRemote(path, url), 'git.connection.urlChanged');

  disconnectRemote = async (): Promise<void> => {
    if (this.busyGuard || !this.currentContext()) return;
    if (!this.env.confirm(this.t('git.connection.disconnectConfirm'))) return;
    await this.runRemoteChange((path) => gitDisconnectRemote(path), 'git.connection.disconnected');
  };

  // ---- publish --------------------------------------------------------

  /** Resolves true when the project was published; false keeps the wizard on its link step. */
  publishProject = async (url: string, authorRetried = false): Promise<boolean> => {
    const context = this.begin();
    if (!context) return false;
    if (this.refuseForDiskChanges(context)) return false;
    try {
      const outcome = await this.runLockedGitOperation(context, () =>
        gitPublish(context.path, url, this.t('git.publish.initialCommit')),
      );
      if (outcome.outcome === 'stale') return false;
      if (!outcome.value.success) throw resultFailureText(outcome.value, 'GIT_PUBLISH_FAILED');
      this.set({ published: true });
      return true;
    } catch (error) {
      if (!this.isCurrent(context)) return false;
      if (!isAuthorRequired(error)) {
        this.gitErrorMessage(error);
        return false;
      }
      try {
        if (this.state.status?.isRepo !== true && !authorRetried) {
          const init = await this.runLockedGitOperation(context, () => gitInit(context.path));
          if (init.outcome === 'stale') return false;
          if (!init.value.success) {
            this.gitResultErrorMessage(init.value);
            return false;
          }
        }
        await this.askAuthorIdentity(context, async () => {
          await this.publishProject(url, true);
        });
      } catch (initError) {
        if (this.isCurrent(context)) this.gitErrorMessage(initError);
      }
      return false;
    } finally {
      this.end(context);
    }
  };

  continueToDrafts = (): void => this.env.setActiveView('flows');

  // ---- drafts ---------------------------------------------------------

  createDraft = async (typedName: string): Promise<void> => {
    const context = this.begin();
    if (!context) return;
    if (this.refuseForDiskChanges(context)) return;
    const { displayName, branch } = makeDraftName(typedName, this.env.language);
    try {
      const outcome = await this.runLockedGitOperation(context, () => gitCreateDraft(context.path, branch));
      if (outcome.outcome === 'stale') return;
      if (!outcome.value.success) {
        this.gitResultErrorMessage(outcome.value);
        return;
      }
      const root = this.state.status?.repoRoot;
      if (root) {
        const record = writeDraftRecord(root, branch, { displayName, phase: 'active' });
        if (this.state.status?.branch === branch) this.set({ draftRecord: record });
      }
      this.set({ successMessage: this.t('git.draft.created') });
    } catch (error) {
      if (this.isCurrent(context)) this.gitErrorMessage(error);
    } finally {
      this.end(context);
    }
  };

  renameDraft = (name: string): void => {
    const trimmed = name.trim();
    const status = this.state.status;
    const record = this.state.draftRecord;
    if (!trimmed || !status?.repoRoot || !isDraftBranch(status.branch) || !record) return;
    this.set({ draftRecord: writeDraftRecord(status.repoRoot, status.branch, { displayName: trimmed, phase: record.phase }) });
  };

  saveDraft = async (): Promise<void> => {
    const context = this.begin();
    if (!context) return;
    if (this.refuseForDiskChanges(context)) return;
    let retryAuthor = false;
    try {
      const outcome = await this.runLockedGitOperation(context, () =>
        gitSaveDraft(context.path, this.t('git.draft.automaticCommit')),
      );
      if (outcome.outcome === 'stale') return;
      const result = outcome.value;
      if (result.success) this.set({ successMessage: this.t('git.draft.saved') });
      else if (isAuthorRequired(resultFailureText(result, ''))) retryAuthor = true;
      else this.gitResultErrorMessage(result);
    } catch (error) {
      if (!this.isCurrent(context)) return;
      if (isAuthorRequired(error)) retryAuthor = true;
      else this.gitErrorMessage(error);
    } finally {
      this.end(context);
    }
    if (retryAuthor && this.isCurrent(context)) {
      try {
        await this.askAuthorIdentity(context, () => this.saveDraft());
      } catch (error) {
        if (this.isCurrent(context)) this.gitErrorMessage(error);
      }
    }
  };

  // ---- recovery -------------------------------------------------------

  /** "Refresh" while the lock of this project is in "reload_failed". */
  retryReload = async (): Promise<void> => {
    const lock = this.env.store.getState().gitMergeLock;
    if (!lock || lock.projectPath !== this.env.shown.path || lock.phase !== 'reload_failed') return;
    const context = this.begin();
    if (!context) return;
    try {
      if (!(await this.env.store.reloadCurrentProject())) throw new Error(PROJECT_RELOAD_FAILED);
      if (!this.isCurrent(context)) return;
      if (this.state.pushFailurePending) {
        this.env.store.setGitMergeLock(context.path, 'push_failed', context.owner);
        return;
      }
      const refreshed = (async () => {
        await this.refreshStatus({ preserveError: true, requireSuccess: true });
        return this.isCurrent(context);
      })();
      await requireReload(refreshed, () => this.env.store.clearGitMergeLock(context.path, context.owner));
    } catch (error) {
      if (this.isCurrent(context)) this.gitErrorMessage(error);
    } finally {
      this.end(context);
    }
  };

  /** Lets the merge work run its own flows under this panel's guard. */
  beginAction(clearMessages = true): GitOperationContext | null {
    return this.begin(clearMessages);
  }

  endAction(context: GitOperationContext): void {
    this.end(context);
  }

  patchState(patch: Partial<CloudPanelState>): void {
    this.set(patch);
  }

  /** The store, texts and shown project the panel runs with (for the merge flows). */
  environment(): PanelEnvironment {
    return this.env;
  }
}
