/** What every project storage offers the page (the desktop folders and the browser's local storage alike). */
import type { Asset, AssetFolder, Project } from '@/lib/model';

export interface ProjectListEntry {
  id: string;
  name: string;
  updatedAt: string;
  path?: string;
}

export interface ProjectStorage {
  usesFileStorage(): boolean;
  list(): ProjectListEntry[];
  load(id: string): Promise<Project | null>;
  save(project: Project, folder?: string): Promise<Project>;
  create(name: string, location?: string | null): Promise<Project>;
  openPath(folder: string): Promise<Project>;
  importFromText(text: string, location?: string | null): Promise<Project>;
  exportProjectJson(project: Project): Promise<string>;
  syncAssetsFromDisk(id: string, project: Project): Promise<Project>;
  writeAssetBytes(id: string, relativePath: string, bytes: Uint8Array): Promise<void>;
  removeAssetFile(id: string, relativePath: string): Promise<void>;
  ensureAssetFolders(id: string, folders: readonly AssetFolder[]): Promise<void>;
  ensureDocumentFolders(id: string, folders: readonly AssetFolder[]): Promise<void>;
  moveAssetFile(id: string, from: string, to: string): Promise<void>;
  moveAssetFolderDir(id: string, from: string, to: string): Promise<void>;
  applyAssetFolderRemoval(
    id: string,
    before: readonly AssetFolder[],
    removedId: string,
    after: readonly AssetFolder[],
    removedAssets: readonly Asset[],
  ): Promise<void>;
  applyDocumentFolderRemoval(
    id: string,
    before: readonly AssetFolder[],
    removedId: string,
    after: readonly AssetFolder[],
    removedAssets: readonly Asset[],
  ): Promise<void>;
  /** Forgets a project (with `path`, only that local copy of it). */
  remove(id: string, path?: string): void;
  deletePermanently(id: string, path?: string): Promise<void>;
  /** The entries of the project's folder (with `path`, that copy's) that a permanent delete leaves in place. */
  keptOnDelete(id: string, path?: string): Promise<string[]>;
  getPath(id: string): string | null;
  getLastProjectId(): string | null;
  setLastProjectId(id: string | null): void;
}

export function parseJsonText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error('INVALID_JSON');
  }
}
