/**
 * The project store: the one place where the open project lives and the only
 * way it changes. Every edit goes through `commitProjectEdit` (refused under
 * the merge lock, one undo step, autosave re-armed). The store also owns the
 * project's life cycle, saving, the merge lock and its side of the
 * outside-change detection.
 */
import { create } from 'zustand';
import { makeId, type Project } from '@/lib/model';
import { normalizeProject } from '@/lib/model/normalize';
import { getStoreSettings } from '@/lib/settings/accessor';
import {
  clampUndoLimit,
  clearUndoHistory,
  createUndoHistory,
  makeUndoSnapshot,
  recordUndoStep,
  takeRedoStep,
  takeUndoStep,
  trimUndoHistory,
  type UndoSnapshot,
} from './undoHistory';
import { hasStoreServices, storeServices, type ProjectStoreServices } from './projectStoreServices';
import { bindDefaultProjectStoreServices } from './projectStoreBindings';
import type {
  ProjectEditOptions,
  ProjectStoreState,
  ProjectWriter,
  ProjectWriterIdentity,
  StoreContext,
  StoreCoreContext,
} from './projectStoreTypes';
import { closedProjectState, createLifecycleActions, type LifecycleActions } from './lifecycleActions';
import { createDiskSyncActions, type DiskSyncActions } from './diskSyncActions';
import { createFlowActions, type FlowActions } from './flowActions';
import { createGroupClipboardActions, type GroupClipboardActions } from './groupClipboardActions';
import { createVariableActions, type VariableActions } from './variableActions';
import { createEntityActions, type EntityActions } from './entityActions';
import { createAssetActions, type AssetActions } from './assetActions';
import { createStoryActions, type StoryActions } from './storyActions';
import { createSketchActions, type SketchActions } from './sketchActions';
import { createDialogueScriptActions, type DialogueScriptActions } from './dialogueScriptActions';

export type {
  ExternalChangeNotice,
  GitMergeLock,
  ProjectEditOptions,
  ProjectStoreState,
  ProjectWriter,
  ProjectWriterIdentity,
  SaveStatus,
} from './projectStoreTypes';

export { SKETCH_REFERENCE_FRAME } from './sketchActions';

export interface FlushOptions {
  trustedProjectPath?: string;
}

/** The store's own actions: saving, the autosave timer, undo, the merge lock. */
export interface CoreActions {
  flushPendingSave(options?: FlushOptions): Promise<Project | null | false>;
  rescheduleAutosave(): void;
  hasUnsavedChanges(): boolean;
  discardUnsavedChanges(): Promise<boolean>;
  waitForProjectWriters(folder: string): Promise<void>;
  getProjectWriterIdentity(): ProjectWriterIdentity | null;
  undo(): void;
  redo(): void;
  setGitMergeLock(folder: string, phase: string, owner: string): void;
  clearGitMergeLock(folder: string, owner: string): void;
}

export type { LifecycleActions } from './lifecycleActions';
export type { DiskSyncActions } from './diskSyncActions';

export type ProjectStore = ProjectStoreState &
  CoreActions &
  LifecycleActions &
  DiskSyncActions &
  FlowActions &
  GroupClipboardActions &
  VariableActions &
  EntityActions &
  AssetActions &
  StoryActions &
  SketchActions &
  DialogueScriptActions;

export const initialProjectStoreState: ProjectStoreState = {
  currentProject: null,
  currentFlowId: null,
  projectPath: null,
  projects: [],
  canUndo: false,
  canRedo: false,
  saveStatus: 'saved',
  externalChangeNotice: null,
  gitMergeLock: null,
};

// ---------------------------------------------------------------------------
// Module state beside the reactive state (one instance for the whole page).

interface SaveTicket {
  /** The folder writer on the desktop; absent in browser mode. */
  writer: ProjectWriter | null;
  projectId: string;
  generation: number;
}

const runtime = {
  timer: null as ReturnType<typeof setTimeout> | null,
  editCounter: 0,
  generation: 0,
  history: createUndoHistory(),
  /** Browser mode has no writer queue: a running save is awaited instead of drained. */
  browserSave: null as Promise<unknown> | null,
};

/** The undo history (the settings store trims it when the limit changes). */
export function projectUndoHistory() {
  return runtime.history;
}

