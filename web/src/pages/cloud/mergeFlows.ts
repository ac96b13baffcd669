/**
 * The Draft's update from its base, the review submission and the Draft
 * close, run under the cloud-save panel's guard, lock and messages. Every
 * await is followed by a currency check: a result that arrives after the
 * project changed is dropped, never installed.
 */
import { addedCardsSummary, buildMergePlan, applyMergeChoice, checkDraftIncluded, linkedRecordPaths, mergeResultFiles } from '@/lib/merge';
import { closeDecision, closeSucceeded, semanticProofOf } from '@/lib/merge/close';
import { initialMergeFlow, mergeFlowReducer, type MergeFlow, type MergeFlowAction } from '@/lib/merge/flow';
import type { MergeChoice, MergePlan } from '@/lib/merge/types';
import { setOwn } from '@/lib/model/records';
import { projectFromFiles } from '@/lib/persistence/projectFiles';
import {
  gitAbortMerge,
  gitApplyMerge,
  gitCheckDraftClose,
  gitCloseDraft,
  gitFetch,
  gitPrepareMerge,
  gitSaveDraft,
  type GitDraftSemanticProof,
  type GitMergeSession,
} from '@/lib/git/commands';
import { draftNameFromBranch, isDraftBranch, removeDraftRecord, writeDraftRecord } from '@/lib/git/drafts';
import { mergeProbePhase } from '@/lib/git/errors';
import { gitErrorMessage, isAuthorRequired, mergeFailurePhase, resultFailureText } from '@/lib/git/messages';
import { requireReload, type GitOperationContext } from '@/lib/git/operationGuard';
import { reviewPageUrl } from '@/lib/git/remoteLinks';
import { errorText, openExternalUrl } from '@/platform';
import type { CloudPanelController, CloudPanelState } from './cloudPanelController';

const IN_PROGRESS = ['FOREIGN_MERGE_IN_PROGRESS', 'MERGE_IN_PROGRESS', 'EXTERNAL_MERGE_CONFLICT'];

function failure(text: string): Error {
  return new Error(text);
}

function sessionProjects(session: GitMergeSession) {
  return [projectFromFiles(session.base.files), projectFromFiles(session.main.files), projectFromFiles(session.draft.files)] as const;
}

export class MergeFlows {
  private flow: MergeFlow = initialMergeFlow;
  private checkCounter = 0;
  private checkKey: unknown[] = [];

  constructor(private readonly panel: CloudPanelController) {
    panel.subscribe(() => this.onPanelChange());
  }

  // ---- plumbing ---------------------------------------------------------

  private get env() {
    return this.panel.environment();
  }

  private get store() {
    return this.env.store;
  }

  private t(key: string, options?: Record<string, unknown>): string {
    return this.env.t(key, options);
  }

  private state(): CloudPanelState {
    return this.panel.getState();
  }

  private patch(patch: Partial<CloudPanelState>): void {
    this.panel.patchState(patch);
  }

  private cur = (context: GitOperationContext): boolean => this.panel.isCurrent(context);

  getFlow(): MergeFlow {
    return this.flow;
  }

  private dispatch(action: MergeFlowAction): void {
    this.flow = mergeFlowReducer(this.flow, action);
    this.patch({ mergeState: this.flow.phase });
  }

  private reset(): void {
    this.flow = initialMergeFlow;
    this.patch({ mergeState: 'idle', mergeSession: null, mergePlan: null, blobResolutions: {} });
  }

  private release(context: GitOperationContext): void {
    this.store.clearGitMergeLock(context.path, context.owner);
  }

  /** Releases whatever lock this project holds, with that lock's own owner. */
  private releaseProjectLock(path: string | null): void {
    const lock = this.store.getState().gitMergeLock;
    if (path && lock && lock.projectPath === path) this.store.clearGitMergeLock(path, lock.owner);
  }

  private takeReviewFlag(): boolean {
    const flag = this.state().reviewAfterUpdate;
    if (flag) this.patch({ reviewAfterUpdate: false });
    return flag;
  }

