/** Default records of new cards, flows, sets and projects. */
import { defaultAssetFolders, defaultDocumentFolders } from '@/lib/assets/fileTypes';
import { defaultEntityTemplates } from './entities';
import { makeId, nowIso } from './ids';
import { setOwn } from './records';
import type {
  AudioData,
  ConditionData,
  FlowGraph,
  FlowNodeKind,
  InstructionData,
  InventoryChangeData,
  Project,
  ProjectData,
  PuzzleData,
  TimerData,
  TriggerData,
  VariableSet,
} from './types';

export const TASK_STATES = ['notStarted', 'active', 'completed', 'failed'] as const;
export const PUZZLE_TYPES = ['inventoryItem', 'codePassword', 'logicMinigame'] as const;
export const PUZZLE_OUTPUTS = ['solved', 'failed', 'locked'] as const;
export const ENTERABLE_KINDS: readonly FlowNodeKind[] = ['flow', 'dialogue', 'task'];

export function defaultConditionData(): ConditionData {
  return { variableId: null, ref: null, operator: '==', value: '' };
}

export function defaultInstructionData(): InstructionData {
  return { variableId: null, ref: null, operation: 'set', value: '' };
}

export function defaultPuzzleData(): PuzzleData {
  return { puzzleType: 'inventoryItem', requirements: [], description: '', solution: '' };
}

export function defaultTriggerData(): TriggerData {
  return { eventName: '', parameters: [] };
}

export function defaultInventoryChangeData(): InventoryChangeData {
  return { operation: 'give', entityId: null, quantity: 1 };
}

export function defaultTimerData(): TimerData {
  return { duration: 1, unit: 'seconds', timedChoiceSeconds: 0 };
}

export function defaultAudioData(): AudioData {
  return { audioType: 'sfx', assetId: null, volume: 100, fadeSeconds: 0 };
}

export function newFlowGraph(name: string, parentFlowId?: string): FlowGraph {
  const flow: FlowGraph = { id: makeId('flow'), name, nodes: [], edges: [] };
  if (parentFlowId !== undefined) return { id: flow.id, name, parentFlowId, nodes: [], edges: [] };
  return flow;
}

export function newVariableSet(name: string): VariableSet {
  return { id: makeId('varset'), name, description: '' };
}

export function emptyProjectData(): ProjectData {
  const main = newFlowGraph('Main');
  const flows: Record<string, FlowGraph> = {};
  setOwn(flows, main.id, main);
  return {
    variableSets: [newVariableSet('Gameplay')],
    variables: [],
    entityTemplates: defaultEntityTemplates(),
    entities: [],
    assetFolders: defaultAssetFolders(),
    documentFolders: defaultDocumentFolders(),
    assets: [],
    storyCards: [],
    storyBoardConnections: [],
    storyThreads: [],
    flows,
    sketches: {},
    rootFlowId: main.id,
  };
}

/** A new project for a requested name. */
export function newProject(name: string, now: string = nowIso()): Project {
  return {
    schemaVersion: 1,
    meta: {
      id: makeId('proj'),
      name: String(name ?? '').trim() || 'Untitled project',
      version: '0.1.0',
      authors: [],
      createdAt: now,
      updatedAt: now,
    },
    data: emptyProjectData(),
  };
}
