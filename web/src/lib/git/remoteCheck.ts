/**
 * The periodic check of an open repository's remote: status, then fetch and
 * status again when the folder has a remote and an upstream. One check runs
 * at a time; a check due meanwhile is remembered once. Errors are ignored.
 */
import { gitFetch, gitStatus, type GitStatus } from './commands';

export interface RemoteCheckOptions {
  folder: string;
  intervalMs: number;
  onStatus(status: GitStatus): void;
  /** Where focus events arrive (the window). */
  focusTarget?: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null;
}

export interface RemoteCheckHandle {
  /** Runs a check now (or once after the running one). */
  check(): Promise<void>;
  stop(): void;
}

export function startRemoteCheck(options: RemoteCheckOptions): RemoteCheckHandle {
  const { folder } = options;
  let stopped = false;
  let running: Promise<void> | null = null;
  let queued = false;

  const runOnce = async () => {
    try {
      let status = await gitStatus(folder);
      if (stopped) return;
      options.onStatus(status);
      if (status?.isRepo && status.remoteUrl && status.upstream) {
        await gitFetch(folder);
        if (stopped) return;
        status = await gitStatus(folder);
        if (stopped) return;
        options.onStatus(status);
      }
    } catch {
      // a failed check changes nothing; the next one tries again
    }
  };

  const check = (): Promise<void> => {
    if (stopped) return Promise.resolve();
    if (running) {
      queued = true;
      return running;
    }
    running = runOnce().finally(() => {
      running = null;
      if (queued && !stopped) {
        queued = false;
        void check();
      }
    });
    return running;
  };

  const onFocus = () => void check();
  const timer = setInterval(onFocus, Math.max(1, options.intervalMs));
  options.focusTarget?.addEventListener('focus', onFocus);
  void check();

  return {
    check,
    stop() {
      stopped = true;
      clearInterval(timer);
      options.focusTarget?.removeEventListener('focus', onFocus);
    },
  };
}
