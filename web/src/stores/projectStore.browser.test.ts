/** The store in browser mode with the real local-storage project storage. */
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { BrowserProjectStorage, memoryStorage, BROWSER_PROJECTS_KEY, LAST_PROJECT_KEY } from '@/lib/persistence';
import { resetStoreSettings, setStoreSettings } from '@/lib/settings/accessor';
import { bindProjectStoreServices } from './projectStoreServices';
import { createProjectStoreServices } from './projectStoreBindings';
import { resetProjectStoreForTests, useProjectStore } from './projectStore';

const store = () => useProjectStore.getState();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
  resetStoreSettings();
  resetProjectStoreForTests();
});
afterEach(() => vi.useRealTimers());

it('creates, autosaves, reopens and deletes a project kept in local storage', async () => {
  const local = memoryStorage();
  bindProjectStoreServices(createProjectStoreServices(new BrowserProjectStorage(local)));
  await store().createProject('Browser game');
  expect(store()).toMatchObject({ projectPath: null, gitMergeLock: null, saveStatus: 'saved' });
  const id = store().currentProject!.meta.id;
  expect(local.getItem(LAST_PROJECT_KEY)).toBe(id);

  store().createStoryCard();
  expect(store().saveStatus).toBe('unsaved');
  await vi.advanceTimersByTimeAsync(5 * 60_000);
  expect(store().saveStatus).toBe('saved');
  const stored = JSON.parse(local.getItem(BROWSER_PROJECTS_KEY)!);
  expect(stored[id].data.storyCards).toHaveLength(1);

  // the folder check and the merge lock do nothing without folders
  await store().syncProjectFromDisk();
  store().setGitMergeLock('/any', 'checking', 'x');
  expect(store().gitMergeLock).toBeNull();

  store().closeProject();
  expect(local.getItem(LAST_PROJECT_KEY)).toBeNull();
  expect(await store().openProject(id)).toBe(true);
  expect(store().currentProject!.data.storyCards).toHaveLength(1);
  expect(store().projects.map((p) => p.id)).toEqual([id]);

  await store().deleteProjectPermanently(id);
  expect(store().currentProject).toBeNull();
  expect(store().projects).toEqual([]);
});

it('"Discard" returns a browser project to its stored copy', async () => {
  const local = memoryStorage();
  bindProjectStoreServices(createProjectStoreServices(new BrowserProjectStorage(local)));
  setStoreSettings({ autosaveEnabled: false });
  await store().createProject('Browser game');
  store().createStoryCard();
  expect(await store().flushPendingSave()).not.toBe(false);
  store().createStoryCard();
  expect(store().hasUnsavedChanges()).toBe(true);
  expect(await store().discardUnsavedChanges()).toBe(true);
  expect(store().currentProject!.data.storyCards).toHaveLength(1);
  expect(store().saveStatus).toBe('saved');
  expect(store().canUndo).toBe(false);
});
