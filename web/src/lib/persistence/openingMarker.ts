/**
 * Whether the last project open finished. A project whose open froze or
 * crashed the page must not be reopened on the next start: the mark is set
 * when an open begins and cleared once the project has been drawn.
 */
import { defaultStorage, type KeyValueStorage } from './registry';

export const OPENING_PROJECT_KEY = 'quillmark:openingProject';

export interface OpeningProject {
  id: string;
  name: string;
}

function safely<T>(fn: () => T, fallback: T): T {
  try {
    return fn();
  } catch {
    return fallback;
  }
}

/** Notes that the project `id` (shown as `name`) is being opened. */
export function markProjectOpening(id: string, name: string, storage: KeyValueStorage = defaultStorage()): void {
  safely(() => storage.setItem(OPENING_PROJECT_KEY, JSON.stringify({ id, name })), undefined);
}

/** The open has finished (or ended with an error the writer was shown). */
export function markProjectOpenFinished(storage: KeyValueStorage = defaultStorage()): void {
  safely(() => storage.removeItem(OPENING_PROJECT_KEY), undefined);
}

/** An open that never finished in an earlier session, once: reading it clears the mark. */
export function takeUnfinishedOpen(storage: KeyValueStorage = defaultStorage()): OpeningProject | null {
  const raw = safely(() => storage.getItem(OPENING_PROJECT_KEY), null);
  if (raw === null) return null;
  markProjectOpenFinished(storage);
  const parsed = safely(() => JSON.parse(raw) as unknown, null);
  if (!parsed || typeof parsed !== 'object') return { id: '', name: '' };
  const { id, name } = parsed as Record<string, unknown>;
  return { id: typeof id === 'string' ? id : '', name: typeof name === 'string' ? name : '' };
}
