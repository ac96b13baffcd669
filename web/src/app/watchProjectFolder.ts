/**
 * Runs the outside-change check of the open folder at once, every second,
 * on window focus and when the page becomes visible again. A check that is
 * still running is not started a second time. Returns the stop function.
 */
import { WATCH_INTERVAL_MS } from '@/lib/persistence/externalChanges';

export interface WatchTargets {
  window: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  document: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>;
}

export function watchProjectFolder(check: () => Promise<unknown>, targets?: WatchTargets): () => void {
  const win = targets?.window ?? window;
  const doc = targets?.document ?? document;
  let stopped = false;
  let running = false;
  const run = () => {
    if (stopped || running) return;
    running = true;
    void Promise.resolve()
      .then(check)
      .catch(() => undefined)
      .finally(() => {
        running = false;
      });
  };
  const onVisibility = () => {
    if (doc.visibilityState === 'visible') run();
  };
  const timer = setInterval(run, WATCH_INTERVAL_MS);
  win.addEventListener('focus', run);
  doc.addEventListener('visibilitychange', onVisibility);
  run();
  return () => {
    stopped = true;
    clearInterval(timer);
    win.removeEventListener('focus', run);
    doc.removeEventListener('visibilitychange', onVisibility);
  };
}
