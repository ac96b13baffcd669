/**
 * Life-cycle actions: creating, opening and importing a project, closing and
 * deleting it, the steps after an open,, the JSON export and the engine export. Each takes the
 * project in or out through the store core; none edits project content.
 */
import { exportProjectToEngine, type EngineExportResult } from '@/lib/export/unrealNativeExport';
import { markProjectOpenFinished, markProjectOpening } from '@/lib/persistence/openingMarker';
import { trackUsageEvent } from '@/lib/telemetry/hook';
import type { StoreCoreContext } from './projectStoreTypes';

export interface LifecycleActions {
  createProject(name: string, location?: string | null): Promise<void>;
  openProject(projectId: string): Promise<boolean>;
  openProjectPath(folder: string): Promise<void>;
  importProjectFromText(text: string, location?: string | null): Promise<void>;
  refreshProjects(): void;
  closeProject(): void;
  /** With `path`, only that local copy of the project. */
  deleteProject(projectId: string, path?: string): void;
  deleteProjectPermanently(projectId: string, path?: string): Promise<void>;
  /** The entries of the project's folder (with `path`, that copy's) that deleting it permanently leaves in place. */
  projectEntriesKeptOnDelete(projectId: string, path?: string): Promise<string[]>;
  finishProjectOpen(folder: string): Promise<void>;
  exportProjectJson(): Promise<boolean>;
  exportProjectToGameEngine(engine: string, outputDir: string): Promise<EngineExportResult | null>;
}

const isNonEmptyText = (v: unknown): v is string => typeof v === 'string' && v.length > 0;
const isOptionalLocation = (v: unknown) => v === undefined || v === null || typeof v === 'string';

export function createLifecycleActions(core: StoreCoreContext): LifecycleActions {
  const get = () => core.getState();
  const services = () => core.services();
  /** The open project is this one; with a folder given, this local copy of it. */
  const isOpenCopy = (projectId: string, path: string | undefined): boolean => {
    const { currentProject, projectPath } = get();
    if (currentProject?.meta.id !== projectId) return false;
    const same = (a: string, b: string) => a.replace(/\\/g, '/').replace(/\/+$/, '') === b.replace(/\\/g, '/').replace(/\/+$/, '');
    return !path || !projectPath || same(path, projectPath);
  };

  return {
    async createProject(name, location) {
      if (typeof name !== 'string' || !isOptionalLocation(location)) return;
      const project = await services().storage.create(name, location ?? null);
      core.activateProject(project);
      trackUsageEvent('project_created');
    },

    async openProject(projectId) {
      if (!isNonEmptyText(projectId)) return false;
      const listed = get().projects.find((p) => p.id === projectId);
      markProjectOpening(projectId, listed?.name ?? projectId);
      let project;
      try {
        project = await services().storage.load(projectId);
      } catch (error) {
        markProjectOpenFinished();
        throw error;
      }
      if (!project) {
        markProjectOpenFinished();
        return false;
      }
      core.activateProject(project);
      trackUsageEvent('project_opened');
      return true;
    },

    async openProjectPath(folder) {
      if (!isNonEmptyText(folder)) return;
      markProjectOpening('', folder.split(/[\\/]/).filter(Boolean).pop() ?? folder);
      let project;
      try {
        project = await services().storage.openPath(folder);
      } catch (error) {
        markProjectOpenFinished();
        throw error;
      }
      core.activateProject(project);
      trackUsageEvent('project_opened');
    },

    async importProjectFromText(text, location) {
      if (typeof text !== 'string' || !isOptionalLocation(location)) return;
      const project = await services().storage.importFromText(text, location ?? null);
      markProjectOpening(project.meta.id, project.meta.name);
      core.activateProject(project);
    },

    refreshProjects() {
      core.setState({ projects: core.refreshedProjects() });
    },

    closeProject() {
      const { projectPath } = get();
      if (projectPath) services().forgetProjectAssetUrls(projectPath);
      core.cancelAutosave();
      services().storage.setLastProjectId(null);
      markProjectOpenFinished();
      core.forgetOpenProject();
    },

    deleteProject(projectId, path) {
      if (!isNonEmptyText(projectId)) return;
      const wasOpen = isOpenCopy(projectId, path);
      services().storage.remove(projectId, path || undefined);
      if (wasOpen) {
        core.newGeneration();
        core.setState({ ...closedProjectState, projects: core.refreshedProjects() });
      } else {
        core.setState({ projects: core.refreshedProjects() });
      }
    },

    async deleteProjectPermanently(projectId, path) {
      if (!isNonEmptyText(projectId)) return;
      const wasOpen = isOpenCopy(projectId, path);
      if (wasOpen) {
        const { projectPath } = get();
        if (projectPath) services().forgetProjectAssetUrls(projectPath);
        core.cancelAutosave();
      }
      await services().storage.deletePermanently(projectId, path || undefined);
      if (wasOpen && get().currentProject?.meta.id === projectId) core.forgetOpenProject();
      else core.setState({ projects: core.refreshedProjects() });
    },

    async projectEntriesKeptOnDelete(projectId, path) {
      if (!isNonEmptyText(projectId)) return [];
      return services().storage.keptOnDelete(projectId, path || undefined);
    },

    async finishProjectOpen(folder) {
      if (!isNonEmptyText(folder)) return;
      const { currentProject, projectPath } = get();
      if (!currentProject || projectPath !== folder || core.isMergeLocked() || !core.usesFileStorage()) return;
      const { storage, registerProjectMcpServer } = services();
      const id = currentProject.meta.id;
      const steps: Promise<unknown>[] = [
        Promise.resolve().then(() => storage.ensureAssetFolders(id, currentProject.data.assetFolders)),
        Promise.resolve().then(() => storage.ensureDocumentFolders(id, currentProject.data.documentFolders)),
      ];
      if (registerProjectMcpServer) steps.push(Promise.resolve().then(() => registerProjectMcpServer(folder)));
      await Promise.allSettled(steps);
    },

    async exportProjectJson() {
      const flushed = await core.flushPendingSave({});
      if (flushed === false) return false;
      const project = flushed ?? get().currentProject;
      if (!project) return false;
      const svc = services();
      const text = await svc.storage.exportProjectJson(project);
      const stem = svc.exchangeFileStem(project.meta.name, 'project');
      const written = await svc.saveTextFileAs(svc.translate('export.title'), `${stem}.json`, text);
      if (written) trackUsageEvent('export_completed', { export_type: 'json' });
      return written;
    },

    async exportProjectToGameEngine(engine, outputDir) {
      const flushed = await core.flushPendingSave({});
      if (flushed === false) return null;
      const project = flushed ?? get().currentProject;
      if (!project) return null;
      const result = await exportProjectToEngine(project, get().projectPath, engine, outputDir);
      trackUsageEvent('export_completed', { export_type: engine });
      return result;
    },
  };
}

/** The store's fields with no project open. */
export const closedProjectState = {
  currentProject: null,
  currentFlowId: null,
  projectPath: null,
  externalChangeNotice: null,
  gitMergeLock: null,
  canUndo: false,
  canRedo: false,
  saveStatus: 'saved',
} as const;
