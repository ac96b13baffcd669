/**
 * Live sync as the page sees it: the native bridge's last reported status,
 * whether a button action runs, the time of the last push and the last error.
 * The store learns the state only from command replies. A push from the
 * auto-push watcher may overlap a button action; each stores its own reply.
 */
import { create } from 'zustand';
import { errorText } from '@/platform';
import type { Project } from '@/lib/model';
import {
  DEFAULT_LIVE_SYNC_PORT,
  liveSyncStatus,
  pushLiveSync,
  startLiveSync,
  stopLiveSync,
  type UnrealSyncStatus,
} from '@/lib/export/unrealNativeExport';

export interface LiveSyncState {
  status: UnrealSyncStatus;
  busy: boolean;
  lastPushedAt: string | null;
  error: string | null;
}

export interface LiveSyncStore extends LiveSyncState {
  refresh(): Promise<void>;
  start(port?: number): Promise<void>;
  stop(): Promise<void>;
  push(project: Project, projectFolder: string | null): Promise<void>;
}

export const STOPPED_STATUS: UnrealSyncStatus = { running: false, port: 0, clientCount: 0 };

export const initialLiveSyncState: LiveSyncState = {
  status: STOPPED_STATUS,
  busy: false,
  lastPushedAt: null,
  error: null,
};

export const useLiveSyncStore = create<LiveSyncStore>()((set) => {
  const run = async (call: () => Promise<UnrealSyncStatus>, pushed: boolean) => {
    set({ busy: true, error: null });
    try {
      const status = await call();
      set(pushed ? { status, lastPushedAt: new Date().toISOString() } : { status });
    } catch (error) {
      set({ error: errorText(error) });
    } finally {
      set({ busy: false });
    }
  };
  return {
    ...initialLiveSyncState,
    async refresh() {
      try {
        set({ status: await liveSyncStatus(), error: null });
      } catch (error) {
        set({ error: errorText(error) });
      }
    },
    start: (port = DEFAULT_LIVE_SYNC_PORT) => run(() => startLiveSync(port), false),
    stop: () => run(() => stopLiveSync(), false),
    push: (project, projectFolder) => run(() => pushLiveSync(project, projectFolder), true),
  };
});
