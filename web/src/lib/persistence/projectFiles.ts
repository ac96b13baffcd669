/**
 * A Project ↔ the files of its folder. `projectToFiles` splits the project
 * into a ProjectFileMap of stableJson texts; `projectFromFiles` joins such a
 * map (read from the folder, or taken from the repository) back into a
 * normalised, validated project.
 */
import { checkRecordText } from './recordLimits';
import { assetDiskPath } from '@/lib/assets/paths';
import { normalizeAssetKind } from '@/lib/assets/fileTypes';
import { normalizeProject, requireRecordEntries } from '@/lib/model/normalize';
import { ProjectValidationError } from '@/lib/model/validationError';
import { validateProject } from '@/lib/model/validate';
import {
  isPlainObject,
  setOwn,
  type Asset,
  type AssetFolder,
  type Entity,
  type EntityTemplate,
  type FlowGraph,
  type Project,
  type ProjectManifest,
  type Sketch,
  type Variable,
  type VariableSet,
  type VariableSetFile,
} from '@/lib/model';
import type { ProjectFileMap } from './folderCommands';
import { LegacyProjectLayout, PRIVATE_NOTES_PATH, ProjectLayout } from './layout';
import { collectPrivateNotes, splitPrivateNotes } from './privateNotes';
import { stableJson } from './stableJson';
import { VARIABLE_FILE_SUFFIX, VARIABLES_DIR, variableSetFilePaths } from './variableSetFiles';

export type { ProjectFileMap } from './folderCommands';

function assetWithoutDataUrl(asset: Asset): Asset {
  if (!('dataUrl' in asset)) return asset;
  const { dataUrl: _dropped, ...rest } = asset;
  return rest;
}

function buildFiles(project: Project, withPrivateNotes: boolean): ProjectFileMap {
  const data = project.data;
  const files: ProjectFileMap = new Map();
  // Templates and entities are one file each, and a folder listing has no
  // order of its own: the manifest keeps the order the writer sees.
  const manifest: ProjectManifest = {
    schemaVersion: 1,
    meta: project.meta,
    rootFlowId: data.rootFlowId,
    entityTemplateOrder: data.entityTemplates.map((template) => template.id),
    entityOrder: data.entities.map((entity) => entity.id),
  };
  files.set(ProjectLayout.manifest, stableJson(manifest));

  const paths = variableSetFilePaths(data.variableSets);
  data.variableSets.forEach((set, index) => {
    const file: VariableSetFile = {
      id: set.id,
      name: set.name,
      description: set.description,
      variables: data.variables.filter((variable) => variable.setId === set.id).map((variable) => ({ ...variable, setId: set.id })),
    };
    files.set(paths[index]!, stableJson(file));
  });

  files.set(ProjectLayout.assetFolders, stableJson({ folders: data.assetFolders }));
  files.set(ProjectLayout.documentFolders, stableJson({ folders: data.documentFolders }));
  files.set(ProjectLayout.assets, stableJson({ assets: data.assets.map(assetWithoutDataUrl) }));
  files.set(
    ProjectLayout.storyCards,
    stableJson({ cards: data.storyCards, connections: data.storyBoardConnections, threads: data.storyThreads }),
  );
  for (const [id, flow] of Object.entries(data.flows)) {
    files.set(`${ProjectLayout.flowsDir}/${id}.json`, stableJson(splitPrivateNotes(flow).diskFlow));
  }
  for (const [id, sketch] of Object.entries(data.sketches ?? {})) {
    files.set(`${ProjectLayout.sketchesDir}/${id}.json`, stableJson(sketch));
  }
  if (withPrivateNotes) files.set(PRIVATE_NOTES_PATH, stableJson(collectPrivateNotes(project)));
  for (const template of data.entityTemplates) {
    files.set(`${ProjectLayout.templatesDir}/${template.id}.json`, stableJson(template));
  }
  for (const entity of data.entities) {
    files.set(`${ProjectLayout.entitiesDir}/${entity.id}.json`, stableJson(entity));
  }
  return files;
}

export function projectToFiles(project: Project): ProjectFileMap {
  return buildFiles(project, true);
}

/** The files version control shares: everything but the private notes. */
export function projectToSharedFiles(project: Project): ProjectFileMap {
  return buildFiles(project, false);
}

