/**
 * Read-only file access through the shell's fs plug-in. Failures reach the
 * caller unchanged (the plug-in's own text).
 */
import { decodeUtf8, toBytes } from './bytes';
import { invoke } from './invoke';

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  /** A symbolic link (never followed by our walks, whatever it points at). */
  isSymlink: boolean;
}

export async function fsExists(path: string): Promise<boolean> {
  return (await invoke<boolean>('plugin:fs|exists', { path })) === true;
}

/**
 * The entries of a folder, sorted by name in code-unit order: the system's
 * listing order is arbitrary and must never decide the order of records.
 */
export async function fsReadDir(path: string): Promise<DirEntry[]> {
  const raw = await invoke<unknown>('plugin:fs|read_dir', { path });
  const list = Array.isArray(raw) ? raw : [];
  const entries: DirEntry[] = [];
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const entry = item as Record<string, unknown>;
    if (typeof entry.name !== 'string') continue;
    const isSymlink = entry.isSymlink === true;
    entries.push({
      name: entry.name,
      isDirectory: entry.isDirectory === true && !isSymlink,
      isFile: entry.isFile === true || (entry.isFile === undefined && entry.isDirectory !== true && !isSymlink),
      isSymlink,
    });
  }
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return entries;
}

export async function fsReadFile(path: string): Promise<Uint8Array> {
  return toBytes(await invoke<unknown>('plugin:fs|read_file', { path }));
}

/** UTF-8 text; a leading byte-order mark dropped, invalid sequences as U+FFFD. */
export async function fsReadTextFile(path: string): Promise<string> {
  const raw = await invoke<unknown>('plugin:fs|read_text_file', { path });
  const text = typeof raw === 'string' ? raw : decodeUtf8(toBytes(raw));
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

/** True when the entry at `path` is itself a symbolic link (not followed); false when it is missing. */
export async function fsIsLink(path: string): Promise<boolean> {
  try {
    const raw = await invoke<unknown>('plugin:fs|lstat', { path });
    return !!raw && typeof raw === 'object' && (raw as { isSymlink?: unknown }).isSymlink === true;
  } catch {
    return false;
  }
}

/** The size in bytes of the file at `path` (links followed). */
export async function fsFileSize(path: string): Promise<number> {
  const raw = await invoke<unknown>('plugin:fs|stat', { path });
  const size = raw && typeof raw === 'object' ? (raw as { size?: unknown }).size : undefined;
  if (typeof size !== 'number' || !Number.isFinite(size)) throw new Error('FS_ERROR: no size');
  return size;
}