  private unresolvedBlobs(session: GitMergeSession | null, resolutions: Record<string, 'main' | 'draft'>): number {
    if (!session) return 0;
    return session.blobConflicts.filter((b) => !Object.prototype.hasOwnProperty.call(resolutions, b.relativePath)).length;
  }

  private showMessage(error: unknown): void {
    const text = errorText(error);
    if (text.includes('REVIEW_UNSUPPORTED')) this.panel.showError(this.t('git.draft.reviewUnsupported'), null);
    else this.panel.gitErrorMessage(error);
  }

  // ---- update -----------------------------------------------------------

  updateDraft = async (reviewAfter: boolean, resume: boolean): Promise<void> => {
    const context = this.panel.beginAction();
    if (!context) return;
    if (reviewAfter) this.patch({ reviewAfterUpdate: true });
    this.dispatch({ type: 'prepare' });
    try {
      this.store.setGitMergeLock(context.path, 'checking', context.owner);
      await this.store.waitForProjectWriters(context.path);
      if (!this.cur(context)) return;
      if (!resume) {
        const saved = await this.panel.saveDraftBeforeOperation(context, true, () => this.updateDraft(reviewAfter, resume));
        if (!saved || !this.cur(context)) {
          this.patch({ reviewAfterUpdate: false });
          this.release(context);
          this.reset();
          return;
        }
        const fetched = await gitFetch(context.path);
        if (!this.cur(context)) return;
        if (!fetched.success) throw failure(resultFailureText(fetched, 'GIT_COMMAND_FAILED'));
      }
      const session = await gitPrepareMerge(context.path);
      if (!this.cur(context)) return;
      const plan = buildMergePlan(...sessionProjects(session));
      if (!resume && session.main.commit === session.base.commit) {
        const review = this.takeReviewFlag();
        this.release(context);
        this.reset();
        this.patch({ successMessage: this.t('git.merge.upToDate') });
        await this.panel.refreshStatus({ preserveError: true });
        if (review && this.cur(context)) await this.openReviewPage(context, session);
        return;
      }
      this.patch({ mergeSession: session, mergePlan: plan, blobResolutions: {} });
      this.dispatch({ type: 'resolve', semanticRemaining: plan.conflicts.length, blobRemaining: session.blobConflicts.length });
      this.store.setGitMergeLock(context.path, 'genuine', context.owner);
      if (this.flow.canApply) await this.applyOrAskAuthor(context, session, plan, {});
    } catch (error) {
      if (this.cur(context)) await this.commonFailure(context, error, resume);
    } finally {
      this.panel.endAction(context);
    }
  };

  private async applyMergePlan(
    context: GitOperationContext,
    session: GitMergeSession,
    plan: MergePlan,
    resolutions: Record<string, 'main' | 'draft'>,
  ): Promise<void> {
    const { files, deletedPaths, blobResolutions } = mergeResultFiles(session, plan, resolutions);
    if (!this.cur(context)) return;
    this.store.setGitMergeLock(context.path, 'genuine', context.owner);
    await this.store.waitForProjectWriters(context.path);
    if (!this.cur(context)) return;
    this.dispatch({ type: 'apply' });
    const result = await gitApplyMerge(context.path, session.main.commit, session.draft.commit, files, deletedPaths, blobResolutions);
    if (!this.cur(context)) return;
    if (!result.success) throw failure(resultFailureText(result, 'GIT_COMMAND_FAILED'));
    await requireReload(this.panel.reloadAfterGitOperation(context), () => this.release(context));
    if (!this.cur(context)) return;
    const review = this.takeReviewFlag();
    this.reset();
    const added = addedCardsSummary(plan, (key, options) => this.t(key, options));
    const links = linkedRecordPaths(session);
    const linksLeft = links.length > 0 ? [this.t('git.merge.linksLeft', { count: links.length, files: links.join(', ') })] : [];
    this.patch({ successMessage: [this.t('git.merge.applied'), ...added, ...linksLeft].join(' ') });
    if (review) await this.openReviewPage(context, session);
  }

