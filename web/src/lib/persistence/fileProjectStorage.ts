/**
 * The desktop storage: every project in a folder of its own, the known
 * folders in the registry. Each folder's reads and writes queue behind its
 * path lock.
 */
import { assetDiskPath, repathAssets, type AssetTree } from '@/lib/assets/paths';
import { normalizeProject } from '@/lib/model/normalize';
import { makeId, newProject, nowIso, type Asset, type AssetFolder, type Project } from '@/lib/model';
import { fsExists, fsReadDir, fsReadTextFile } from '@/platform';
import {
  applyFolderRemovalOnDisk,
  dataUrlBytes,
  ensureAssetFolderDirs,
  locateAssetFiles,
  moveMisplacedAssetFiles,
  newListings,
  reconcileDiskAssets,
} from './assetFiles';
import {
  createNamedProjectFolder,
  createProjectFolderAt,
  isProjectFolder,
  listForeignProjectEntries,
  moveProjectPath,
  removeProjectFileIfPresent,
  removeProjectFolder,
  removeProjectTreeIfPresent,
  writeAssetFile,
  writeProjectFileMap,
} from './folderCommands';
import { DEFAULT_GITIGNORE, ensureGitignoreBlock, fsPath, GITIGNORE_PATH, lastSegment, LegacyProjectLayout, ProjectLayout } from './layout';
import { withPathLock } from './pathLock';
import { buildProjectJsonExport, parseProjectJsonExport } from './projectJsonExport';
import { projectToFiles } from './projectFiles';
import { loadProjectFolder } from './readProjectFolder';
import { isProjectFileError } from './recordLimits';
import {
  DEMO_PROJECT_ID,
  defaultStorage,
  knownDemoProjectPath,
  ProjectRegistry,
  type KeyValueStorage,
} from './registry';
import { VARIABLE_FILE_SUFFIX, variableSetFilePaths } from './variableSetFiles';
import { projectFolderName } from './whiteSpace';
import { parseJsonText, type ProjectListEntry, type ProjectStorage } from './storageTypes';

function requireLocation(location: string | null | undefined): string {
  if (typeof location !== 'string' || location.trim() === '') throw new Error('LOCATION_REQUIRED');
  return location;
}

export class FileProjectStorage implements ProjectStorage {
  readonly registry: ProjectRegistry;

  constructor(storage: KeyValueStorage = defaultStorage()) {
    this.registry = new ProjectRegistry(storage);
  }

  usesFileStorage(): boolean {
    return true;
  }

  list(): ProjectListEntry[] {
    return this.registry.list();
  }

  getPath(id: string): string | null {
    return this.registry.getPath(id);
  }

  getLastProjectId(): string | null {
    return this.registry.getLastProjectId();
  }

  setLastProjectId(id: string | null): void {
    this.registry.setLastProjectId(id);
  }

  private async loadUnlocked(folder: string): Promise<Project> {
    const project = normalizeProject(await loadProjectFolder(folder));
    return reconcileDiskAssets(folder, project, (p, root) => this.saveUnlocked(p, root));
  }

  async load(id: string): Promise<Project | null> {
    const folder = this.registry.getPath(id);
    if (!folder) return null;
    try {
      return await withPathLock(folder, () => this.loadUnlocked(folder));
    } catch (error) {
      // A file past the editor's bounds is named to the writer.
      if (isProjectFileError(error)) throw error;
      return null;
    }
  }

  openPath(folder: string): Promise<Project> {
    return withPathLock(folder, async () => {
      if (!(await isProjectFolder(folder))) throw new Error('INVALID_PROJECT_DIR');
      const project = await this.loadUnlocked(folder);
      this.registry.upsert({ id: project.meta.id, name: project.meta.name, updatedAt: project.meta.updatedAt, path: folder });
      return project;
    });
  }

  syncAssetsFromDisk(id: string, project: Project): Promise<Project> {
    const folder = this.registry.getPath(id);
    if (!folder) return Promise.resolve(project);
    return withPathLock(folder, () => reconcileDiskAssets(folder, project, (p, root) => this.saveUnlocked(p, root)));
  }

  async create(name: string, location?: string | null): Promise<Project> {
    const folder = await createProjectFolderAt(requireLocation(location));
    const now = nowIso();
    const project = newProject(name, now);
    await this.save(project, folder);
    this.registry.upsert({ id: project.meta.id, name: project.meta.name, updatedAt: now, path: folder });
    return project;
  }

  save(project: Project, folder?: string): Promise<Project> {
    const root = folder || this.registry.getPath(project.meta.id);
    if (!root) return Promise.reject(new Error('NO_PROJECT_PATH'));
    return withPathLock(root, () => this.saveUnlocked(project, root));
  }

