/**
 * Asset and document files on disk: finding an asset's file, the folders of
 * the two trees, moves and removals, reconciling the asset list with what is
 * really on disk, reading bytes and text, and the URLs the page shows.
 *
 * Files are project data from anywhere (a cloned repository, a hand-made
 * folder): walks and searches never enter a symbolic link, and a read never
 * follows a path that climbs out of the project folder or passes a symbolic
 * link below it.
 */
import { folderDiskPath, folderDiskPaths, folderMoveSteps, type AssetTree } from '@/lib/assets/paths';
import {
  assetFileExtension,
  assetNameFromFile,
  isImportableAssetFile,
  mimeTypeForExtension,
  normalizeAssetKind,
} from '@/lib/assets/fileTypes';
import { makeId, nowIso, type Asset, type AssetFolder, type FlowGraph, type Project } from '@/lib/model';
import {
  base64ToBytes,
  bytesToBase64,
  convertFileSrc,
  decodeUtf8,
  encodeUtf8,
  fsExists,
  fsReadDir,
  fsReadFile,
  downloadBlob,
  isDesktopShell,
  openPathExternally,
  type DirEntry,
} from '@/platform';
import { ensureProjectFolder, moveProjectPath, removeProjectFileIfPresent, removeProjectTreeIfPresent } from './folderCommands';
import { normalizeRelativePath } from '@/lib/assets/paths';
import { fsPath, lastSegment, parentPath, ProjectLayout } from './layout';

export const INDEX_NAMES: readonly string[] = ['asset-folders.json', 'assets.json', 'folders.json', 'index.json'];
const SKIPPED_NAMES = new Set([...INDEX_NAMES, 'document-folders.json', 'Thumbs.db', '.DS_Store']);
export const TEXT_EXTENSIONS: readonly string[] = [
  'txt', 'md', 'json', 'csv', 'tsv', 'xml', 'yaml', 'yml', 'log', 'ini', 'cfg', 'conf', 'toml',
  'html', 'htm', 'css', 'js', 'ts', 'jsx', 'tsx', 'svg',
];
const TEXT_SET = new Set(TEXT_EXTENSIONS);
export const TEXT_SIZE_LIMIT = 10_485_760;

// ---------------------------------------------------------------------------
// Path safety

