/**
 * The window's close request in the desktop shell. The shell sends the event
 * "quillmark://close-requested" instead of closing while the page listens;
 * the page then decides and destroys the window itself.
 */
export const CLOSE_REQUESTED_EVENT = 'quillmark://close-requested';
/** Logout or a termination signal: save without asking, then destroy the window. */
export const SESSION_ENDING_EVENT = 'quillmark://session-ending';

type Unlisten = () => unknown;

interface ShellEvents {
  listen(event: string, handler: (event: unknown) => void): Promise<Unlisten>;
}

function shellEvents(): ShellEvents | null {
  const g = globalThis as { __QUILLMARK__?: Partial<ShellEvents>; __QUILLMARK_IPC__?: Partial<ShellEvents> };
  for (const candidate of [g.__QUILLMARK__, g.__QUILLMARK_IPC__]) {
    if (candidate && typeof candidate.listen === 'function') return candidate as ShellEvents;
  }
  return null;
}

/** Registers the listener; resolves with its removal, or null without the shell's events. */
export function listenCloseRequested(onRequest: () => void): Promise<(() => void) | null> {
  return listenShellEvent(CLOSE_REQUESTED_EVENT, onRequest);
}

/** Registers the session-end listener, as `listenCloseRequested`. */
export function listenSessionEnding(onEnding: () => void): Promise<(() => void) | null> {
  return listenShellEvent(SESSION_ENDING_EVENT, onEnding);
}

async function listenShellEvent(event: string, handler: () => void): Promise<(() => void) | null> {
  const events = shellEvents();
  if (!events) return null;
  const unlisten = await events.listen(event, () => handler());
  return () => {
    try {
      void Promise.resolve(unlisten()).catch(() => undefined);
    } catch {
      // the page is going away
    }
  };
}
