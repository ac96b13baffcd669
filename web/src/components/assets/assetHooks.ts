/** The library's link to the disk: the asset records follow the folders. */
import { useEffect } from 'react';
import { useProjectStore } from '@/stores/projectStore';
import { hasStoreServices, storeServices } from '@/stores/projectStoreServices';

export const ASSET_SYNC_INTERVAL_MS = 3000;

/**
 * While shown on the desktop: the asset records follow the two disk folders at
 * once, on every focus of the window and every 3 seconds, so that files copied
 * in from outside appear within seconds.
 */
export function useAssetDiskSync(): void {
  const projectId = useProjectStore((s) => s.currentProject?.meta.id ?? null);
  useEffect(() => {
    if (!projectId || !hasStoreServices() || !storeServices().storage.usesFileStorage()) return;
    const sync = () => void useProjectStore.getState().syncAssetsFromDisk();
    sync();
    const timer = setInterval(sync, ASSET_SYNC_INTERVAL_MS);
    window.addEventListener('focus', sync);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', sync);
    };
  }, [projectId]);
}
