/**
 * What the project store needs from storage, the writer queue, the change
 * detector, the asset URL cache and the file dialogs. The store reads these
 * through `storeServices()`; `bindProjectStoreServices` installs the real ones
 * (done by ./projectStoreBindings) and tests install their own.
 */
import type { Asset, AssetFolder, FlowGraph, Project } from '@/lib/model';

export interface ProjectRegistryEntryLike {
  id: string;
  name: string;
  updatedAt: string;
  path?: string;
}

export interface ProjectStorageLike {
  usesFileStorage(): boolean;
  list(): ProjectRegistryEntryLike[];
  load(id: string): Promise<Project | null>;
  save(project: Project): Promise<Project>;
  create(name: string, location?: string | null): Promise<Project>;
  openPath(folder: string): Promise<Project>;
  importFromText(text: string, location?: string | null): Promise<Project>;
  exportProjectJson(project: Project): Promise<string>;
  syncAssetsFromDisk(projectId: string, project: Project): Promise<Project>;
  writeAssetBytes(projectId: string, relativePath: string, bytes: Uint8Array): Promise<void>;
  removeAssetFile(projectId: string, relativePath: string): Promise<void>;
  ensureAssetFolders(projectId: string, folders: AssetFolder[]): Promise<void>;
  ensureDocumentFolders(projectId: string, folders: AssetFolder[]): Promise<void>;
  moveAssetFile(projectId: string, from: string, to: string): Promise<void>;
  moveAssetFolderDir(projectId: string, from: string, to: string): Promise<void>;
  applyAssetFolderRemoval(
    projectId: string,
    before: AssetFolder[],
    removedFolderId: string,
    after: AssetFolder[],
    removedAssets: Asset[],
  ): Promise<void>;
  applyDocumentFolderRemoval(
    projectId: string,
    before: AssetFolder[],
    removedFolderId: string,
    after: AssetFolder[],
    removedAssets: Asset[],
  ): Promise<void>;
  remove(id: string): void;
  deletePermanently(id: string): Promise<void>;
  getPath(id: string): string | null;
  getLastProjectId(): string | null;
  setLastProjectId(id: string | null): void;
}

export interface WriterIdentity {
  projectPath: string;
  projectId: string;
  generation: number;
}

export interface WriterLike extends WriterIdentity {
  token: symbol;
}

export interface ProjectWriterQueueLike {
  begin(requested: WriterIdentity, current: WriterIdentity | null, blocked: boolean): WriterLike | null;
  beginTrusted(requested: WriterIdentity, current: WriterIdentity | null): WriterLike | null;
  owns(writer: WriterLike): boolean;
  finish(writer: WriterLike): void;
  drain(projectPath: string): Promise<void>;
}

export interface ExternalChangeDetectorLike {
  resetBaseline(fingerprint: string | null): void;
  noteLocalEdit(): void;
  setBaselineFromMemory(updatedAt: string, flows: Record<string, FlowGraph>): void;
  startWriteGrace(): void;
  acceptDiskFingerprint(fingerprint: string): void;
  dismissFingerprint(fingerprint: string): void;
  isKnownFingerprint(fingerprint: string): boolean;
  hasLocalEdits(): boolean;
  inWriteGrace(): boolean;
}

export interface ProjectStoreServices {
  storage: ProjectStorageLike;
  writers: ProjectWriterQueueLike;
  detector: ExternalChangeDetectorLike;
  diskFingerprint(root: string): Promise<string>;
  memoryFingerprint(updatedAt: string, flows: Record<string, FlowGraph>): string;
  sameFlowStructure(diskFingerprint: string, flows: Record<string, FlowGraph>): boolean;
  fingerprintUpdatedAt(fingerprint: string): string;
  forgetAssetUrls(root: string, assetId: string): void;
  forgetProjectAssetUrls(root: string): void;
  cacheAssetUrl(root: string, assetId: string, path: string, bytes: Uint8Array, mimeType: string): string;
  /** An in-memory object URL of bytes (browser-mode assets). */
  createObjectUrl(bytes: Uint8Array, mimeType: string): string;
  saveTextFileAs(title: string, defaultFileName: string, text: string): Promise<boolean>;
  exchangeFileStem(text: string, fallback: string): string;
  /** Localised text of a key ("export.title"). */
  translate(key: string): string;
  /** Registration of the project's MCP server with external editors (absent in tests that leave it out). */
  registerProjectMcpServer?: (folder: string) => Promise<void>;
}

let bound: ProjectStoreServices | null = null;

export function bindProjectStoreServices(services: ProjectStoreServices | null): void {
  bound = services;
}

export function storeServices(): ProjectStoreServices {
  if (!bound) throw new Error('PROJECT_STORE_SERVICES_UNBOUND');
  return bound;
}

export function hasStoreServices(): boolean {
  return bound !== null;
}