/** A relative path that stays inside the project: no NUL, no empty, "." or ".." segment. */
export function isConfinedRelativePath(path: string): boolean {
  if (typeof path !== 'string' || path === '' || path.includes('\0')) return false;
  return path.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

/**
 * Folder listings of one operation. A reconciliation or a save looks at the
 * same few folders for every asset; each is listed once per operation.
 */
export type Listings = Map<string, Promise<DirEntry[] | null>>;

export function newListings(): Listings {
  return new Map();
}

function listFolder(root: string, relativeFolder: string, listings?: Listings): Promise<DirEntry[] | null> {
  const cached = listings?.get(relativeFolder);
  if (cached) return cached;
  const listing = fsReadDir(fsPath(root, relativeFolder)).catch(() => null);
  listings?.set(relativeFolder, listing);
  return listing;
}

/** The names of the files in one project-relative folder (none when it is missing or unreadable). */
export async function assetFolderFileNames(root: string, relativeFolder: string): Promise<string[]> {
  if (!isConfinedRelativePath(relativeFolder)) return [];
  const entries = (await listFolder(root, relativeFolder)) ?? [];
  return entries.filter((entry) => !entry.isDirectory).map((entry) => entry.name);
}

/**
 * The entry at a project-relative path, looked up component by component in
 * the listings: null when a component is missing, is a symbolic link, or (for
 * all but the last) is no folder.
 */
/** Entries by name, made once per listing: a sync looks up every asset in the same few listings. */
const byName = new WeakMap<DirEntry[], Map<string, DirEntry>>();

function entryNamed(entries: DirEntry[] | null, name: string): DirEntry | null {
  if (!entries) return null;
  let index = byName.get(entries);
  if (!index) {
    index = new Map();
    for (const entry of entries) if (!index.has(entry.name)) index.set(entry.name, entry);
    byName.set(entries, index);
  }
  return index.get(name) ?? null;
}

async function entryAt(root: string, relativePath: string, listings?: Listings): Promise<DirEntry | null> {
  const segments = relativePath.split('/');
  let folder = '';
  let entry: DirEntry | null = null;
  for (let i = 0; i < segments.length; i += 1) {
    const entries = await listFolder(root, folder, listings);
    entry = entryNamed(entries, segments[i]!);
    if (!entry || entry.isSymlink) return null;
    if (i < segments.length - 1 && !entry.isDirectory) return null;
    folder = folder === '' ? segments[i]! : `${folder}/${segments[i]}`;
  }
  return entry;
}

/** True when some component of the path below the root is a symbolic link, or is missing. */
export async function hasSymlinkComponent(root: string, relativePath: string): Promise<boolean> {
  return (await entryAt(root, relativePath)) === null;
}

/** A file at this project-relative path that the page may read. */
async function readableFileAt(root: string, relativePath: string, listings?: Listings): Promise<boolean> {
  if (!isConfinedRelativePath(relativePath)) return false;
  return (await entryAt(root, relativePath, listings))?.isFile === true;
}

/**
 * Something is at the path, readable or not. A file reached through a
 * symbolic link is never read, but its asset is not taken for lost either:
 * it keeps its place and its references.
 */
async function presentAt(root: string, relativePath: string, listings?: Listings): Promise<boolean> {
  if (!isConfinedRelativePath(relativePath)) return false;
  if (await readableFileAt(root, relativePath, listings)) return true;
  return fsExists(fsPath(root, relativePath));
}

// ---------------------------------------------------------------------------
// Searches

type Match = (entry: DirEntry, path: string) => boolean;

async function searchTree(root: string, folder: string, match: Match, listings?: Listings): Promise<string | null> {
  if (!isConfinedRelativePath(folder)) return null;
  for (const entry of (await listFolder(root, folder, listings)) ?? []) {
    if (entry.isSymlink) continue;
    const path = `${folder}/${entry.name}`;
    if (entry.isDirectory) {
      const found = await searchTree(root, path, match, listings);
      if (found) return found;
    } else if (entry.isFile && match(entry, path)) {
      return path;
    }
  }
  return null;
}

export function searchByName(root: string, folder: string, name: string, listings?: Listings): Promise<string | null> {
  return searchTree(root, folder, (entry) => entry.name === name && !INDEX_NAMES.includes(entry.name), listings);
}

export function searchByKey(root: string, folder: string, key: string, listings?: Listings): Promise<string | null> {
  return searchTree(root, folder, (entry) => entry.name.startsWith(`${key}.`) && !INDEX_NAMES.includes(entry.name), listings);
}

async function searchKeyEverywhere(root: string, path: string, key: string, listings?: Listings): Promise<string | null> {
  if (key === '') return null;
  const folder = parentPath(path) || ProjectLayout.assetsDir;
  for (const candidate of [folder, ProjectLayout.assetsDir, ProjectLayout.documentsDir]) {
    const found = await searchByKey(root, candidate, key, listings);
    if (found) return found;
  }
  return null;
}

export async function findAssetFile(root: string, path: string, assetId?: string): Promise<string | null> {
  const p = normalizeRelativePath(path ?? '');
  if (p !== '' && (await readableFileAt(root, p))) return p;
  let key = assetId ?? '';
  if (!assetId) {
    const name = lastSegment(p);
    const dot = name.lastIndexOf('.');
    key = dot > 0 ? name.slice(0, dot) : name;
  }
  return searchKeyEverywhere(root, p, key);
}

/**
 * Where the file of an asset whose path holds nothing is: by name in its
 * folder, by id, and last by name in the other tree. A load moves an asset
 * whose kind does not fit its tree (a document filed among images) to the
 * other tree while its file stays where it was; finding the file there keeps
 * the asset, its id and every reference to it. A file another asset already
 * holds is never taken. Files elsewhere in the asset's own tree are left to
 * the save, which moves them into place.
 */
async function locateOne(root: string, asset: Asset, claimed: Set<string>, listings?: Listings): Promise<string | null> {
  const path = normalizeRelativePath(asset.filePath ?? '');
  const name = lastSegment(path);
  const folder = parentPath(path);
  if (name !== '' && folder !== '') {
    const found = await searchByName(root, folder, name, listings);
    if (found) return found;
  }
  const byId = await searchKeyEverywhere(root, path, asset.id, listings);
  if (byId) return byId;
  if (name === '' || INDEX_NAMES.includes(name)) return null;
  const otherTree = path.startsWith(`${ProjectLayout.documentsDir}/`) ? ProjectLayout.assetsDir : ProjectLayout.documentsDir;
  return searchTree(root, otherTree, (entry, entryPath) => entry.name === name && !claimed.has(entryPath), listings);
}

function claimedPaths(assets: readonly Asset[]): Set<string> {
  return new Set(assets.map((asset) => normalizeRelativePath(asset.filePath ?? '')));
}

export async function locateAssetFiles(root: string, assets: readonly Asset[], listings: Listings = newListings()): Promise<Asset[]> {
  const claimed = claimedPaths(assets);
  const out: Asset[] = [];
  for (const asset of assets) {
    const path = normalizeRelativePath(asset.filePath ?? '');
    if (path !== '' && (await presentAt(root, path, listings))) {
      out.push(asset);
      continue;
    }
    const found = await locateOne(root, asset, claimed, listings);
    if (found && found !== asset.filePath) {
      claimed.add(found);
      out.push({ ...asset, filePath: found });
    } else {
      out.push(asset);
    }
  }
  return out;
}

async function assetFileExists(root: string, asset: Asset, claimed: Set<string>, listings: Listings): Promise<boolean> {
  const path = normalizeRelativePath(asset.filePath ?? '');
  if (path.trim() === '') return false;
  if (await presentAt(root, path, listings)) return true;
  return (await locateOne(root, asset, claimed, listings)) !== null;
}

/**
 * `listings` may hold the listings of the locate step just before: a file
 * found there is in place; every other target is checked on disk.
 */
export async function moveMisplacedAssetFiles(root: string, assets: readonly Asset[], listings?: Listings): Promise<void> {
  const claimed = claimedPaths(assets);
  for (const asset of assets) {
    const target = normalizeRelativePath(asset.filePath ?? '');
    if (!isConfinedRelativePath(target)) continue;
    if (listings && (await readableFileAt(root, target, listings))) continue;
    if (await fsExists(fsPath(root, target))) continue;
    const tree = target.startsWith(`${ProjectLayout.documentsDir}/`) ? ProjectLayout.documentsDir : ProjectLayout.assetsDir;
    const name = lastSegment(target);
    const direct = `${tree}/${name}`;
    let from: string | null = null;
    if (direct !== target && (await readableFileAt(root, direct)) && !claimed.has(direct)) from = direct;
    if (!from) {
      const byName = await searchByName(root, tree, name);
      if (byName && byName !== target && !claimed.has(byName)) from = byName;
    }
    if (!from) {
      const byKey = await searchByKey(root, tree, asset.id);
      if (byKey && byKey !== target && !claimed.has(byKey)) from = byKey;
    }
    if (from) {
      await moveProjectPath(root, from, target);
      claimed.delete(from);
      claimed.add(target);
    }
  }
}

// ---------------------------------------------------------------------------
// Folders

export async function ensureAssetFolderDirs(root: string, tree: AssetTree, folders: readonly AssetFolder[]): Promise<void> {
  await ensureProjectFolder(root, tree);
  for (const path of folderDiskPaths(tree, folders)) await ensureProjectFolder(root, path);
}

export async function applyFolderRemovalOnDisk(
  root: string,
  tree: AssetTree,
  before: readonly AssetFolder[],
  removedId: string,
  after: readonly AssetFolder[],
  removedAssets: readonly Asset[],
): Promise<void> {
  const moves = folderMoveSteps(tree, before, after);
  for (const [from, to] of moves.first) await moveProjectPath(root, from, to);
  for (const asset of removedAssets) {
    const path = normalizeRelativePath(asset.filePath ?? '');
    if (isConfinedRelativePath(path)) await removeProjectFileIfPresent(root, path);
  }
  await removeProjectTreeIfPresent(root, folderDiskPath(tree, before, removedId));
  for (const [from, to] of moves.then) await moveProjectPath(root, from, to);
}

// ---------------------------------------------------------------------------
// Listing and reconciliation

async function walkFiles(root: string, folder: string, out: string[], listings?: Listings): Promise<void> {
  for (const entry of (await listFolder(root, folder, listings)) ?? []) {
    if (entry.isSymlink) continue;
    const path = `${folder}/${entry.name}`;
    if (entry.isDirectory) await walkFiles(root, path, out, listings);
    else if (entry.isFile && !SKIPPED_NAMES.has(entry.name) && !entry.name.startsWith('.') && isImportableAssetFile(entry.name)) {
      out.push(normalizeRelativePath(path));
    }
  }
}

export async function listAssetTreeFiles(root: string, treeRoot: string, listings?: Listings): Promise<string[]> {
  const out: string[] = [];
  if (!isConfinedRelativePath(treeRoot)) return out;
  await walkFiles(root, treeRoot, out, listings);
  return out;
}

function recognisedExtension(name: string): string {
  return assetFileExtension(name).replace(/^\./, '');
}

export async function listDiskTextFiles(root: string): Promise<string[]> {
  if (!isDesktopShell()) return [];
  const files = [
    ...(await listAssetTreeFiles(root, ProjectLayout.assetsDir)),
    ...(await listAssetTreeFiles(root, ProjectLayout.documentsDir)),
  ];
  return files.filter((path) => TEXT_SET.has(recognisedExtension(lastSegment(path))));
}

function folderForFile(path: string, project: Project): string | null {
  const directory = parentPath(path);
  const tree: AssetTree =
    directory === ProjectLayout.documentsDir || directory.startsWith(`${ProjectLayout.documentsDir}/`) ? 'documents' : 'assets';
  const folders = tree === 'documents' ? project.data.documentFolders : project.data.assetFolders;
  if (folders.length === 0) return null;
  if (directory === tree) return folders[0]!.id;
  const match = folders.find((folder) => folderDiskPath(tree, folders, folder.id) === directory);
  return (match ?? folders[0]!).id;
}

function listsDiffer(a: readonly Asset[], b: readonly Asset[]): boolean {
  if (a.length !== b.length) return true;
  const paths = new Map(b.map((asset) => [asset.id, normalizeRelativePath(asset.filePath ?? '')]));
  return a.some((asset) => !paths.has(asset.id) || paths.get(asset.id) !== normalizeRelativePath(asset.filePath ?? ''));
}

/** The project with every reference to the dropped assets cleared (cards and entity portraits). */
export function clearAssetReferences(project: Project, dropped: ReadonlySet<string>): Project {
  const flows: Record<string, FlowGraph> = {};
  for (const [id, flow] of Object.entries(project.data.flows)) {
    let changed = false;
    const nodes = flow.nodes.map((node) => {
      const data = node.data ?? ({} as typeof node.data);
      const hitImage = typeof data.imageAssetId === 'string' && dropped.has(data.imageAssetId);
      const hitVoice = typeof data.voiceAssetId === 'string' && dropped.has(data.voiceAssetId);
      const hitAudio = !!data.audio && typeof data.audio.assetId === 'string' && dropped.has(data.audio.assetId);
      if (!hitImage && !hitVoice && !hitAudio) return node;
      changed = true;
      const next = { ...data };
      if (hitImage) delete next.imageAssetId;
      if (hitVoice) delete next.voiceAssetId;
      if (hitAudio) next.audio = { ...data.audio!, assetId: null };
      return { ...node, data: next };
    });
    Object.defineProperty(flows, id, { value: changed ? { ...flow, nodes } : flow, enumerable: true, writable: true, configurable: true });
  }
  const entities = project.data.entities.map((entity) => {
    if (typeof entity.imageAssetId !== 'string' || !dropped.has(entity.imageAssetId)) return entity;
    const { imageAssetId: _dropped, ...rest } = entity;
    return rest;
  });
  return { ...project, data: { ...project.data, flows, entities } };
}

export type SaveUnlocked = (project: Project, root: string) => Promise<Project>;

export async function reconcileDiskAssets(root: string, project: Project, saveUnlocked: SaveUnlocked): Promise<Project> {
  const listings = newListings();
  const located = await locateAssetFiles(root, project.data.assets, listings);
  let list = located;
  if (isDesktopShell()) {
    const claimed = claimedPaths(located);
    const kept: Asset[] = [];
    for (const asset of located) if (await assetFileExists(root, asset, claimed, listings)) kept.push(asset);
    const held = new Set(kept.map((asset) => normalizeRelativePath(asset.filePath ?? '')));
    const now = nowIso();
    const added: Asset[] = [];
    const files = [
      ...(await listAssetTreeFiles(root, ProjectLayout.assetsDir, listings)),
      ...(await listAssetTreeFiles(root, ProjectLayout.documentsDir, listings)),
    ];
    for (const path of files) {
      if (held.has(path)) continue;
      const folderId = folderForFile(path, project);
      if (folderId === null) continue;
      const fileName = lastSegment(path);
      const mimeType = mimeTypeForExtension(assetFileExtension(fileName));
      added.push({
        id: makeId('asset'),
        folderId,
        name: assetNameFromFile(fileName),
        kind: normalizeAssetKind(undefined, mimeType, fileName),
        mimeType,
        filePath: path,
        createdAt: now,
      });
      held.add(path);
    }
    list = [...kept, ...added];
  }
  const listed = new Set(list.map((asset) => asset.id));
  const dropped = new Set(project.data.assets.filter((asset) => !listed.has(asset.id)).map((asset) => asset.id));
  if (dropped.size > 0 || listsDiffer(list, located)) {
    let next: Project = { ...project, data: { ...project.data, assets: list } };
    if (dropped.size > 0) next = clearAssetReferences(next, dropped);
    return saveUnlocked(next, root);
  }
  if (listsDiffer(located, project.data.assets)) return { ...project, data: { ...project.data, assets: located } };
  return project;
}

// ---------------------------------------------------------------------------
// Reading

export async function readAssetBytes(root: string, path: string, assetId: string): Promise<Uint8Array> {
  const found = await findAssetFile(root, path, assetId);
  if (!found) throw new Error('ASSET_NOT_FOUND');
  return fsReadFile(fsPath(root, found));
}

export function isTextAsset(asset: Pick<Asset, 'filePath' | 'name' | 'mimeType'>): boolean {
  const extension = recognisedExtension(lastSegment(asset.filePath ?? '')) || recognisedExtension(asset.name ?? '');
  if (TEXT_SET.has(extension)) return true;
  const mime = (asset.mimeType ?? '').toLowerCase();
  return mime.startsWith('text/') || mime === 'application/json' || mime === 'application/xml';
}

export function assetMimeType(asset: Pick<Asset, 'filePath' | 'name' | 'mimeType'>): string {
  const own = (asset.mimeType ?? '').trim();
  if (own !== '' && own !== 'application/octet-stream') return own;
  const extension = assetFileExtension(lastSegment(asset.filePath ?? '')) || assetFileExtension(asset.name ?? '');
  if (extension) return mimeTypeForExtension(extension) || own || 'application/octet-stream';
  return own || 'application/octet-stream';
}

async function urlBytes(url: string): Promise<Uint8Array> {
  if (url.startsWith('data:')) return dataUrlBytes(url);
  const response = await fetch(url);
  return new Uint8Array(await response.arrayBuffer());
}

export async function readAssetText(asset: Asset, root?: string | null): Promise<string> {
  if (typeof asset.dataUrl === 'string' && asset.dataUrl !== '') {
    let text: string;
    try {
      text = decodeUtf8(await urlBytes(asset.dataUrl));
    } catch {
      throw new Error('READ_FAILED');
    }
    if (text.length > TEXT_SIZE_LIMIT) throw new Error('TOO_LARGE');
    return text;
  }
  if (!root || !isDesktopShell() || !asset.filePath) throw new Error('READ_FAILED');
  const bytes = await readAssetBytes(root, asset.filePath, asset.id);
  if (bytes.length > TEXT_SIZE_LIMIT) throw new Error('TOO_LARGE');
  return decodeUtf8(bytes);
}

// ---------------------------------------------------------------------------
// URLs

// The one place that turns an asset into an address the page can show.
// Addresses made from a file's bytes are kept per project folder, asset and
// path; a read still running is shared by everyone who asks meanwhile. Each
// time kept addresses are dropped (the file was replaced, the folder was
// reloaded or closed) the generation moves on, so shown pictures ask again.

const urlCache = new Map<string, string>();
const pendingUrls = new Map<string, Promise<string>>();
let urlGeneration = 0;
const urlListeners = new Set<() => void>();

function cacheKey(root: string, assetId: string, path: string): string {
  return `${root}::${assetId}::${path}`;
}

function urlsChanged(): void {
  urlGeneration += 1;
  for (const listener of [...urlListeners]) listener();
}

/** Moves on each time kept addresses are dropped. */
export function assetUrlGeneration(): number {
  return urlGeneration;
}

export function subscribeAssetUrls(listener: () => void): () => void {
  urlListeners.add(listener);
  return () => urlListeners.delete(listener);
}

export function cacheAssetUrl(root: string, assetId: string, path: string, bytes: Uint8Array, mimeType?: string): string {
  const key = cacheKey(root, assetId, path);
  const previous = urlCache.get(key);
  pendingUrls.delete(key);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType || 'application/octet-stream' }));
  urlCache.set(key, url);
  if (previous) {
    URL.revokeObjectURL(previous);
    urlsChanged();
  }
  return url;
}

