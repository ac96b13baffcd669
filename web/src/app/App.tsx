/**
 * The root component: starts the user interface (settings, project list,
 * git probe, demo project, last project) and shows the launcher or the
 * open project's layout.
 */
import { useEffect, useRef } from 'react';
import { ensureDemoProjectPath, isProjectFileError, takeUnfinishedOpen } from '@/lib/persistence';
import { useResolvedTheme } from '@/stores/resolvedTheme';
import { trackAppStart } from '@/lib/telemetry/usage';
import { probeGitAvailability } from '@/lib/git/availability';
import { ProjectLauncher } from '@/pages/launcher/ProjectLauncher';
import { useProjectStore } from '@/stores/projectStore';
import { storeServices } from '@/stores/projectStoreServices';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { ErrorBoundary } from './ErrorBoundary';
import { ProjectLayout } from './ProjectLayout';
import { connectStores } from './storeBindings';
import { UnsavedChangesGuard } from '@/components/UnsavedChangesGuard';
import { StartNotices, useStartNotices } from './StartNotices';
import { takeRestartReason } from '@/platform';
import { StandalonePage } from './views';

let startup: { demo: Promise<unknown> } | null = null;

/** Step 1 of the start, once per page however often the root mounts. */
function startOnce(): { demo: Promise<unknown> } {
  if (startup) return startup;
  connectStores();
  void useSettingsStore.getState().loadSettings();
  useProjectStore.getState().refreshProjects();
  void probeGitAvailability();
  const demo = ensureDemoProjectPath()
    .then((path) => {
      if (path) useProjectStore.getState().refreshProjects();
    })
    .catch(() => undefined);
  startup = { demo };
  void takeRestartReason().then((reason) => {
    if (reason) useStartNotices.getState().add({ kind: 'pageRestarted', reason: reason === 'memory' ? 'memory' : 'crashed' });
  });
  return startup;
}

let reopenedLastProject = false;

function useStartup(): void {
  const loaded = useSettingsStore((s) => s.loaded);
  const analytics = useSettingsStore((s) => s.settings.anonymousUsageAnalytics);
  const openLast = useSettingsStore((s) => s.settings.openLastProjectOnStartup);
  const demo = useRef<Promise<unknown>>(Promise.resolve());

  useEffect(() => {
    demo.current = startOnce().demo;
  }, []);

  useEffect(() => {
    if (!loaded) return;
    void trackAppStart({ enabled: analytics });
  }, [loaded, analytics]);

  useEffect(() => {
    if (!loaded || reopenedLastProject) return;
    reopenedLastProject = true;
    // An open that froze or crashed the last session is not tried again.
    const unfinished = takeUnfinishedOpen();
    if (!openLast) return;
    const storage = storeServices().storage;
    const lastId = storage.getLastProjectId();
    if (!lastId) return;
    if (unfinished) {
      const name = unfinished.name || storage.list().find((p) => p.id === lastId)?.name || lastId;
      useStartNotices.getState().add({ kind: 'lastProjectNotReopened', name });
      // Until the writer opens a project again, later starts stay on the launcher too.
      storage.setLastProjectId(null);
      return;
    }
    void demo.current.then(async () => {
      try {
        await useProjectStore.getState().openProject(lastId);
      } catch (failure) {
        storage.setLastProjectId(null);
        if (isProjectFileError(failure)) {
          const name = storage.list().find((p) => p.id === lastId)?.name ?? lastId;
          useStartNotices.getState().add({ kind: 'lastProjectFailed', name, failure });
        }
      }
    });
  }, [loaded, openLast]);

  // Applies the theme to the document and follows the system's preference.
  useResolvedTheme();
}

export function App() {
  useStartup();
  const hasProject = useProjectStore((s) => s.currentProject !== null);
  const activeView = useUiStore((s) => s.activeView);
  const setActiveView = useUiStore((s) => s.setActiveView);

  if (!hasProject) {
    const back = () => setActiveView('flows');
    return (
      <ErrorBoundary>
        <StartNotices />
        {activeView === 'settings' || activeView === 'help' ? <StandalonePage view={activeView} onBack={back} /> : <ProjectLauncher />}
      </ErrorBoundary>
    );
  }
  return (
    <ErrorBoundary>
      <UnsavedChangesGuard>
        <ProjectLayout />
      </UnsavedChangesGuard>
    </ErrorBoundary>
  );
}
