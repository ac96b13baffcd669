/** The disk sync of asset records against edits and asset actions made while it runs. */
import { expect, it, vi } from 'vitest';
import type { Asset, Project } from '@/lib/model';
import { openFreshProject, project, store } from './testing/storeHarness';

const png = (fileName: string) => ({ name: fileName, kind: 'image', mimeType: 'image/png', fileName, bytes: new Uint8Array([1, 2, 3]) });

it('applies its own changes to the project as it is now: the card stays, one asset per file, a removed asset stays gone', async () => {
  const services = await openFreshProject();
  const general = project().data.assetFolders[0]!.id;
  const kept = await store().importAsset(general, png('kept.png'));
  const doomed = await store().importAsset(general, png('doomed.png'));
  const gone = await store().importAsset(general, png('gone.png'));

  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  const newFile = (path: string): Asset => ({
    id: `asset_disk_${path}`,
    folderId: general,
    name: path,
    kind: 'image',
    mimeType: 'image/png',
    filePath: `assets/General/${path}`,
    createdAt: '',
  });
  services.storage.syncAssetsFromDisk = async (_id: string, start: Project) => {
    await held;
    // What the reconciliation found: gone.png missing on disk, a new file, and the file the import
    // below writes, already on disk before its record was committed.
    const assets = start.data.assets.filter((a) => a.id !== gone).concat(newFile('found.png'), newFile('late.png'));
    return { ...start, data: { ...start.data, assets } };
  };
  const syncing = store().syncAssetsFromDisk();
  store().addFlowNode({ id: 'node_meanwhile', kind: 'hub', position: { x: 0, y: 0 }, data: { label: 'meanwhile' } });
  await store().removeAsset(doomed);
  const late = await store().importAsset(general, png('late.png'));
  release();
  await syncing;

  const byPath = new Map<string, string[]>();
  for (const a of project().data.assets) byPath.set(a.filePath, [...(byPath.get(a.filePath) ?? []), a.id]);
  expect([...byPath.values()].every((ids) => ids.length === 1)).toBe(true);
  const ids = project().data.assets.map((a) => a.id);
  expect(ids).toContain(kept);
  expect(ids).toContain(late);
  expect(ids).not.toContain(doomed);
  expect(ids).not.toContain(gone);
  expect(ids).toContain('asset_disk_found.png');
  expect(project().data.flows[project().data.rootFlowId]!.nodes.map((n) => n.id)).toContain('node_meanwhile');
  expect(vi.isMockFunction(services.storage.writeAssetBytes)).toBe(true);
});

it('an import that finds its record taken up by a sync replaces it', async () => {
  const services = await openFreshProject();
  const general = project().data.assetFolders[0]!.id;
  let release!: () => void;
  vi.mocked(services.storage.writeAssetBytes).mockImplementationOnce(() => new Promise<void>((resolve) => (release = resolve)));
  const importing = store().importAsset(general, png('race.png'));
  await vi.waitFor(() => expect(release).toBeTypeOf('function'));
  services.storage.syncAssetsFromDisk = async (_id: string, start: Project) => ({
    ...start,
    data: {
      ...start.data,
      assets: [...start.data.assets, { id: 'asset_sync', folderId: general, name: 'race', kind: 'image', mimeType: 'image/png', filePath: 'assets/General/race.png', createdAt: '' }],
    },
  });
  await store().syncAssetsFromDisk();
  expect(project().data.assets.map((a) => a.id)).toEqual(['asset_sync']);
  release();
  const id = await importing;
  expect(project().data.assets.map((a) => a.id)).toEqual([id]);
});

it('an upload never takes the name of a file lying unrecorded in the folder', async () => {
  const services = await openFreshProject();
  const general = project().data.assetFolders[0]!.id;
  vi.mocked(services.listAssetDir).mockResolvedValueOnce(['map.png', 'map_2.png']);
  await store().importAsset(general, png('map.png'));
  expect(project().data.assets.map((a) => a.filePath)).toEqual(['assets/General/map_2_3.png']);
});

it('in a browser an upload that cannot be stored is taken out again and reported', async () => {
  const services = await openFreshProject({ fileStorage: false });
  const general = project().data.assetFolders[0]!.id;
  services.storage.failNextSave = true;
  await expect(store().importAsset(general, png('huge.png'))).rejects.toThrow(/^SAVE_FAILED$/);
  expect(project().data.assets).toEqual([]);
  expect(store().saveStatus).toBe('saved');
  store().createStoryCard();
  expect(await store().flushPendingSave()).not.toBe(false);
});
