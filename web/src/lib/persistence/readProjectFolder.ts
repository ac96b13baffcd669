/** Reading a project folder through the fs plug-in. */
import { fsExists, fsFileSize, fsIsLink, fsReadDir, fsReadTextFile } from '@/platform';
import type { Project } from '@/lib/model';
import { normalizeProject } from '@/lib/model/normalize';
import { validateProject } from '@/lib/model/validate';
import type { ProjectFileMap } from './folderCommands';
import { fsPath, LegacyProjectLayout, PRIVATE_NOTES_PATH, ProjectLayout } from './layout';
import { mergePrivateNotes, parsePrivateNotes } from './privateNotes';
import { projectFromFiles } from './projectFiles';
import { MAX_RECORD_FILE_BYTES, ProjectFileError } from './recordLimits';
import { VARIABLE_FILE_SUFFIX } from './variableSetFiles';

/**
 * The folder's project files as a path → text map. Listings are taken in
 * name order, which becomes the order of sets, flows, templates, entities and
 * sketches. Symbolic links are never followed: a record file or folder that
 * is a link (it may point anywhere outside the project) is skipped and its
 * project-relative path added to `skippedLinks`; a manifest that is a link
 * refuses the folder ("PROJECT_FILE_IS_LINK: project.json").
 */
export async function readProjectFolder(root: string, skippedLinks: string[] = []): Promise<ProjectFileMap> {
  const files: ProjectFileMap = new Map();
  // Any part of the path a link: "story" as well as "story/story-cards.json".
  const linked = async (relativePath: string) => {
    const parts = relativePath.split('/');
    for (let i = 1; i <= parts.length; i += 1) {
      const prefix = parts.slice(0, i).join('/');
      if (await fsIsLink(fsPath(root, prefix))) {
        if (!skippedLinks.includes(prefix)) skippedLinks.push(prefix);
        return true;
      }
    }
    return false;
  };
  const read = async (relativePath: string) => {
    if (await linked(relativePath)) {
      if (relativePath === ProjectLayout.manifest) throw new Error(`PROJECT_FILE_IS_LINK: ${relativePath}`);
      return;
    }
    // A file past the editor's bounds is refused before its bytes cross over.
    if ((await fsFileSize(fsPath(root, relativePath))) > MAX_RECORD_FILE_BYTES) {
      throw new ProjectFileError('PROJECT_FILE_TOO_LARGE', relativePath);
    }
    files.set(relativePath, await fsReadTextFile(fsPath(root, relativePath)));
  };
  const exists = async (relativePath: string) => (await fsExists(fsPath(root, relativePath))) && !(await linked(relativePath));
  const firstExisting = async (...paths: string[]) => {
    for (const path of paths) if (await exists(path)) return path;
    return undefined;
  };
  const skipLink = (folder: string, entry: { name: string; isSymlink: boolean }) => {
    if (!entry.isSymlink) return false;
    const path = `${folder}/${entry.name}`;
    if (!skippedLinks.includes(path)) skippedLinks.push(path);
    return true;
  };

  await read(ProjectLayout.manifest);

  let setFileCount = 0;
  if (await exists(ProjectLayout.variablesDir)) {
    for (const folder of await fsReadDir(fsPath(root, ProjectLayout.variablesDir))) {
      if (skipLink(ProjectLayout.variablesDir, folder) || !folder.isDirectory) continue;
      const folderPath = `${ProjectLayout.variablesDir}/${folder.name}`;
      for (const entry of await fsReadDir(fsPath(root, folderPath))) {
        if (skipLink(folderPath, entry) || !entry.isFile || !entry.name.endsWith(VARIABLE_FILE_SUFFIX)) continue;
        await read(`${folderPath}/${entry.name}`);
        setFileCount += 1;
      }
    }
  }
  if (setFileCount === 0) {
    const legacy = await firstExisting(ProjectLayout.variables, LegacyProjectLayout.variables);
    if (legacy) await read(legacy);
  }

  await read((await firstExisting(ProjectLayout.assetFolders, LegacyProjectLayout.assetFolders)) ?? ProjectLayout.assetFolders);
  const documentFolders = await firstExisting(ProjectLayout.documentFolders, LegacyProjectLayout.documentFolders);
  if (documentFolders) await read(documentFolders);
  await read((await firstExisting(ProjectLayout.assets, LegacyProjectLayout.assets)) ?? ProjectLayout.assets);
  if (await exists(ProjectLayout.storyCards)) await read(ProjectLayout.storyCards);

  for (const folder of [ProjectLayout.flowsDir, ProjectLayout.templatesDir, ProjectLayout.entitiesDir, ProjectLayout.sketchesDir]) {
    if (!(await exists(folder))) continue;
    for (const entry of await fsReadDir(fsPath(root, folder))) {
      if (skipLink(folder, entry)) continue;
      if (entry.isFile && entry.name.endsWith('.json')) await read(`${folder}/${entry.name}`);
    }
  }
  return files;
}

type LinkListener = () => void;
const skippedLinksByFolder = new Map<string, readonly string[]>();
const linkListeners = new Set<LinkListener>();
const NO_LINKS: readonly string[] = [];

/** The record paths that the last load of `root` skipped because they are links. */
export function skippedProjectLinks(root: string | null): readonly string[] {
  return (root && skippedLinksByFolder.get(root)) || NO_LINKS;
}

export function subscribeSkippedProjectLinks(listener: LinkListener): () => void {
  linkListeners.add(listener);
  return () => {
    linkListeners.delete(listener);
  };
}

function recordSkippedLinks(root: string, paths: string[]): void {
  const before = skippedProjectLinks(root);
  if (before.length === paths.length && before.every((p, i) => p === paths[i])) return;
  if (paths.length === 0) skippedLinksByFolder.delete(root);
  else skippedLinksByFolder.set(root, [...paths]);
  for (const listener of [...linkListeners]) listener();
}

/**
 * The folder's project with the writer's private notes merged in. The notes
 * are the writer's own scratch: a notes file that is broken, or whose merge
 * would not make a valid project, is ignored rather than keeping the
 * project closed.
 */
export async function loadProjectFolder(root: string): Promise<Project> {
  const skippedLinks: string[] = [];
  const project = projectFromFiles(await readProjectFolder(root, skippedLinks));
  recordSkippedLinks(root, skippedLinks);
  try {
    const notesPath = fsPath(root, PRIVATE_NOTES_PATH);
    if (!(await fsExists(notesPath)) || (await fsIsLink(notesPath))) return project;
    const merged = mergePrivateNotes(project, parsePrivateNotes(JSON.parse(await fsReadTextFile(notesPath))));
    if (merged !== project) validateProject(normalizeProject(merged));
    return merged;
  } catch {
    return project;
  }
}