  /**
   * An apply that needs the writer's name goes back to "resolving" with the
   * same decisions (the lock stays "genuine"), so saving the name applies again.
   */
  private async applyOrAskAuthor(
    context: GitOperationContext,
    session: GitMergeSession,
    plan: MergePlan,
    resolutions: Record<string, 'main' | 'draft'>,
  ): Promise<void> {
    try {
      await this.applyMergePlan(context, session, plan, resolutions);
    } catch (error) {
      if (!this.cur(context)) return;
      if (!isAuthorRequired(error)) throw error;
      this.dispatch({ type: 'resolved', semanticRemaining: plan.conflicts.length, blobRemaining: this.unresolvedBlobs(session, resolutions) });
      this.store.setGitMergeLock(context.path, 'genuine', context.owner);
      await this.panel.askAuthorIdentity(context, () => this.applyDecisions());
    }
  }

  private async commonFailure(context: GitOperationContext, error: unknown, resume: boolean): Promise<void> {
    const text = errorText(error);
    this.showMessage(error);
    const phase = mergeFailurePhase(error);
    if (phase === 'push_failed') {
      this.patch({ pushFailurePending: true });
      this.reset();
      let reloaded = false;
      try {
        reloaded = await this.store.reloadCurrentProject();
      } catch {
        reloaded = false;
      }
      if (this.cur(context)) this.store.setGitMergeLock(context.path, reloaded ? 'push_failed' : 'reload_failed', context.owner);
      return;
    }
    if (phase === 'reload_failed') {
      this.store.setGitMergeLock(context.path, 'reload_failed', context.owner);
      this.reset();
      return;
    }
    if (resume || IN_PROGRESS.some((code) => text.includes(code))) {
      const lockPhase = resume ? mergeProbePhase(error) : text.includes('FOREIGN_MERGE_IN_PROGRESS') ? 'foreign' : 'genuine';
      this.store.setGitMergeLock(context.path, lockPhase, context.owner);
      this.patch({ mergePlan: null, mergeSession: null, blobResolutions: {} });
      this.dispatch({ type: 'mergeInProgress' });
      try {
        await this.panel.refreshStatus({ preserveError: true, requireSuccess: true });
      } catch {
        // the lock stays; the next refresh repeats the check
      }
      return;
    }
    this.patch({ reviewAfterUpdate: false });
    this.release(context);
    this.reset();
  }

  applyDecisions = async (): Promise<void> => {
    const { mergeSession: session, mergePlan: plan, blobResolutions } = this.state();
    if (!session || !plan || !this.flow.canApply) return;
    const context = this.panel.beginAction(false);
    if (!context) return;
    this.patch({ errorMessage: null, errorDetails: null });
    try {
      await this.applyOrAskAuthor(context, session, plan, blobResolutions);
    } catch (error) {
      if (this.cur(context)) await this.commonFailure(context, error, false);
    } finally {
      this.panel.endAction(context);
    }
  };

  resolveConflict = (id: string, choice: MergeChoice): void => {
    const { busy, mergePlan: plan, mergeSession: session, blobResolutions } = this.state();
    if (busy || !plan) return;
    try {
      const next = applyMergeChoice(plan, id, choice);
      this.patch({ mergePlan: next, errorMessage: null, errorDetails: null });
      this.dispatch({ type: 'resolved', semanticRemaining: next.conflicts.length, blobRemaining: this.unresolvedBlobs(session, blobResolutions) });
    } catch (error) {
      this.panel.gitErrorMessage(error);
    }
  };

  resolveBlob = (relativePath: string, side: 'main' | 'draft'): void => {
    const { busy, mergePlan: plan, mergeSession: session, blobResolutions } = this.state();
    if (busy || !plan) return;
    const next: Record<string, 'main' | 'draft'> = { ...blobResolutions };
    setOwn(next, relativePath, side);
    this.patch({ blobResolutions: next });
    this.dispatch({ type: 'resolved', semanticRemaining: plan.conflicts.length, blobRemaining: this.unresolvedBlobs(session, next) });
  };

