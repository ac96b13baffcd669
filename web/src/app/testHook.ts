/**
 * Test builds only (VITE_QM_TEST=1): exposes the stores on window.__qmTest
 * so end-to-end tests can make edits without a page of their own.
 */
import { projectFromFiles } from '@/lib/persistence/projectFiles';
import { projectUndoHistory, useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { simulateFlow } from '@/lib/simulation';
import { useStartNotices } from './StartNotices';

export function installTestHook(): void {
  (window as unknown as { __qmTest?: unknown }).__qmTest = {
    projectStore: useProjectStore,
    settingsStore: useSettingsStore,
    uiStore: useUiStore,
    startNotices: useStartNotices,
    // Project folders (path → text) read into a project, to seed browser storage.
    projectFromFiles,
    undoDepth: () => projectUndoHistory().past.length,
    // The plain floor the AI build benchmark measures beside its own times.
    simulateFlow,
  };
}
