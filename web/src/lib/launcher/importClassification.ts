/**
 * What a JSON file offered for import is: a whole exported project, the
 * manifest (project.json) of a project folder, or something we cannot take.
 */
import { hasOwn, isPlainObject, type Project } from '@/lib/model';
import { isProjectFolder, parseProjectJsonExport } from '@/lib/persistence';
import { invoke, isDesktopShell } from '@/platform';

export type ImportClassification =
  | { kind: 'invalid_json' }
  | { kind: 'use_open_project' }
  | { kind: 'on_disk_manifest'; projectDir: string }
  | { kind: 'monolith'; text: string; projectName: string }
  | { kind: 'invalid_project' };

const isNonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/**
 * The shape of a project folder's project.json: no `data`, a numeric
 * `schemaVersion`, a non-empty `rootFlowId`, and a `meta` with a non-empty
 * `id` and a text `name`.
 */
export function isProjectManifest(value: unknown): boolean {
  if (!isPlainObject(value) || hasOwn(value, 'data')) return false;
  if (typeof value.schemaVersion !== 'number' || !isNonEmptyText(value.rootFlowId)) return false;
  const meta = value.meta;
  return isPlainObject(meta) && isNonEmptyText(meta.id) && typeof meta.name === 'string';
}

/** What the classification needs from the outside; the page uses `defaultImportEnvironment`. */
export interface ImportEnvironment {
  /** Projects live in folders (the desktop shell). */
  desktop: boolean;
  /** The folder holding a file (the shell's path service). */
  dirname(path: string): Promise<string>;
  /** Whether a folder holds a project.json. */
  hasProjectManifest(folder: string): Promise<boolean>;
  /** A parsed export as a validated project; throws when it is none. */
  parseProjectExport(value: unknown): Project;
}

export function defaultImportEnvironment(desktop: boolean = isDesktopShell()): ImportEnvironment {
  return {
    desktop,
    dirname: async (path) => {
      const folder = await invoke<unknown>('plugin:path|dirname', { path });
      if (typeof folder !== 'string' || folder === '') throw new Error('INVALID_PATH');
      return folder;
    },
    hasProjectManifest: (folder) => isProjectFolder(folder),
    parseProjectExport: (value) => parseProjectJsonExport(value),
  };
}

/**
 * Classifies the text of a chosen file. `path` is the file's path on the
 * desktop (none in a browser). A manifest opens its own folder only when
 * that folder still holds a project.json; when the folder cannot be asked,
 * the writer is sent to "Open project" like for any other manifest.
 */
export async function classifyImportText(
  text: string,
  path?: string | null,
  env: ImportEnvironment = defaultImportEnvironment(),
): Promise<ImportClassification> {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { kind: 'invalid_json' };
  }
  if (isProjectManifest(value)) {
    if (!env.desktop || !isNonEmptyText(path)) return { kind: 'use_open_project' };
    try {
      const projectDir = await env.dirname(path);
      if (await env.hasProjectManifest(projectDir)) return { kind: 'on_disk_manifest', projectDir };
    } catch {
      // fall through: the folder cannot be opened from here
    }
    return { kind: 'use_open_project' };
  }
  try {
    const project = env.parseProjectExport(value);
    return { kind: 'monolith', text, projectName: project.meta.name };
  } catch {
    return { kind: 'invalid_project' };
  }
}