// ---------------------------------------------------------------------------
// Loading

type FileSource = ProjectFileMap | Record<string, string>;

function entriesOf(files: FileSource): [string, string][] {
  return files instanceof Map ? Array.from(files) : Object.keys(files).map((key) => [key, files[key]!]);
}

function isVariableSetFilePath(path: string): boolean {
  if (!path.startsWith(`${VARIABLES_DIR}/`) || !path.endsWith(VARIABLE_FILE_SUFFIX)) return false;
  const rest = path.slice(VARIABLES_DIR.length + 1).split('/');
  return rest.length === 2 && rest[0] !== '' && rest[1] !== '';
}

function directRecordFile(path: string, folder: string): string | null {
  if (!path.startsWith(`${folder}/`)) return null;
  const name = path.slice(folder.length + 1);
  if (name.includes('/') || !name.endsWith('.json')) return null;
  return name.slice(0, -'.json'.length);
}

function textArray<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

interface RecordFile<T> {
  path: string;
  stem: string;
  record: T;
}

/** The record files directly inside one folder, in map order. */
function recordFilesOf<T>(parsed: Map<string, unknown>, folder: string): RecordFile<T>[] {
  const found: RecordFile<T>[] = [];
  for (const [path, value] of parsed) {
    const stem = directRecordFile(path, folder);
    if (stem !== null) found.push({ path, stem, record: value as T });
  }
  return found;
}

/**
 * Record files in the order the manifest lists their ids; files it does not
 * list (an older project, a file added by hand) follow in path order.
 */
