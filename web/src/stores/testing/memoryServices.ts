/**
 * Store services for unit tests: an in-memory storage whose saves can be
 * held open, the real writer queue and change detector, and recorders for
 * the rest. Outside-change tests against real files use the file storage.
 */
import { vi } from 'vitest';
import { newProject, type Project } from '@/lib/model';
import { ProjectWriterQueue } from '@/lib/persistence/writerQueue';
import { ExternalChangeDetector, projectFingerprint, sameStructure } from '@/lib/persistence/externalChanges';
import type { ProjectStorage } from '@/lib/persistence/storageTypes';
import type { ProjectStoreServices } from '../projectStoreServices';

export interface MemoryServices extends ProjectStoreServices {
  storage: ProjectStorage & {
    saved: Project[];
    projects: Map<string, Project>;
    /** When set, each save waits for `releaseSave()`. */
    holdSaves: boolean;
    releaseSave(): void;
    failNextSave: boolean;
  };
  detector: ExternalChangeDetector;
  writers: ProjectWriterQueue;
  disk: { fingerprint: string | null };
  savedTexts: { title: string; name: string; text: string }[];
}

export function memoryServices(options: { fileStorage?: boolean; root?: string } = {}): MemoryServices {
  const fileStorage = options.fileStorage ?? true;
  const root = options.root ?? '/projects/demo';
  const projects = new Map<string, Project>();
  const pending: (() => void)[] = [];
  let lastId: string | null = null;
  let clock = 0;
  const storage: MemoryServices['storage'] = {
    saved: [],
    projects,
    holdSaves: false,
    failNextSave: false,
    releaseSave() {
      pending.shift()?.();
    },
    usesFileStorage: () => fileStorage,
    list: () => [...projects.values()].map((p) => ({ id: p.meta.id, name: p.meta.name, updatedAt: p.meta.updatedAt })),
    load: async (id) => (projects.has(id) ? structuredClone(projects.get(id)!) : null),
    async save(project) {
      if (storage.holdSaves) await new Promise<void>((resolve) => pending.push(resolve));
      if (storage.failNextSave) {
        storage.failNextSave = false;
        throw new Error('FS_ERROR: disk full');
      }
      clock += 1;
      const saved = structuredClone({ ...project, meta: { ...project.meta, updatedAt: `2026-01-01T00:00:${String(clock).padStart(2, '0')}.000Z` } });
      projects.set(saved.meta.id, saved);
      storage.saved.push(saved);
      return structuredClone(saved);
    },
    async create(name) {
      const project = newProject(name);
      projects.set(project.meta.id, project);
      return structuredClone(project);
    },
    openPath: async () => {
      throw new Error('INVALID_PROJECT_DIR');
    },
    importFromText: async (text) => {
      const project = JSON.parse(text) as Project;
      projects.set(project.meta.id, project);
      return project;
    },
    exportProjectJson: async (project) => JSON.stringify(project),
    syncAssetsFromDisk: async (_id, project) => project,
    writeAssetBytes: vi.fn(async () => undefined),
    removeAssetFile: vi.fn(async () => undefined),
    ensureAssetFolders: vi.fn(async () => undefined),
    ensureDocumentFolders: vi.fn(async () => undefined),
    moveAssetFile: vi.fn(async () => undefined),
    moveAssetFolderDir: vi.fn(async () => undefined),
    applyAssetFolderRemoval: vi.fn(async () => undefined),
    applyDocumentFolderRemoval: vi.fn(async () => undefined),
    remove: (id) => void projects.delete(id),
    deletePermanently: async (id) => void projects.delete(id),
    keptOnDelete: async () => [],
    getPath: (id) => (fileStorage && projects.has(id) ? root : null),
    getLastProjectId: () => lastId,
    setLastProjectId: (id) => {
      lastId = id;
    },
  };
  const disk = { fingerprint: null as string | null };
  const services: MemoryServices = {
    storage,
    writers: new ProjectWriterQueue(),
    detector: new ExternalChangeDetector(),
    disk,
    savedTexts: [],
    diskFingerprint: async () => {
      if (disk.fingerprint === null) throw new Error('MISSING_UPDATED_AT');
      return disk.fingerprint;
    },
    projectFingerprint,
    sameStructure,
    forgetAssetUrls: vi.fn(),
    forgetProjectAssetUrls: vi.fn(),
    listAssetDir: vi.fn(async () => []),
    cacheAssetUrl: vi.fn(() => 'blob:cached'),
    createObjectUrl: vi.fn(() => 'blob:object'),
    async saveTextFileAs(title, name, text) {
      services.savedTexts.push({ title, name, text });
      return true;
    },
    exchangeFileStem: (text, fallback) => text.trim().replace(/[^A-Za-z0-9_\-. ]+/g, '_').replace(/\s+/g, '_') || fallback,
    translate: (key) => (key === 'export.title' ? 'Export project as JSON' : key),
  };
  return services;
}
