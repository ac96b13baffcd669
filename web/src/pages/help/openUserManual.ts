/** Opening the user manual outside the application window. */
import { invoke, isDesktopShell } from '@/platform/invoke';
import { openExternalUrl } from '@/platform/opener';

export const MANUAL_START_PATH = '/docs/manual/index.html';
export const AI_MANUAL_PATH = '/docs/ai/Quillmark-AI-Manual.md';

/** The online copy of the manual; a build setting (VITE_QM_ONLINE_MANUAL_URL). */
export const ONLINE_MANUAL_URL: string =
  (import.meta.env.VITE_QM_ONLINE_MANUAL_URL as string | undefined) || 'https://docs.quillmark.app/manual/';

/**
 * In the desktop shell the native manual server serves the page to the system
 * browser. In a browser the page opens in a new tab. A tab opened with
 * "noopener" cannot be told apart from a refused one (both give null), so the
 * tab is opened blank, cut from its opener, and only then sent to the
 * address; the current page navigates only when no tab opened at all.
 * A rejected command is left to the caller.
 */
export async function openUserManual(path: string = MANUAL_START_PATH): Promise<void> {
  if (isDesktopShell()) {
    const url = await invoke<string>('open_user_manual', { path });
    await openExternalUrl(url);
    return;
  }
  const target = new URL(path, globalThis.location.href).href;
  const tab = globalThis.open?.('', '_blank') ?? null;
  if (tab) {
    tab.opener = null;
    tab.location.href = target;
    return;
  }
  globalThis.location.assign(target);
}

/** True when two addresses share scheme, host and port (also for a scheme URL.origin calls opaque). */
export function sameOrigin(a: URL, b: URL): boolean {
  return a.protocol === b.protocol && a.host === b.host;
}

/**
 * Sends the framed manual's links to other origins to the system browser;
 * links within the manual keep navigating the frame. Attached anew to every
 * document the frame loads.
 */
export function takeOverExternalLinks(doc: Document, openExternal: (url: string) => unknown): void {
  doc.addEventListener('click', (event) => {
    const start = event.target as Element | null;
    const link = start?.closest?.('a[href]') as HTMLAnchorElement | null;
    if (!link) return;
    let url: URL;
    let here: URL;
    try {
      url = new URL(link.getAttribute('href') ?? '', doc.baseURI);
      here = new URL(doc.URL);
    } catch {
      return;
    }
    if (sameOrigin(url, here)) return;
    event.preventDefault();
    Promise.resolve(openExternal(url.href)).catch(() => undefined);
  });
}
