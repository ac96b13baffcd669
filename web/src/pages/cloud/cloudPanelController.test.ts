// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { setInvokeBackend } from '@/platform';
import type { GitStatus } from '@/lib/git/commands';
import { readDraftRecord } from '@/lib/git/drafts';
import { CloudPanelController, type PanelEnvironment } from './cloudPanelController';
import { fakeGit } from './fakeGit.testing';


const status = (patch: Partial<GitStatus> = {}): GitStatus => ({
  isRepo: true,
  repoRoot: '/p',
  projectRelativePath: '',
  branch: 'main',
  upstream: 'origin/main',
  remoteUrl: 'https://example.com/s.git',
  ahead: 0,
  behind: 0,
  entries: [],
  outsideChanges: [],
  baseBranch: null,
  mergeInProgress: false,
  ...patch,
});

function fakeStore() {
  const state = {
    projectPath: '/p' as string | null,
    currentProject: { meta: { id: 'id' } } as never,
    externalChangeNotice: null as { diskSnapshot: string } | null,
    gitMergeLock: null as { projectPath: string; phase: string; owner: string } | null,
  };
  const identity = { projectPath: '/p', projectId: 'id', generation: 1 };
  let reloadOk = true;
  return {
    state,
    identity,
    failReload(value: boolean) {
      reloadOk = !value;
    },
    store: {
      getState: () => state,
      getProjectWriterIdentity: () => ({ ...identity }),
      setGitMergeLock: (projectPath: string, phase: string, owner: string) => {
        if (state.gitMergeLock && state.gitMergeLock.owner !== owner) return;
        state.gitMergeLock = { projectPath, phase, owner };
      },
      clearGitMergeLock: (projectPath: string, owner: string) => {
        if (state.gitMergeLock?.owner === owner) state.gitMergeLock = null;
      },
      waitForProjectWriters: async () => undefined,
      flushPendingSave: async () => null,
      reloadCurrentProject: async () => reloadOk,
    },
  };
}

const t = (key: string, options?: Record<string, unknown>) => (options?.defaultValue && key.startsWith('git.errors.X') ? String(options.defaultValue) : key);

function panel(store = fakeStore()) {
  const env: PanelEnvironment = {
    store: store.store,
    t,
    language: 'en',
    gitAvailable: true,
    shown: { path: '/p', id: 'id', generation: 1 },
    setActiveView: () => undefined,
    confirm: () => true,
  };
  const controller = new CloudPanelController(env);
  return { controller, env, store };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  setInvokeBackend(null);
  localStorage.clear();
});

