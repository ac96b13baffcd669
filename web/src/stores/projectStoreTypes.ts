/**
 * State, option and context types of the project store, shared by the store
 * and its action files.
 */
import type { Project } from '@/lib/model';
import type { ExternalChangeNotice } from '@/lib/persistence/externalChanges';
import type { ProjectListEntry } from '@/lib/persistence/storageTypes';
import type { ProjectWriter, ProjectWriterIdentity } from '@/lib/persistence/writerQueue';
import type { ProjectStoreServices } from './projectStoreServices';

export type SaveStatus = 'saved' | 'unsaved' | 'saving';

export type { ExternalChangeNotice };

export type GitMergeLockPhase = 'checking' | 'genuine' | 'foreign' | 'push_failed' | 'reload_failed' | string;

export interface GitMergeLock {
  projectPath: string;
  phase: GitMergeLockPhase;
  owner: string;
}

export type { ProjectWriter, ProjectWriterIdentity };

export interface ProjectEditOptions {
  /** A writer the edit must still own; the edit is dropped otherwise. */
  writer?: ProjectWriter;
  /** Record no undo step. */
  skipHistory?: boolean;
  /** false: always start a new undo step; absent: coalesce within 700 ms. */
  historyBatch?: boolean;
  /** Flow to show after the edit. */
  flowId?: string;
}

export interface ProjectStoreState {
  currentProject: Project | null;
  currentFlowId: string | null;
  projectPath: string | null;
  projects: ProjectListEntry[];
  canUndo: boolean;
  canRedo: boolean;
  saveStatus: SaveStatus;
  externalChangeNotice: ExternalChangeNotice | null;
  gitMergeLock: GitMergeLock | null;
}

/** What the action files get from the store core. */
export interface StoreContext {
  getState(): ProjectStoreState;
  setState(partial: Partial<ProjectStoreState>): void;
  services(): ProjectStoreServices;
  /** The edit path; false when the edit was refused or dropped. */
  commit(updater: (project: Project) => Project, options?: ProjectEditOptions): boolean;
  isMergeLocked(): boolean;
  usesFileStorage(): boolean;
  beginProjectWriter(): ProjectWriter | null;
  ownsProjectWriter(writer: ProjectWriter): boolean;
  finishProjectWriter(writer: ProjectWriter): void;
  flushPendingSave(options?: { trustedProjectPath?: string }): Promise<Project | null | false>;
}

/**
 * What the life-cycle and disk-sync actions get beyond the edit context: the
 * store's own steps for taking in a project, its timer, history and guards.
 */
export interface StoreCoreContext extends StoreContext {
  refreshedProjects(): ProjectListEntry[];
  /** Makes a freshly opened project the open one: new generation, new baseline, merge check pending. */
  activateProject(project: Project): void;
  /** Installs a project read again from its folder, keeping the shown flow where it still exists. */
  applyReloadedProject(project: Project, fingerprint: string): void;
  /** Forgets the open project entirely (close or delete). */
  forgetOpenProject(): void;
  cancelAutosave(): void;
  armAutosave(): void;
  isAutosaveArmed(): boolean;
  /** Ends the work of every writer of the project shown so far. */
  newGeneration(): void;
  /**
   * Whether the open project is still the one in `folder` with `id` after a
   * wait; `locked`, when given, must also match the merge lock.
   */
  stillOpen(folder: string | null, id: string | undefined, locked?: boolean): boolean;
  /** Reads the open project again; null when reading fails or the open project changed meanwhile. */
  rereadOpenProject(folder: string | null, id: string, locked?: boolean): Promise<Project | null>;
}
