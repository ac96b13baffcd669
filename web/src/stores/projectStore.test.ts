import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setStoreSettings } from '@/lib/settings/accessor';
import { newFlowGraph } from '@/lib/model';
import { applyUndoHistoryLimit, isAutosaveArmed, projectUndoHistory, useProjectStore } from './projectStore';
import { openFreshProject, project, store, undoDepth } from './testing/storeHarness';
import { connectUsageEvents } from '@/lib/telemetry/hook';

const MINUTE = 60_000;

/** One small edit through the edit path: a new story thread. */
const edit = (name = 'thread') => store().createStoryThread(name);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
});
afterEach(() => vi.useRealTimers());

describe('autosave', () => {
  it('edits at 0, 10 and 20 s with a 5-minute delay save once, 5 minutes after the last', async () => {
    const services = await openFreshProject();
    edit('a');
    await vi.advanceTimersByTimeAsync(10_000);
    edit('b');
    await vi.advanceTimersByTimeAsync(10_000);
    edit('c');
    expect(store().saveStatus).toBe('unsaved');
    await vi.advanceTimersByTimeAsync(5 * MINUTE - 1);
    expect(services.storage.saved).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(services.storage.saved).toHaveLength(1);
    expect(store().saveStatus).toBe('saved');
    expect(services.storage.saved[0].data.storyThreads.map((t) => t.name)).toEqual(['a', 'b', 'c']);
    await vi.advanceTimersByTimeAsync(30 * MINUTE);
    expect(services.storage.saved).toHaveLength(1);
  });

  it('an edit of an unsaved project tells the listeners once; the first edit also marks it unsaved', async () => {
    const services = await openFreshProject();
    const states: string[] = [];
    const stop = useProjectStore.subscribe((s) => states.push(s.saveStatus));
    edit('a');
    edit('b');
    edit('c');
    stop();
    expect(states).toEqual(['saved', 'unsaved', 'unsaved', 'unsaved']);
    // The timer still runs from the last edit.
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    expect(services.storage.saved).toHaveLength(1);
    expect(services.storage.saved[0].data.storyThreads.map((t) => t.name)).toEqual(['a', 'b', 'c']);
  });

  it('with autosave off stays "unsaved" without a timer; turning it on arms at once', async () => {
    const services = await openFreshProject({ settings: { autosaveEnabled: false } });
    edit();
    expect(store().saveStatus).toBe('unsaved');
    expect(isAutosaveArmed()).toBe(false);
    await vi.advanceTimersByTimeAsync(60 * MINUTE);
    expect(services.storage.saved).toHaveLength(0);
    setStoreSettings({ autosaveEnabled: true, autosaveDelayMinutes: 1 });
    store().rescheduleAutosave();
    expect(isAutosaveArmed()).toBe(true);
    await vi.advanceTimersByTimeAsync(MINUTE);
    expect(services.storage.saved).toHaveLength(1);
    expect(store().saveStatus).toBe('saved');
  });

  it('an edit during an autosave ends "unsaved", keeps the edit and saves it later', async () => {
    const services = await openFreshProject();
    edit('first');
    services.storage.holdSaves = true;
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    expect(store().saveStatus).toBe('saving');
    edit('second');
    services.storage.holdSaves = false;
    services.storage.releaseSave();
    await vi.advanceTimersByTimeAsync(0);
    expect(store().saveStatus).toBe('unsaved');
    expect(project().data.storyThreads.map((t) => t.name)).toEqual(['first', 'second']);
    expect(services.storage.saved[0].data.storyThreads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    expect(store().saveStatus).toBe('saved');
    expect(services.storage.saved[1].data.storyThreads).toHaveLength(2);
  });

  it('a failed save ends "unsaved" without a message', async () => {
    const services = await openFreshProject();
    edit();
    services.storage.failNextSave = true;
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    expect(store().saveStatus).toBe('unsaved');
  });

  it('browser mode saves directly, without writers', async () => {
    const services = await openFreshProject({ fileStorage: false });
    expect(store().projectPath).toBeNull();
    expect(store().gitMergeLock).toBeNull();
    edit();
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    expect(services.storage.saved).toHaveLength(1);
    expect(store().saveStatus).toBe('saved');
  });
});

describe('explicit save', () => {
  it('an edit during an explicit save stays in memory and ends "unsaved"', async () => {
    const services = await openFreshProject();
    edit('one');
    services.storage.holdSaves = true;
    const flushing = store().flushPendingSave();
    await vi.advanceTimersByTimeAsync(0);
    expect(store().saveStatus).toBe('saving');
    edit('two');
    services.storage.releaseSave();
    const result = await flushing;
    expect(result && result.data.storyThreads).toHaveLength(1);
    expect(store().saveStatus).toBe('unsaved');
    expect(project().data.storyThreads).toHaveLength(2);
    expect(isAutosaveArmed()).toBe(true);
  });

  it('a second flush during a save waits for it and then saves the rest', async () => {
    const services = await openFreshProject();
    edit('one');
    services.storage.holdSaves = true;
    const first = store().flushPendingSave();
    await vi.advanceTimersByTimeAsync(0);
    edit('two');
    const second = store().flushPendingSave();
    services.storage.releaseSave();
    await first;
    await vi.advanceTimersByTimeAsync(0);
    services.storage.releaseSave();
    const saved = await second;
    expect(saved && saved.data.storyThreads).toHaveLength(2);
    expect(store().saveStatus).toBe('saved');
    expect(services.storage.saved).toHaveLength(2);
  });

  it('without a project gives null; with nothing pending gives the project; a notice gives false', async () => {
    await openFreshProject();
    expect(await store().flushPendingSave()).toBe(project());
    useStoreNotice();
    expect(await store().flushPendingSave()).toBe(false);
    store().closeProject();
    expect(await store().flushPendingSave()).toBeNull();
  });

  it('under the lock an untrusted save writes nothing; the lock holder\'s trusted save writes', async () => {
    const services = await openFreshProject();
    edit();
    const folder = store().projectPath!;
    store().setGitMergeLock(folder, 'checking', 'panel');
    const untrusted = await store().flushPendingSave();
    expect(untrusted).toBe(project());
    expect(services.storage.saved).toHaveLength(0);
    const trusted = await store().flushPendingSave({ trustedProjectPath: folder });
    expect(trusted).not.toBe(false);
    expect(services.storage.saved).toHaveLength(1);
    expect(store().saveStatus).toBe('saved');
  });
});

function useStoreNotice() {
  useProjectStore.setState({ externalChangeNotice: { diskSnapshot: 'x|' } });
}

describe('merge lock', () => {
  it('opening on the desktop starts locked in phase "checking"; edits are refused until cleared', async () => {
    await openFreshProject({ unlock: false });
    const lock = store().gitMergeLock!;
    expect(lock).toMatchObject({ projectPath: store().projectPath, phase: 'checking' });
    const before = project();
    expect(edit()).toBeNull();
    expect(project()).toBe(before);
    expect(store().saveStatus).toBe('saved');
    expect(undoDepth()).toBe(0);
    store().undo();
    expect(project()).toBe(before);
    store().clearGitMergeLock(lock.projectPath, lock.owner);
    expect(edit()).not.toBeNull();
  });

  it('a foreign owner can neither replace nor clear the lock; a phase change cancels the autosave', async () => {
    await openFreshProject();
    const folder = store().projectPath!;
    edit();
    expect(isAutosaveArmed()).toBe(true);
    store().setGitMergeLock(folder, 'checking', 'owner-a');
    expect(isAutosaveArmed()).toBe(false);
    store().setGitMergeLock(folder, 'genuine', 'owner-b');
    expect(store().gitMergeLock).toMatchObject({ phase: 'checking', owner: 'owner-a' });
    store().clearGitMergeLock(folder, 'owner-b');
    expect(store().gitMergeLock).not.toBeNull();
    store().setGitMergeLock('/elsewhere', 'checking', 'owner-a');
    expect(store().gitMergeLock).toMatchObject({ projectPath: folder });
    store().setGitMergeLock(folder, 'genuine', 'owner-a');
    expect(store().gitMergeLock!.phase).toBe('genuine');
    store().clearGitMergeLock(folder, 'owner-a');
    expect(store().gitMergeLock).toBeNull();
  });

  it('a phase change during a save makes it end "unsaved"', async () => {
    const services = await openFreshProject();
    const folder = store().projectPath!;
    edit();
    services.storage.holdSaves = true;
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    store().setGitMergeLock(folder, 'checking', 'panel');
    services.storage.releaseSave();
    await vi.advanceTimersByTimeAsync(0);
    expect(store().saveStatus).toBe('unsaved');
  });

  it('changing the current flow still works under the lock', async () => {
    await openFreshProject({ unlock: false });
    const root = project().data.rootFlowId;
    store().setCurrentFlow(root);
    expect(store().currentFlowId).toBe(root);
  });
});

describe('undo', () => {
  it('edits at 0/300/600/900 ms make two steps', async () => {
    await openFreshProject();
    for (const t of [0, 300, 300, 300]) {
      vi.advanceTimersByTime(t);
      edit();
    }
    expect(undoDepth()).toBe(2);
  });

  it('ten keystrokes within 700 ms make one step', async () => {
    await openFreshProject();
    const id = store().createStoryCard()!;
    vi.advanceTimersByTime(800);
    for (let i = 1; i <= 10; i++) {
      store().updateStoryCard(id, { title: 'Hello world'.slice(0, i) });
      vi.advanceTimersByTime(60);
    }
    expect(undoDepth()).toBe(2);
    store().undo();
    expect(project().data.storyCards[0].title).toBe('Untitled story card');
  });

  it('limit 1 keeps one step: undo returns to the state after the first edit', async () => {
    await openFreshProject({ settings: { undoHistoryLimit: 1 } });
    edit('first');
    vi.advanceTimersByTime(1000);
    edit('second');
    expect(undoDepth()).toBe(1);
    store().undo();
    expect(project().data.storyThreads.map((t) => t.name)).toEqual(['first']);
    expect(store().canUndo).toBe(false);
  });

  it('undo, undo, redo restores both the project and the flow shown then', async () => {
    await openFreshProject();
    const root = project().data.rootFlowId;
    // a second flow (fixture), shown while the second edit happens
    const innerFlow = newFlowGraph('Inner', root);
    const inner = innerFlow.id;
    useProjectStore.setState({
      currentProject: { ...project(), data: { ...project().data, flows: { ...project().data.flows, [inner]: innerFlow } } },
    });
    edit('one');
    vi.advanceTimersByTime(1000);
    store().setCurrentFlow(inner);
    edit('two');
    vi.advanceTimersByTime(1000);
    store().setCurrentFlow(root);
    edit('three');
    store().undo();
    expect(project().data.storyThreads.map((t) => t.name)).toEqual(['one', 'two']);
    expect(store().currentFlowId).toBe(root);
    store().undo();
    expect(project().data.storyThreads.map((t) => t.name)).toEqual(['one']);
    expect(store().currentFlowId).toBe(inner);
    store().redo();
    expect(project().data.storyThreads.map((t) => t.name)).toEqual(['one', 'two']);
    expect(store().currentFlowId).toBe(root);
    expect(store().canRedo).toBe(true);
    expect(store().saveStatus).toBe('unsaved');
  });

  it('a new edit after undo empties the future; reload and open leave nothing to undo', async () => {
    const services = await openFreshProject();
    edit('a');
    vi.advanceTimersByTime(1000);
    edit('b');
    store().undo();
    expect(store().canRedo).toBe(true);
    edit('c');
    expect(store().canRedo).toBe(false);
    await store().flushPendingSave();
    services.disk.fingerprint = 'whatever|';
    vi.mocked(services.forgetProjectAssetUrls).mockClear();
    expect(await store().reloadCurrentProject()).toBe(true);
    expect(store().canUndo).toBe(false);
    expect(projectUndoHistory().past).toHaveLength(0);
    // Pictures changed by what was reloaded (a pull, a merge) are read again.
    expect(services.forgetProjectAssetUrls).toHaveBeenCalledWith(store().projectPath);
  });

  it('lowering the limit from 50 to 10 with 30 steps drops the 20 oldest at once', async () => {
    await openFreshProject();
    for (let i = 0; i < 30; i++) {
      edit(`t${i}`);
      vi.advanceTimersByTime(700);
    }
    expect(undoDepth()).toBe(30);
    applyUndoHistoryLimit(10);
    expect(undoDepth()).toBe(10);
    expect(store().canUndo).toBe(true);
    store().undo();
    expect(project().data.storyThreads).toHaveLength(29);
  });
});

describe('asset reconciliation', () => {
  it('adopts the disk result without an undo step or a status change, and forgets dropped assets', async () => {
    const services = await openFreshProject();
    const folder = project().data.assetFolders[0].id;
    await store().importAsset(folder, { name: 'a', kind: 'image', mimeType: 'image/png', fileName: 'a.png', bytes: new Uint8Array([1]) });
    const asset = project().data.assets[0];
    services.storage.syncAssetsFromDisk = async (_id, p) => ({ ...p, data: { ...p.data, assets: [] } });
    const depth = undoDepth();
    await store().syncAssetsFromDisk();
    expect(project().data.assets).toHaveLength(0);
    expect(undoDepth()).toBe(depth);
    expect(store().saveStatus).toBe('saved');
    expect(services.forgetAssetUrls).toHaveBeenCalledWith(store().projectPath, asset.id);
    // under the lock it does nothing
    store().setGitMergeLock(store().projectPath!, 'checking', 'panel');
    services.storage.syncAssetsFromDisk = vi.fn(async (_id, p) => p);
    await store().syncAssetsFromDisk();
    expect(services.storage.syncAssetsFromDisk).not.toHaveBeenCalled();
  });
});

describe('life cycle', () => {
  it('closing clears the last-project id, the lock and the history', async () => {
    const services = await openFreshProject();
    edit();
    expect(services.storage.getLastProjectId()).toBe(project().meta.id);
    store().closeProject();
    expect(services.storage.getLastProjectId()).toBeNull();
    expect(store()).toMatchObject({ currentProject: null, projectPath: null, gitMergeLock: null, saveStatus: 'saved', canUndo: false });
    await vi.advanceTimersByTimeAsync(10 * MINUTE);
    expect(services.storage.saved).toHaveLength(0);
  });

  it('deleting the open project resets the store; an armed timer then does nothing', async () => {
    const services = await openFreshProject();
    edit();
    store().deleteProject(project().meta.id);
    expect(store().currentProject).toBeNull();
    await vi.advanceTimersByTimeAsync(10 * MINUTE);
    expect(services.storage.saved).toHaveLength(0);
  });

  it('finishProjectOpen makes the asset and document folders once the lock is gone', async () => {
    const services = await openFreshProject({ unlock: false });
    const folder = store().projectPath!;
    await store().finishProjectOpen(folder);
    expect(services.storage.ensureAssetFolders).not.toHaveBeenCalled();
    const lock = store().gitMergeLock!;
    store().clearGitMergeLock(folder, lock.owner);
    await store().finishProjectOpen(folder);
    expect(services.storage.ensureAssetFolders).toHaveBeenCalledTimes(1);
    expect(services.storage.ensureDocumentFolders).toHaveBeenCalledTimes(1);
  });

  it('exportProjectJson offers the text under the project name and reports the export', async () => {
    const services = await openFreshProject();
    const events: unknown[] = [];
    connectUsageEvents((name, props) => events.push([name, props]));
    expect(await store().exportProjectJson()).toBe(true);
    expect(services.savedTexts[0]).toMatchObject({ title: 'Export project as JSON', name: 'Test_project.json' });
    expect(events).toEqual([['export_completed', { export_type: 'json' }]]);
    connectUsageEvents(null);
  });
});
