/**
 * Faults of the landed store and persistence, each through the store with
 * the real file storage and the real native commands (qm-cmd --stdio).
 */
import { cpSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FileProjectStorage, memoryStorage, PRIVATE_NOTES_PATH } from '@/lib/persistence';
import { PNG_BYTES } from '@/lib/persistence/testProject';
import { variableSetFilePaths } from '@/lib/persistence/variableSetFiles';
import { resetStoreSettings, setStoreSettings } from '@/lib/settings/accessor';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import type { FlowNode, Project } from '@/lib/model';
import { bindProjectStoreServices } from './projectStoreServices';
import { createProjectStoreServices } from './projectStoreBindings';
import { resetProjectStoreForTests, useProjectStore } from './projectStore';
import { openFreshProject } from './testing/storeHarness';

const store = () => useProjectStore.getState();
const project = () => store().currentProject!;
const hub = (id: string): FlowNode => ({ id, kind: 'hub', position: { x: 0, y: 0 }, data: { label: id } });
const note = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  kind: 'note',
  position: { x: 0, y: 0 },
  data: { label: id },
  ...extra,
});
const png = (fileName: string) => ({ name: fileName, kind: 'image', mimeType: 'image/png', fileName, bytes: PNG_BYTES });

describeWithQmCmd('base repairs of the store and its files', (ctx) => {
  let storage: FileProjectStorage;
  /** While set, every save waits for it. */
  let saveGate: Promise<void> | null;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
    resetStoreSettings();
    setStoreSettings({ autosaveEnabled: false });
    storage = new FileProjectStorage(memoryStorage());
    saveGate = null;
    const save = storage.save.bind(storage);
    storage.save = async (p: Project, folder?: string) => {
      if (saveGate) await saveGate;
      return save(p, folder);
    };
    bindProjectStoreServices(createProjectStoreServices(storage));
    resetProjectStoreForTests();
  });
  afterEach(() => vi.useRealTimers());

  async function openProject(name: string) {
    const folder = path.join(ctx.tempDir, name);
    await store().createProject(name, folder);
    const lock = store().gitMergeLock!;
    store().clearGitMergeLock(lock.projectPath, lock.owner);
    await store().finishProjectOpen(folder);
    return folder;
  }

  async function reopen(folder: string) {
    store().closeProject();
    await store().openProjectPath(folder);
    const lock = store().gitMergeLock!;
    store().clearGitMergeLock(lock.projectPath, lock.owner);
  }

  it('refuses a variable set folder copied by hand (same set id) instead of doubling its variables at every save', async () => {
    const folder = await openProject('Copied set');
    const setId = project().data.variableSets[0]!.id;
    store().addVariable(setId);
    expect(await store().flushPendingSave()).not.toBe(false);
    const setFile = variableSetFilePaths(project().data.variableSets)[0]!;
    const setDir = path.dirname(path.join(folder, setFile));
    cpSync(setDir, `${setDir} copy`, { recursive: true });
    store().closeProject();
    await expect(store().openProjectPath(folder)).rejects.toThrow(`Duplicate project id: ${setId}`);
  });

  it('opens a project whose private notes hold damaged entries, keeping only the sound ones', async () => {
    const folder = await openProject('Damaged notes');
    expect(await store().flushPendingSave()).not.toBe(false);
    const root = project().data.rootFlowId;
    const { data: _data, ...noData } = note('note_no_data');
    const { position: _position, ...noPosition } = note('note_no_position');
    writeFileSync(
      path.join(folder, PRIVATE_NOTES_PATH),
      JSON.stringify({
        schemaVersion: 1,
        flows: {
          [root]: {
            nodes: [noData, noPosition, note('note_ok'), note('note_bad_label', { data: { label: 7 } })],
            edges: [{ id: 'edge_no_target', kind: 'annotation', source: 'note_ok' }],
          },
        },
      }),
    );
    await reopen(folder);
    expect(project().data.flows[root]!.nodes.map((n) => n.id)).toEqual(['note_ok']);
  });

  it('keeps a flow keyed "__proto__" with a private note through a load and a save', async () => {
    const folder = await openProject('Odd flow id');
    const root = project().data.rootFlowId;
    const odd = { id: '__proto__', name: 'Odd', parentFlowId: root, nodes: [note('note_mine') as FlowNode], edges: [] };
    const flows = { ...project().data.flows };
    Object.defineProperty(flows, '__proto__', { value: odd, enumerable: true, writable: true, configurable: true });
    await storage.save({ ...project(), data: { ...project().data, flows } });
    await reopen(folder);
    expect(Object.hasOwn(project().data.flows, '__proto__')).toBe(true);
    expect(project().data.flows.__proto__!.nodes.map((n) => n.id)).toEqual(['note_mine']);
    expect(project().data.rootFlowId).toBe(root);
    store().addFlowNode(hub('node_after'));
    expect(await store().flushPendingSave()).not.toBe(false);
    expect(existsSync(path.join(folder, 'flows', '__proto__.json'))).toBe(true);
  });

  it('an explicit save is never taken for an outside change when a card is added while it runs', async () => {
    const folder = await openProject('Own save');
    const root = project().data.rootFlowId;
    store().addFlowNode(hub('node_first'));
    let release!: () => void;
    saveGate = new Promise((resolve) => (release = resolve));
    const saving = store().flushPendingSave();
    await vi.waitFor(() => expect(store().saveStatus).toBe('saving'));
    store().addFlowNode(hub('node_during'));
    release();
    saveGate = null;
    expect(await saving).not.toBe(false);
    expect(store().saveStatus).toBe('unsaved');
    vi.advanceTimersByTime(2000);
    await store().syncProjectFromDisk();
    expect(store().externalChangeNotice).toBeNull();
    expect(await store().flushPendingSave()).not.toBe(false);
    const onDisk = JSON.parse(readFileSync(path.join(folder, 'flows', `${root}.json`), 'utf8'));
    expect(onDisk.nodes.map((n: FlowNode) => n.id)).toEqual(['node_first', 'node_during']);
  });

  it('an entity file written by another program is taken in when clean, noticed when dirty, and never deleted by a save', async () => {
    const folder = await openProject('Outside entity');
    const templateId = project().data.entityTemplates[0]!.id;
    const mine = store().addEntity(templateId);
    expect(await store().flushPendingSave()).not.toBe(false);
    const entityFile = (id: string) => path.join(folder, 'entities', `${id}.json`);
    const writeOutside = (id: string) => {
      const record = JSON.parse(readFileSync(entityFile(mine), 'utf8'));
      writeFileSync(entityFile(id), JSON.stringify({ ...record, id }));
    };

    writeOutside('entity_outside');
    await store().syncProjectFromDisk();
    expect(project().data.entities.map((e) => e.id)).toContain('entity_outside');
    store().addFlowNode(hub('node_mine'));
    expect(await store().flushPendingSave()).not.toBe(false);
    expect(existsSync(entityFile('entity_outside'))).toBe(true);

    store().addFlowNode(hub('node_unsaved'));
    writeOutside('entity_second');
    await store().syncProjectFromDisk();
    expect(store().externalChangeNotice).not.toBeNull();
    expect(await store().flushPendingSave()).toBe(false);
    expect(existsSync(entityFile('entity_second'))).toBe(true);
  });

  it('an asset sync held open: a card added and an asset removed meanwhile stay, a file copied in is taken up once', async () => {
    const folder = await openProject('Held sync');
    setStoreSettings({ autosaveEnabled: false });
    const general = project().data.assetFolders[0]!.id;
    const doomed = await store().importAsset(general, png('doomed.png'));
    writeFileSync(path.join(folder, 'assets', 'General', 'copied.png'), PNG_BYTES);
    const sync = storage.syncAssetsFromDisk.bind(storage);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    storage.syncAssetsFromDisk = async (id: string, start: Project) => {
      const result = await sync(id, start);
      await held;
      return result;
    };
    const syncing = store().syncAssetsFromDisk();
    await vi.waitFor(() => expect(existsSync(path.join(folder, 'assets', 'General', 'copied.png'))).toBe(true));
    store().addFlowNode(hub('node_meanwhile'));
    await store().removeAsset(doomed);
    release();
    await syncing;
    const names = project().data.assets.map((a) => a.filePath).sort();
    expect(names).toEqual(['assets/General/copied.png']);
    expect(project().data.flows[project().data.rootFlowId]!.nodes.map((n) => n.id)).toContain('node_meanwhile');
    expect(await store().flushPendingSave()).not.toBe(false);
    const onDisk = JSON.parse(readFileSync(path.join(folder, 'assets', 'assets.json'), 'utf8'));
    expect(onDisk.assets.map((a: { filePath: string }) => a.filePath)).toEqual(['assets/General/copied.png']);
    expect(store().externalChangeNotice).toBeNull();
  });

  it('renames a folder to a sibling name and removes a folder whose child takes a sibling name, files following their records', async () => {
    const folder = await openProject('Folder names');
    const alpha = await store().addAssetFolder(null, 'Alpha');
    const beta = await store().addAssetFolder(null, 'Beta');
    await store().importAsset(alpha, png('a.png'));
    await store().importAsset(beta, png('b.png'));
    await store().renameAssetFolder(alpha, 'Beta');
    const pathOf = (name: string) => project().data.assets.find((a) => a.name === name)!.filePath;
    expect([pathOf('a.png'), pathOf('b.png')]).toEqual(['assets/Beta/a.png', 'assets/Beta_2/b.png']);

    const place = await store().addAssetFolder(null, 'Place');
    const holder = await store().addAssetFolder(place, 'Holder');
    const innerMaps = await store().addAssetFolder(holder, 'Maps');
    const outerMaps = await store().addAssetFolder(place, 'Maps');
    await store().importAsset(innerMaps, png('inner.png'));
    await store().importAsset(outerMaps, png('outer.png'));
    await store().removeAssetFolder(holder);
    expect([pathOf('inner.png'), pathOf('outer.png')]).toEqual(['assets/Place/Maps/inner.png', 'assets/Place/Maps_2/outer.png']);

    expect(await store().flushPendingSave()).not.toBe(false);
    for (const asset of project().data.assets) expect(existsSync(path.join(folder, asset.filePath)), asset.filePath).toBe(true);
    expect(readdirSync(path.join(folder, 'assets')).filter((n) => n.startsWith('.'))).toEqual([]);
  });
});

it('a folder rename and removal apply to the project as it is after their file work', async () => {
  const services = await openFreshProject();
  const general = project().data.assetFolders[0]!.id;
  const first = await store().addAssetFolder(null, 'First');
  const second = await store().addAssetFolder(null, 'Second');
  const kept = await store().importAsset(general, png('kept.png'));
  for (const [run, mock, name] of [
    [() => store().renameAssetFolder(first, 'Renamed'), services.storage.moveAssetFolderDir, 'during rename'],
    [() => store().removeAssetFolder(second), services.storage.applyAssetFolderRemoval, 'during removal'],
  ] as const) {
    let release: (() => void) | undefined;
    vi.mocked(mock).mockImplementationOnce(() => new Promise<void>((resolve) => (release = resolve)));
    const running = run();
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    store().renameAsset(kept, name);
    release!();
    await running;
    expect(project().data.assets.find((a) => a.id === kept)!.name).toBe(name);
  }
  expect(project().data.assetFolders.map((f) => f.name)).toEqual(['General', 'Renamed']);
});
