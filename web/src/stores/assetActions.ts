/**
 * Asset and document actions. Most of them change files in the project folder
 * before the record: they run as writers of the folder, commit with their
 * writer (dropped when the open project changed meanwhile) and always finish
 * it. In browser mode the file work is skipped.
 */
import { makeId, nowIso } from '@/lib/model/ids';
import { isPlainObject, setOwn } from '@/lib/model/records';
import type { Asset, AssetFolder, AssetKind, FlowGraph, Project, SketchSymbol } from '@/lib/model/types';
import { normalizeAssetKind } from '@/lib/assets/fileTypes';
import { assetDiskPath, assetTreeOf, folderDiskPath, folderMoveSteps, normalizeRelativePath, repathAssets, siblingAssetPaths, type AssetTree } from '@/lib/assets/paths';
import { isTextAsset } from '@/lib/persistence/assetFiles';
import type { ProjectWriter, StoreContext } from './projectStoreTypes';

export const MAX_ASSET_TEXT_BYTES = 10_485_760;

export interface ImportedAssetFile {
  name: string;
  kind: AssetKind | string;
  mimeType: string;
  fileName: string;
  bytes: Uint8Array;
}

export interface AssetActions {
  addAssetFolder(parentId: string | null, name: string, tree?: AssetTree): Promise<string>;
  renameAssetFolder(folderId: string, name: string): Promise<void>;
  removeAssetFolder(folderId: string): Promise<void>;
  importAsset(folderId: string, file: ImportedAssetFile): Promise<string>;
  setAssetSketchSymbol(assetId: string, symbol: SketchSymbol | null): void;
  renameAsset(assetId: string, name: string): void;
  moveAsset(assetId: string, folderId: string): Promise<void>;
  removeAsset(assetId: string): Promise<void>;
  updateAssetTextContent(assetId: string, text: string): Promise<void>;
}

const folderKey = (tree: AssetTree) => (tree === 'documents' ? 'documentFolders' : 'assetFolders');

/** Every card loses image and voice references to the removed assets; the same flows when none. */
function clearCardAssetRefs(flows: Record<string, FlowGraph>, removed: Set<string>): Record<string, FlowGraph> {
  if (removed.size === 0) return flows;
  let changed = false;
  const next: Record<string, FlowGraph> = {};
  for (const [id, flow] of Object.entries(flows)) {
    let flowChanged = false;
    const nodes = flow.nodes.map((node) => {
      const hitImage = typeof node.data.imageAssetId === 'string' && removed.has(node.data.imageAssetId);
      const hitVoice = typeof node.data.voiceAssetId === 'string' && removed.has(node.data.voiceAssetId);
      if (!hitImage && !hitVoice) return node;
      flowChanged = true;
      const data = { ...node.data };
      if (hitImage) delete data.imageAssetId;
      if (hitVoice) delete data.voiceAssetId;
      return { ...node, data };
    });
    setOwn(next, id, flowChanged ? { ...flow, nodes } : flow);
    changed ||= flowChanged;
  }
  return changed ? next : flows;
}

function isSketchSymbol(value: unknown): value is SketchSymbol {
  return (
    isPlainObject(value) &&
    Array.isArray(value.viewBox) &&
    value.viewBox.length === 4 &&
    value.viewBox.every((n) => typeof n === 'number' && Number.isFinite(n)) &&
    Array.isArray(value.paths) &&
    value.paths.every((p) => typeof p === 'string')
  );
}

