/**
 * Where asset and document files live inside the project folder: the tree's
 * directory, the chain of folders by their disk names, then the file name.
 */
import { folderChain, folderChildren } from '@/lib/model/folders';
import type { Asset, AssetFolder } from '@/lib/model/types';
import {
  assetNameFromFile,
  extensionForMimeType,
  fileExtension,
  sanitizeAssetFileName,
} from './fileTypes';
import { sanitizeDiskName } from '@/lib/persistence/whiteSpace';

export type AssetTree = 'assets' | 'documents';

export function normalizeRelativePath(text: string): string {
  return String(text ?? '').replace(/\\/g, '/').replace(/^\/+/, '');
}

export function sanitizeFolderName(name: string): string {
  return sanitizeDiskName(name, 'Folder', 80);
}

/** The folder's sanitised name; siblings with the same sanitised name get "_2", "_3" … in display order. */
export function folderDiskName(folder: AssetFolder, folders: readonly AssetFolder[]): string {
  const name = sanitizeFolderName(folder.name);
  const siblings = folderChildren(folders, folder.parentId ?? null).filter(
    (sibling) => sanitizeFolderName(sibling.name) === name,
  );
  if (siblings.length <= 1) return name;
  const index = siblings.indexOf(folder);
  return index > 0 ? `${name}_${index + 1}` : name;
}

export function folderDiskPath(tree: AssetTree, folders: readonly AssetFolder[], folderId: string): string {
  const chain = folderChain(folders, folderId);
  return [tree, ...chain.map((folder) => folderDiskName(folder, folders))].join('/');
}

export function assetTreeOf(
  folderId: string,
  assetFolders: readonly AssetFolder[],
  documentFolders: readonly AssetFolder[] = [],
): AssetTree {
  return documentFolders.some((folder) => folder.id === folderId) ? 'documents' : 'assets';
}

function lastSegment(path: string): string {
  const text = String(path ?? '');
  const slash = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return text.slice(slash + 1);
}

/** The disk file name of an asset from its recorded path, its name and its MIME type. */
export function assetFileName(name: string, filePath = '', mimeType = ''): string {
  const base = lastSegment(filePath) || String(name ?? '') || 'file';
  const extension = fileExtension(filePath) || fileExtension(String(name ?? '')) || extensionForMimeType(mimeType);
  if (extension) {
    return sanitizeAssetFileName(assetNameFromFile(base) || 'file') + extension;
  }
  return sanitizeAssetFileName(base);
}

/** Folder path + file name, extended with "_2", "_2_3" … while the path is taken; the result is added to `taken`. */
export function uniqueAssetPath(folderPath: string, fileName: string, taken: Set<string>): string {
  let current = lastSegment(fileName);
  let candidate = normalizeRelativePath(`${folderPath}/${current}`);
  let counter = 2;
  while (taken.has(candidate)) {
    const extension = fileExtension(current);
    const stem = extension ? current.slice(0, current.length - extension.length) : current;
    current = `${stem}_${counter}${extension}`;
    counter += 1;
    candidate = normalizeRelativePath(`${folderPath}/${current}`);
  }
  taken.add(candidate);
  return candidate;
}

export function siblingAssetPaths(assets: readonly Asset[], folderId: string, exceptAssetId?: string): Set<string> {
  const paths = new Set<string>();
  for (const asset of assets) {
    if (asset.folderId === folderId && asset.id !== exceptAssetId) paths.add(normalizeRelativePath(asset.filePath));
  }
  return paths;
}

function treeFolders(tree: AssetTree, assetFolders: readonly AssetFolder[], documentFolders: readonly AssetFolder[]) {
  return tree === 'documents' ? documentFolders : assetFolders;
}

