/** What the start page reads besides the project list: the storage mode and Git's availability. */
import { useState, useSyncExternalStore } from 'react';
import { readGitAvailability, subscribeGitAvailability } from '@/lib/git/availability';
import { isDesktopShell } from '@/platform';
import { hasStoreServices, storeServices } from '@/stores/projectStoreServices';

/** Projects live in folders chosen with the native pickers (the desktop shell). */
export function usesFileStorage(): boolean {
  return hasStoreServices() ? storeServices().storage.usesFileStorage() : isDesktopShell();
}

export function useDesktopMode(): boolean {
  const [desktop] = useState(usesFileStorage);
  return desktop;
}

export function useGitAvailability(): boolean {
  return useSyncExternalStore(subscribeGitAvailability, readGitAvailability, readGitAvailability);
}