  cancelMerge = (): void => {
    if (this.state().busy) return;
    this.patch({ reviewAfterUpdate: false, errorMessage: null, errorDetails: null });
    if (this.state().status?.mergeInProgress) {
      this.patch({ mergeSession: null, mergePlan: null, blobResolutions: {} });
      this.dispatch({ type: 'mergeInProgress' });
      this.patch({ successMessage: this.t('git.merge.paused') });
      return;
    }
    this.releaseProjectLock(this.env.shown.path);
    this.reset();
    this.patch({ successMessage: this.t('git.merge.cancelled') });
  };

  continueUpdate = (): Promise<void> => this.updateDraft(this.state().reviewAfterUpdate, true);

  undoUpdate = async (): Promise<void> => {
    const context = this.panel.beginAction(false);
    if (!context) return;
    this.patch({ errorMessage: null, errorDetails: null });
    try {
      this.store.setGitMergeLock(context.path, 'checking', context.owner);
      await this.store.waitForProjectWriters(context.path);
      if (!this.cur(context)) return;
      const result = await gitAbortMerge(context.path);
      if (!result.success) throw failure(resultFailureText(result, 'GIT_COMMAND_FAILED'));
      this.patch({ reviewAfterUpdate: false });
      this.reset();
      if (!this.cur(context)) return;
      await requireReload(this.panel.reloadAfterGitOperation(context), () => this.release(context));
      if (!this.cur(context)) return;
      this.patch({ successMessage: this.t('git.merge.aborted') });
    } catch (error) {
      if (!this.cur(context)) return;
      const reloadFailed = mergeFailurePhase(error) === 'reload_failed';
      this.store.setGitMergeLock(context.path, reloadFailed ? 'reload_failed' : 'genuine', context.owner);
      if (!reloadFailed) this.dispatch({ type: 'mergeInProgress' });
      this.panel.gitErrorMessage(error);
    } finally {
      this.panel.endAction(context);
    }
  };

  uploadAfterFailedPush = async (): Promise<void> => {
    const lock = this.store.getState().gitMergeLock;
    if (!lock || lock.projectPath !== this.env.shown.path || lock.phase !== 'push_failed' || this.state().busy) return;
    const context = this.panel.beginAction(false);
    if (!context) return;
    this.patch({ errorMessage: null, errorDetails: null });
    let askAuthor = false;
    try {
      const result = await gitSaveDraft(context.path, this.t('git.draft.automaticCommit'));
      if (!this.cur(context)) return;
      if (!result.success) {
        const text = resultFailureText(result, 'MERGE_PUSH_FAILED');
        if (isAuthorRequired(text)) askAuthor = true;
        else throw failure(text);
      } else {
        this.patch({ pushFailurePending: false });
        await this.panel.refreshStatus({ preserveError: true, requireSuccess: true });
        if (!this.cur(context)) return;
        this.release(context);
        this.patch({ successMessage: this.t('git.draft.saved') });
        if (this.takeReviewFlag()) await this.openReviewPage(context, null);
      }
    } catch (error) {
      if (!this.cur(context)) return;
      if (isAuthorRequired(error)) askAuthor = true;
      else {
        this.store.setGitMergeLock(context.path, 'push_failed', context.owner);
        this.panel.gitErrorMessage(error);
      }
    } finally {
      this.panel.endAction(context);
    }
    if (askAuthor && this.cur(context)) {
      try {
        await this.panel.askAuthorIdentity(context, () => this.uploadAfterFailedPush());
      } catch (error) {
        if (this.cur(context)) this.panel.gitErrorMessage(error);
      }
    }
  };

  // ---- the merge-in-progress check --------------------------------------