function forgetByPrefix(prefix: string): void {
  let dropped = false;
  for (const [key, url] of Array.from(urlCache)) {
    if (!key.startsWith(prefix)) continue;
    URL.revokeObjectURL(url);
    urlCache.delete(key);
    dropped = true;
  }
  for (const key of Array.from(pendingUrls.keys())) {
    if (!key.startsWith(prefix)) continue;
    pendingUrls.delete(key);
    dropped = true;
  }
  if (dropped) urlsChanged();
}

/** Drops every kept address of a project folder (close, delete, reload). */
export function forgetProjectAssetUrls(root: string): void {
  forgetByPrefix(`${root}::`);
}

/** Drops the kept addresses of one asset (its file was replaced, moved or removed). */
export function forgetAssetUrls(root: string, assetId: string): void {
  forgetByPrefix(`${root}::${assetId}::`);
}

function bytesUrl(root: string, asset: Asset, type: string): Promise<string> {
  const key = cacheKey(root, asset.id, asset.filePath);
  const cached = urlCache.get(key);
  if (cached) return Promise.resolve(cached);
  let pending = pendingUrls.get(key);
  if (!pending) {
    const read: Promise<string> = readAssetBytes(root, asset.filePath, asset.id).then(
      (bytes) => {
        // Dropped while it was read: the bytes may be the old ones.
        if (pendingUrls.get(key) !== read) return '';
        return cacheAssetUrl(root, asset.id, asset.filePath, bytes, type);
      },
      () => {
        // A missing file may appear later: the failure is not kept.
        if (pendingUrls.get(key) === read) pendingUrls.delete(key);
        return '';
      },
    );
    pending = read;
    pendingUrls.set(key, pending);
  }
  return pending;
}

