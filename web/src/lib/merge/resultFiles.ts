/**
 * From a finished plan to the arguments of the merge apply: the merged
 * project's shared files, the Draft's data files it no longer produces and
 * the writer's pick for every whole-file conflict.
 */
import type { GitBlobResolution, GitMergeSession, GitResolvedFile } from '@/lib/git/commands';
import { compareCodeUnits } from '@/lib/model/records';
import { LegacyProjectLayout, ProjectLayout } from '@/lib/persistence/layout';
import { projectToSharedFiles } from '@/lib/persistence/projectFiles';
import type { Project } from '@/lib/model';
import { finalizeMerge } from './integrity';
import type { MergePlan } from './types';
import { mergeError } from './values';

const FIXED_DATA_FILES = new Set<string>([
  ProjectLayout.manifest,
  ProjectLayout.assetFolders,
  ProjectLayout.assets,
  ProjectLayout.documentFolders,
  ProjectLayout.storyCards,
  ...Object.values(LegacyProjectLayout),
]);

const RECORD_FOLDERS = [ProjectLayout.flowsDir, ProjectLayout.templatesDir, ProjectLayout.entitiesDir, ProjectLayout.sketchesDir];

/**
 * A file of the project's own data layout. Assets and documents stored as
 * JSON, and an editor's configuration, are not: a merge never deletes them.
 */
export function isProjectDataFile(path: string): boolean {
  if (FIXED_DATA_FILES.has(path)) return true;
  const parts = path.split('/');
  if (parts.length === 3 && parts[0] === ProjectLayout.variablesDir) {
    return parts[1] !== '' && parts[2].endsWith(ProjectLayout.variableFileSuffix);
  }
  return parts.length === 2 && RECORD_FOLDERS.includes(parts[0] as never) && parts[1].endsWith('.json') && parts[1] !== '.json';
}

export type BlobChoices = Readonly<Record<string, 'main' | 'draft'>> | ReadonlyMap<string, 'main' | 'draft'>;

function pickOf(choices: BlobChoices, path: string): 'main' | 'draft' | undefined {
  if (choices instanceof Map) return choices.get(path);
  const record = choices as Readonly<Record<string, 'main' | 'draft'>>;
  return Object.prototype.hasOwnProperty.call(record, path) ? record[path] : undefined;
}

/**
 * Record paths that a side of the merge holds as a link, not as a file: git
 * lists them with their blob, the snapshot leaves them out of its files, and
 * the merge treats them as files outside the story (never read, kept as they
 * are). Code-unit order, each path once.
 */
export function linkedRecordPaths(session: Pick<GitMergeSession, 'base' | 'main' | 'draft'>): string[] {
  const paths = new Set<string>();
  for (const side of [session.base, session.main, session.draft]) {
    for (const path of Object.keys(side.blobIds ?? {})) {
      if (isProjectDataFile(path) && !Object.prototype.hasOwnProperty.call(side.files ?? {}, path)) paths.add(path);
    }
  }
  return [...paths].sort(compareCodeUnits);
}

export interface MergeResultFiles {
  project: Project;
  files: GitResolvedFile[];
  deletedPaths: string[];
  blobResolutions: GitBlobResolution[];
}

export function mergeResultFiles(session: GitMergeSession, plan: MergePlan, choices: BlobChoices, now?: Date): MergeResultFiles {
  const project = finalizeMerge(plan, now);
  const blobResolutions: GitBlobResolution[] = session.blobConflicts.map((conflict) => {
    const side = pickOf(choices, conflict.relativePath);
    if (side !== 'main' && side !== 'draft') throw mergeError('UNRESOLVED_CONFLICTS');
    return { relativePath: conflict.relativePath, side };
  });
  const shared = projectToSharedFiles(project);
  const files = [...shared]
    .map(([relativePath, contents]) => ({ relativePath, contents }))
    .sort((a, b) => a.relativePath.localeCompare(b.relativePath));
  const deletedPaths = Object.keys(session.draft.files)
    .filter((path) => isProjectDataFile(path) && !shared.has(path))
    .sort(compareCodeUnits);
  return { project, files, deletedPaths, blobResolutions };
}
