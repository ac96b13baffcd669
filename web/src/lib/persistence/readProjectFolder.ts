/** Reading a project folder through the fs plug-in. */
import { fsExists, fsFileSize, fsReadDir, fsReadTextFile } from '@/platform';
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
 * sketches. Symbolic links are never followed into.
 */
export async function readProjectFolder(root: string): Promise<ProjectFileMap> {
  const files: ProjectFileMap = new Map();
  const read = async (relativePath: string) => {
    // A file past the editor's bounds is refused before its bytes cross over.
    if ((await fsFileSize(fsPath(root, relativePath))) > MAX_RECORD_FILE_BYTES) {
      throw new ProjectFileError('PROJECT_FILE_TOO_LARGE', relativePath);
    }
    files.set(relativePath, await fsReadTextFile(fsPath(root, relativePath)));
  };
  const exists = (relativePath: string) => fsExists(fsPath(root, relativePath));
  const firstExisting = async (...paths: string[]) => {
    for (const path of paths) if (await exists(path)) return path;
    return undefined;
  };

  await read(ProjectLayout.manifest);

  let setFileCount = 0;
  if (await exists(ProjectLayout.variablesDir)) {
    for (const folder of await fsReadDir(fsPath(root, ProjectLayout.variablesDir))) {
      if (!folder.isDirectory) continue;
      const folderPath = `${ProjectLayout.variablesDir}/${folder.name}`;
      for (const entry of await fsReadDir(fsPath(root, folderPath))) {
        if (!entry.isFile || !entry.name.endsWith(VARIABLE_FILE_SUFFIX)) continue;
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
      if (entry.isFile && entry.name.endsWith('.json')) await read(`${folder}/${entry.name}`);
    }
  }
  return files;
}

/**
 * The folder's project with the writer's private notes merged in. The notes
 * are the writer's own scratch: a notes file that is broken, or whose merge
 * would not make a valid project, is ignored rather than keeping the
 * project closed.
 */
export async function loadProjectFolder(root: string): Promise<Project> {
  const project = projectFromFiles(await readProjectFolder(root));
  try {
    const notesPath = fsPath(root, PRIVATE_NOTES_PATH);
    if (!(await fsExists(notesPath))) return project;
    const merged = mergePrivateNotes(project, parsePrivateNotes(JSON.parse(await fsReadTextFile(notesPath))));
    if (merged !== project) validateProject(normalizeProject(merged));
    return merged;
  } catch {
    return project;
  }
}
