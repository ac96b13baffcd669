/** The single-file project (export and import). */
import { assetDiskPath } from '@/lib/assets/paths';
import { normalizeAssetKind, sanitizeAssetFileName } from '@/lib/assets/fileTypes';
import { refreshFlowConnections } from '@/lib/flow/groupIo';
import { normalizeProject } from '@/lib/model/normalize';
import { validateProject } from '@/lib/model/validate';
import { isPlainObject, setOwn, type Asset, type FlowGraph, type Project, type Sketch } from '@/lib/model';
import { isDesktopShell } from '@/platform';
import { assetMimeType, bytesToDataUrl, readAssetBytes } from './assetFiles';
import { normalizeRelativePath } from '@/lib/assets/paths';
import { lastSegment } from './layout';
import { stripPrivateNotes } from './privateNotes';
import { stableJson } from './stableJson';

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

function map<T>(value: unknown): Record<string, T> {
  const out: Record<string, T> = {};
  if (!isPlainObject(value)) return out;
  for (const key of Object.keys(value)) setOwn(out, key, value[key] as T);
  return out;
}

/**
 * An imported file path comes from anywhere: its file name is sanitised like
 * every asset file name (the folder part is re-derived from the folder tree
 * at the next save, and the native guards refuse what would leave the
 * project).
 */
function untrustedFilePath(path: string): string {
  const normalized = normalizeRelativePath(path);
  const name = lastSegment(normalized);
  const folder = normalized.slice(0, normalized.length - name.length).replace(/\/+$/, '');
  const safeName = sanitizeAssetFileName(name);
  return folder === '' ? safeName : `${folder}/${safeName}`;
}

/** A parsed export → a normalised, validated project ("INVALID_PROJECT" when it is no export at all). */
export function parseProjectJsonExport(value: unknown): Project {
  if (!isPlainObject(value) || !isPlainObject(value.meta) || !isPlainObject(value.data)) throw new Error('INVALID_PROJECT');
  const data = value.data;
  const assetFolders = list<never>(data.assetFolders);
  const documentFolders = list<never>(data.documentFolders);
  const assets = list<Record<string, unknown>>(data.assets).map((raw) => {
    const asset = (isPlainObject(raw) ? raw : {}) as Record<string, unknown>;
    const name = typeof asset.name === 'string' ? asset.name : '';
    const mimeType = typeof asset.mimeType === 'string' ? asset.mimeType : '';
    const folderId = asset.folderId as string;
    const out: Record<string, unknown> = {
      id: asset.id,
      folderId,
      name: asset.name,
      kind: normalizeAssetKind(asset.kind, mimeType, name),
      mimeType: asset.mimeType,
      filePath:
        typeof asset.filePath === 'string' && asset.filePath !== ''
          ? untrustedFilePath(asset.filePath)
          : assetDiskPath(folderId, assetFolders, documentFolders, name || 'file', '', mimeType),
      createdAt: asset.createdAt,
    };
    if (asset.dataUrl !== undefined) out.dataUrl = asset.dataUrl;
    if (asset.sketchSymbol !== undefined) out.sketchSymbol = asset.sketchSymbol;
    return out as unknown as Asset;
  });
  const project = {
    schemaVersion: typeof value.schemaVersion === 'number' ? value.schemaVersion : 1,
    meta: value.meta,
    data: {
      variableSets: list(data.variableSets),
      variables: list(data.variables),
      entityTemplates: list(data.entityTemplates),
      entities: list(data.entities),
      assetFolders,
      documentFolders,
      assets,
      storyCards: list(data.storyCards),
      storyBoardConnections: list(data.storyBoardConnections),
      storyThreads: list(data.storyThreads),
      flows: map<FlowGraph>(data.flows),
      sketches: map<Sketch>(data.sketches),
      rootFlowId: typeof data.rootFlowId === 'string' ? data.rootFlowId : '',
    },
  } as unknown as Project;
  return validateProject(normalizeProject(project, { migrateOlderData: true }));
}

async function blobUrlToDataUrl(url: string, mimeType: string): Promise<string | undefined> {
  try {
    const response = await fetch(url);
    const bytes = new Uint8Array(await response.arrayBuffer());
    return bytesToDataUrl(bytes, response.headers.get('content-type') || mimeType);
  } catch {
    return undefined;
  }
}

/** The file of an asset as a data: URL for the export, when it can be read. */
export async function exportAssetDataUrl(asset: Asset, folder: string | null): Promise<string | undefined> {
  const own = typeof asset.dataUrl === 'string' ? asset.dataUrl : '';
  if (own.startsWith('data:')) return own;
  if (folder && isDesktopShell() && (asset.filePath ?? '') !== '') {
    try {
      return bytesToDataUrl(await readAssetBytes(folder, asset.filePath, asset.id), assetMimeType(asset));
    } catch {
      return undefined;
    }
  }
  if (own.startsWith('blob:')) return blobUrlToDataUrl(own, assetMimeType(asset));
  return undefined;
}

/** The export text: group ports rebuilt, private notes left out, asset files inlined as data: URLs. */
export async function buildProjectJsonExport(project: Project, folder: string | null): Promise<string> {
  const flows: Record<string, FlowGraph> = {};
  for (const [id, flow] of Object.entries(project.data.flows)) setOwn(flows, id, refreshFlowConnections(flow));
  const stripped = stripPrivateNotes({ ...project, data: { ...project.data, flows } });
  const assets: Asset[] = [];
  for (const asset of stripped.data.assets) {
    const url = await exportAssetDataUrl(asset, folder);
    const { dataUrl: _old, ...rest } = asset;
    assets.push(url !== undefined ? { ...rest, dataUrl: url } : rest);
  }
  return stableJson({ schemaVersion: stripped.schemaVersion, meta: stripped.meta, data: { ...stripped.data, assets } });
}
