/** The main window, for the frame's close handling. */
import { invoke, isDesktopShell } from './invoke';

/** Closes the window for good (the caller has already asked about unsaved work). */
export async function destroyWindow(): Promise<void> {
  if (!isDesktopShell()) return;
  await invoke('plugin:window|destroy', { label: 'main' });
}

/**
 * Why the shell loaded the page again after its web process ended ("crashed",
 * "memory"), once; null for a page that started normally or outside the shell.
 */
export async function takeRestartReason(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  try {
    const reason = await invoke('plugin:window|take_restart_reason', { label: 'main' });
    return typeof reason === 'string' && reason !== '' ? reason : null;
  } catch {
    return null;
  }
}
