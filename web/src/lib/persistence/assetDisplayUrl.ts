/**
 * The address under which the page shows an asset: a stored data address as
 * it is; inside the shell, a sound streamed from its file through the asset
 * scheme and anything else from the file's bytes (read once per project and
 * kept); else a stored blob address; else nothing ("").
 */
import type { Asset } from '@/lib/model/types';
import { convertFileSrc, isDesktopShell } from '@/platform';
import { assetMimeType, findAssetFile, readAssetBytes } from './assetFiles';
import { fsPath } from './layout';

const byteAddresses = new Map<string, Promise<string>>();

const isSound = (asset: Asset) => asset.kind === 'audio' || assetMimeType(asset).startsWith('audio/');

export function resolveAssetUrl(asset: Asset | null | undefined, projectPath: string | null | undefined): Promise<string> {
  if (!asset) return Promise.resolve('');
  const stored = typeof asset.dataUrl === 'string' ? asset.dataUrl : '';
  if (stored.startsWith('data:')) return Promise.resolve(stored);
  const filePath = typeof asset.filePath === 'string' ? asset.filePath.trim() : '';
  if (isDesktopShell() && projectPath && filePath !== '') {
    if (isSound(asset)) {
      return findAssetFile(projectPath, filePath, asset.id).then(
        (found) => (found ? convertFileSrc(fsPath(projectPath, found)) : ''),
        () => '',
      );
    }
    const key = JSON.stringify([projectPath, asset.id, filePath]);
    let address = byteAddresses.get(key);
    if (!address) {
      address = readAssetBytes(projectPath, filePath, asset.id).then(
        (bytes) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: assetMimeType(asset) })),
        () => {
          // A missing file may appear later: do not keep the failure.
          byteAddresses.delete(key);
          return '';
        },
      );
      byteAddresses.set(key, address);
    }
    return address;
  }
  return Promise.resolve(stored.startsWith('blob:') ? stored : '');
}

/** Forgets the kept addresses of a project folder (on close or reload). */
export function forgetAssetAddresses(projectPath: string): void {
  for (const [key, address] of byteAddresses) {
    if (JSON.parse(key)[0] !== projectPath) continue;
    byteAddresses.delete(key);
    void address.then((url) => url.startsWith('blob:') && URL.revokeObjectURL(url));
  }
}
