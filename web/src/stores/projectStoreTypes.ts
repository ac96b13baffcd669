/**
 * State, option and context types of the project store, shared by the store
 * and its action files.
 */
import type { Project } from '@/lib/model';
import type {
  ProjectRegistryEntryLike,
  ProjectStoreServices,
  WriterIdentity,
  WriterLike,
} from './projectStoreServices';

export type SaveStatus = 'saved' | 'unsaved' | 'saving';

export interface ExternalChangeNotice {
  diskSnapshot: string;
}

export type GitMergeLockPhase = 'checking' | 'genuine' | 'foreign' | 'push_failed' | 'reload_failed' | string;

export interface GitMergeLock {
  projectPath: string;
  phase: GitMergeLockPhase;
  owner: string;
}

export type ProjectWriterIdentity = WriterIdentity;
export type ProjectWriter = WriterLike;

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
  projects: ProjectRegistryEntryLike[];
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
