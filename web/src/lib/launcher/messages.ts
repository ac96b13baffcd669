/**
 * Which message a failed launcher operation shows: a catalogue key and its
 * values, picked by the failure's text (an upper-case code, or "FS_ERROR:"
 * followed by the failing command's own text).
 */
import { FS_ERROR_PREFIX } from '@/lib/persistence';

export interface LauncherMessage {
  key: string;
  values?: Record<string, string>;
}

function fsDetail(text: string): string | null {
  return text.startsWith(FS_ERROR_PREFIX) ? text.slice(FS_ERROR_PREFIX.length) : null;
}

/** A failed `createProject`. */
export function newProjectErrorMessage(text: string): LauncherMessage {
  if (text === 'PROJECT_EXISTS') return { key: 'launcher.newDialog.errorExists' };
  const detail = fsDetail(text);
  if (detail !== null) return { key: 'launcher.newDialog.errorFs', values: { detail } };
  return { key: 'launcher.newDialog.errorCreate' };
}

/** A failed `importProjectFromText`: every other text is shown whole as the detail. */
export function importErrorMessage(text: string): LauncherMessage {
  if (text === 'INVALID_JSON') return { key: 'launcher.import.errorJson' };
  if (text === 'PROJECT_EXISTS') return { key: 'launcher.import.errorExists' };
  return { key: 'launcher.newDialog.errorFs', values: { detail: fsDetail(text) ?? text } };
}

/** A failed `deleteProjectPermanently`. */
export function deleteProjectErrorMessage(text: string): LauncherMessage {
  const detail = fsDetail(text);
  if (detail !== null) return { key: 'launcher.removeRecent.errorFs', values: { detail } };
  return { key: 'launcher.removeRecent.errorDelete' };
}