/**
 * The address a picture can show without waiting: its own data, else (on the
 * desktop) its file through the shell's asset scheme; '' when there is none.
 */
export function assetImmediateUrl(asset: { dataUrl?: string; filePath?: string }, root?: string | null): string {
  if (asset.dataUrl) return asset.dataUrl;
  if (!root || !asset.filePath || !isDesktopShell()) return '';
  return convertFileSrc(`${root}/${asset.filePath}`);
}

/**
 * The address under which the page shows an asset: a stored data address as
 * it is; inside the shell, a sound streamed from its file through the asset
 * scheme and anything else from the file's bytes (read once and kept); else a
 * stored blob address; else nothing ("").
 */
export async function assetDisplayUrl(asset: Asset | null | undefined, root?: string | null): Promise<string> {
  if (!asset) return '';
  const dataUrl = typeof asset.dataUrl === 'string' ? asset.dataUrl : '';
  if (dataUrl.startsWith('data:')) return dataUrl;
  const canRead = !!root && isDesktopShell() && typeof asset.filePath === 'string' && asset.filePath.trim() !== '';
  if (!canRead) return dataUrl.startsWith('blob:') ? dataUrl : '';
  try {
    const type = assetMimeType(asset);
    if (asset.kind === 'audio' || type.startsWith('audio/')) {
      const found = await findAssetFile(root!, asset.filePath, asset.id);
      return found ? convertFileSrc(fsPath(root!, found)) : '';
    }
    return await bytesUrl(root!, asset, type);
  } catch {
    return '';
  }
}

