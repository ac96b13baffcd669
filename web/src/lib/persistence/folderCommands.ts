/**
 * Thin wrappers of the native project-folder commands. A failed command is
 * rethrown as Error("FS_ERROR:" + the command's text); reads through the fs
 * plug-in are not prefixed.
 */
import { bytesToList, fsExists, invoke, type InvokeArgs } from '@/platform';
import { fsPath, ProjectLayout } from './layout';

/** A project-relative path → text map, in insertion order. */
export type ProjectFileMap = Map<string, string>;

export const FS_ERROR_PREFIX = 'FS_ERROR:';

export async function invokeProjectCommand<T = unknown>(command: string, args: InvokeArgs): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (error) {
    throw new Error(`${FS_ERROR_PREFIX}${typeof error === 'string' ? error : String(error)}`);
  }
}

/** One write_project_files call: every file written, or none. */
export async function writeProjectFileMap(root: string, files: ProjectFileMap): Promise<void> {
  const list = Array.from(files, ([relativePath, contents]) => ({ relativePath, contents }));
  await invokeProjectCommand('write_project_files', { root, files: list });
}

export async function ensureProjectFolder(root: string, relativePath: string): Promise<void> {
  if (await fsExists(fsPath(root, relativePath))) return;
  await invokeProjectCommand('create_project_folder', { root, relativePath });
}

export async function removeProjectFileIfPresent(root: string, relativePath: string): Promise<void> {
  if (!(await fsExists(fsPath(root, relativePath)))) return;
  await invokeProjectCommand('remove_project_path', { root, relativePath, recursive: false });
}

export async function removeProjectTreeIfPresent(root: string, relativePath: string): Promise<void> {
  if (!(await fsExists(fsPath(root, relativePath)))) return;
  await invokeProjectCommand('remove_project_path', { root, relativePath, recursive: true });
}

export async function moveProjectPath(root: string, from: string, to: string): Promise<void> {
  const source = fsPath(root, from);
  if (!(await fsExists(source))) return;
  if (source === fsPath(root, to)) return;
  const target = to.replace(/\\/g, '/');
  const cut = target.lastIndexOf('/');
  if (cut > 0) await ensureProjectFolder(root, target.slice(0, cut));
  await invokeProjectCommand('rename_project_path', { root, fromRelativePath: from, toRelativePath: to });
}

export async function writeAssetFile(root: string, relativePath: string, bytes: Uint8Array): Promise<void> {
  const path = relativePath.replace(/\\/g, '/');
  const cut = path.lastIndexOf('/');
  await ensureProjectFolder(root, cut >= 0 ? path.slice(0, cut) : ProjectLayout.assetsDir);
  await invokeProjectCommand('write_project_asset_file', { root, relativePath: path, contents: bytesToList(bytes) });
}

export async function isProjectFolder(path: string): Promise<boolean> {
  return fsExists(fsPath(path, ProjectLayout.manifest));
}

/** Makes `path` a project folder: "PROJECT_EXISTS" when it already holds project.json. */
export async function createProjectFolderAt(path: string): Promise<string> {
  if (await isProjectFolder(path)) throw new Error('PROJECT_EXISTS');
  if (!(await fsExists(path))) await invokeProjectCommand('create_project_directory', { path });
  return path.replace(/\\/g, '/');
}

/** A new folder `name` in `location`: "PROJECT_EXISTS" when it exists. */
export async function createNamedProjectFolder(location: string, name: string): Promise<string> {
  const path = fsPath(location, name);
  if (await fsExists(path)) throw new Error('PROJECT_EXISTS');
  await invokeProjectCommand('create_project_directory', { path });
  return path;
}

/** What deleting a project left: the folder stays while it holds anything that is not the project's. */
export interface ProjectFolderRemoval {
  folderRemoved: boolean;
  kept: string[];
}

/** Deletes the project's own files and folders; the writer's other files keep the folder. */
export async function removeProjectFolder(path: string): Promise<ProjectFolderRemoval> {
  return invokeProjectCommand<ProjectFolderRemoval>('remove_project_directory', { path });
}

/** Deletes a folder this program has just cloned, whatever it holds. */
export async function removeClonedFolder(path: string): Promise<void> {
  await invokeProjectCommand('remove_project_directory', { path, wholeFolder: true });
}

/** The names at the top of a project folder that are not the project's own (kept by a delete). */
export async function listForeignProjectEntries(path: string): Promise<string[]> {
  return invokeProjectCommand<string[]>('list_foreign_project_entries', { path });
}
