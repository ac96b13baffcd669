/**
 * The address of an asset for an image or audio element; "" until it is
 * known. Every picture of the page (cards, sketches, the library, dialogs and
 * the entity editor) asks here, so all of them show the same bytes: when the
 * kept addresses are dropped (a file replaced, the folder reloaded) each one
 * asks again.
 */
import { useEffect, useState, useSyncExternalStore } from 'react';
import type { Asset } from '@/lib/model/types';
import { assetDisplayUrl, assetUrlGeneration, subscribeAssetUrls } from '@/lib/persistence/assetFiles';
import { useProjectStore } from '@/stores/projectStore';

export function useAssetUrl(asset: Asset | null | undefined): string {
  const root = useProjectStore((s) => s.projectPath);
  const generation = useSyncExternalStore(subscribeAssetUrls, assetUrlGeneration, assetUrlGeneration);
  const [url, setUrl] = useState('');
  const id = asset?.id;
  const filePath = asset?.filePath;
  const dataUrl = asset?.dataUrl;
  // An asset that carries its own bytes (browser mode) needs no round trip.
  const own = typeof dataUrl === 'string' && dataUrl.startsWith('data:') ? dataUrl : '';
  useEffect(() => {
    if (!asset || own) {
      setUrl('');
      return undefined;
    }
    let live = true;
    // A late answer for an earlier asset, or after unmounting, is dropped.
    void assetDisplayUrl(asset, root).then((next) => {
      if (live) setUrl(next);
    });
    return () => {
      live = false;
    };
    // The address depends on the file, not on the record's other fields.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, filePath, dataUrl, root, own, generation, asset === null || asset === undefined]);
  if (!asset) return '';
  return own || url;
}