export function assetDiskPath(
  folderId: string,
  assetFolders: readonly AssetFolder[],
  documentFolders: readonly AssetFolder[],
  name: string,
  filePath = '',
  mimeType = '',
  taken?: Set<string>,
): string {
  const tree = assetTreeOf(folderId, assetFolders, documentFolders);
  const folderPath = folderDiskPath(tree, treeFolders(tree, assetFolders, documentFolders), folderId);
  const fileName = assetFileName(name, filePath, mimeType);
  if (taken) return uniqueAssetPath(folderPath, fileName, taken);
  return normalizeRelativePath(`${folderPath}/${fileName}`);
}

/**
 * Re-derives every asset's `filePath` from the folder trees. The stored file
 * name is kept, except a "." or ".." segment, which is replaced by the name
 * derived from the asset's name and MIME type so that no path climbs out of
 * its folder. Unchanged assets are returned as the same record.
 */
export function repathAssets(
  assets: readonly Asset[],
  assetFolders: readonly AssetFolder[],
  documentFolders: readonly AssetFolder[] = [],
): Asset[] {
  const taken = new Set<string>();
  const folderPaths = new Map<string, string>();
  return assets.map((asset) => {
    let fileName = lastSegment(asset.filePath ?? '');
    if (!fileName || fileName === '.' || fileName === '..') {
      fileName = assetFileName(asset.name, '', asset.mimeType);
    }
    let folderPath = folderPaths.get(asset.folderId);
    if (folderPath === undefined) {
      const tree = assetTreeOf(asset.folderId, assetFolders, documentFolders);
      folderPath = folderDiskPath(tree, treeFolders(tree, assetFolders, documentFolders), asset.folderId);
      folderPaths.set(asset.folderId, folderPath);
    }
    const path = uniqueAssetPath(folderPath, fileName, taken);
    return path === asset.filePath ? asset : { ...asset, filePath: path };
  });
}

export function folderDiskPaths(tree: AssetTree, folders: readonly AssetFolder[]): string[] {
  return folders.map((folder) => folderDiskPath(tree, folders, folder.id));
}

/** Moves to make in order: `first`, then (after any removal) `then`. */
export interface FolderMoves {
  first: [from: string, to: string][];
  then: [from: string, to: string][];
}

/**
 * The folder moves on disk that turn the `before` tree into the `after` one
 * (a rename, or children taken up by a removal). Sibling names decide the
 * "_2" suffixes, so one change can shift a sibling onto another's old path:
 * when a move would land on a path still in use, every changed folder first
 * goes to a temporary name and then to its place. A subfolder of a moved
 * folder is carried along and never moved on its own.
 */
export function folderMoveSteps(
  tree: AssetTree,
  before: readonly AssetFolder[],
  after: readonly AssetFolder[],
): FolderMoves {
  const kept = new Set(after.map((folder) => folder.id));
  const changed = before
    .filter((folder) => kept.has(folder.id))
    .map((folder) => ({
      id: folder.id,
      from: folderDiskPath(tree, before, folder.id),
      to: folderDiskPath(tree, after, folder.id),
    }))
    .filter((step) => step.from !== step.to);
  const inside = (path: string, dir: string) => path.startsWith(`${dir}/`);
  // A folder whose parent moves too travels with it, when its own name stays.
  const carried = (step: { from: string; to: string }) =>
    changed.some((other) => other !== step && inside(step.from, other.from) && step.to === other.to + step.from.slice(other.from.length));
  const moves = changed.filter((step) => !carried(step));
  const busy = new Set(before.map((folder) => folderDiskPath(tree, before, folder.id)));
  for (const step of moves) busy.delete(step.from);
  const clash = moves.some((step) => busy.has(step.to) || moves.some((other) => other !== step && other.from === step.to));
  if (!clash) return { first: moves.map((step) => [step.from, step.to]), then: [] };
  const depth = (path: string) => path.split('/').length;
  const temporary = (id: string) => `${tree}/.moving-${sanitizeFolderName(id)}`;
  return {
    first: [...changed].sort((a, b) => depth(b.from) - depth(a.from)).map((s): [string, string] => [s.from, temporary(s.id)]),
    then: [...changed].sort((a, b) => depth(a.to) - depth(b.to)).map((s): [string, string] => [temporary(s.id), s.to]),
  };
}