/**
 * Hands a document to the system: on the desktop its file opens in the default
 * application for its type; in a browser its bytes download under its file
 * name. OPEN_UNAVAILABLE when neither is possible.
 */
export async function openDocumentExternally(asset: Asset, root?: string | null): Promise<void> {
  const filePath = (asset.filePath ?? '').trim();
  if (isDesktopShell() && root && filePath !== '') {
    await openPathExternally(fsPath(root, filePath));
    return;
  }
  const url = typeof asset.dataUrl === 'string' ? asset.dataUrl : '';
  if (url === '') throw new Error('OPEN_UNAVAILABLE');
  const bytes = url.startsWith('data:') ? dataUrlBytes(url) : await urlBytes(url);
  downloadBlob(lastSegment(filePath) || asset.name || 'file', new Blob([bytes as BlobPart], { type: assetMimeType(asset) }));
}

export async function assetDataUrl(asset: Asset, root?: string | null): Promise<string | null> {
  if (typeof asset.dataUrl === 'string' && asset.dataUrl.startsWith('data:')) return asset.dataUrl;
  const url = await assetDisplayUrl(asset, root);
  if (url === '') return null;
  if (url.startsWith('data:')) return url;
  try {
    const canRead = !!root && isDesktopShell() && (asset.filePath ?? '').trim() !== '';
    const bytes = canRead ? await readAssetBytes(root!, asset.filePath, asset.id) : await urlBytes(url);
    return bytesToDataUrl(bytes, assetMimeType(asset));
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Data URLs

export function bytesToDataUrl(bytes: Uint8Array, mimeType?: string): string {
  return `data:${mimeType || 'application/octet-stream'};base64,${bytesToBase64(bytes)}`;
}

export function dataUrlBytes(url: string): Uint8Array {
  const comma = url.indexOf(',');
  const head = comma >= 0 ? url.slice(0, comma) : url;
  const body = comma >= 0 ? url.slice(comma + 1) : '';
  if (head.includes(';base64')) return base64ToBytes(body);
  let text: string;
  try {
    text = decodeURIComponent(body);
  } catch {
    text = body;
  }
  return encodeUtf8(text);
}
