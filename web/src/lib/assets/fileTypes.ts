/**
 * Asset kinds, file extensions and MIME types: how a file is classified and
 * named on disk.
 */
import { makeId } from '@/lib/model/ids';
import type { AssetFolder, AssetKind } from '@/lib/model/types';
import { ASSET_KINDS } from '@/lib/model/types';
import { sanitizeDiskName } from '@/lib/persistence/whiteSpace';

export const imageExtensions = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'avif'] as const;
export const audioExtensions = ['mp3', 'wav', 'ogg', 'flac', 'm4a', 'aac', 'webm', 'opus'] as const;
export const documentExtensions = [
  'pdf', 'doc', 'docx', 'txt', 'md', 'json', 'csv', 'xls', 'xlsx', 'ppt', 'pptx', 'rtf', 'odt', 'ods', 'odp',
] as const;
export const extraTextExtensions = [
  'markdown', 'xml', 'yaml', 'yml', 'tsv', 'log', 'ini', 'cfg', 'conf', 'toml', 'html', 'htm', 'css', 'js', 'ts',
  'jsx', 'tsx',
] as const;

const imageSet: ReadonlySet<string> = new Set(imageExtensions);
const audioSet: ReadonlySet<string> = new Set(audioExtensions);
const documentSet: ReadonlySet<string> = new Set(documentExtensions);
const extraSet: ReadonlySet<string> = new Set(extraTextExtensions);

const EXTENSION_FOR_MIME: ReadonlyMap<string, string> = new Map([
  ['image/jpeg', '.jpg'],
  ['image/png', '.png'],
  ['image/gif', '.gif'],
  ['image/webp', '.webp'],
  ['image/svg+xml', '.svg'],
  ['image/bmp', '.bmp'],
  ['image/avif', '.avif'],
  ['image/x-icon', '.ico'],
  ['audio/mpeg', '.mp3'],
  ['audio/wav', '.wav'],
  ['audio/ogg', '.ogg'],
  ['audio/flac', '.flac'],
  ['audio/mp4', '.m4a'],
  ['audio/aac', '.aac'],
  ['audio/webm', '.webm'],
  ['application/pdf', '.pdf'],
  ['text/plain', '.txt'],
  ['application/json', '.json'],
]);

