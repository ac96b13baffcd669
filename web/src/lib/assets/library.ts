/**
 * The asset library's vocabulary beyond kinds and names: the upload filter
 * of the file dialog, a folder's files and the filters over them, the tile's
 * preview rule, the audio fade entry, and reading a file the writer chose.
 */
import { compareNames } from '@/lib/model/folders';
import type { Asset, AssetKind } from '@/lib/model/types';
import { assetKindFor, displayNameFromFileName, fileExtension } from './fileTypes';
import { isTextAsset } from '@/lib/persistence/assetFiles';

export type AssetKindFilter = AssetKind | 'all';
export const ASSET_KIND_FILTERS: readonly AssetKindFilter[] = ['all', 'image', 'document', 'audio', 'misc'];

/** The largest file an upload takes (10 MB). */
export const IMPORT_SIZE_LIMIT = 10_485_760;

const DOCUMENT_ACCEPT = '.pdf,.doc,.docx,.txt,.md,.json,.csv,.rtf,.odt,.ods,.odp,text/*,application/pdf';

export function uploadAcceptFor(kind: AssetKindFilter | string): string {
  if (kind === 'image') return 'image/*';
  if (kind === 'audio') return 'audio/*';
  if (kind === 'document') return DOCUMENT_ACCEPT;
  return '*/*';
}

/** The folder's files by name in locale order (equal names keep list order). */
export function folderAssets(assets: readonly Asset[], folderId: string): Asset[] {
  return assets.filter((asset) => asset.folderId === folderId).sort((a, b) => compareNames(String(a.name), String(b.name)));
}

export function filterAssetsByKind(assets: readonly Asset[], kind: AssetKindFilter): Asset[] {
  return kind === 'all' ? [...assets] : assets.filter((asset) => asset.kind === kind);
}

/** The files whose name holds the trimmed filter, compared in lower case; all of them for a blank filter. */
export function filterAssetsByName(assets: readonly Asset[], filter: string): Asset[] {
  const needle = filter.trim().toLowerCase();
  if (needle === '') return [...assets];
  return assets.filter((asset) => String(asset.name).toLowerCase().includes(needle));
}

const EXTERNAL_DOCUMENT_EXTENSIONS = new Set(['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'rtf', 'odt', 'ods', 'odp']);
const EXTERNAL_MIME_PARTS = ['word', 'excel', 'spreadsheet', 'powerpoint', 'presentation', 'opendocument'];

function ownExtension(asset: Pick<Asset, 'filePath' | 'name'>): string {
  const path = asset.filePath ?? '';
  return fileExtension(path !== '' ? path : String(asset.name ?? '')).replace(/^\./, '');
}

export function isPdfAsset(asset: Pick<Asset, 'filePath' | 'name' | 'mimeType'>): boolean {
  return ownExtension(asset) === 'pdf' || (asset.mimeType ?? '').toLowerCase() === 'application/pdf';
}

/** Whether a media type (with or without parameters) is PDF's. */
export function isPdfMediaType(type: string | null | undefined): boolean {
  return (type ?? '').split(';')[0]!.trim().toLowerCase() === 'application/pdf';
}

/**
 * Whether a data address carries a PDF by its own media type. A record that
 * says PDF is not enough: its address could hold a web page, which the
 * preview frame would run inside the app's dialog.
 */
export function isPdfDataUrl(url: string): boolean {
  if (!url.toLowerCase().startsWith('data:')) return false;
  const comma = url.indexOf(',');
  return comma > 0 && isPdfMediaType(url.slice(5, comma));
}

/** A document the page cannot edit: shown in a frame (PDF) or handed to the system's default application. */
export function isExternalDocument(
  asset: Pick<Asset, 'filePath' | 'name' | 'mimeType' | 'kind'>,
  isText: (asset: Pick<Asset, 'filePath' | 'name' | 'mimeType'>) => boolean = isTextAsset,
): boolean {
  if (isText(asset)) return false;
  if (EXTERNAL_DOCUMENT_EXTENSIONS.has(ownExtension(asset))) return true;
  const mime = (asset.mimeType ?? '').toLowerCase();
  if (mime === 'application/pdf' || mime === 'application/rtf') return true;
  if (EXTERNAL_MIME_PARTS.some((part) => mime.includes(part))) return true;
  return asset.kind === 'document';
}

export type TilePreview = 'image' | 'audio' | 'text' | 'document' | 'misc';

/** What a tile's preview area shows and opens, the first rule that applies. */
export function tilePreviewOf(
  asset: Pick<Asset, 'filePath' | 'name' | 'mimeType' | 'kind'>,
  isText: (asset: Pick<Asset, 'filePath' | 'name' | 'mimeType'>) => boolean,
): TilePreview {
  if (asset.kind === 'image') return 'image';
  if (asset.kind === 'audio') return 'audio';
  if (isText(asset)) return 'text';
  if (isExternalDocument(asset, isText)) return 'document';
  return 'misc';
}

/** The fade an entry stores: the larger of 0 and the number typed; blank or unreadable gives 0. */
export function parseFadeSeconds(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export interface AssetImportFile {
  name: string;
  fileName: string;
  mimeType: string;
  kind: AssetKind;
  bytes: Uint8Array;
}

/** The part of a browser `File` that an import reads. */
export interface ChosenFile {
  name: string;
  type: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** Reads a chosen file; TOO_LARGE before any byte is read, READ_FAILED when the system cannot read it. */
export async function readImportFile(file: ChosenFile): Promise<AssetImportFile> {
  if (file.size > IMPORT_SIZE_LIMIT) throw new Error('TOO_LARGE');
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    throw new Error('READ_FAILED');
  }
  if (bytes.length > IMPORT_SIZE_LIMIT) throw new Error('TOO_LARGE');
  const mimeType = file.type || 'application/octet-stream';
  return {
    name: displayNameFromFileName(file.name) || file.name,
    fileName: file.name,
    mimeType,
    kind: assetKindFor(mimeType, file.name),
    bytes,
  };
}