  /** The one way a project reaches the disk; runs inside the folder's queue. */
  async saveUnlocked(project: Project, root: string): Promise<Project> {
    const now = nowIso();
    const data = project.data;
    const repathed = repathAssets(data.assets, data.assetFolders, data.documentFolders);
    const listings = newListings();
    const assets = await locateAssetFiles(root, repathed, listings);
    const saved: Project = { ...project, meta: { ...project.meta, updatedAt: now }, data: { ...data, assets } };

    await ensureAssetFolderDirs(root, 'assets', data.assetFolders);
    await ensureAssetFolderDirs(root, 'documents', data.documentFolders);
    await moveMisplacedAssetFiles(root, assets, listings);

    const files = projectToFiles(saved);
    const gitignore = await readGitignore(root);
    if (gitignore.readable) {
      if (gitignore.contents !== '') {
        const next = ensureGitignoreBlock(gitignore.contents);
        if (next !== gitignore.contents) files.set(GITIGNORE_PATH, next);
      } else {
        files.set(GITIGNORE_PATH, DEFAULT_GITIGNORE);
      }
    }
    await writeProjectFileMap(root, files);

    await removeStaleVariableFiles(root, new Set(variableSetFilePaths(data.variableSets)));
    await removeLegacyFiles(root);
    await removeStaleRecordFiles(root, ProjectLayout.flowsDir, new Set(Object.keys(data.flows)));
    await removeStaleRecordFiles(root, ProjectLayout.templatesDir, new Set(data.entityTemplates.map((t) => t.id)));
    await removeStaleRecordFiles(root, ProjectLayout.entitiesDir, new Set(data.entities.map((e) => e.id)));
    await removeStaleRecordFiles(root, ProjectLayout.sketchesDir, new Set(Object.keys(data.sketches ?? {})));

    for (const asset of assets) {
      if (typeof asset.dataUrl === 'string' && asset.dataUrl.startsWith('data:')) {
        await writeAssetFile(root, asset.filePath, dataUrlBytes(asset.dataUrl));
      }
    }
    this.registry.upsert({ id: saved.meta.id, name: saved.meta.name, updatedAt: now, path: root });
    return saved;
  }

  async importFromText(text: string, location?: string | null): Promise<Project> {
    const where = requireLocation(location);
    const imported = parseProjectJsonExport(parseJsonText(text));
    const id = makeId('proj');
    const now = nowIso();
    const folder = await createNamedProjectFolder(where, projectFolderNameOf(imported.meta.name));
    const project = normalizeProject({
      schemaVersion: 1,
      meta: { ...imported.meta, id, updatedAt: now },
      data: imported.data,
    });
    const data = project.data;
    const assets = data.assets.map((asset) => {
      if (typeof asset.dataUrl !== 'string' || !asset.dataUrl.startsWith('data:')) return asset;
      const fileName = lastSegment(asset.filePath ?? '') || asset.name || 'file';
      const filePath = assetDiskPath(asset.folderId, data.assetFolders, data.documentFolders, fileName, asset.filePath ?? '', asset.mimeType);
      return { ...asset, filePath };
    });
    const saved = await this.save({ ...project, data: { ...data, assets } }, folder);
    this.registry.upsert({ id: saved.meta.id, name: saved.meta.name, updatedAt: saved.meta.updatedAt, path: folder });
    return saved;
  }

  exportProjectJson(project: Project): Promise<string> {
    return buildProjectJsonExport(project, this.registry.getPath(project.meta.id));
  }

  async writeAssetBytes(id: string, relativePath: string, bytes: Uint8Array): Promise<void> {
    const root = this.registry.getPath(id);
    if (!root) throw new Error('NO_PROJECT_PATH');
    await writeAssetFile(root, relativePath, bytes);
  }

  async removeAssetFile(id: string, relativePath: string): Promise<void> {
    const root = this.registry.getPath(id);
    if (root) await removeProjectFileIfPresent(root, relativePath);
  }

  async ensureAssetFolders(id: string, folders: readonly AssetFolder[]): Promise<void> {
    const root = this.registry.getPath(id);
    if (root) await ensureAssetFolderDirs(root, 'assets', folders);
  }

  async ensureDocumentFolders(id: string, folders: readonly AssetFolder[]): Promise<void> {
    const root = this.registry.getPath(id);
    if (root) await ensureAssetFolderDirs(root, 'documents', folders);
  }

  async moveAssetFile(id: string, from: string, to: string): Promise<void> {
    const root = this.registry.getPath(id);
    if (root) await moveProjectPath(root, from, to);
  }

