/** The main window, for the frame's close handling. */
import { invoke, isDesktopShell } from './invoke';

/** Closes the window for good (the caller has already asked about unsaved work). */
export async function destroyWindow(): Promise<void> {
  if (!isDesktopShell()) return;
  await invoke('plugin:window|destroy', { label: 'main' });
}
