/**
 * What the project store needs from storage, the writer queue, the change
 * detector, the asset URL cache and the file dialogs. The store reads these
 * through `storeServices()`; `bindProjectStoreServices` installs the real ones
 * (done by ./projectStoreBindings) and tests install their own.
 */
import type { Project } from '@/lib/model';
import type { ExternalChangeDetector } from '@/lib/persistence/externalChanges';
import type { ProjectStorage } from '@/lib/persistence/storageTypes';
import type { ProjectWriterQueue } from '@/lib/persistence/writerQueue';

export interface ProjectStoreServices {
  storage: ProjectStorage;
  writers: ProjectWriterQueue;
  detector: ExternalChangeDetector;
  diskFingerprint(root: string): Promise<string>;
  /** The fingerprint a save of the project leaves on disk. */
  projectFingerprint(project: Project): string;
  /** Whether a disk fingerprint shows the project's own flows and record files (outside text edits aside). */
  sameStructure(diskFingerprint: string, project: Project): boolean;
  forgetAssetUrls(root: string, assetId: string): void;
  /** The file names lying in a project-relative folder, recorded or not. */
  listAssetDir(root: string, relativeFolder: string): Promise<string[]>;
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