function inStoredOrder<T>(files: RecordFile<T>[], order: unknown): RecordFile<T>[] {
  const position = new Map<string, number>();
  if (Array.isArray(order)) order.forEach((id, index) => typeof id === 'string' && !position.has(id) && position.set(id, index));
  const rank = (file: RecordFile<T>) => position.get(file.stem) ?? Number.POSITIVE_INFINITY;
  return [...files].sort((a, b) => rank(a) - rank(b) || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

function recordId(record: unknown): unknown {
  return isPlainObject(record) ? record.id : undefined;
}

/** Duplicate ids within a folder are looked for in every folder before any file name is compared. */
function checkRecordFiles(folders: RecordFile<unknown>[][]): void {
  for (const files of folders) {
    const seen = new Set<string>();
    for (const { record } of files) {
      const key = String(recordId(record));
      if (seen.has(key)) throw new Error(`Duplicate project id: ${key}`);
      seen.add(key);
    }
  }
  for (const files of folders) {
    for (const { path, stem, record } of files) {
      if (recordId(record) !== stem) throw new Error(`Project file id mismatch: ${path}`);
    }
  }
}

export function projectFromFiles(files: FileSource): Project {
  const texts = new Map<string, string>();
  for (const [rawPath, text] of entriesOf(files)) {
    const path = rawPath.replace(/\\/g, '/');
    if (texts.has(path)) throw new Error(`Duplicate normalized project path: ${path}`);
    texts.set(path, text);
  }
  const parsed = new Map<string, unknown>();
  for (const [path, text] of texts) {
    checkRecordText(path, text);
    parsed.set(path, JSON.parse(text));
  }
  const first = (...paths: string[]) => paths.find((path) => parsed.has(path));
  const required = (...paths: string[]) => {
    const path = first(...paths);
    if (path === undefined) throw new Error(`Missing project file: ${paths[0]}`);
    return parsed.get(path) as Record<string, unknown>;
  };

  const manifest = required(ProjectLayout.manifest) as unknown as ProjectManifest;
  if (!isPlainObject(manifest)) throw new ProjectValidationError('meta: Invalid input');

  let variableSets: VariableSet[] = [];
  let variables: Variable[] = [];
  const setFiles = Array.from(parsed).filter(([path]) => isVariableSetFilePath(path));
  if (setFiles.length > 0) {
    // A set folder copied by hand keeps its id: two files of one set would give
    // every variable to both, and each save would double them.
    const setIds = new Set<string>();
    for (const [, value] of setFiles) {
      const file = (isPlainObject(value) ? value : {}) as Partial<VariableSetFile>;
      const key = String(file.id);
      if (setIds.has(key)) throw new Error(`Duplicate project id: ${key}`);
      setIds.add(key);
      const description = typeof file.description === 'string' ? file.description : '';
      variableSets.push({ id: file.id as string, name: file.name as string, description });
      for (const variable of textArray<Variable>(file.variables)) {
        const copy = { ...variable, setId: file.id as string };
        if (typeof copy.description !== 'string') copy.description = '';
        variables.push(copy);
      }
    }
  } else {
    const legacy = first(ProjectLayout.variables, LegacyProjectLayout.variables);
    if (legacy !== undefined) {
      const combined = parsed.get(legacy) as { variableSets?: unknown; variables?: unknown };
      variableSets = textArray<VariableSet>(combined?.variableSets);
      variables = textArray<Variable>(combined?.variables);
    }
  }

  const assetFolders = textArray<AssetFolder>(required(ProjectLayout.assetFolders, LegacyProjectLayout.assetFolders).folders);
  const documentFoldersPath = first(ProjectLayout.documentFolders, LegacyProjectLayout.documentFolders);
  const documentFolders =
    documentFoldersPath === undefined
      ? []
      : textArray<AssetFolder>((parsed.get(documentFoldersPath) as { folders?: unknown })?.folders);
  requireRecordEntries(assetFolders, ['data', 'assetFolders']);
  requireRecordEntries(documentFolders, ['data', 'documentFolders']);
  const rawAssets = textArray<Asset>(required(ProjectLayout.assets, LegacyProjectLayout.assets).assets);
  const story = (parsed.get(ProjectLayout.storyCards) ?? { cards: [] }) as Record<string, unknown>;

  const flowFiles = recordFilesOf<FlowGraph>(parsed, ProjectLayout.flowsDir);
  const templateFiles = inStoredOrder(recordFilesOf<EntityTemplate>(parsed, ProjectLayout.templatesDir), manifest.entityTemplateOrder);
  const entityFiles = inStoredOrder(recordFilesOf<Entity>(parsed, ProjectLayout.entitiesDir), manifest.entityOrder);
  const sketchFiles = recordFilesOf<Sketch>(parsed, ProjectLayout.sketchesDir);
  checkRecordFiles([flowFiles, templateFiles, entityFiles, sketchFiles]);

  const a0 = assetFolders[0]?.id ?? '';
  const d0 = documentFolders[0]?.id ?? a0;
  const assetFolderIds = new Set(assetFolders.map((folder) => folder.id));
  const documentFolderIds = new Set(documentFolders.map((folder) => folder.id));
  const assets = rawAssets.map((raw) => {
    const asset = { ...raw };
    asset.kind = normalizeAssetKind(asset.kind, asset.mimeType, asset.name);
    let folderId = assetFolderIds.has(asset.folderId) || documentFolderIds.has(asset.folderId) ? asset.folderId : a0;
    if (asset.kind === 'document' && !documentFolderIds.has(folderId)) folderId = d0;
    else if (asset.kind !== 'document' && documentFolderIds.has(folderId)) folderId = a0;
    asset.folderId = folderId;
    if (typeof asset.filePath !== 'string' || asset.filePath === '') {
      asset.filePath = assetDiskPath(folderId, assetFolders, documentFolders, asset.name || 'file', '', asset.mimeType ?? '');
    }
    return asset;
  });

  const flows: Record<string, FlowGraph> = {};
  for (const { record } of flowFiles) setOwn(flows, record.id, record);
  const sketches: Record<string, Sketch> = {};
  for (const { record } of sketchFiles) setOwn(sketches, record.id, record);

  const project = {
    schemaVersion: manifest.schemaVersion,
    meta: manifest.meta,
    data: {
      variableSets,
      variables,
      entityTemplates: templateFiles.map((file) => file.record),
      entities: entityFiles.map((file) => file.record),
      assetFolders,
      documentFolders,
      assets,
      storyCards: textArray(story.cards),
      storyBoardConnections: textArray(story.connections),
      storyThreads: textArray(story.threads),
      flows,
      sketches,
      rootFlowId: manifest.rootFlowId,
    },
  } as Project;
  return validateProject(normalizeProject(project, { migrateOlderData: true }));
}

