/** The background work of the open-project layout and the global shortcuts. */
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { makeId } from '@/lib/model';
import { probeGitAvailability, readGitAvailability, subscribeGitAvailability } from '@/lib/git/availability';
import { runMergeLockProbe } from '@/lib/git/mergeLockProbe';
import { settleRepositoryTrust } from '@/lib/git/repositoryTrust';
import { startRemoteCheck } from '@/lib/git/remoteCheck';
import { useProjectStore } from '@/stores/projectStore';
import { useRepositoryTrustStore } from '@/stores/repositoryTrustStore';
import { hasStoreServices, storeServices } from '@/stores/projectStoreServices';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { watchProjectFolder } from './watchProjectFolder';

export { probeGitAvailability };

export function useGitAvailable(): boolean {
  return useSyncExternalStore(subscribeGitAvailability, readGitAvailability, readGitAvailability);
}

/** True while the merge lock holds the open project's folder. */
export function useMergeLocked(): boolean {
  return useProjectStore((s) => !!s.gitMergeLock && !!s.projectPath && s.gitMergeLock.projectPath === s.projectPath);
}

/** The merge-lock check whenever the folder, the project or the git availability changes. */
export function useMergeLockProbe(): void {
  const projectPath = useProjectStore((s) => s.projectPath);
  const projectId = useProjectStore((s) => s.currentProject?.meta.id ?? null);
  const gitAvailable = useGitAvailable();
  const sequence = useRef(0);
  useEffect(() => {
    const run = ++sequence.current;
    const folder = projectPath;
    const lock = useProjectStore.getState().gitMergeLock;
    const owner = folder && lock && lock.projectPath === folder ? lock.owner : makeId('lock');
    const isCurrent = () => run === sequence.current && useProjectStore.getState().projectPath === folder;
    const store = () => useProjectStore.getState();
    void runMergeLockProbe({
      folder,
      gitAvailable,
      owner,
      isCurrent,
      setGitMergeLock: (f, phase, o) => store().setGitMergeLock(f, phase, o),
      clearGitMergeLock: (f, o) => store().clearGitMergeLock(f, o),
      finishProjectOpen: (f) => store().finishProjectOpen(f),
      showGitView: () => useUiStore.getState().setActiveView('git'),
      settleRepositoryTrust: (f) => settleRepositoryTrust(f, (report) => useRepositoryTrustStore.getState().ask(report)),
    }).catch((error) => console.error(error));
    return () => {
      if (sequence.current === run) sequence.current++;
    };
  }, [projectPath, projectId, gitAvailable]);
}

/** The remote repository check; returns the number of updates the remote has. */
export function useRemoteCheck(): number {
  const projectPath = useProjectStore((s) => s.projectPath);
  const projectId = useProjectStore((s) => s.currentProject?.meta.id ?? null);
  const loaded = useSettingsStore((s) => s.loaded);
  const enabled = useSettingsStore((s) => s.settings.remoteGitCheckEnabled);
  const minutes = useSettingsStore((s) => s.settings.remoteGitCheckIntervalMinutes);
  const gitAvailable = useGitAvailable();
  const [behind, setBehind] = useState(0);
  useEffect(() => {
    setBehind(0);
    if (!projectPath || !projectId || !loaded || !enabled || !gitAvailable) return;
    const handle = startRemoteCheck({
      folder: projectPath,
      intervalMs: minutes * 60_000,
      onStatus: (status) => setBehind(typeof status?.behind === 'number' ? status.behind : 0),
      focusTarget: window,
    });
    return () => handle.stop();
  }, [projectPath, projectId, loaded, enabled, minutes, gitAvailable]);
  return behind;
}

/** Outside-change polling while a project with a folder is open and not locked. */
export function useFolderPolling(): void {
  const projectPath = useProjectStore((s) => s.projectPath);
  const projectId = useProjectStore((s) => s.currentProject?.meta.id ?? null);
  const locked = useMergeLocked();
  const syncProjectFromDisk = useProjectStore((s) => s.syncProjectFromDisk);
  useEffect(() => {
    if (!projectPath || !projectId || locked) return;
    if (!hasStoreServices() || !storeServices().storage.usesFileStorage()) return;
    return watchProjectFolder(() => syncProjectFromDisk());
  }, [projectPath, projectId, locked, syncProjectFromDisk]);
}

/** Ctrl/Cmd+Z undoes; Ctrl/Cmd+Y and Ctrl/Cmd+Shift+Z redo (also inside text fields). */
export function handleUndoRedoKey(event: KeyboardEvent): void {
  if (!(event.ctrlKey || event.metaKey)) return;
  const state = useProjectStore.getState();
  if (!state.currentProject) return;
  if (state.gitMergeLock && state.projectPath && state.gitMergeLock.projectPath === state.projectPath) return;
  const key = event.key.toLowerCase();
  if (key === 'z' && !event.shiftKey) {
    if (!state.canUndo) return;
    event.preventDefault();
    state.undo();
  } else if (key === 'y' || (key === 'z' && event.shiftKey)) {
    if (!state.canRedo) return;
    event.preventDefault();
    state.redo();
  }
}

export function useUndoRedoShortcuts(): void {
  useEffect(() => {
    window.addEventListener('keydown', handleUndoRedoKey);
    return () => window.removeEventListener('keydown', handleUndoRedoKey);
  }, []);
}

/**
 * In a plain browser a reload or a closed tab ends the page without the
 * "Unsaved changes" dialog: the browser's own question stands in while an
 * edit is unsaved. (The desktop window asks through its close request.)
 */
export function handleBeforeUnload(event: BeforeUnloadEvent): void {
  const state = useProjectStore.getState();
  if (!state.currentProject || !state.hasUnsavedChanges()) return;
  if (hasStoreServices() && storeServices().storage.usesFileStorage()) return;
  event.preventDefault();
  event.returnValue = '';
}

export function useUnsavedLeaveGuard(): void {
  useEffect(() => {
    window.addEventListener('beforeunload', handleBeforeUnload);
    return () => window.removeEventListener('beforeunload', handleBeforeUnload);
  }, []);
}
