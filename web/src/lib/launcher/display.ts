/** Small texts of the launcher: recent entries, file names, target folders, dates. */
import { projectFolderName } from '@/lib/persistence';

/** How many projects the start page lists. */
export const RECENT_PROJECT_LIMIT = 6;

/** How long "Copied" stands in place of a copied path. */
export const COPIED_MARK_MS = 1400;

/** The most recently updated entries (the list comes sorted, newest first). */
export function recentProjects<T>(projects: readonly T[]): T[] {
  return projects.slice(0, RECENT_PROJECT_LIMIT);
}

/** A path as shown: every "\" as "/". */
export function displayPath(path: string): string {
  return path.replace(/\\/g, '/');
}

/** The last component of a file path, split at "/" or "\". */
export function fileDisplayName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut >= 0 ? path.slice(cut + 1) : path;
}

/** Where an import goes: the location, "/" and the project's folder name. */
export function importTargetFolder(location: string, projectName: string): string {
  return displayPath(`${location}/${projectFolderName(projectName)}`);
}

/** An ISO time as local date and time; a text that is no time is shown as it is. */
export function formatUpdatedAt(iso: string, locale?: string): string {
  const time = Date.parse(iso);
  if (Number.isNaN(time)) return iso;
  return new Date(time).toLocaleString(locale);
}

/** A recent entry's identity in lists: its folder (two local copies of one project share the id), else the id. */
export function entryKey(entry: { id: string; path?: string }): string {
  return entry.path ? `path:${entry.path}` : `id:${entry.id}`;
}
