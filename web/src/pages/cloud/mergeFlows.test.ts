// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { setInvokeBackend } from '@/platform';
import type { GitMergeSession, GitStatus } from '@/lib/git/commands';
import { draftNameFromBranch, readDraftRecord, writeDraftRecord } from '@/lib/git/drafts';
import { baseProject, card, side } from '@/lib/merge/__fixtures__/mergeProjects';
import type { Project } from '@/lib/model';
import { projectToSharedFiles } from '@/lib/persistence/projectFiles';
import { CloudPanelController, type PanelEnvironment } from './cloudPanelController';
import { fakeGit, type Handler } from './fakeGit.testing';
import { mergeFlowsOf } from './mergeFlows';


const BRANCH = 'quillmark/night-0123456789ab';

const status = (patch: Partial<GitStatus> = {}): GitStatus => ({
  isRepo: true,
  repoRoot: '/p',
  projectRelativePath: '',
  branch: BRANCH,
  upstream: `origin/${BRANCH}`,
  remoteUrl: 'https://example.com/s.git',
  ahead: 0,
  behind: 0,
  entries: [],
  outsideChanges: [],
  baseBranch: 'main',
  mergeInProgress: false,
  ...patch,
});

function fakeStore() {
  const state = {
    projectPath: '/p' as string | null,
    currentProject: { meta: { id: 'id' } } as never,
    externalChangeNotice: null,
    gitMergeLock: null as { projectPath: string; phase: string; owner: string } | null,
  };
  let reloadOk = true;
  return {
    state,
    failReload(value: boolean) {
      reloadOk = !value;
    },
    store: {
      getState: () => state,
      getProjectWriterIdentity: () => ({ projectPath: '/p', projectId: 'id', generation: 1 }),
      setGitMergeLock: (projectPath: string, phase: string, owner: string) => {
        if (state.gitMergeLock && state.gitMergeLock.owner !== owner) return;
        state.gitMergeLock = { projectPath, phase, owner };
      },
      clearGitMergeLock: (_projectPath: string, owner: string) => {
        if (state.gitMergeLock?.owner === owner) state.gitMergeLock = null;
      },
      waitForProjectWriters: async () => undefined,
      flushPendingSave: async () => null,
      reloadCurrentProject: async () => reloadOk,
    },
  };
}

const t = (key: string, options?: Record<string, unknown>) => (options?.closeError ? `${key}(${String(options.closeError)})` : key);

async function panel(gitStatus: GitStatus = status()) {
  const fake = fakeStore();
  const env: PanelEnvironment = {
    store: fake.store,
    t,
    language: 'en',
    gitAvailable: true,
    shown: { path: '/p', id: 'id', generation: 1 },
    setActiveView: () => undefined,
    confirm: () => true,
  };
  const controller = new CloudPanelController(env);
  const flows = mergeFlowsOf(controller);
  controller.patchState({ status: gitStatus });
  return { controller, flows, fake };
}

const ok = { success: true, stdout: '', stderr: '' };
const base = baseProject();
const files = (p: Project) => Object.fromEntries(projectToSharedFiles(p));
const session = (main: Project, draft: Project, commits = { base: 'b0', main: 'm1', draft: 'd1' }): GitMergeSession => ({
  base: { refName: 'base', commit: commits.base, files: files(base), blobIds: {} },
  main: { refName: 'origin/main', commit: commits.main, files: files(main), blobIds: {} },
  draft: { refName: 'HEAD', commit: commits.draft, files: files(draft), blobIds: {} },
  baseBranch: 'main',
  draftBranch: BRANCH,
  mergeInProgress: false,
  blobConflicts: [],
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  setInvokeBackend(null);
  localStorage.clear();
});

