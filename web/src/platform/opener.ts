/** Opening addresses with the system's handler. */
import { invoke, isDesktopShell } from './invoke';

/**
 * In the shell the opener plug-in opens the address (only mailto:, tel:,
 * http:// and https:// pass its scope; a refusal rejects). In a browser the
 * address opens in a new tab.
 */
export async function openExternalUrl(url: string): Promise<void> {
  if (isDesktopShell()) {
    await invoke('plugin:opener|open_url', { url });
    return;
  }
  globalThis.open?.(url, '_blank', 'noopener,noreferrer');
}

/** Opens a file with the system's default application for its type (desktop shell only). */
export async function openPathExternally(path: string): Promise<void> {
  await invoke('plugin:opener|open_path', { path });
}
