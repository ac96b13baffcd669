/** The address of an asset for an image or audio element; "" until it is known. */
import { useEffect, useState } from 'react';
import type { Asset } from '@/lib/model/types';
import { resolveAssetUrl } from '@/lib/persistence/assetDisplayUrl';
import { useProjectStore } from '@/stores/projectStore';

export function useAssetUrl(asset: Asset | null | undefined): string {
  const projectPath = useProjectStore((s) => s.projectPath);
  const [url, setUrl] = useState('');
  const id = asset?.id;
  const filePath = asset?.filePath;
  const dataUrl = asset?.dataUrl;
  useEffect(() => {
    if (!asset) {
      setUrl('');
      return undefined;
    }
    let current = true;
    // A late answer for an earlier asset, or after unmounting, is dropped.
    void resolveAssetUrl(asset, projectPath).then((next) => {
      if (current) setUrl(next);
    });
    return () => {
      current = false;
    };
    // The address depends on these fields only.
  }, [id, filePath, dataUrl, projectPath, asset === null || asset === undefined]);
  return asset ? url : '';
}
