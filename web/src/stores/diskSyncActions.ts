/**
 * Disk-sync actions: the open project read again from its folder (a reload,
 * discarding edits, an outside change), the outside-change notice, and the
 * asset records brought in line with the files on disk. Every result that
 * arrives after a wait is installed only while the same project is still
 * open, and never over an edit made meanwhile.
 */
import type { Project } from '@/lib/model';
import { applyAssetSyncChange, assetSyncChange } from '@/lib/persistence/assetSync';
import type { ExternalChangeNotice, StoreCoreContext } from './projectStoreTypes';

export interface DiskSyncActions {
  reloadCurrentProject(): Promise<boolean>;
  syncProjectFromDisk(): Promise<void>;
  reloadProjectFromDisk(): Promise<void>;
  dismissExternalChangeNotice(): void;
  syncAssetsFromDisk(): Promise<void>;
}

export function createDiskSyncActions(core: StoreCoreContext): DiskSyncActions {
  const get = () => core.getState();
  const services = () => core.services();

  /** The folder's fingerprint, or the loaded project's own when the folder cannot be read. */
  const fingerprintOf = async (folder: string, loaded: Project): Promise<string> => {
    try {
      return await services().diskFingerprint(folder);
    } catch {
      return services().projectFingerprint(loaded);
    }
  };

  return {
    async reloadCurrentProject() {
      const { currentProject, projectPath } = get();
      if (!currentProject) return false;
      const id = currentProject.meta.id;
      if (!projectPath) {
        // A browser project has no folder: its stored copy is what a reload returns to.
        if (core.usesFileStorage()) return false;
        const loaded = await core.rereadOpenProject(null, id);
        if (!loaded) return false;
        core.cancelAutosave();
        core.applyReloadedProject(loaded, services().projectFingerprint(loaded));
        return true;
      }
      const loaded = await core.rereadOpenProject(projectPath, id);
      if (!loaded) return false;
      core.cancelAutosave();
      const fingerprint = await fingerprintOf(projectPath, loaded);
      if (!core.stillOpen(projectPath, id)) return false;
      core.applyReloadedProject(loaded, fingerprint);
      return true;
    },

    async syncProjectFromDisk() {
      const start = get();
      if (core.isMergeLocked() || !start.currentProject || !start.projectPath || !core.usesFileStorage()) return;
      const folder = start.projectPath;
      const id = start.currentProject.meta.id;
      const shown = start.currentProject;
      const svc = services();
      let fingerprint: string;
      try {
        fingerprint = await svc.diskFingerprint(folder);
      } catch {
        return;
      }
      if (!core.stillOpen(folder, id, false)) return;
      const { detector } = svc;
      if (detector.isKnownFingerprint(fingerprint)) return;
      // A save of our own that is pending or still running (a long save outlasts the grace) is not an outside change.
      const ownSavePending = core.isAutosaveArmed() || detector.inWriteGrace() || get().saveStatus === 'saving';
      if (svc.sameStructure(fingerprint, shown)) {
        detector.setBaseline(fingerprint);
        return;
      }
      if (ownSavePending) return;
      if (detector.hasLocalEdits()) {
        core.setState({ externalChangeNotice: { diskSnapshot: fingerprint } });
        return;
      }
      const loaded = await core.rereadOpenProject(folder, id, false);
      if (!loaded) return;
      // An edit or a save that started while the project was read wins; the next check looks again.
      if (core.isAutosaveArmed() || detector.hasLocalEdits() || get().saveStatus !== 'saved') return;
      core.applyReloadedProject(loaded, fingerprint);
    },

    async reloadProjectFromDisk() {
      const start = get();
      if (core.isMergeLocked() || !start.currentProject || !start.projectPath) return;
      const folder = start.projectPath;
      const id = start.currentProject.meta.id;
      const loaded = await core.rereadOpenProject(folder, id, false);
      if (!loaded) return;
      core.cancelAutosave();
      const known = get().externalChangeNotice?.diskSnapshot ?? start.externalChangeNotice?.diskSnapshot;
      const fingerprint = known ?? (await fingerprintOf(folder, loaded));
      if (!core.stillOpen(folder, id, false)) return;
      core.applyReloadedProject(loaded, fingerprint);
    },

    dismissExternalChangeNotice() {
      const notice: ExternalChangeNotice | null = get().externalChangeNotice;
      if (!notice) return;
      services().detector.dismissFingerprint(notice.diskSnapshot);
      core.setState({ externalChangeNotice: null });
    },

    async syncAssetsFromDisk() {
      const start = get();
      if (core.isMergeLocked() || !start.currentProject || !core.usesFileStorage()) return;
      const writer = core.beginProjectWriter();
      if (!writer) return;
      try {
        core.cancelAutosave();
        const project = start.currentProject;
        const result = await services().storage.syncAssetsFromDisk(project.meta.id, project);
        if (!core.ownsProjectWriter(writer) || !result || result.meta.id !== project.meta.id) return;
        const open = get().currentProject;
        if (!open || open.meta.id !== project.meta.id) return;
        // The result was worked out from the project as it was at the start: only its own changes
        // are applied to the project as it is now, so that an edit made meanwhile stays.
        const change = assetSyncChange(project, result);
        const root = get().projectPath;
        const merged = applyAssetSyncChange(open, change);
        if (root) for (const id of change.removed) services().forgetAssetUrls(root, id);
        if (result.meta.updatedAt !== project.meta.updatedAt) {
          // The reconciliation saved what it found: that disk state is the store's own.
          const edited = open !== project;
          services().detector.setBaseline(services().projectFingerprint(result), { keepLocalEdits: edited });
        }
        if (merged !== open) {
          core.setState({
            currentProject: { ...merged, meta: open === project ? result.meta : merged.meta },
            projects: core.refreshedProjects(),
          });
        }
      } catch {
        // reconciliation is retried on the next trigger
      } finally {
        core.finishProjectWriter(writer);
        // The timer was cancelled for the reconciliation; pending edits get it back.
        if (get().saveStatus === 'unsaved' && !core.isAutosaveArmed()) core.armAutosave();
      }
    },
  };
}
