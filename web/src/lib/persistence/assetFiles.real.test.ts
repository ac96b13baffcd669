import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { resolveObjectURL } from 'node:buffer';
import { expect, it } from 'vitest';
import type { Asset, Project } from '@/lib/model';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import {
  assetDataUrl,
  assetDisplayUrl,
  assetUrlGeneration,
  forgetAssetUrls,
  forgetProjectAssetUrls,
  listAssetTreeFiles,
  listDiskTextFiles,
  readAssetBytes,
  readAssetText,
} from './assetFiles';
import { FileProjectStorage } from './projectStorage';
import { memoryStorage } from './registry';
import { card, PNG_BYTES, sampleProject } from './testProject';

async function savedSample(storage: FileProjectStorage, location: string): Promise<Project> {
  const created = await storage.create('Assets', location);
  const sample = sampleProject();
  const assetId = sample.data.assets[0]!.id;
  // A card and an entity show the portrait.
  const root = sample.data.flows[sample.data.rootFlowId]!;
  const flows = {
    ...sample.data.flows,
    [root.id]: { ...root, nodes: [...root.nodes, card('dialogue', 'With picture', 0, 400, { imageAssetId: assetId })] },
  };
  const entities = sample.data.entities.map((entity) => ({ ...entity, imageAssetId: assetId }));
  const saved = await storage.save({ ...sample, meta: created.meta, data: { ...sample.data, flows, entities } });
  // The bytes are on disk now; memory keeps the path only, as after a reload.
  const assets = saved.data.assets.map(({ dataUrl: _d, ...rest }) => rest as Asset);
  return storage.save({ ...saved, data: { ...saved.data, assets } });
}

