/** The library's links to the store and the disk: displayable addresses and the disk sync. */
import { useEffect, useState } from 'react';
import type { Asset } from '@/lib/model';
import { assetDisplayUrl } from '@/lib/persistence/assetFiles';
import { useProjectStore } from '@/stores/projectStore';
import { hasStoreServices, storeServices } from '@/stores/projectStoreServices';

/** The asset's displayable address ('' while unknown or unavailable), worked out again when its file changes. */
export function useAssetUrl(asset: Asset | null | undefined): string {
  const root = useProjectStore((s) => s.projectPath);
  const [url, setUrl] = useState('');
  const id = asset?.id;
  const filePath = asset?.filePath;
  const dataUrl = asset?.dataUrl;
  // An asset that carries its own bytes (browser mode) needs no round trip.
  const own = typeof dataUrl === 'string' && dataUrl.startsWith('data:') ? dataUrl : '';
  useEffect(() => {
    setUrl('');
    if (!asset || own) return;
    let live = true;
    void assetDisplayUrl(asset, root).then((next) => {
      if (live) setUrl(next);
    });
    return () => {
      live = false;
    };
    // The address depends on the file, not on the record's other fields.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, filePath, dataUrl, root, own]);
  return own || url;
}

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