/** Whether an autosave timer is armed. */
export function isAutosaveArmed(): boolean {
  return runtime.timer !== null;
}

export function projectGeneration(): number {
  return runtime.generation;
}

function undoLimit(): number {
  return clampUndoLimit(getStoreSettings().undoHistoryLimit);
}

const isNonEmptyText = (v: unknown): v is string => typeof v === 'string' && v.length > 0;

export const useProjectStore = create<ProjectStore>()((set, get) => {
  // The page's real services unless others were bound first (tests).
  const services = (): ProjectStoreServices => (hasStoreServices() ? storeServices() : bindDefaultProjectStoreServices());
  const usesFileStorage = () => services().storage.usesFileStorage();
  const refreshedProjects = () => {
    try {
      return services().storage.list();
    } catch {
      return get().projects;
    }
  };

  // -- internal operations --------------------------------------------------

  const isMergeLocked = (): boolean => {
    const { gitMergeLock, projectPath } = get();
    return !!gitMergeLock && !!projectPath && gitMergeLock.projectPath === projectPath;
  };

  const getProjectWriterIdentity = (): ProjectWriterIdentity | null => {
    const { currentProject, projectPath } = get();
    if (!currentProject || !projectPath) return null;
    return { projectPath, projectId: currentProject.meta.id, generation: runtime.generation };
  };

  const sameIdentity = (a: ProjectWriterIdentity | null, b: ProjectWriterIdentity | null) =>
    !!a && !!b && a.projectPath === b.projectPath && a.projectId === b.projectId && a.generation === b.generation;

  const beginProjectWriter = (): ProjectWriter | null => {
    const identity = getProjectWriterIdentity();
    if (!identity || isMergeLocked()) return null;
    return services().writers.begin(identity, identity, isMergeLocked());
  };

  const ownsProjectWriter = (writer: ProjectWriter): boolean =>
    services().writers.owns(writer) && sameIdentity(writer, getProjectWriterIdentity());

  const finishProjectWriter = (writer: ProjectWriter) => services().writers.finish(writer);

  // Save tickets cover both modes: a folder writer on the desktop, the project
  // id and generation in browser mode.
  const beginSaveTicket = (trusted: boolean): SaveTicket | null => {
    const project = get().currentProject;
    if (!project) return null;
    if (!usesFileStorage()) {
      return { writer: null, projectId: project.meta.id, generation: runtime.generation };
    }
    const identity = getProjectWriterIdentity();
    if (!identity) return null;
    const writer = trusted ? services().writers.beginTrusted(identity, identity) : beginProjectWriter();
    return writer ? { writer, projectId: identity.projectId, generation: identity.generation } : null;
  };

  const ownsTicket = (ticket: SaveTicket): boolean => {
    if (ticket.writer) return ownsProjectWriter(ticket.writer);
    const project = get().currentProject;
    return !!project && project.meta.id === ticket.projectId && runtime.generation === ticket.generation;
  };

  const finishTicket = (ticket: SaveTicket) => {
    if (ticket.writer) finishProjectWriter(ticket.writer);
  };

  const cancelAutosaveTimer = () => {
    if (runtime.timer !== null) {
      clearTimeout(runtime.timer);
      runtime.timer = null;
    }
  };

  const armAutosave = () => {
    cancelAutosaveTimer();
    const settings = getStoreSettings();
    if (!settings.autosaveEnabled || isMergeLocked()) return;
    const counterAtArm = runtime.editCounter;
    runtime.timer = setTimeout(() => {
      runtime.timer = null;
      void runAutosave(counterAtArm);
    }, settings.autosaveDelayMinutes * 60_000);
  };

  const scheduleAutosave = () => {
    cancelAutosaveTimer();
    runtime.editCounter += 1;
    // While typing the project is unsaved already: each keystroke then tells the listeners once, not twice.
    if (get().saveStatus !== 'unsaved') set({ saveStatus: 'unsaved' });
    armAutosave();
  };

  const trackBrowserSave = <T>(promise: Promise<T>): Promise<T> => {
    if (!usesFileStorage()) {
      runtime.browserSave = promise;
      const clear = () => {
        if (runtime.browserSave === promise) runtime.browserSave = null;
      };
      promise.then(clear, clear);
    }
    return promise;
  };

  /**
   * One save of the open project, for autosave and explicit save alike. What
   * the storage wrote is installed only when no edit came in meanwhile
   * (`counter` is the edit count the caller started from); otherwise the
   * project stays unsaved for the next save.
   */
  const saveOpenProject = async (ticket: SaveTicket, counter: number): Promise<Project | false> => {
    set({ saveStatus: 'saving' });
    services().detector.startWriteGrace();
    const project = get().currentProject!;
    const pathsBefore = new Map(project.data.assets.map((a) => [a.id, a.filePath]));
    let saved: Project;
    try {
      saved = await trackBrowserSave(services().storage.save(project));
    } catch {
      if (ownsTicket(ticket)) set({ saveStatus: 'unsaved' });
      return false;
    }
    if (!ownsTicket(ticket)) return false;
    const open = get().currentProject;
    if (!open || open.meta.id !== saved.meta.id) {
      set({ saveStatus: 'unsaved' });
      return saved;
    }
    if (runtime.editCounter !== counter) {
      // What this save wrote is ours, not an outside change; the edit made meanwhile still waits for the next save.
      services().detector.setBaseline(services().projectFingerprint(saved), { keepLocalEdits: true });
      set({ saveStatus: 'unsaved' });
      return saved;
    }
    services().detector.setBaseline(services().projectFingerprint(saved));
    const root = get().projectPath;
    if (root) {
      for (const asset of saved.data.assets) {
        const before = pathsBefore.get(asset.id);
        if (before !== undefined && before !== asset.filePath) services().forgetAssetUrls(root, asset.id);
      }
    }
    set({
      currentProject: { ...open, meta: saved.meta, data: { ...open.data, assets: saved.data.assets } },
      projects: refreshedProjects(),
      saveStatus: 'saved',
    });
    return saved;
  };

  const runAutosave = async (counterAtArm: number) => {
    const state = get();
    if (!state.currentProject || isMergeLocked() || state.externalChangeNotice) return;
    const ticket = beginSaveTicket(false);
    if (!ticket) return;
    try {
      await saveOpenProject(ticket, counterAtArm);
    } finally {
      finishTicket(ticket);
    }
  };

  const commitProjectEdit = (updater: (project: Project) => Project, options: ProjectEditOptions = {}): boolean => {
    if (options.writer) {
      if (!ownsProjectWriter(options.writer)) return false;
    } else if (isMergeLocked()) {
      return false;
    }
    const { currentProject, currentFlowId } = get();
    if (!currentProject) return false;
    // The updater runs first so that an error leaves neither a change nor an undo step.
    const next = updater(currentProject);
    if (!options.skipHistory) {
      recordUndoStep(runtime.history, () => makeUndoSnapshot(currentProject, currentFlowId), undoLimit(), {
        batch: options.historyBatch === false ? false : undefined,
      });
    }
    services().detector.noteLocalEdit();
    set({
      currentProject: next,
      currentFlowId: options.flowId !== undefined ? options.flowId : currentFlowId,
      projects: refreshedProjects(),
      canUndo: runtime.history.past.length > 0,
      canRedo: runtime.history.future.length > 0,
    });
    scheduleAutosave();
    return true;
  };

  const restoreProjectSnapshot = (snapshot: UndoSnapshot) => {
    if (isMergeLocked()) return;
    cancelAutosaveTimer();
    const project = normalizeProject(snapshot.project);
    services().detector.noteLocalEdit();
    set({
      currentProject: project,
      currentFlowId: snapshot.currentFlowId,
      projects: refreshedProjects(),
      canUndo: runtime.history.past.length > 0,
      canRedo: runtime.history.future.length > 0,
    });
    scheduleAutosave();
  };

  /**
   * A folder written by hand or by an older version holds other bytes than a
   * save of the loaded project would: what is on disk right after opening is
   * the known state, unless the writer has edited meanwhile.
   */
  const adoptOpeningFingerprint = (folder: string, generation: number) => {
    services()
      .diskFingerprint(folder)
      .then((fingerprint) => {
        const { detector } = services();
        if (runtime.generation !== generation || detector.hasLocalEdits() || get().saveStatus !== 'saved') return;
        detector.resetBaseline(fingerprint);
      })
      .catch(() => undefined);
  };

  const activateProject = (project: Project) => {
    if (!project || !project.meta || !isNonEmptyText(project.meta.id)) return;
    runtime.generation += 1;
    cancelAutosaveTimer();
    const normalized = normalizeProject(project);
    const { storage } = services();
    const folder = storage.getPath(normalized.meta.id);
    const previous = get().projectPath;
    if (previous && previous !== folder) services().forgetProjectAssetUrls(previous);
    storage.setLastProjectId(normalized.meta.id);
    services().detector.resetBaseline(services().projectFingerprint(normalized));
    if (folder && storage.usesFileStorage()) adoptOpeningFingerprint(folder, runtime.generation);
    clearUndoHistory(runtime.history);
    set({
      currentProject: normalized,
      currentFlowId: normalized.data.rootFlowId,
      projectPath: folder,
      projects: refreshedProjects(),
      canUndo: false,
      canRedo: false,
      saveStatus: 'saved',
      externalChangeNotice: null,
      gitMergeLock: folder ? { projectPath: folder, phase: 'checking', owner: makeId('lock') } : null,
    });
  };

  const applyReloadedProject = (project: Project, fingerprint: string, preserveCurrentFlow = true) => {
    if (!project || !project.meta || !isNonEmptyText(project.meta.id)) return;
    const normalized = normalizeProject(project);
    const shown = get().currentFlowId;
    const flowId =
      preserveCurrentFlow && shown && Object.hasOwn(normalized.data.flows, shown) ? shown : normalized.data.rootFlowId;
    clearUndoHistory(runtime.history);
    services().detector.acceptDiskFingerprint(fingerprint);
    // Files may have changed under the same names (a pull, a merge): shown
    // pictures read them again.
    const folder = get().projectPath;
    if (folder) services().forgetProjectAssetUrls(folder);
    set({
      currentProject: normalized,
      currentFlowId: flowId,
      projects: refreshedProjects(),
      canUndo: false,
      canRedo: false,
      saveStatus: 'saved',
      externalChangeNotice: null,
    });
  };

  /** Whether the open project is still the one in `folder` with `projectId` (and, when given, the same lock state). */
  const stillOpen = (folder: string | null, projectId: string | undefined, locked?: boolean) => {
    const s = get();
    return (
      s.projectPath === folder && s.currentProject?.meta.id === projectId && (locked === undefined || isMergeLocked() === locked)
    );
  };

  const rereadOpenProject = async (folder: string | null, id: string, locked?: boolean): Promise<Project | null> => {
    let loaded: Project | null;
    try {
      loaded = await services().storage.load(id);
    } catch {
      return null;
    }
    return loaded && stillOpen(folder, id, locked) ? loaded : null;
  };

  const forgetOpenProject = () => {
    runtime.generation += 1;
    services().detector.resetBaseline(null);
    clearUndoHistory(runtime.history);
    set({ ...closedProjectState, projects: refreshedProjects() });
  };

  // -- explicit save ----------------------------------------------------------

  const flushPendingSave = async (options: FlushOptions = {}, retry = false): Promise<Project | null | false> => {
    const opts = options && typeof options === 'object' ? options : {};
    const state = get();
    if (!state.currentProject) return null;
    const fileStorage = usesFileStorage();
    const identity = getProjectWriterIdentity();
    if (fileStorage && !identity) return false;
    const trusted = isMergeLocked() && opts.trustedProjectPath === state.projectPath;
    if (isMergeLocked() && !trusted) return state.currentProject;
    if (state.externalChangeNotice) return false;

    const waitAndRetry = async (): Promise<Project | null | false> => {
      if (retry) return false;
      if (fileStorage && identity) await services().writers.drain(identity.projectPath);
      else if (runtime.browserSave) await runtime.browserSave.catch(() => undefined);
      if (fileStorage) {
        if (!sameIdentity(identity, getProjectWriterIdentity())) return false;
      } else if (get().currentProject?.meta.id !== state.currentProject?.meta.id) {
        return false;
      }
      return flushPendingSave(opts, true);
    };

    if (state.saveStatus === 'saving') return waitAndRetry();
    cancelAutosaveTimer();
    if (state.saveStatus === 'saved') return state.currentProject;
    const ticket = beginSaveTicket(trusted);
    if (!ticket) return waitAndRetry();
    try {
      return await saveOpenProject(ticket, runtime.editCounter);
    } finally {
      finishTicket(ticket);
    }
  };

  const ctx: StoreCoreContext = {
    getState: () => get(),
    setState: (partial) => set(partial),
    services,
    commit: commitProjectEdit,
    isMergeLocked,
    usesFileStorage,
    beginProjectWriter,
    ownsProjectWriter,
    finishProjectWriter,
    flushPendingSave: (options) => flushPendingSave(options ?? {}),
    refreshedProjects,
    activateProject,
    applyReloadedProject: (project, fingerprint) => applyReloadedProject(project, fingerprint),
    forgetOpenProject,
    cancelAutosave: cancelAutosaveTimer,
    armAutosave,
    isAutosaveArmed,
    newGeneration: () => {
      runtime.generation += 1;
    },
    stillOpen,
    rereadOpenProject,
  };
  const editContext: StoreContext = ctx;
  const diskSync = createDiskSyncActions(ctx);

  const stepHistory = (direction: 'undo' | 'redo') => {
    const { currentProject, currentFlowId } = get();
    if (isMergeLocked() || !currentProject) return;
    runtime.history.paused += 1;
    try {
      const limit = undoLimit();
      const current = makeUndoSnapshot(currentProject, currentFlowId);
      const snapshot =
        direction === 'undo'
          ? takeUndoStep(runtime.history, current, limit)
          : takeRedoStep(runtime.history, current, limit);
      if (!snapshot) return;
      restoreProjectSnapshot(snapshot);
    } finally {
      runtime.history.paused -= 1;
    }
  };

  const core: CoreActions = {
    flushPendingSave: (options) => flushPendingSave(options ?? {}),

    rescheduleAutosave() {
      cancelAutosaveTimer();
      const status = get().saveStatus;
      if (status !== 'saving' && status !== 'saved' && get().currentProject) armAutosave();
    },

    hasUnsavedChanges: () => get().saveStatus !== 'saved',

    discardUnsavedChanges: () => diskSync.reloadCurrentProject(),

    waitForProjectWriters(folder) {
      if (!isNonEmptyText(folder)) return Promise.resolve();
      return services().writers.drain(folder);
    },

    getProjectWriterIdentity,

    undo() {
      stepHistory('undo');
    },

    redo() {
      stepHistory('redo');
    },

    setGitMergeLock(folder, phase, owner) {
      if (!isNonEmptyText(folder) || !isNonEmptyText(phase) || !isNonEmptyText(owner)) return;
      if (folder !== get().projectPath) return;
      const lock = get().gitMergeLock;
      if (lock && (lock.projectPath !== folder || lock.owner !== owner)) return;
      if (lock && lock.phase === phase) return;
      cancelAutosaveTimer();
      runtime.editCounter += 1;
      set({ gitMergeLock: { projectPath: folder, phase, owner } });
    },

    clearGitMergeLock(folder, owner) {
      if (!isNonEmptyText(folder) || !isNonEmptyText(owner)) return;
      const lock = get().gitMergeLock;
      if (!lock || lock.projectPath !== folder || lock.owner !== owner) return;
      set({ gitMergeLock: null });
      // Edits kept in memory while the lock held get their autosave back.
      if (get().saveStatus === 'unsaved') armAutosave();
    },
  };

  return {
    ...initialProjectStoreState,
    ...core,
    ...createLifecycleActions(ctx),
    ...diskSync,
    ...createFlowActions(editContext),
    ...createGroupClipboardActions(editContext),
    ...createVariableActions(editContext),
    ...createEntityActions(editContext),
    ...createAssetActions(editContext),
    ...createStoryActions(editContext),
    ...createSketchActions(editContext),
    ...createDialogueScriptActions(editContext),
  };
});

/** Applies a new undo limit at once (called by the settings store). */
export function applyUndoHistoryLimit(limit: unknown): void {
  trimUndoHistory(runtime.history, clampUndoLimit(limit));
  useProjectStore.setState({
    canUndo: runtime.history.past.length > 0,
    canRedo: runtime.history.future.length > 0,
  });
}

/** Back to a fresh page: no project, no timer, empty history (tests). */
export function resetProjectStoreForTests(): void {
  if (runtime.timer !== null) clearTimeout(runtime.timer);
  runtime.timer = null;
  runtime.editCounter = 0;
  runtime.generation = 0;
  runtime.browserSave = null;
  runtime.history = createUndoHistory();
  useProjectStore.setState({ ...initialProjectStoreState });
}
