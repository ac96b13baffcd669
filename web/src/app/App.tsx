/**
 * The root component: starts the user interface (settings, project list,
 * git probe, demo project, last project) and shows the launcher or the
 * open project's layout.
 */
import { useEffect, useRef } from 'react';
import { ensureDemoProjectPath } from '@/lib/persistence';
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
    if (!openLast) return;
    const storage = storeServices().storage;
    const lastId = storage.getLastProjectId();
    if (!lastId) return;
    void demo.current.then(async () => {
      try {
        await useProjectStore.getState().openProject(lastId);
      } catch {
        storage.setLastProjectId(null);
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
