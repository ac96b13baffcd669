/**
 * Outside changes end to end: the store with the real file storage, a real
 * temporary project folder and the real native commands (qm-cmd --stdio).
 */
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FileProjectStorage, memoryStorage } from '@/lib/persistence';
import { resetStoreSettings, setStoreSettings } from '@/lib/settings/accessor';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import type { FlowNode } from '@/lib/model';
import { bindProjectStoreServices } from './projectStoreServices';
import { createProjectStoreServices } from './projectStoreBindings';
import { resetProjectStoreForTests, useProjectStore } from './projectStore';

const store = () => useProjectStore.getState();
const project = () => store().currentProject!;

/** Another program adds a card to a flow file and stamps project.json. */
function outsideAddCard(folder: string, flowId: string, cardId: string, stamp: string) {
  const flowFile = path.join(folder, 'flows', `${flowId}.json`);
  const flow = JSON.parse(readFileSync(flowFile, 'utf8'));
  flow.nodes.push({ id: cardId, kind: 'hub', position: { x: 900, y: 900 }, data: { label: 'From outside' } });
  writeFileSync(flowFile, JSON.stringify(flow, null, 2));
  const manifestFile = path.join(folder, 'project.json');
  const manifest = JSON.parse(readFileSync(manifestFile, 'utf8'));
  manifest.meta.updatedAt = stamp;
  writeFileSync(manifestFile, JSON.stringify(manifest, null, 2));
}

const hub = (id: string, x = 0): FlowNode => ({ id, kind: 'hub', position: { x, y: 0 }, data: { label: id } });

describeWithQmCmd('project store and outside changes', (ctx) => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
    resetStoreSettings();
    bindProjectStoreServices(createProjectStoreServices(new FileProjectStorage(memoryStorage())));
    resetProjectStoreForTests();
  });
  afterEach(() => vi.useRealTimers());

  async function openProject(name: string) {
    const folder = path.join(ctx.tempDir, name);
    await store().createProject(name, folder);
    const lock = store().gitMergeLock!;
    expect(lock.phase).toBe('checking');
    store().clearGitMergeLock(lock.projectPath, lock.owner);
    await store().finishProjectOpen(folder);
    return folder;
  }

  it('reloads a clean project keeping the open flow; never reports its own saves', async () => {
    const folder = await openProject('Clean');
    const root = project().data.rootFlowId;
    const chapter: FlowNode = { ...hub('node_chapter'), kind: 'flow', data: { label: 'Chapter' } };
    store().addFlowNode(chapter);
    store().enterContainer(chapter.id);
    const inner = store().currentFlowId!;
    expect(await store().flushPendingSave()).not.toBe(false);

    // The store's own explicit save is known.
    await store().syncProjectFromDisk();
    expect(store().externalChangeNotice).toBeNull();
    // ...and so is its autosave, right after it wrote.
    store().addFlowNode(hub('node_inner_a'));
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    await vi.waitFor(() => expect(store().saveStatus).toBe('saved'));
    const beforeCheck = project();
    await store().syncProjectFromDisk();
    expect(store().externalChangeNotice).toBeNull();
    expect(project()).toBe(beforeCheck);

    outsideAddCard(folder, root, 'node_outside', '2099-01-01T00:00:00.000Z');
    await store().syncProjectFromDisk();
    expect(project().data.flows[root].nodes.map((n) => n.id)).toContain('node_outside');
    expect(store().currentFlowId).toBe(inner);
    expect(store().canUndo).toBe(false);
    expect(store().saveStatus).toBe('saved');
  });

  it('with unsaved edits sets the notice; "Keep" silences that disk state; a new change notices again', async () => {
    setStoreSettings({ autosaveEnabled: false });
    const folder = await openProject('Dirty');
    const root = project().data.rootFlowId;
    await store().flushPendingSave();
    store().addFlowNode(hub('node_mine'));
    expect(store().saveStatus).toBe('unsaved');

    outsideAddCard(folder, root, 'node_theirs', '2099-01-01T00:00:00.000Z');
    await store().syncProjectFromDisk();
    const notice = store().externalChangeNotice;
    expect(notice).not.toBeNull();
    expect(project().data.flows[root].nodes.map((n) => n.id)).toEqual(['node_mine']);
    expect(await store().flushPendingSave()).toBe(false);

    store().dismissExternalChangeNotice();
    expect(store().externalChangeNotice).toBeNull();
    await store().syncProjectFromDisk();
    expect(store().externalChangeNotice).toBeNull();

    outsideAddCard(folder, root, 'node_theirs_2', '2099-01-02T00:00:00.000Z');
    await store().syncProjectFromDisk();
    expect(store().externalChangeNotice).not.toBeNull();
    expect(store().externalChangeNotice).not.toEqual(notice);

    await store().reloadProjectFromDisk();
    expect(store().externalChangeNotice).toBeNull();
    expect(project().data.flows[root].nodes.map((n) => n.id)).toEqual(['node_theirs', 'node_theirs_2']);
    expect(store().saveStatus).toBe('saved');
    expect(store().canUndo).toBe(false);
  });

  it('under the merge lock the check does nothing; the lock holder saves as the trusted writer', async () => {
    const folder = await openProject('Locked');
    const root = project().data.rootFlowId;
    store().addFlowNode(hub('node_pending'));
    store().setGitMergeLock(folder, 'checking', 'panel');
    outsideAddCard(folder, root, 'node_other', '2099-01-01T00:00:00.000Z');
    await store().syncProjectFromDisk();
    expect(store().externalChangeNotice).toBeNull();
    expect(project().data.flows[root].nodes.map((n) => n.id)).toEqual(['node_pending']);
    await store().waitForProjectWriters(folder);
    const saved = await store().flushPendingSave({ trustedProjectPath: folder });
    expect(saved).not.toBe(false);
    const onDisk = JSON.parse(readFileSync(path.join(folder, 'flows', `${root}.json`), 'utf8'));
    expect(onDisk.nodes.map((n: FlowNode) => n.id)).toEqual(['node_pending']);
    expect(await store().reloadCurrentProject()).toBe(true);
    store().clearGitMergeLock(folder, 'panel');
    expect(store().gitMergeLock).toBeNull();
  });

  it('opens a folder by path locked and deletes the folder permanently', async () => {
    const folder = await openProject('Roundtrip');
    store().createStoryCard();
    await store().flushPendingSave();
    const id = project().meta.id;
    store().closeProject();
    await expect(store().openProjectPath(path.join(ctx.tempDir, 'nowhere'))).rejects.toThrow();
    await store().openProjectPath(folder);
    expect(store().gitMergeLock).toMatchObject({ projectPath: folder, phase: 'checking' });
    expect(project().meta.id).toBe(id);
    expect(project().data.storyCards).toHaveLength(1);
    await store().deleteProjectPermanently(id);
    expect(store().currentProject).toBeNull();
    expect(existsSync(folder)).toBe(false);
  });
});