  private onPanelChange(): void {
    const state = this.state();
    const key = [state.status, this.env.shown.path, state.mergePlan !== null, this.flow.phase, state.busy];
    if (key.every((part, i) => part === this.checkKey[i])) return;
    this.checkKey = key;
    this.checkMergeInProgress();
  }

  /**
   * Follows the status: a merge in progress locks the project and is probed
   * for its owner; without one, a lock this flow still needs is kept. While
   * the panel is busy the running operation owns the lock, so the check
   * waits for it to end.
   */
  checkMergeInProgress(): void {
    this.checkCounter += 1;
    const ticket = this.checkCounter;
    const state = this.state();
    const path = this.env.shown.path;
    if (!path || !state.status || state.mergePlan || state.busy) return;
    const lock = this.store.getState().gitMergeLock;
    const own = lock && lock.projectPath === path ? lock : null;
    if (!state.status.mergeInProgress) {
      const phase = this.flow.phase;
      const keep =
        !!own &&
        (own.phase === 'push_failed' ||
          own.phase === 'reload_failed' ||
          (own.phase === 'genuine' && (phase === 'resolving' || phase === 'applying')) ||
          phase === 'preparing');
      if (keep) return;
      if (own) this.store.clearGitMergeLock(path, own.owner);
      if (phase === 'recovery') this.reset();
      return;
    }
    const context = this.panel.currentContext();
    if (!context) return;
    this.store.setGitMergeLock(path, 'checking', context.owner);
    if (this.flow.phase !== 'recovery') this.dispatch({ type: 'mergeInProgress' });
    gitPrepareMerge(path).then(
      () => {
        if (ticket === this.checkCounter && this.cur(context)) this.store.setGitMergeLock(path, 'genuine', context.owner);
      },
      (error: unknown) => {
        if (ticket !== this.checkCounter || !this.cur(context)) return;
        this.store.setGitMergeLock(path, mergeProbePhase(error), context.owner);
        this.panel.gitErrorMessage(error);
      },
    );
  }

  // ---- submission ---------------------------------------------------------

  submitForReview = (): Promise<void> => this.updateDraft(true, false);

  async openReviewPage(context: GitOperationContext, session: GitMergeSession | null): Promise<void> {
    try {
      const status = this.state().status;
      const base = session?.baseBranch || status?.baseBranch || null;
      const draft = session?.draftBranch || status?.branch || null;
      if (!status?.remoteUrl || !base || !draft) throw failure('REVIEW_UNSUPPORTED');
      const url = reviewPageUrl(status.remoteUrl, base, draft);
      if (!this.cur(context)) return;
      if (!url) {
        // a host without a known review page: the writer creates the review there, then confirms as anywhere else
        this.patch({ reviewOpened: true, reviewManual: true, successMessage: this.t('git.draft.reviewManual', { branch: draft, to: base }) });
        return;
      }
      await openExternalUrl(url);
      if (!this.cur(context)) return;
      this.patch({ reviewOpened: true, reviewManual: false, successMessage: this.t('git.draft.reviewPageOpened') });
    } catch (error) {
      if (this.cur(context)) this.showMessage(error);
    }
  }

  confirmSubmission = (): void => {
    const context = this.panel.currentContext();
    const { status, reviewOpened, draftRecord } = this.state();
    if (!context || !reviewOpened || !status?.repoRoot || !status.branch) return;
    const record = writeDraftRecord(status.repoRoot, status.branch, {
      displayName: draftRecord?.displayName ?? draftNameFromBranch(status.branch),
      phase: 'submitted',
    });
    this.patch({ draftRecord: record, reviewOpened: false, reviewManual: false, errorMessage: null, errorDetails: null, successMessage: this.t('git.draft.submitted') });
  };

  // ---- close ----------------------------------------------------------------

  cancelCloseWarning = (): void => this.patch({ closeWarning: null });

