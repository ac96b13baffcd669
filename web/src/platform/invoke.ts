/**
 * The page's one door to the native side.
 *
 * Inside the desktop shell the bridge script installs `window.__QUILLMARK__`
 * ({ invoke(cmd, args) → Promise }) before the page runs; a call resolves with
 * the command's value and rejects with the command's error TEXT (a string,
 * never an Error object). In a plain browser there is no bridge and
 * `isDesktopShell()` is false. Tests install a backend of their own with
 * `setInvokeBackend` (see testing/qmCmdBackend.ts).
 */

export type InvokeArgs = Record<string, unknown>;

export interface InvokeBackend {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  /** The address under which the page can load a local file, when the bridge offers its own form. */
  convertFileSrc?(path: string): string;
}

/** Text a call rejects with when the page runs without the desktop shell. */
export const SHELL_UNAVAILABLE = 'DESKTOP_SHELL_UNAVAILABLE';

let installedBackend: InvokeBackend | null = null;

function shellBridge(): InvokeBackend | null {
  const bridge = (globalThis as { __QUILLMARK__?: InvokeBackend }).__QUILLMARK__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

/** Replaces the bridge (tests); null restores the real one. */
export function setInvokeBackend(backend: InvokeBackend | null): void {
  installedBackend = backend;
}

export function currentBackend(): InvokeBackend | null {
  return installedBackend ?? shellBridge();
}

/** True when the page runs inside the desktop shell (or a test backend stands in for it). */
export function isDesktopShell(): boolean {
  return currentBackend() !== null;
}

/** Turns whatever a call rejected with into the text the callers compare. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/**
 * Calls a native command (or "plugin:<name>|<command>"). Rejects with the
 * command's error text; outside the shell with SHELL_UNAVAILABLE.
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const backend = currentBackend();
  if (!backend) throw SHELL_UNAVAILABLE;
  try {
    return (await backend.invoke(cmd, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}
