/** The desktop's list of known project folders, kept in local storage, and the demo project's entry. */
import { invoke, isDesktopShell } from '@/platform';

export const REGISTRY_KEY = 'quillmark:projectRegistry';
export const LAST_PROJECT_KEY = 'quillmark:lastProjectId';
export const BROWSER_PROJECTS_KEY = 'quillmark:projects';

export const DEMO_PROJECT_ID = 'proj_quillmark_demo';
export const DEMO_PROJECT_NAME = 'Quillmark Demo';
export const DEMO_PROJECT_UPDATED_AT = '2026-07-06T12:00:00.000Z';

export interface ProjectRegistryEntry {
  id: string;
  name: string;
  updatedAt: string;
  path: string;
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The page's local storage, or a memory stand-in where there is none. */
export function defaultStorage(): KeyValueStorage {
  const storage = (globalThis as { localStorage?: KeyValueStorage }).localStorage;
  if (storage) return storage;
  return memoryStorage();
}

export function memoryStorage(): KeyValueStorage {
  const values = new Map<string, string>();
  return {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, String(value)),
    removeItem: (key) => void values.delete(key),
  };
}

// ---------------------------------------------------------------------------
// Demo folder

let demoFolder: string | null = null;
let demoPending: Promise<string | null> | null = null;
let demoFailed = false;

/** The demo project's folder; null outside the shell or when it could not be made (not retried). */
export function ensureDemoProjectPath(): Promise<string | null> {
  if (demoFolder !== null) return Promise.resolve(demoFolder);
  if (demoFailed || !isDesktopShell()) return Promise.resolve(null);
  if (!demoPending) {
    demoPending = invoke<string>('ensure_demo_project', {})
      .then((path) => {
        if (typeof path !== 'string' || path === '') throw new Error('no demo folder');
        demoFolder = path;
        return path;
      })
      .catch(() => {
        demoFailed = true;
        return null;
      })
      .finally(() => {
        demoPending = null;
      });
  }
  return demoPending;
}

export function knownDemoProjectPath(): string | null {
  return demoFolder;
}

/** Forgets the demo folder (tests). */
export function resetDemoProjectPath(): void {
  demoFolder = null;
  demoPending = null;
  demoFailed = false;
}

// ---------------------------------------------------------------------------
// Registry

function entry(id: string, name: string, updatedAt: string, path: string): ProjectRegistryEntry {
  return { id, name, updatedAt, path };
}

/** One folder however its path is spelled (separators, a trailing separator). */
function folderKey(path: string): string {
  const forward = path.replace(/\\/g, '/');
  return forward.length > 1 ? forward.replace(/\/+$/, '') : forward;
}

/** Entries are one per folder; an entry without a folder stands for its project id. */
const entryKey = (e: ProjectRegistryEntry): string => (e.path === '' ? `id:${e.id}` : `path:${folderKey(e.path)}`);

export class ProjectRegistry {
  constructor(private readonly storage: KeyValueStorage = defaultStorage()) {}

  /**
   * The stored entries, one per folder. Lists written when entries were kept
   * one per project id read the same way; should a folder appear twice, its
   * later entry (the more recent use) stands.
   */
  private read(): ProjectRegistryEntry[] {
    const entries = this.readStored();
    const last = new Map<string, number>();
    entries.forEach((e, index) => last.set(entryKey(e), index));
    return entries.filter((e, index) => last.get(entryKey(e)) === index);
  }

  private readStored(): ProjectRegistryEntry[] {
    let value: unknown;
    try {
      const text = this.storage.getItem(REGISTRY_KEY);
      if (text === null) return [];
      value = JSON.parse(text);
    } catch {
      return [];
    }
    if (!Array.isArray(value)) return [];
    return value
      .filter(
        (item): item is Record<string, unknown> =>
          !!item && typeof item === 'object' && typeof item.id === 'string' && typeof item.path === 'string',
      )
      .map((item) =>
        entry(
          item.id as string,
          typeof item.name === 'string' ? item.name : '',
          typeof item.updatedAt === 'string' ? item.updatedAt : '',
          item.path as string,
        ),
      );
  }

  private write(entries: ProjectRegistryEntry[]): void {
    this.storage.setItem(REGISTRY_KEY, JSON.stringify(entries.map((e) => entry(e.id, e.name, e.updatedAt, e.path))));
  }

  list(): ProjectRegistryEntry[] {
    const entries = this.read();
    const demo = knownDemoProjectPath();
    if (demo !== null && !entries.some((e) => e.id === DEMO_PROJECT_ID)) {
      entries.push(entry(DEMO_PROJECT_ID, DEMO_PROJECT_NAME, DEMO_PROJECT_UPDATED_AT, demo));
    }
    // Stable sort: newest first, equal texts keep their order.
    return entries
      .map((e, index) => ({ e, index }))
      .sort((a, b) => (a.e.updatedAt < b.e.updatedAt ? 1 : a.e.updatedAt > b.e.updatedAt ? -1 : a.index - b.index))
      .map(({ e }) => e);
  }

  /**
   * The folder of a project id: of two local copies of one project, the one
   * used last (opened or saved), which is the copy that is open.
   */
  getPath(id: string): string | null {
    const found = this.read()
      .filter((e) => e.id === id && e.path !== '')
      .pop();
    if (found) return found.path;
    if (id === DEMO_PROJECT_ID) return knownDemoProjectPath();
    return null;
  }

  /** Records a folder's project as the most recently used; another folder holding the same project keeps its own entry. */
  upsert(newEntry: ProjectRegistryEntry): void {
    const next = entry(newEntry.id, newEntry.name, newEntry.updatedAt, newEntry.path);
    const entries = this.read().filter((e) => entryKey(e) !== entryKey(next));
    entries.push(next);
    this.write(entries);
  }

  /** Forgets the entry of one folder, or without a folder every entry of the project id. */
  remove(id: string, path?: string): void {
    const key = path ? `path:${folderKey(path)}` : null;
    this.write(this.read().filter((e) => (key === null ? e.id !== id : !(e.id === id && entryKey(e) === key))));
  }

  getLastProjectId(): string | null {
    return this.storage.getItem(LAST_PROJECT_KEY);
  }

  setLastProjectId(id: string | null): void {
    if (id === null || id === '') this.storage.removeItem(LAST_PROJECT_KEY);
    else this.storage.setItem(LAST_PROJECT_KEY, id);
  }
}
