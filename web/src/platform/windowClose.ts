/**
 * The window's close request in the desktop shell. The shell sends the event
 * "quillmark://close-requested" instead of closing while the page listens;
 * the page then decides and destroys the window itself.
 */
export const CLOSE_REQUESTED_EVENT = 'quillmark://close-requested';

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
export async function listenCloseRequested(onRequest: () => void): Promise<(() => void) | null> {
  const events = shellEvents();
  if (!events) return null;
  const unlisten = await events.listen(CLOSE_REQUESTED_EVENT, () => onRequest());
  return () => {
    try {
      void Promise.resolve(unlisten()).catch(() => undefined);
    } catch {
      // the page is going away
    }
  };
}