  closeDraft = async (discard: boolean): Promise<void> => {
    const status = this.state().status;
    const root = status?.repoRoot;
    const branch = status?.branch;
    if (!root || !isDraftBranch(branch)) return;
    const context = this.panel.beginAction();
    if (!context) return;
    let commandSent = false;
    try {
      this.store.setGitMergeLock(context.path, 'checking', context.owner);
      await this.store.waitForProjectWriters(context.path);
      if (!this.cur(context)) return;
      const saved = await this.panel.saveDraftBeforeOperation(context, true, () => this.closeDraft(discard));
      if (!saved) {
        this.release(context);
        return;
      }
      let proof: GitDraftSemanticProof | null = null;
      if (!discard) {
        const check = await gitCheckDraftClose(context.path);
        if (!this.cur(context)) return;
        const session = check.session as GitMergeSession;
        const inclusion = check.normalMerge || check.exactProjectTreeMatch ? null : checkDraftIncluded(...sessionProjects(session));
        const decision = closeDecision(check.normalMerge, check.exactProjectTreeMatch, inclusion);
        if (decision.kind === 'confirmDiscard') {
          this.patch({ closeWarning: decision.domains });
          this.release(context);
          return;
        }
        if (decision.kind === 'semantic') proof = semanticProofOf(session);
      }
      commandSent = true;
      const result = await gitCloseDraft(context.path, discard, true, proof);
      if (!closeSucceeded(result)) throw failure(resultFailureText(result, 'GIT_COMMAND_FAILED'));
      commandSent = false;
      if (!this.cur(context)) return;
      removeDraftRecord(root, branch);
      this.patch({ draftRecord: null, closeWarning: null });
      await requireReload(this.panel.reloadAfterGitOperation(context), () => this.release(context));
      if (!this.cur(context)) return;
      this.patch({ successMessage: this.t(result.success ? 'git.draft.closed' : 'git.draft.closeRemoteCleanupFailed') });
    } catch (error) {
      if (!this.cur(context)) return;
      const text = errorText(error);
      if (text.includes('SEMANTIC_PROOF_INCOMPLETE')) this.patch({ closeWarning: ['project'] });
      const message = gitErrorMessage(this.env.t, error);
      this.panel.showError(message.text, message.details);
      if (commandSent) {
        if ((await this.recoverAfterFailedClose(context)) === 'reload_failed' && this.cur(context)) {
          this.panel.showError(this.t('git.errors.DRAFT_CLOSE_RELOAD_FAILED', { closeError: message.text }), message.details);
        }
      } else if (!text.includes('PROJECT_RELOAD_FAILED')) {
        this.release(context);
      }
    } finally {
      this.panel.endAction(context);
    }
  };

  private async recoverAfterFailedClose(context: GitOperationContext): Promise<'stale' | 'reload_failed' | 'recovered'> {
    if (!this.cur(context)) return 'stale';
    let reloaded = false;
    try {
      reloaded = await this.store.reloadCurrentProject();
    } catch {
      reloaded = false;
    }
    if (!this.cur(context)) return 'stale';
    let outcome: 'reload_failed' | 'recovered' = 'recovered';
    if (!reloaded) {
      this.store.setGitMergeLock(context.path, 'reload_failed', context.owner);
      outcome = 'reload_failed';
    }
    try {
      await this.panel.refreshStatus({ preserveError: true, requireSuccess: true });
    } catch {
      if (!this.cur(context)) return 'stale';
      this.store.setGitMergeLock(context.path, 'reload_failed', context.owner);
      return 'reload_failed';
    }
    if (!this.cur(context)) return 'stale';
    if (outcome === 'recovered') this.release(context);
    return outcome;
  }
}

const flowsByPanel = new WeakMap<CloudPanelController, MergeFlows>();

/** The one set of merge flows of a panel. */
export function mergeFlowsOf(panel: CloudPanelController): MergeFlows {
  let flows = flowsByPanel.get(panel);
  if (!flows) {
    flows = new MergeFlows(panel);
    flowsByPanel.set(panel, flows);
  }
  return flows;
}
