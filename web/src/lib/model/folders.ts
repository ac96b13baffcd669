/** Ordering and ancestry of the folders of one tree (asset library or documents). */
import type { AssetFolder } from './types';

const collator = new Intl.Collator();

/** Locale comparison of display names, as the folder and asset lists show them. */
export function compareNames(a: string, b: string): number {
  return collator.compare(a, b);
}

/** The folders whose `parentId` equals the given value, by name in locale order; equal names keep list order. */
export function folderChildren(folders: readonly AssetFolder[], parentId: string | null): AssetFolder[] {
  return folders
    .filter((folder) => (folder.parentId ?? null) === parentId)
    .sort((a, b) => compareNames(String(a.name), String(b.name)));
}

export const childFolders = folderChildren;

/**
 * The folders from the root down to the given folder, following `parentId`
 * upwards until it is null or names no folder. A cycle of parent links is cut
 * where the walk would meet a folder a second time, so the chain then starts
 * at the folder whose parent was already taken.
 */
export function folderChain(folders: readonly AssetFolder[], folderId: string): AssetFolder[] {
  const byId = new Map<string, AssetFolder>();
  for (const folder of folders) if (!byId.has(folder.id)) byId.set(folder.id, folder);
  const start = byId.get(folderId);
  if (!start) return [];
  const chain: AssetFolder[] = [start];
  const seen = new Set<string>([start.id]);
  let current = start;
  while (current.parentId !== null && current.parentId !== undefined) {
    const parent = byId.get(current.parentId);
    if (!parent || seen.has(parent.id)) break;
    seen.add(parent.id);
    chain.push(parent);
    current = parent;
  }
  return chain.reverse();
}
