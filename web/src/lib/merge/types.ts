import type { Project } from '@/lib/model';

export type MergeConflictKind = 'field' | 'order' | 'move' | 'integrity' | 'deleted_node_new_edge' | 'deleted_entity_new_reference';

export type MergeChoiceType =
  | 'main'
  | 'draft'
  | 'custom'
  | 'restoreNode'
  | 'dropEdge'
  | 'restoreEntity'
  | 'replaceReference'
  | 'removeReference';

export interface MergeConflict {
  id: string;
  kind: MergeConflictKind;
  path: string[];
  choices: MergeChoiceType[];
  baseValue?: unknown;
  mainValue?: unknown;
  draftValue?: unknown;
  mainPresent?: boolean;
  draftPresent?: boolean;
  targetId?: string;
  targetLabel?: string;
  ownerId?: string;
  ownerLabel?: string;
  flowId?: string;
  edgeId?: string;
  integrityCode?: string;
  referencePaths?: string[][];
}

/** A card only Main added, brought in by the update. */
export interface MergeAddedCard {
  flowId: string;
  cardId: string;
  label: string;
  /** moved aside because it covered another card */
  nudged: boolean;
}

export interface MergePlan {
  base: Project;
  main: Project;
  draft: Project;
  preview: Project;
  autoMergedCount: number;
  conflicts: MergeConflict[];
  /** the cards only Main added, for the update's summary */
  addedCards?: MergeAddedCard[];
}

export interface MergeChoice {
  type: MergeChoiceType;
  value?: unknown;
  entityId?: string;
}

export interface MissingDraftChange {
  path: string[];
  draftValue?: unknown;
  mainValue?: unknown;
}

export interface DraftInclusionReport {
  complete: boolean;
  totalChanges: number;
  presentChanges: number;
  missingChanges: MissingDraftChange[];
}

export interface MergeTally {
  autoMergedCount: number;
  conflicts: MergeConflict[];
}