  async moveAssetFolderDir(id: string, from: string, to: string): Promise<void> {
    const root = this.registry.getPath(id);
    if (root) await moveProjectPath(root, from, to);
  }

  private async folderRemoval(
    tree: AssetTree,
    id: string,
    before: readonly AssetFolder[],
    removedId: string,
    after: readonly AssetFolder[],
    removedAssets: readonly Asset[],
  ): Promise<void> {
    const root = this.registry.getPath(id);
    if (root) await applyFolderRemovalOnDisk(root, tree, before, removedId, after, removedAssets);
  }

  applyAssetFolderRemoval(id: string, before: readonly AssetFolder[], removedId: string, after: readonly AssetFolder[], removedAssets: readonly Asset[]) {
    return this.folderRemoval('assets', id, before, removedId, after, removedAssets);
  }

  applyDocumentFolderRemoval(id: string, before: readonly AssetFolder[], removedId: string, after: readonly AssetFolder[], removedAssets: readonly Asset[]) {
    return this.folderRemoval('documents', id, before, removedId, after, removedAssets);
  }

  remove(id: string, path?: string): void {
    this.registry.remove(id, path);
    if (this.registry.getLastProjectId() === id && this.registry.getPath(id) === null) this.registry.setLastProjectId(null);
  }

  /**
   * Removes the project's folder, then its entry. A folder that exists but is
   * no project folder (no project.json) is refused with "INVALID_PROJECT_DIR":
   * a registry entry pointing at the wrong place must never wipe a folder.
   */
  async deletePermanently(id: string, path?: string): Promise<void> {
    const folder = path || this.registeredFolder(id);
    const normalized = folder ? folder.replace(/\\/g, '/') : null;
    if (normalized && (await fsExists(normalized))) {
      if (!(await isProjectFolder(normalized))) throw new Error('INVALID_PROJECT_DIR');
      await removeProjectFolder(normalized);
    }
    this.remove(id, folder ?? undefined);
  }

  /** What `deletePermanently` would leave: the folder's entries that are not the project's. */
  async keptOnDelete(id: string, copy?: string): Promise<string[]> {
    const path = copy ? copy.replace(/\\/g, '/') : this.folderOf(id);
    if (!path || !(await fsExists(path)) || !(await isProjectFolder(path))) return [];
    return listForeignProjectEntries(path);
  }

  private registeredFolder(id: string): string | null {
    return this.registry.getPath(id) ?? (id === DEMO_PROJECT_ID ? knownDemoProjectPath() : null);
  }

  private folderOf(id: string): string | null {
    const folder = this.registeredFolder(id);
    return folder ? folder.replace(/\\/g, '/') : null;
  }
}

function projectFolderNameOf(name: string): string {
  return projectFolderName(typeof name === 'string' ? name : '');
}

async function readGitignore(root: string): Promise<{ readable: boolean; contents: string }> {
  try {
    const path = fsPath(root, GITIGNORE_PATH);
    if (!(await fsExists(path))) return { readable: true, contents: '' };
    return { readable: true, contents: await fsReadTextFile(path) };
  } catch {
    return { readable: false, contents: '' };
  }
}

async function removeStaleVariableFiles(root: string, keep: Set<string>): Promise<void> {
  const dir = ProjectLayout.variablesDir;
  if (!(await fsExists(fsPath(root, dir)))) return;
  for (const entry of await fsReadDir(fsPath(root, dir))) {
    const path = `${dir}/${entry.name}`;
    if (entry.isDirectory) {
      for (const inner of await fsReadDir(fsPath(root, path))) {
        const innerPath = `${path}/${inner.name}`;
        if (inner.name.endsWith(VARIABLE_FILE_SUFFIX) && !keep.has(innerPath)) await removeProjectFileIfPresent(root, innerPath);
      }
      if ((await fsReadDir(fsPath(root, path))).length === 0) await removeProjectTreeIfPresent(root, path);
    } else if (entry.name.endsWith('.json') && !keep.has(path)) {
      await removeProjectFileIfPresent(root, path);
    }
  }
  await removeProjectFileIfPresent(root, ProjectLayout.variables);
}

async function removeLegacyFiles(root: string): Promise<void> {
  for (const path of Object.values(LegacyProjectLayout)) await removeProjectFileIfPresent(root, path);
}

async function removeStaleRecordFiles(root: string, folder: string, ids: Set<string>): Promise<void> {
  if (!(await fsExists(fsPath(root, folder)))) return;
  for (const entry of await fsReadDir(fsPath(root, folder))) {
    if (!entry.isFile || !entry.name.endsWith('.json')) continue;
    if (!ids.has(entry.name.slice(0, -'.json'.length))) await removeProjectFileIfPresent(root, `${folder}/${entry.name}`);
  }
}