describe('update from base', () => {
  it('applies at once without decisions; on a host without a review page the writer opens it there, confirms and can close', async () => {
    const draft = side(base, (p) => void (card(p, 'A').data.label = 'Draft A'));
    const main = side(base, (p) => void (card(p, 'B').data.label = 'Main B'));
    const git = fakeGit({
      git_save_draft: () => ok,
      git_fetch: () => ok,
      git_prepare_merge: () => session(main, draft),
      git_apply_merge: () => ok,
      git_check_draft_close: () => ({ normalMerge: true, exactProjectTreeMatch: false }),
      git_close_draft: () => ok,
      git_status: () => status(),
    });
    const { controller, flows, fake } = await panel();
    await flows.submitForReview();
    const [apply] = git.sent('git_apply_merge');
    expect(apply.args).toMatchObject({ projectPath: '/p', expectedMain: 'm1', expectedDraft: 'd1', deletedPaths: [], blobResolutions: [] });
    expect(controller.getState()).toMatchObject({
      successMessage: 'git.draft.reviewManual',
      errorMessage: null,
      reviewOpened: true,
      reviewManual: true,
      reviewAfterUpdate: false,
      mergeState: 'idle',
    });
    expect(fake.state.gitMergeLock).toBeNull();
    flows.confirmSubmission();
    expect(readDraftRecord('/p', BRANCH)).toMatchObject({ phase: 'submitted' });
    expect(controller.getState()).toMatchObject({ reviewOpened: false, reviewManual: false });
    await flows.closeDraft(false);
    expect(git.sent('git_close_draft')).toHaveLength(1);
    expect(controller.getState().successMessage).toBe('git.draft.closed');
  });

  it('moves Main\'s new card off the writer\'s new card at the same spot and names it in the summary', async () => {
    const added = (id: string) => (p: Project) => void p.data.flows.f1!.nodes.push({ ...card(p, 'A'), id, position: { x: 0, y: 600 } });
    const git = fakeGit({
      git_save_draft: () => ok,
      git_fetch: () => ok,
      git_prepare_merge: () => session(side(base, added('M')), side(base, added('D'))),
      git_apply_merge: () => ok,
      git_status: () => status(),
    });
    const { controller, flows } = await panel();
    await flows.updateDraft(false, false);
    const [apply] = git.sent('git_apply_merge');
    const flowFile = (apply.args.files as Array<{ relativePath: string; contents: string }>).find((f) => f.relativePath === 'flows/f1.json')!;
    const nodes = (JSON.parse(flowFile.contents) as { nodes: Array<{ id: string; position: { x: number; y: number } }> }).nodes;
    const position = (id: string) => nodes.find((n) => n.id === id)!.position;
    expect(position('D')).toEqual({ x: 0, y: 600 });
    expect(position('M')).not.toEqual({ x: 0, y: 600 });
    expect(controller.getState().successMessage).toBe('git.merge.applied git.merge.addedCards git.merge.nudgedCards');
  });

  it('a story file Main holds as a link is left alone and named in the summary, never read as a record', async () => {
    const renamed = (p: Project) => void (p.data.flows.f1!.nodes.find((n) => n.id === 'A')!.data.label = 'Main A');
    const linked = session(side(base, renamed), side(base, () => undefined));
    linked.main.blobIds = { 'flows/linked.json': 'blob-link' };
    const git = fakeGit({
      git_save_draft: () => ok,
      git_fetch: () => ok,
      git_prepare_merge: () => linked,
      git_apply_merge: () => ok,
      git_status: () => status(),
    });
    const { controller, flows } = await panel();
    await flows.updateDraft(false, false);
    const [apply] = git.sent('git_apply_merge');
    expect(apply.args.deletedPaths).not.toContain('flows/linked.json');
    expect((apply.args.files as Array<{ relativePath: string }>).map((f) => f.relativePath)).not.toContain('flows/linked.json');
    expect(controller.getState().successMessage).toBe('git.merge.applied git.merge.linksLeft');
  });

  it('finds the Draft up to date and sends no apply', async () => {
    const git = fakeGit({
      git_save_draft: () => ok,
      git_fetch: () => ok,
      git_prepare_merge: () => session(base, base, { base: 'b0', main: 'b0', draft: 'd1' }),
      git_status: () => status(),
    });
    const { controller, flows, fake } = await panel();
    await flows.updateDraft(false, false);
    expect(git.sent('git_apply_merge')).toEqual([]);
    expect(controller.getState().successMessage).toBe('git.merge.upToDate');
    expect(fake.state.gitMergeLock).toBeNull();
  });

  it('asks for the author at apply and applies the same decisions after the name is saved', async () => {
    const draft = side(base, (p) => void (card(p, 'A').data.label = 'Draft A'));
    const main = side(base, (p) => void (card(p, 'A').data.label = 'Main A'));
    const git = fakeGit({
      git_save_draft: () => ok,
      git_fetch: () => ok,
      git_prepare_merge: () => session(main, draft),
      git_apply_merge: [() => ({ success: false, stdout: '', stderr: 'GIT_AUTHOR_REQUIRED' }), () => ok],
      git_get_author_identity: () => ({ name: '', email: '', configuredLocally: false }),
      git_set_author_identity: (args) => args.identity,
      git_status: () => status(),
    });
    const { controller, flows, fake } = await panel();
    await flows.updateDraft(false, false);
    expect(controller.getState().mergePlan?.conflicts).toHaveLength(1);
    expect(fake.state.gitMergeLock?.phase).toBe('genuine');
    flows.resolveConflict('field:data/flows/f1/nodes/A/data/label', { type: 'draft' });
    await flows.applyDecisions();
    expect(controller.getState()).toMatchObject({ mergeState: 'resolving', authorRequest: expect.anything() });
    expect(fake.state.gitMergeLock?.phase).toBe('genuine');
    await controller.saveAuthorIdentity({ name: 'Anna', email: 'anna@example.com' });
    await flush();
    const [first, second] = git.sent('git_apply_merge');
    // the same decisions; only the save time stamped at each apply differs
    const flowFile = (call: typeof first) => (call.args.files as Array<{ relativePath: string; contents: string }>).find((f) => f.relativePath === 'flows/f1.json');
    expect(flowFile(second)).toEqual(flowFile(first));
    expect(JSON.stringify(second.args.files)).toContain('Draft A');
    expect(controller.getState().successMessage).toBe('git.merge.applied');
    expect(fake.state.gitMergeLock).toBeNull();
  });

  it('keeps its own lock while preparing when a status arrives, and keeps a foreign merge unaborted', async () => {
    let answer!: (value: GitMergeSession) => void;
    const draft = side(base, (p) => void (card(p, 'A').data.label = 'Draft A'));
    const git = fakeGit({
      git_save_draft: () => ok,
      git_fetch: () => ok,
      git_prepare_merge: [() => new Promise<GitMergeSession>((resolve) => (answer = resolve)), () => Promise.reject('FOREIGN_MERGE_IN_PROGRESS')],
      git_status: () => status(),
    });
    const { controller, flows, fake } = await panel();
    const update = flows.updateDraft(false, false);
    await flush();
    controller.patchState({ status: status() });
    expect(fake.state.gitMergeLock?.phase).toBe('checking');
    answer(session(base, draft, { base: 'b0', main: 'b0', draft: 'd1' }));
    await update;

    controller.patchState({ status: status({ mergeInProgress: true }) });
    await flush();
    await flush();
    expect(fake.state.gitMergeLock?.phase).toBe('foreign');
    expect(git.sent('git_abort_merge')).toEqual([]);
  });
});