describeWithQmCmd('asset files on disk', (ctx) => {
  const fresh = () => new FileProjectStorage(memoryStorage());

  it('follows a file moved by hand into a sub-folder without moving it', async () => {
    const storage = fresh();
    const location = path.join(ctx.tempDir, 'Moved');
    const saved = await savedSample(storage, location);
    mkdirSync(path.join(location, 'assets/General/Old'));
    renameSync(path.join(location, 'assets/General/Portrait.png'), path.join(location, 'assets/General/Old/Portrait.png'));
    const loaded = (await storage.load(saved.meta.id))!;
    expect(loaded.data.assets).toHaveLength(1);
    expect(loaded.data.assets[0]).toMatchObject({ id: saved.data.assets[0]!.id, filePath: 'assets/General/Old/Portrait.png' });
    expect(existsSync(path.join(location, 'assets/General/Old/Portrait.png'))).toBe(true);
    expect(await readAssetBytes(location, loaded.data.assets[0]!.filePath, loaded.data.assets[0]!.id)).toEqual(
      Uint8Array.from(PNG_BYTES),
    );
  });

  it('drops an asset whose file was deleted by hand, clears its references and saves', async () => {
    const storage = fresh();
    const location = path.join(ctx.tempDir, 'Deleted');
    const saved = await savedSample(storage, location);
    const assetId = saved.data.assets[0]!.id;
    rmSync(path.join(location, 'assets/General/Portrait.png'));
    const loaded = (await storage.load(saved.meta.id))!;
    expect(loaded.data.assets).toEqual([]);
    const cards = Object.values(loaded.data.flows).flatMap((flow) => flow.nodes);
    expect(cards.some((node) => node.data.imageAssetId === assetId)).toBe(false);
    expect(loaded.data.entities.every((entity) => entity.imageAssetId === undefined)).toBe(true);
    expect(JSON.parse(readFileSync(path.join(location, 'assets/assets.json'), 'utf8')).assets).toEqual([]);
  });

  it('adds files copied in by hand, never system or dot files, and files a stray PDF into its folder', async () => {
    const storage = fresh();
    const location = path.join(ctx.tempDir, 'Added');
    const saved = await savedSample(storage, location);
    for (const name of ['.DS_Store', 'Thumbs.db', '.hidden.png', 'assets.json', 'index.json']) {
      writeFileSync(path.join(location, 'assets/General', name), 'x');
    }
    mkdirSync(path.join(location, 'documents/Documents/Notes'), { recursive: true });
    writeFileSync(path.join(location, 'documents/Documents/Notes/plan.pdf'), '%PDF-1.4');
    writeFileSync(path.join(location, 'documents/loose.pdf'), '%PDF-1.4');
    const withNotes: Project = {
      ...saved,
      data: {
        ...saved.data,
        documentFolders: [
          ...saved.data.documentFolders,
          { id: 'folder_notes', name: 'Notes', parentId: saved.data.documentFolders[0]!.id },
        ],
      },
    };
    const resaved = await storage.save(withNotes);
    const loaded = (await storage.load(resaved.meta.id))!;
    const names = loaded.data.assets.map((a) => a.name).sort();
    expect(names).toEqual(['Portrait', 'loose', 'plan']);
    const plan = loaded.data.assets.find((a) => a.name === 'plan')!;
    expect(plan).toMatchObject({ kind: 'document', folderId: 'folder_notes', mimeType: 'application/pdf' });
    const loose = loaded.data.assets.find((a) => a.name === 'loose')!;
    expect(loose.folderId).toBe(saved.data.documentFolders[0]!.id);
    // The save after the reconciliation moved the loose file into its folder.
    expect(loose.filePath).toBe('documents/Documents/loose.pdf');
    expect(existsSync(path.join(location, 'documents/Documents/loose.pdf'))).toBe(true);
    expect(existsSync(path.join(location, 'documents/loose.pdf'))).toBe(false);
  });

  it('keeps the id and references of an asset that normalisation moves to the other tree', async () => {
    const storage = fresh();
    const location = path.join(ctx.tempDir, 'OtherTree');
    const saved = await savedSample(storage, location);
    // A text document recorded in the asset tree, its file beside the images.
    writeFileSync(path.join(location, 'assets/General/story.txt'), 'Once upon a time');
    const doc: Asset = {
      id: 'asset_story',
      folderId: saved.data.assetFolders[0]!.id,
      name: 'story',
      kind: 'document',
      mimeType: 'text/plain',
      filePath: 'assets/General/story.txt',
      createdAt: saved.meta.createdAt,
    };
    const assetsFile = path.join(location, 'assets/assets.json');
    const list = JSON.parse(readFileSync(assetsFile, 'utf8'));
    list.assets.push(doc);
    writeFileSync(assetsFile, JSON.stringify(list));
    const loaded = (await storage.load(saved.meta.id))!;
    const found = loaded.data.assets.filter((a) => a.name === 'story');
    expect(found).toHaveLength(1);
    expect(found[0]!.id).toBe('asset_story');
    expect(await readAssetText(found[0]!, location)).toBe('Once upon a time');
  });

  it('never enters or reads through a symbolic link, and never reads outside the folder', async () => {
    const storage = fresh();
    const location = path.join(ctx.tempDir, 'Linked');
    const saved = await savedSample(storage, location);
    const outside = path.join(ctx.tempDir, 'outside');
    mkdirSync(outside);
    writeFileSync(path.join(outside, 'secret.png'), 'secret');
    writeFileSync(path.join(outside, 'secret.txt'), 'secret');
    symlinkSync(outside, path.join(location, 'assets/General/elsewhere'));
    symlinkSync(path.join(location, 'assets'), path.join(location, 'assets/General/loop'));
    symlinkSync(path.join(outside, 'secret.txt'), path.join(location, 'documents/Documents/linked.txt'));
    // An asset whose file is reached through a link is neither read nor taken for lost.
    writeFileSync(path.join(outside, 'big.png'), 'big');
    symlinkSync(path.join(outside, 'big.png'), path.join(location, 'assets/General/big.png'));
    const viaLink: Asset = { ...saved.data.assets[0]!, id: 'asset_linked', name: 'big', filePath: 'assets/General/big.png' };
    const withLinked = await storage.save({ ...saved, data: { ...saved.data, assets: [...saved.data.assets, viaLink] } });
    expect(withLinked.data.assets.map((a) => a.id)).toContain('asset_linked');

    expect(await listAssetTreeFiles(location, 'assets')).toEqual(['assets/General/Portrait.png']);
    expect(await listDiskTextFiles(location)).toEqual([]);
    const loaded = (await storage.load(saved.meta.id))!;
    expect(loaded.data.assets.map((a) => a.filePath)).toEqual(['assets/General/Portrait.png', 'assets/General/big.png']);
    await expect(readAssetBytes(location, viaLink.filePath, viaLink.id)).rejects.toThrow(/^ASSET_NOT_FOUND$/);

    const base = loaded.data.assets[0]!;
    expect(base.id).not.toBe('asset_linked');
    const through: Asset = { ...base, id: 'asset_through', filePath: 'assets/General/elsewhere/secret.png' };
    const climbing: Asset = { ...base, id: 'asset_climb', filePath: '../outside/secret.png' };
    for (const asset of [through, climbing]) {
      await expect(readAssetBytes(location, asset.filePath, asset.id)).rejects.toThrow(/^ASSET_NOT_FOUND$/);
      expect(await assetDisplayUrl(asset, location)).toBe('');
      expect(await assetDataUrl(asset, location)).toBeNull();
    }
    const text: Asset = { ...base, id: 'asset_text', kind: 'document', mimeType: 'text/plain', filePath: 'documents/Documents/linked.txt' };
    await expect(readAssetText(text, location)).rejects.toThrow(/^ASSET_NOT_FOUND$/);
    const exported = await storage.exportProjectJson({ ...loaded, data: { ...loaded.data, assets: [base, through, climbing] } });
    const exportedAssets = JSON.parse(exported).data.assets as Asset[];
    expect(exportedAssets.map((a) => a.dataUrl !== undefined)).toEqual([true, false, false]);
    expect(exported).not.toContain(Buffer.from('secret').toString('base64'));
  });

  it('shows audio through the asset protocol and reads an image once into the cache', async () => {
    const storage = fresh();
    const location = path.join(ctx.tempDir, 'Urls');
    const saved = await savedSample(storage, location);
    writeFileSync(path.join(location, 'assets/General/theme.mp3'), 'ID3');
    const audio: Asset = { ...saved.data.assets[0]!, id: 'asset_audio', kind: 'audio', mimeType: 'audio/mpeg', filePath: 'assets/General/theme.mp3' };
    expect(await assetDisplayUrl(audio, location)).toBe(
      `asset://localhost/${encodeURIComponent(`${location}/assets/General/theme.mp3`)}`,
    );
    const image = saved.data.assets[0]!;
    const calls: string[] = [];
    const original = ctx.backend.invoke.bind(ctx.backend);
    ctx.backend.invoke = (cmd, args) => (calls.push(cmd), original(cmd, args));
    try {
      const first = await assetDisplayUrl(image, location);
      expect(first.startsWith('blob:')).toBe(true);
      expect(calls.filter((c) => c === 'plugin:fs|read_file')).toHaveLength(1);
      expect(await assetDisplayUrl(image, location)).toBe(first);
      expect(calls.filter((c) => c === 'plugin:fs|read_file')).toHaveLength(1);
      const dataUrl = await assetDataUrl(image, location);
      expect(dataUrl).toBe(`data:image/png;base64,${Buffer.from(PNG_BYTES).toString('base64')}`);
    } finally {
      ctx.backend.invoke = original;
      forgetProjectAssetUrls(location);
    }
  });

  it('one address per picture: shared while read, kept, and read again with the new bytes once dropped', async () => {
    const storage = fresh();
    const location = path.join(ctx.tempDir, 'Replaced');
    const saved = await savedSample(storage, location);
    const image = saved.data.assets[0]!;
    const bytesOf = async (url: string) => new Uint8Array(await resolveObjectURL(url)!.arrayBuffer());
    const calls: string[] = [];
    const original = ctx.backend.invoke.bind(ctx.backend);
    ctx.backend.invoke = (cmd, args) => (calls.push(cmd), original(cmd, args));
    try {
      // A card and the library asking at once share one read and one address.
      const [card, library] = await Promise.all([assetDisplayUrl(image, location), assetDisplayUrl(image, location)]);
      expect(card).toBe(library);
      expect(calls.filter((c) => c === 'plugin:fs|read_file')).toHaveLength(1);
      expect(await bytesOf(card)).toEqual(Uint8Array.from(PNG_BYTES));

      // The file is replaced on disk (a pull, an outside editor).
      const replaced = Uint8Array.from([...PNG_BYTES, 1, 2, 3]);
      writeFileSync(path.join(location, image.filePath), replaced);
      expect(await assetDisplayUrl(image, location)).toBe(card);

      // A reload drops the folder's addresses: everyone reads the new bytes.
      const generation = assetUrlGeneration();
      forgetProjectAssetUrls(location);
      expect(assetUrlGeneration()).toBeGreaterThan(generation);
      const fresh = await assetDisplayUrl(image, location);
      expect(fresh).not.toBe(card);
      expect(await bytesOf(fresh)).toEqual(replaced);

      // Dropping one asset while its read is still running never keeps the old bytes.
      forgetAssetUrls(location, image.id);
      const reading = assetDisplayUrl(image, location);
      forgetAssetUrls(location, image.id);
      expect(await reading).toBe('');
      expect(await bytesOf(await assetDisplayUrl(image, location))).toEqual(replaced);
    } finally {
      ctx.backend.invoke = original;
      forgetProjectAssetUrls(location);
    }
  });

  it('removes a folder with its files after moving its child folders up', async () => {
    const storage = fresh();
    const location = path.join(ctx.tempDir, 'Folders');
    const saved = await savedSample(storage, location);
    const general = saved.data.assetFolders[0]!;
    const before = [
      general,
      { id: 'folder_maps', name: 'Maps', parentId: general.id },
      { id: 'folder_old', name: 'Old', parentId: 'folder_maps' },
    ];
    await storage.ensureAssetFolders(saved.meta.id, before);
    writeFileSync(path.join(location, 'assets/General/Maps/Old/keep.png'), 'k');
    writeFileSync(path.join(location, 'assets/General/Maps/stray.png'), 's');
    const after = [general, { id: 'folder_old', name: 'Old', parentId: general.id }];
    await storage.applyAssetFolderRemoval(saved.meta.id, before, 'folder_maps', after, []);
    expect(existsSync(path.join(location, 'assets/General/Old/keep.png'))).toBe(true);
    expect(existsSync(path.join(location, 'assets/General/Maps'))).toBe(false);
  });
});
