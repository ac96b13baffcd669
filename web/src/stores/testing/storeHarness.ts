/** Opens a fresh project in the store with in-memory services (unit tests). */
import { expect } from 'vitest';
import { resetStoreSettings, setStoreSettings } from '@/lib/settings/accessor';
import { bindProjectStoreServices } from '../projectStoreServices';
import { projectUndoHistory, resetProjectStoreForTests, useProjectStore } from '../projectStore';
import { memoryServices, type MemoryServices } from './memoryServices';

export const store = () => useProjectStore.getState();
export const project = () => store().currentProject!;

export async function openFreshProject(
  options: { fileStorage?: boolean; unlock?: boolean; settings?: Parameters<typeof setStoreSettings>[0] } = {},
): Promise<MemoryServices> {
  resetStoreSettings();
  if (options.settings) setStoreSettings(options.settings);
  const services = memoryServices({ fileStorage: options.fileStorage ?? true });
  bindProjectStoreServices(services);
  resetProjectStoreForTests();
  await store().createProject('Test project', '/projects/demo');
  const lock = store().gitMergeLock;
  if (lock && options.unlock !== false) store().clearGitMergeLock(lock.projectPath, lock.owner);
  return services;
}

/** The number of undo steps recorded so far. */
export const undoDepth = () => projectUndoHistory().past.length;

/** Runs an action and checks that it was refused: no change, no undo step, no status change. */
export function expectRefused(run: () => unknown): void {
  const before = useProjectStore.getState();
  const depth = undoDepth();
  run();
  const after = useProjectStore.getState();
  expect(after.currentProject).toBe(before.currentProject);
  expect(undoDepth()).toBe(depth);
  expect(after.saveStatus).toBe(before.saveStatus);
}
