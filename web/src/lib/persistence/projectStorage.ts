/**
 * ProjectStorage: the only way the page reads and writes projects. Inside the
 * desktop shell `FileProjectStorage` keeps every project in a folder of its
 * own and the known folders in the registry; in a plain browser
 * `BrowserProjectStorage` keeps whole projects in local storage.
 */
import { isDesktopShell } from '@/platform';
import { BrowserProjectStorage } from './browserProjectStorage';
import { FileProjectStorage } from './fileProjectStorage';
import type { ProjectStorage } from './storageTypes';
import { ensureDemoProjectPath } from './registry';

export type { ProjectListEntry, ProjectStorage } from './storageTypes';
export { BrowserProjectStorage } from './browserProjectStorage';
export { FileProjectStorage } from './fileProjectStorage';

let instance: ProjectStorage | null = null;

/** The page's one storage: files inside the desktop shell, local storage in a browser. */
export function getProjectStorage(): ProjectStorage {
  if (!instance) instance = isDesktopShell() ? new FileProjectStorage() : new BrowserProjectStorage();
  return instance;
}

/** Replaces the page's storage (tests), or forgets it (null). */
export function setProjectStorage(storage: ProjectStorage | null): void {
  instance = storage;
}

export { ensureDemoProjectPath };