describe('submission and close', () => {
  const closeScene = async (check: Record<string, unknown> | (() => unknown), close: Handler | Handler[] = () => ok) => {
    const git = fakeGit({
      git_save_draft: () => ok,
      git_check_draft_close: typeof check === 'function' ? (check as Handler) : () => check,
      git_close_draft: close,
      git_status: () => status({ branch: 'main' }),
    });
    writeDraftRecord('/p', BRANCH, { displayName: 'Night', phase: 'submitted' });
    const scene = await panel();
    scene.controller.patchState({ draftRecord: readDraftRecord('/p', BRANCH) });
    return { ...scene, git };
  };
  const draftKept = side(base, (p) => void (card(p, 'A').data.label = 'Draft A'));

  it.each([
    ['commits in Main', { normalMerge: true, exactProjectTreeMatch: false }, null],
    ['identical trees', { normalMerge: false, exactProjectTreeMatch: true }, null],
    [
      'changes all in Main',
      { normalMerge: false, exactProjectTreeMatch: false, session: session(draftKept, draftKept) },
      { baseCommit: 'b0', mainCommit: 'm1', draftCommit: 'd1', baseBranch: 'main', draftBranch: BRANCH },
    ],
  ])('closes after %s with the right proof', async (_name, check, proof) => {
    const { controller, flows, fake, git } = await closeScene(check);
    await flows.closeDraft(false);
    expect(git.sent('git_close_draft')[0].args).toEqual({ projectPath: '/p', allowDiscard: false, deleteRemote: true, semanticProof: proof });
    expect(controller.getState().successMessage).toBe('git.draft.closed');
    expect(readDraftRecord('/p', BRANCH)).toBeNull();
    expect(fake.state.gitMergeLock).toBeNull();
  });

  it('warns with the missing domains, then discards without a check or proof', async () => {
    const { controller, flows, git } = await closeScene({ normalMerge: false, exactProjectTreeMatch: false, session: session(base, draftKept) });
    await flows.closeDraft(false);
    expect(git.sent('git_close_draft')).toEqual([]);
    expect(controller.getState().closeWarning).toEqual(['flows']);
    await flows.closeDraft(true);
    expect(git.sent('git_check_draft_close')).toHaveLength(1);
    expect(git.sent('git_close_draft')[0].args).toMatchObject({ allowDiscard: true, semanticProof: null });
  });

  it('counts a local close as closed and names the failed cloud cleanup', async () => {
    const { controller, flows } = await closeScene({ normalMerge: true, exactProjectTreeMatch: false }, () => ({ success: false, stdout: 'DRAFT_CLOSED_LOCALLY', stderr: 'x' }));
    await flows.closeDraft(false);
    expect(controller.getState().successMessage).toBe('git.draft.closeRemoteCleanupFailed');
    expect(readDraftRecord('/p', BRANCH)).toBeNull();
  });

  it('reloads after a failed close; a failed reload keeps the lock and adds the advice', async () => {
    const { controller, flows, fake } = await closeScene({ normalMerge: true, exactProjectTreeMatch: false }, () => ({ success: false, stdout: '', stderr: 'REMOTE_DRAFT_CHANGED' }));
    fake.failReload(true);
    await flows.closeDraft(false);
    expect(controller.getState().errorMessage).toBe('git.errors.DRAFT_CLOSE_RELOAD_FAILED(git.errors.REMOTE_DRAFT_CHANGED)');
    expect(fake.state.gitMergeLock?.phase).toBe('reload_failed');
    expect(readDraftRecord('/p', BRANCH)).not.toBeNull();
  });

  it('offers the discard when the native side finds the proof incomplete', async () => {
    const { controller, flows, fake } = await closeScene(
      { normalMerge: false, exactProjectTreeMatch: false, session: session(draftKept, draftKept) },
      () => ({ success: false, stdout: '', stderr: 'SEMANTIC_PROOF_INCOMPLETE' }),
    );
    await flows.closeDraft(false);
    expect(controller.getState().closeWarning).toEqual(['project']);
    expect(fake.state.gitMergeLock).toBeNull();
  });

  it('marks the Draft submitted after the review page opened, naming it from the branch', async () => {
    fakeGit({});
    const { controller, flows } = await panel();
    controller.patchState({ reviewOpened: true, draftRecord: null });
    flows.confirmSubmission();
    expect(readDraftRecord('/p', BRANCH)).toMatchObject({ phase: 'submitted', displayName: draftNameFromBranch(BRANCH) });
    expect(controller.getState()).toMatchObject({ reviewOpened: false, successMessage: 'git.draft.submitted' });
  });
});
