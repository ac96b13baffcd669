/**
 * The browser storage: whole projects in local storage, with no folders.
 */
import { normalizeProject } from '@/lib/model/normalize';
import { makeId, newProject, nowIso, setOwn, type Asset, type Project } from '@/lib/model';
import { bytesToDataUrl } from './assetFiles';
import { buildProjectJsonExport, parseProjectJsonExport } from './projectJsonExport';
import { BROWSER_PROJECTS_KEY, defaultStorage, ProjectRegistry, type KeyValueStorage } from './registry';
import { ProjectFileError, valueNestingExceeds } from './recordLimits';
import { parseJsonText, type ProjectListEntry, type ProjectStorage } from './storageTypes';

/**
 * Whole projects in local storage. Asset bytes live in the project as base64
 * data: URLs; an object URL (blob:) dies with the page, so a save turns each
 * into a data: URL first.
 */
export class BrowserProjectStorage implements ProjectStorage {
  constructor(
    private readonly storage: KeyValueStorage = defaultStorage(),
    private readonly registry = new ProjectRegistry(storage),
  ) {}

  usesFileStorage(): boolean {
    return false;
  }

  private readAll(): Record<string, Project> {
    try {
      const text = this.storage.getItem(BROWSER_PROJECTS_KEY);
      if (text === null) return {};
      const value = JSON.parse(text) as unknown;
      if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
      return value as Record<string, Project>;
    } catch {
      return {};
    }
  }

  private writeAll(projects: Record<string, Project>): void {
    this.storage.setItem(BROWSER_PROJECTS_KEY, JSON.stringify(projects));
  }

  private store(project: Project): void {
    const all = this.readAll();
    setOwn(all, project.meta.id, project);
    this.writeAll(all);
  }

  list(): ProjectListEntry[] {
    const all = this.readAll();
    return Object.keys(all)
      .map((id) => all[id]!)
      .filter((project) => project && typeof project === 'object' && project.meta && typeof project.meta === 'object')
      .map((project) => ({ id: project.meta.id, name: project.meta.name, updatedAt: project.meta.updatedAt }))
      .map((entry, index) => ({ entry, index }))
      .sort((a, b) =>
        a.entry.updatedAt < b.entry.updatedAt ? 1 : a.entry.updatedAt > b.entry.updatedAt ? -1 : a.index - b.index,
      )
      .map(({ entry }) => entry);
  }

  async load(id: string): Promise<Project | null> {
    const all = this.readAll();
    if (!Object.prototype.hasOwnProperty.call(all, id)) return null;
    if (valueNestingExceeds(all[id])) throw new ProjectFileError('PROJECT_FILE_TOO_DEEP', null);
    try {
      return normalizeProject(all[id]!, { migrateOlderData: true });
    } catch {
      return null;
    }
  }

  async save(project: Project): Promise<Project> {
    const assets: Asset[] = [];
    for (const asset of project.data.assets) {
      if (typeof asset.dataUrl === 'string' && asset.dataUrl.startsWith('blob:')) {
        const url = await blobToDataUrl(asset.dataUrl, asset.mimeType);
        const { dataUrl: _dead, ...rest } = asset;
        assets.push(url ? { ...rest, dataUrl: url } : rest);
      } else {
        assets.push(asset);
      }
    }
    const saved: Project = { ...project, meta: { ...project.meta, updatedAt: nowIso() }, data: { ...project.data, assets } };
    this.store(saved);
    return saved;
  }

  async create(name: string): Promise<Project> {
    const project = newProject(name, nowIso());
    this.store(project);
    return project;
  }

  async openPath(): Promise<Project> {
    throw new Error('FILE_STORAGE_UNAVAILABLE');
  }

  async importFromText(text: string): Promise<Project> {
    const imported = parseProjectJsonExport(parseJsonText(text));
    const now = nowIso();
    const project = normalizeProject({
      schemaVersion: 1,
      meta: {
        ...imported.meta,
        id: makeId('proj'),
        createdAt: imported.meta.createdAt ? imported.meta.createdAt : now,
        updatedAt: now,
      },
      data: imported.data,
    });
    this.store(project);
    return project;
  }

  exportProjectJson(project: Project): Promise<string> {
    return buildProjectJsonExport(project, null);
  }

  async syncAssetsFromDisk(_id: string, project: Project): Promise<Project> {
    return project;
  }

  async writeAssetBytes(): Promise<void> {}
  async removeAssetFile(): Promise<void> {}
  async ensureAssetFolders(): Promise<void> {}
  async ensureDocumentFolders(): Promise<void> {}
  async moveAssetFile(): Promise<void> {}
  async moveAssetFolderDir(): Promise<void> {}
  async applyAssetFolderRemoval(): Promise<void> {}
  async applyDocumentFolderRemoval(): Promise<void> {}

  remove(id: string): void {
    const all = this.readAll();
    if (Object.prototype.hasOwnProperty.call(all, id)) {
      delete all[id];
      this.writeAll(all);
    }
    if (this.registry.getLastProjectId() === id) this.registry.setLastProjectId(null);
  }

  async deletePermanently(id: string): Promise<void> {
    this.remove(id);
  }

  async keptOnDelete(): Promise<string[]> {
    return [];
  }

  getPath(): string | null {
    return null;
  }

  getLastProjectId(): string | null {
    return this.registry.getLastProjectId();
  }

  setLastProjectId(id: string | null): void {
    this.registry.setLastProjectId(id);
  }
}

async function blobToDataUrl(url: string, mimeType: string): Promise<string | null> {
  try {
    const response = await fetch(url);
    const bytes = new Uint8Array(await response.arrayBuffer());
    return bytesToDataUrl(bytes, response.headers.get('content-type') || mimeType);
  } catch {
    return null;
  }
}
