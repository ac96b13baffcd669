/**
 * What a reconciliation with the disk changed in a project's asset records,
 * and that change applied to a project that may have moved on since the
 * reconciliation started: records added for new files, records whose path
 * or folder was repaired, and records dropped because their file is gone.
 */
import type { Asset, Project } from '@/lib/model';
import { normalizeRelativePath } from '@/lib/assets/paths';
import { clearAssetReferences } from './assetFiles';

export interface AssetSyncChange {
  added: Asset[];
  /** Repaired records, each with the record it repaired. */
  changed: { before: Asset; after: Asset }[];
  removed: Set<string>;
}

export function assetSyncChange(before: Project, after: Project): AssetSyncChange {
  const old = new Map(before.data.assets.map((asset) => [asset.id, asset]));
  const kept = new Set(after.data.assets.map((asset) => asset.id));
  const added: Asset[] = [];
  const changed: AssetSyncChange['changed'] = [];
  for (const asset of after.data.assets) {
    const was = old.get(asset.id);
    if (!was) added.push(asset);
    else if (was.filePath !== asset.filePath || was.folderId !== asset.folderId) changed.push({ before: was, after: asset });
  }
  const removed = new Set(before.data.assets.filter((asset) => !kept.has(asset.id)).map((asset) => asset.id));
  return { added, changed, removed };
}

/**
 * The change applied to `project`: a record removed meanwhile stays removed,
 * one moved meanwhile keeps its move, and a file that an asset of `project`
 * already holds is not added a second time. The same project when nothing
 * applies.
 */
export function applyAssetSyncChange(project: Project, change: AssetSyncChange): Project {
  const current = project.data.assets;
  const repaired = new Map(change.changed.map((entry) => [entry.after.id, entry]));
  let touched = false;
  const assets: Asset[] = [];
  for (const asset of current) {
    if (change.removed.has(asset.id)) {
      touched = true;
      continue;
    }
    const fix = repaired.get(asset.id);
    // A record moved or renamed meanwhile keeps what the writer did.
    const untouched = fix && fix.before.filePath === asset.filePath && fix.before.folderId === asset.folderId;
    if (fix && untouched) {
      touched = true;
      assets.push({ ...asset, filePath: fix.after.filePath, folderId: fix.after.folderId });
    } else {
      assets.push(asset);
    }
  }
  const held = new Set(assets.map((asset) => normalizeRelativePath(asset.filePath ?? '')));
  const ids = new Set(assets.map((asset) => asset.id));
  for (const asset of change.added) {
    const path = normalizeRelativePath(asset.filePath ?? '');
    if (held.has(path) || ids.has(asset.id)) continue;
    held.add(path);
    assets.push(asset);
    touched = true;
  }
  if (!touched) return project;
  const next = { ...project, data: { ...project.data, assets } };
  return change.removed.size > 0 ? clearAssetReferences(next, change.removed) : next;
}
