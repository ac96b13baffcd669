/**
 * Addresses under which the page loads local files through the shell's asset
 * scheme ("asset:" in the page's security policy); media are streamed from
 * disk rather than copied into memory.
 */
import { currentBackend } from './invoke';

export function convertFileSrc(path: string): string {
  const backend = currentBackend();
  if (backend?.convertFileSrc) return backend.convertFileSrc(path);
  const normalized = path.replace(/\\/g, '/');
  return `asset://localhost/${encodeURIComponent(normalized)}`;
}