describe('cloud panel', () => {
  it('drops a refresh that finishes after a project switch', async () => {
    let answer!: (value: GitStatus) => void;
    fakeGit({ git_status: () => new Promise<GitStatus>((resolve) => (answer = resolve)) });
    const { controller, store } = panel();
    controller.reset(controller['env']);
    store.identity.generation = 2;
    answer(status());
    await flush();
    expect(controller.getState().status).toBeNull();
  });

  it('runs only the first of two quick clicks', async () => {
    const { calls } = fakeGit({
      git_status: () => status({ branch: 'quillmark/a-123456' }),
      git_save_draft: () => ({ success: true, stdout: '', stderr: '' }),
    });
    const { controller, env } = panel();
    controller.reset(env);
    await flush();
    const first = controller.saveDraft();
    const second = controller.saveDraft();
    await Promise.all([first, second]);
    expect(calls.filter((c) => c.cmd === 'git_save_draft')).toHaveLength(1);
    expect(controller.getState().successMessage).toBe('git.draft.saved');
  });

  it('blocks publish, Create and Save while an outside change waits, before any command', async () => {
    const { calls } = fakeGit({ git_status: () => status({ branch: 'quillmark/a-123456' }) });
    const { controller, env, store } = panel();
    controller.reset(env);
    await flush();
    store.state.externalChangeNotice = { diskSnapshot: 'x' };
    for (const action of [() => controller.publishProject('https://example.com/a.git'), () => controller.createDraft(''), () => controller.saveDraft()]) {
      await action();
      expect(controller.getState().errorMessage).toBe('git.errors.DISK_CHANGES_PENDING');
      expect(controller.getState().busy).toBe(false);
    }
    expect(calls.map((c) => c.cmd)).toEqual(['git_status']);
  });

  it('publishes a plain folder: init once, author dialog, retry', async () => {
    const author = { success: false, stdout: '', stderr: 'GIT_AUTHOR_REQUIRED' };
    const { calls } = fakeGit({
      git_status: [() => status({ isRepo: false, repoRoot: null, branch: null, remoteUrl: null, upstream: null }), () => status({ isRepo: false, branch: null }), () => status({ branch: 'main', upstream: null, remoteUrl: null }), () => status({ remoteUrl: null, upstream: null }), () => status({ remoteUrl: null, upstream: null }), () => status()],
      git_publish: [() => Promise.reject('GIT_AUTHOR_REQUIRED'), () => ({ ...author, repoRoot: '', branch: '', remoteUrl: '' }), () => ({ success: true, stdout: '', stderr: '', repoRoot: '/p', branch: 'main', remoteUrl: 'u' })],
      git_init: () => ({ success: true, stdout: '', stderr: '' }),
      git_get_author_identity: () => ({ name: '', email: '', configuredLocally: false }),
      git_set_author_identity: (args) => args.identity,
    });
    const { controller, env } = panel();
    controller.reset(env);
    await flush();
    expect(await controller.publishProject('https://example.com/a.git')).toBe(false);
    expect(controller.getState().authorRequest).not.toBeNull();
    expect(controller.getState().errorMessage).toBeNull();
    // the author is still missing on the retry: the dialog opens again, no second init
    await controller.saveAuthorIdentity({ name: 'A', email: 'a@b' });
    expect(controller.getState().authorRequest).not.toBeNull();
    await controller.saveAuthorIdentity({ name: 'A', email: 'a@b' });
    expect(controller.getState().published).toBe(true);
    expect(calls.filter((c) => c.cmd === 'git_init')).toHaveLength(1);
    expect(calls.find((c) => c.cmd === 'git_publish')?.args).toEqual({
      projectPath: '/p',
      url: 'https://example.com/a.git',
      message: 'git.publish.initialCommit',
    });
    expect(calls.find((c) => c.cmd === 'git_set_author_identity')?.args.identity).toEqual({ name: 'A', email: 'a@b', configuredLocally: true });
  });

  it('creates a Draft and keeps its name; rename rewrites only the record', async () => {
    let branch = 'main';
    fakeGit({
      git_status: () => status({ branch }),
      git_create_draft: (args) => {
        branch = String(args.branch);
        return { success: true, stdout: '', stderr: '', branch, baseBranch: 'main' };
      },
    });
    const { controller, env } = panel();
    controller.reset(env);
    await flush();
    await controller.createDraft("Anna's scenes");
    expect(branch).toMatch(/^quillmark\/anna-s-scenes-[0-9a-f]{12}$/);
    expect(controller.getState().successMessage).toBe('git.draft.created');
    expect(controller.getState().draftRecord).toEqual({ version: 1, displayName: "Anna's scenes", phase: 'active' });
    controller.renameDraft('  Scenes of Anna ');
    expect(readDraftRecord('/p', branch)?.displayName).toBe('Scenes of Anna');
  });

  it('keeps "reload_failed" until retryReload succeeds', async () => {
    fakeGit({
      git_status: () => status({ branch: 'quillmark/a-123456' }),
      git_save_draft: () => ({ success: true, stdout: '', stderr: '' }),
    });
    const { controller, env, store } = panel();
    controller.reset(env);
    await flush();
    store.failReload(true);
    await controller.saveDraft();
    expect(store.state.gitMergeLock?.phase).toBe('reload_failed');
    expect(controller.getState().errorMessage).toBe('git.errors.PROJECT_RELOAD_FAILED');
    await controller.retryReload();
    expect(store.state.gitMergeLock?.phase).toBe('reload_failed');
    store.failReload(false);
    await controller.retryReload();
    expect(store.state.gitMergeLock).toBeNull();
  });

  it('asks before unlinking; a declined confirm sends nothing', async () => {
    const { calls } = fakeGit({
      git_status: () => status(),
      git_disconnect_remote: () => ({ success: true, stdout: '', stderr: '' }),
    });
    const { controller, env } = panel();
    let answer = false;
    env.confirm = () => answer;
    controller.reset(env);
    await flush();
    await controller.disconnectRemote();
    expect(calls.some((c) => c.cmd === 'git_disconnect_remote')).toBe(false);
    answer = true;
    await controller.disconnectRemote();
    expect(calls.filter((c) => c.cmd === 'git_disconnect_remote')).toHaveLength(1);
    expect(controller.getState().successMessage).toBe('git.connection.disconnected');
  });

  it('shows notInstalled for a missing git, the trust refusal as such, statusFailed otherwise', async () => {
    fakeGit({
      git_status: [
        () => Promise.reject('GIT_NOT_FOUND: no git'),
        () => Promise.reject('REPOSITORY_NOT_TRUSTED: core.fsmonitor in /w/p'),
        () => Promise.reject('boom'),
      ],
    });
    const { controller, env } = panel();
    controller.reset(env);
    await flush();
    expect(controller.getState().errorMessage).toBe('git.errors.notInstalled');
    await controller.refreshStatus();
    expect(controller.getState().errorMessage).toBe('git.errors.REPOSITORY_NOT_TRUSTED');
    await controller.refreshStatus();
    expect(controller.getState().errorMessage).toBe('git.errors.statusFailed');
  });
});