const MIME_FOR_EXTENSION: ReadonlyMap<string, string> = new Map([
  ['jpg', 'image/jpeg'],
  ['jpeg', 'image/jpeg'],
  ['png', 'image/png'],
  ['gif', 'image/gif'],
  ['webp', 'image/webp'],
  ['svg', 'image/svg+xml'],
  ['bmp', 'image/bmp'],
  ['avif', 'image/avif'],
  ['ico', 'image/x-icon'],
  ['mp3', 'audio/mpeg'],
  ['wav', 'audio/wav'],
  ['ogg', 'audio/ogg'],
  ['flac', 'audio/flac'],
  ['m4a', 'audio/mp4'],
  ['aac', 'audio/aac'],
  ['webm', 'audio/webm'],
  ['opus', 'audio/opus'],
  ['pdf', 'application/pdf'],
  ['txt', 'text/plain'],
  ['md', 'text/markdown'],
  ['json', 'application/json'],
  ['csv', 'text/csv'],
  ['doc', 'application/msword'],
  ['docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'],
  ['xls', 'application/vnd.ms-excel'],
  ['xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
  ['ppt', 'application/vnd.ms-powerpoint'],
  ['pptx', 'application/vnd.openxmlformats-officedocument.presentationml.presentation'],
  ['rtf', 'application/rtf'],
  ['odt', 'application/vnd.oasis.opendocument.text'],
  ['ods', 'application/vnd.oasis.opendocument.spreadsheet'],
  ['odp', 'application/vnd.oasis.opendocument.presentation'],
]);

const EXTENSION_CHARS = /^[a-z0-9]{1,10}$/;

/** The lower-cased text after the last dot of the last path segment, or "" (no dot, dot first or last). */
function extensionCandidate(name: string): string {
  const slash = Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  const base = name.slice(slash + 1);
  const dot = base.lastIndexOf('.');
  if (dot <= 0 || dot === base.length - 1) return '';
  return base.slice(dot + 1).toLowerCase();
}

/** "ext" in lower case when it is 1 to 10 ASCII letters and digits, else "". */
export function rawExtension(name: string): string {
  const candidate = extensionCandidate(name);
  return EXTENSION_CHARS.test(candidate) ? candidate : '';
}

/** ".ext" in lower case when the extension is a known one or at most 4 characters long, else "". */
export function fileExtension(name: string): string {
  const candidate = rawExtension(name);
  if (!candidate) return '';
  if (imageSet.has(candidate) || audioSet.has(candidate) || documentSet.has(candidate) || candidate.length <= 4) {
    return `.${candidate}`;
  }
  return '';
}

export const assetFileExtension = fileExtension;

function mimeKey(mimeType: string): string {
  const lower = String(mimeType ?? '').toLowerCase();
  const semicolon = lower.indexOf(';');
  return (semicolon >= 0 ? lower.slice(0, semicolon) : lower).trim();
}

export function extensionForMimeType(mimeType: string): string {
  return EXTENSION_FOR_MIME.get(mimeKey(mimeType)) ?? '';
}

export const assetExtensionFromMimeType = extensionForMimeType;

export function mimeTypeForExtension(extension: string): string {
  let key = String(extension ?? '').toLowerCase();
  if (key.startsWith('.')) key = key.slice(1);
  return MIME_FOR_EXTENSION.get(key) ?? '';
}

/** The name without its extension, trimmed; the trimmed whole name when nothing is left. */
export function displayNameFromFileName(fileName: string): string {
  const name = String(fileName ?? '');
  const extension = fileExtension(name);
  if (extension) {
    const stripped = name.slice(0, name.length - extension.length).trim();
    if (stripped) return stripped;
  }
  const trimmed = name.trim();
  return trimmed || name;
}

export const assetNameFromFile = displayNameFromFileName;

export function sanitizeAssetFileName(text: string): string {
  return sanitizeDiskName(text, 'file', 120);
}

export function assetKindFor(mimeType: string, fileName = ''): AssetKind {
  const m = String(mimeType ?? '').toLowerCase();
  if (m.startsWith('image/')) return 'image';
  if (m.startsWith('audio/')) return 'audio';
  if (
    m.startsWith('text/') ||
    m === 'application/pdf' ||
    m === 'application/json' ||
    m === 'application/rtf' ||
    m.includes('document') ||
    m.includes('word') ||
    m.includes('sheet') ||
    m.includes('presentation')
  ) {
    return 'document';
  }
  const extension = fileExtension(String(fileName ?? '')).slice(1);
  if (imageSet.has(extension)) return 'image';
  if (audioSet.has(extension)) return 'audio';
  if (documentSet.has(extension)) return 'document';
  return 'misc';
}

export function isAssetKind(value: unknown): value is AssetKind {
  return typeof value === 'string' && (ASSET_KINDS as readonly string[]).includes(value);
}

export function normalizeAssetKind(kind: unknown, mimeType: unknown, name: unknown): AssetKind {
  if (isAssetKind(kind)) return kind;
  return assetKindFor(typeof mimeType === 'string' ? mimeType : '', typeof name === 'string' ? name : '');
}

export function isImportableFileName(fileName: string): boolean {
  const extension = rawExtension(String(fileName ?? ''));
  if (!extension) return false;
  return imageSet.has(extension) || audioSet.has(extension) || documentSet.has(extension) || extraSet.has(extension);
}

export const isImportableAssetFile = isImportableFileName;

export function createAssetFolder(name: string, parentId: string | null): AssetFolder {
  return { id: makeId('folder'), name, parentId };
}

export function defaultAssetFolders(): AssetFolder[] {
  return [createAssetFolder('General', null)];
}

export function defaultDocumentFolders(): AssetFolder[] {
  return [createAssetFolder('Documents', null)];
}
