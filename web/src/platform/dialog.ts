/** Native dialogs of the shell's dialog plug-in. */
import { invoke } from './invoke';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  recursive?: boolean;
  canCreateDirectories?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  canCreateDirectories?: boolean;
}

/** The chosen path(s), or null when the writer cancelled. */
export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const value = await invoke<unknown>('plugin:dialog|open', { options });
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) return value.filter((item): item is string => typeof item === 'string');
  return null;
}

export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  const value = await invoke<unknown>('plugin:dialog|save', { options });
  return typeof value === 'string' ? value : null;
}

export async function messageDialog(message: string, options: { title?: string; kind?: string } = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message, ...options });
}