export function createAssetActions(ctx: StoreContext): AssetActions {
  const project = () => ctx.getState().currentProject;
  const folderTree = (p: Project, folderId: string): AssetTree | null => {
    if (p.data.documentFolders.some((f) => f.id === folderId)) return 'documents';
    if (p.data.assetFolders.some((f) => f.id === folderId)) return 'assets';
    return null;
  };

  /**
   * Runs file work as a writer of the folder (desktop) or without one
   * (browser). Returns false when no writer was granted.
   */
  const asWriter = async (work: (writer: ProjectWriter | null) => Promise<void>): Promise<boolean> => {
    if (!ctx.usesFileStorage()) {
      await work(null);
      return true;
    }
    const writer = ctx.beginProjectWriter();
    if (!writer) return false;
    try {
      await work(writer);
    } finally {
      ctx.finishProjectWriter(writer);
    }
    return true;
  };
  const commitAs = (writer: ProjectWriter | null, updater: (p: Project) => Project) =>
    ctx.commit(updater, writer ? { writer } : {});
  const ensureTree = async (id: string, tree: AssetTree, folders: AssetFolder[]) => {
    const { storage } = ctx.services();
    if (tree === 'documents') await storage.ensureDocumentFolders(id, folders);
    else await storage.ensureAssetFolders(id, folders);
  };

  return {
    async addAssetFolder(parentId, name, tree = 'assets') {
      const p = project();
      if (tree !== 'assets' && tree !== 'documents') return '';
      if (typeof name !== 'string' || (parentId !== null && typeof parentId !== 'string')) return '';
      const folder: AssetFolder = { id: makeId('folder'), name: name.trim() || 'New folder', parentId };
      if (!p) return folder.id;
      if (parentId !== null && !p.data[folderKey(tree)].some((f) => f.id === parentId)) return '';
      await asWriter(async (writer) => {
        const folders = [...p.data[folderKey(tree)], folder];
        if (writer) await ensureTree(p.meta.id, tree, folders);
        commitAs(writer, (cur) => ({ ...cur, data: { ...cur.data, [folderKey(tree)]: [...cur.data[folderKey(tree)], folder] } }));
      });
      return folder.id;
    },

    async renameAssetFolder(folderId, name) {
      const p = project();
      if (!p || typeof name !== 'string' || name.trim() === '' || typeof folderId !== 'string') return;
      const tree = folderTree(p, folderId);
      if (!tree) return;
      const key = folderKey(tree);
      const renamed = (list: AssetFolder[]) => list.map((f) => (f.id === folderId ? { ...f, name: name.trim() } : f));
      const folders = renamed(p.data[key]);
      const assetFolders = tree === 'assets' ? folders : p.data.assetFolders;
      const documentFolders = tree === 'documents' ? folders : p.data.documentFolders;
      const assets = repathAssets(p.data.assets, assetFolders, documentFolders);
      await asWriter(async (writer) => {
        if (writer) {
          const { storage } = ctx.services();
          const moves = folderMoveSteps(tree, p.data[key], folders);
          for (const [from, to] of [...moves.first, ...moves.then]) await storage.moveAssetFolderDir(p.meta.id, from, to);
          for (let i = 0; i < assets.length; i++) {
            const asset = p.data.assets[i];
            const before = asset.filePath;
            let now = before;
            if (folderTree(p, asset.folderId) === tree) {
              // Files inside a moved folder moved with it.
              const oldDir = folderDiskPath(tree, p.data[key], asset.folderId);
              if (before.startsWith(`${oldDir}/`)) now = folderDiskPath(tree, folders, asset.folderId) + before.slice(oldDir.length);
            }
            if (now !== assets[i].filePath) await storage.moveAssetFile(p.meta.id, now, assets[i].filePath);
          }
          await ensureTree(p.meta.id, tree, folders);
        }
        // Applied to the project as it is now: an edit made during the file work stays.
        commitAs(writer, (cur) => {
          const curFolders = renamed(cur.data[key]);
          return {
            ...cur,
            data: {
              ...cur.data,
              [key]: curFolders,
              assets: repathAssets(
                cur.data.assets,
                tree === 'assets' ? curFolders : cur.data.assetFolders,
                tree === 'documents' ? curFolders : cur.data.documentFolders,
              ),
            },
          };
        });
      });
    },

    async removeAssetFolder(folderId) {
      const p = project();
      if (!p || typeof folderId !== 'string') return;
      const tree = folderTree(p, folderId);
      if (!tree) return;
      const key = folderKey(tree);
      const before = p.data[key];
      if (before.length <= 1) return;
      const removed = before.find((f) => f.id === folderId)!;
      const newParent =
        removed.parentId !== null && before.some((f) => f.id === removed.parentId)
          ? removed.parentId
          : (before.find((f) => f.parentId === null && f.id !== folderId)?.id ?? null);
      if (newParent === null) return;
      const withoutFolder = (list: AssetFolder[]) =>
        list.filter((f) => f.id !== folderId).map((f) => (f.parentId === folderId ? { ...f, parentId: newParent } : f));
      const after = withoutFolder(before);
      const removedAssets = p.data.assets.filter((a) => a.folderId === folderId);
      await asWriter(async (writer) => {
        if (writer) {
          const { storage } = ctx.services();
          if (tree === 'documents') await storage.applyDocumentFolderRemoval(p.meta.id, before, folderId, after, removedAssets);
          else await storage.applyAssetFolderRemoval(p.meta.id, before, folderId, after, removedAssets);
          const root = ctx.getState().projectPath;
          if (root) for (const asset of removedAssets) ctx.services().forgetAssetUrls(root, asset.id);
        }
        // Applied to the project as it is now: an edit made during the file work stays.
        commitAs(writer, (cur) => {
          const curAfter = withoutFolder(cur.data[key]);
          const removedIds = new Set(cur.data.assets.filter((a) => a.folderId === folderId).map((a) => a.id));
          const assets = repathAssets(
            cur.data.assets.filter((a) => !removedIds.has(a.id)),
            tree === 'assets' ? curAfter : cur.data.assetFolders,
            tree === 'documents' ? curAfter : cur.data.documentFolders,
          );
          return { ...cur, data: { ...cur.data, [key]: curAfter, assets, flows: clearCardAssetRefs(cur.data.flows, removedIds) } };
        });
      });
    },

    async importAsset(folderId, file) {
      const id = makeId('asset');
      const p = project();
      if (!p) return id;
      if (typeof folderId !== 'string' || !folderTree(p, folderId)) return '';
      if (!isPlainObject(file) || !(file.bytes instanceof Uint8Array) || typeof file.fileName !== 'string') return '';
      const name = typeof file.name === 'string' ? file.name : '';
      const mimeType = typeof file.mimeType === 'string' && file.mimeType ? file.mimeType : 'application/octet-stream';
      const { assetFolders, documentFolders } = p.data;
      const recorded = siblingAssetPaths(p.data.assets, folderId);
      let filePath = assetDiskPath(folderId, assetFolders, documentFolders, file.fileName, '', mimeType, new Set(recorded));
      const before = new Set(p.data.assets.map((a) => a.id));
      let trusted: string | undefined;
      let committed = false;
      await asWriter(async (writer) => {
        const svc = ctx.services();
        if (writer) {
          // A file lying in the folder without a record (one the sync does not take up, or one copied
          // in a moment ago) is never overwritten: the name is made unique against the listing too.
          const dir = filePath.slice(0, filePath.lastIndexOf('/'));
          const onDisk = await svc.listAssetDir(writer.projectPath, dir).catch(() => [] as string[]);
          const taken = new Set([...recorded, ...onDisk.map((name) => `${dir}/${name}`)]);
          filePath = assetDiskPath(folderId, assetFolders, documentFolders, file.fileName, '', mimeType, taken);
        }
        const asset: Asset = {
          id,
          folderId,
          name,
          kind: normalizeAssetKind(file.kind, mimeType, name),
          mimeType,
          filePath,
          createdAt: nowIso(),
        };
        if (writer) {
          const tree = assetTreeOf(folderId, assetFolders, documentFolders);
          await ensureTree(p.meta.id, tree, tree === 'documents' ? documentFolders : assetFolders);
          await svc.storage.writeAssetBytes(p.meta.id, filePath, file.bytes);
          svc.cacheAssetUrl(writer.projectPath, id, filePath, file.bytes, mimeType);
          if (!ctx.ownsProjectWriter(writer)) {
            await svc.storage.removeAssetFile(p.meta.id, filePath).catch(() => undefined);
            return;
          }
          trusted = writer.projectPath;
        } else {
          asset.dataUrl = svc.createObjectUrl(file.bytes, mimeType);
        }
        // A disk sync that ran while the bytes were written may have taken the new file up as an
        // asset of its own: this record replaces it.
        const takenUp = (a: Asset) => !before.has(a.id) && normalizeRelativePath(a.filePath) === filePath;
        committed = commitAs(writer, (cur) => ({
          ...cur,
          data: { ...cur.data, assets: [...cur.data.assets.filter((a) => !takenUp(a)), asset] },
        }));
      });
      // The save runs after the writer finished, so that it never waits for itself.
      if (!committed) return id;
      const saved = await ctx.flushPendingSave(trusted ? { trustedProjectPath: trusted } : {});
      if (saved === false && !ctx.usesFileStorage()) {
        // A browser keeps bytes in local storage, which holds a few megabytes: an upload that
        // cannot be stored is taken out again, so that every later edit can still be saved.
        ctx.commit((cur) => ({ ...cur, data: { ...cur.data, assets: cur.data.assets.filter((a) => a.id !== id) } }), {
          skipHistory: true,
        });
        await ctx.flushPendingSave({});
        throw new Error('SAVE_FAILED');
      }
      return id;
    },

    setAssetSketchSymbol(assetId, symbol) {
      const p = project();
      if (!p || !p.data.assets.some((a) => a.id === assetId)) return;
      if (symbol !== null && !isSketchSymbol(symbol)) return;
      ctx.commit((cur) => ({
        ...cur,
        data: {
          ...cur.data,
          assets: cur.data.assets.map((a) => {
            if (a.id !== assetId) return a;
            const next = { ...a };
            if (symbol === null) delete next.sketchSymbol;
            else next.sketchSymbol = { viewBox: [...symbol.viewBox] as SketchSymbol['viewBox'], paths: [...symbol.paths] };
            return next;
          }),
        },
      }));
    },

    renameAsset(assetId, name) {
      const p = project();
      if (!p || typeof name !== 'string' || name.trim() === '' || !p.data.assets.some((a) => a.id === assetId)) return;
      ctx.commit((cur) => ({
        ...cur,
        data: { ...cur.data, assets: cur.data.assets.map((a) => (a.id === assetId ? { ...a, name: name.trim() } : a)) },
      }));
    },

    async moveAsset(assetId, folderId) {
      const p = project();
      if (!p || typeof folderId !== 'string') return;
      const asset = p.data.assets.find((a) => a.id === assetId);
      const tree = folderTree(p, folderId);
      if (!asset || asset.folderId === folderId || !tree) return;
      const { assetFolders, documentFolders } = p.data;
      const filePath = assetDiskPath(
        folderId,
        assetFolders,
        documentFolders,
        asset.name,
        asset.filePath,
        asset.mimeType,
        siblingAssetPaths(p.data.assets, folderId, assetId),
      );
      await asWriter(async (writer) => {
        if (writer && filePath !== asset.filePath) {
          await ensureTree(p.meta.id, tree, tree === 'documents' ? documentFolders : assetFolders);
          await ctx.services().storage.moveAssetFile(p.meta.id, asset.filePath, filePath);
          ctx.services().forgetAssetUrls(writer.projectPath, assetId);
        }
        commitAs(writer, (cur) => ({
          ...cur,
          data: { ...cur.data, assets: cur.data.assets.map((a) => (a.id === assetId ? { ...a, folderId, filePath } : a)) },
        }));
      });
    },

    async removeAsset(assetId) {
      const p = project();
      const asset = p?.data.assets.find((a) => a.id === assetId);
      if (!p || !asset) return;
      await asWriter(async (writer) => {
        if (writer && asset.filePath) {
          await ctx.services().storage.removeAssetFile(p.meta.id, asset.filePath);
          ctx.services().forgetAssetUrls(writer.projectPath, assetId);
        }
        commitAs(writer, (cur) => ({
          ...cur,
          data: {
            ...cur.data,
            assets: cur.data.assets.filter((a) => a.id !== assetId),
            entities: cur.data.entities.map((e) => {
              if (e.imageAssetId !== assetId) return e;
              const next = { ...e };
              delete next.imageAssetId;
              return next;
            }),
            flows: clearCardAssetRefs(cur.data.flows, new Set([assetId])),
          },
        }));
      });
    },

    async updateAssetTextContent(assetId, text) {
      const p = project();
      if (!p) throw new Error('READ_FAILED');
      const fileStorage = ctx.usesFileStorage();
      const writer = fileStorage ? ctx.beginProjectWriter() : null;
      if (fileStorage && !writer) throw new Error('MERGE_IN_PROGRESS');
      let commitBrowser: (() => boolean) | null = null;
      try {
        const asset = p.data.assets.find((a) => a.id === assetId);
        if (!asset || !isTextAsset(asset) || typeof text !== 'string') throw new Error('READ_FAILED');
        const bytes = new TextEncoder().encode(text);
        if (bytes.length > MAX_ASSET_TEXT_BYTES) throw new Error('TOO_LARGE');
        const svc = ctx.services();
        if (writer) {
          if (!asset.filePath) throw new Error('READ_FAILED');
          await svc.storage.writeAssetBytes(p.meta.id, asset.filePath, bytes);
          svc.forgetAssetUrls(writer.projectPath, assetId);
          return;
        }
        const dataUrl = svc.createObjectUrl(bytes, asset.mimeType || 'text/plain');
        commitBrowser = () =>
          ctx.commit((cur) => ({
            ...cur,
            data: { ...cur.data, assets: cur.data.assets.map((a) => (a.id === assetId ? { ...a, dataUrl } : a)) },
          }));
      } finally {
        if (writer) ctx.finishProjectWriter(writer);
      }
      if (commitBrowser && commitBrowser()) await ctx.flushPendingSave({});
    },
  };
}
