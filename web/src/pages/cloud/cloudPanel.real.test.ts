/**
 * The panel's guard with the real store and the real native commands: a
 * Draft save started while an autosave write runs waits for it, and the
 * pushed commit holds the edit.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { beforeEach, expect, it } from 'vitest';
import { FileProjectStorage, memoryStorage } from '@/lib/persistence';
import { resetStoreSettings } from '@/lib/settings/accessor';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { bindProjectStoreServices } from '@/stores/projectStoreServices';
import { createProjectStoreServices } from '@/stores/projectStoreBindings';
import { projectGeneration, resetProjectStoreForTests, useProjectStore } from '@/stores/projectStore';
import { CloudPanelController, type PanelEnvironment } from './cloudPanelController';

const store = () => useProjectStore.getState();

// Git sees neither the machine's nor the user's configuration.
const gitHome = path.join(process.env.TMPDIR ?? '/tmp', `qm-cloud-real-${process.pid}`);
mkdirSync(gitHome, { recursive: true });
writeFileSync(path.join(gitHome, 'gitconfig'), '[init]\n\tdefaultBranch = main\n');
process.env.GIT_CONFIG_GLOBAL = path.join(gitHome, 'gitconfig');
process.env.GIT_CONFIG_NOSYSTEM = '1';

const git = (args: string[]) => execFileSync('git', args, { encoding: 'utf8', env: process.env });

function panelFor(): CloudPanelController {
  const identity = store().getProjectWriterIdentity()!;
  const env: PanelEnvironment = {
    store: {
      getState: () => store(),
      getProjectWriterIdentity: () => store().getProjectWriterIdentity(),
      setGitMergeLock: (f, p, o) => store().setGitMergeLock(f, p, o),
      clearGitMergeLock: (f, o) => store().clearGitMergeLock(f, o),
      waitForProjectWriters: (f) => store().waitForProjectWriters(f),
      flushPendingSave: (o) => store().flushPendingSave(o),
      reloadCurrentProject: () => store().reloadCurrentProject(),
    },
    t: (key) => key,
    language: 'en',
    gitAvailable: true,
    shown: { path: identity.projectPath, id: identity.projectId, generation: projectGeneration() },
    setActiveView: () => undefined,
    confirm: () => true,
  };
  return new CloudPanelController(env);
}

describeWithQmCmd('cloud panel guard', (ctx) => {
  beforeEach(() => {
    resetStoreSettings();
    bindProjectStoreServices(createProjectStoreServices(new FileProjectStorage(memoryStorage())));
    resetProjectStoreForTests();
  });

  it('saves a Draft after the running autosave write, and pushes the edit', async () => {
    const folder = path.join(ctx.tempDir, 'Guarded');
    await store().createProject('Guarded', folder);
    const lock = store().gitMergeLock!;
    store().clearGitMergeLock(lock.projectPath, lock.owner);
    await store().finishProjectOpen(folder);
    const remote = path.join(ctx.tempDir, 'remote.git');
    git(['init', '-q', '--bare', '-b', 'main', remote]);
    git(['init', '-q', '-b', 'main', folder]);
    git(['-C', folder, 'config', 'user.name', 'Anna']);
    git(['-C', folder, 'config', 'user.email', 'anna@example.com']);

    const panel = panelFor();
    panel.reset((panel as unknown as { env: PanelEnvironment }).env);
    await panel.refreshStatus();
    expect(await panel.publishProject(remote)).toBe(true);
    await panel.createDraft('Night scenes');
    expect(panel.getState().errorMessage).toBeNull();
    const branch = panel.getState().status!.branch!;
    expect(branch).toMatch(/^quillmark\/night-scenes-/);

    const root = store().currentProject!.data.rootFlowId;
    store().addFlowNode({ id: 'node_guarded', kind: 'hub', position: { x: 10, y: 10 }, data: { label: 'Guarded card' } });
    const autosave = store().flushPendingSave();
    const save = panel.saveDraft();
    await Promise.all([autosave, save]);
    expect(panel.getState().errorMessage).toBeNull();
    expect(panel.getState().successMessage).toBe('git.draft.saved');
    expect(store().gitMergeLock).toBeNull();
    const pushed = git(['--git-dir', remote, 'show', `${branch}:flows/${root}.json`]);
    expect(pushed).toContain('Guarded card');
  });
});
