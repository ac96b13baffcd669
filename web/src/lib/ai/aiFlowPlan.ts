/**
 * The plan a model returns for AI flow and branch building: reading it as
 * untrusted data, and resolving its texts (variables, items, assets, cards,
 * connection points) against the project.
 */
import type {
  ConditionData,
  Entity,
  Asset,
  FlowGraph,
  InstructionData,
  Project,
  PuzzleData,
  Variable,
} from '@/lib/model/types';

export const AI_PLAN_KINDS = [
  'flow',
  'task',
  'clue',
  'puzzle',
  'dialogue',
  'trigger',
  'inventory',
  'timer',
  'audio',
  'condition',
  'instruction',
  'hub',
  'outputPin',
] as const;
export type AiPlanKind = (typeof AI_PLAN_KINDS)[number];

export const aiPlanHandleIds: readonly string[] = [
  'top',
  'bottom',
  'left',
  'right',
  'true',
  'false',
  'solved',
  'failed',
  'locked',
  'timeout',
  'next',
];

export interface AiFlowPlanNode {
  ref: string;
  kind: AiPlanKind;
  label?: string;
  content?: string;
  speakerEntityName?: string;
  taskState?: string;
  condition?: Record<string, unknown>;
  instruction?: Record<string, unknown>;
  puzzle?: {
    puzzleType?: string;
    description?: string;
    solution?: string;
    requirements?: { clueLabel?: string; entityName?: string }[];
  };
  trigger?: { eventName?: string; parameters?: { key?: string; value?: string }[] };
  inventory?: { operation?: string; entityName?: string; quantity: number };
  timer?: { duration: number; unit?: string; timedChoiceSeconds: number };
  audio?: { audioType?: string; assetName?: string; volume: number; fadeSeconds: number };
}

export interface AiFlowPlanEdge {
  source: string;
  target: string;
  sourceHandle?: string;
  targetHandle?: string;
  label?: string;
}

export interface AiFlowPlanAnchor {
  existingNodeId: string;
  newNodeRef: string;
  existingHandle?: string;
  newHandle?: string;
}

export interface AiPlanVariableRequest {
  setName?: string;
  name: string;
  type?: string;
  defaultValue?: unknown;
  description?: string;
}

export interface AiPlanEntityRequest {
  templateName: string;
  displayName: string;
  description?: string;
}

export interface AiFlowPlanResources {
  variables?: AiPlanVariableRequest[];
  entities?: AiPlanEntityRequest[];
}

export interface AiFlowPlan {
  nodes: AiFlowPlanNode[];
  edges: AiFlowPlanEdge[];
  anchor?: AiFlowPlanAnchor;
  newResources?: AiFlowPlanResources;
}

export type AiPlanWarningParams = Record<string, string | number>;

export interface AiPlanWarning {
  kind: string;
  severity?: 'info';
  message: string;
  params?: AiPlanWarningParams;
}

export interface ResourceCreatePreview {
  kind: 'variable' | 'entity';
  label: string;
  detail: string;
}

export interface PlanEdge {
  sourceId: string;
  targetId: string;
  sourceHandle: string;
  targetHandle: string;
  label?: string;
}

export interface PlanResourcesResult {
  project: Project;
  newVariables: Variable[];
  newEntities: Entity[];
  previews: ResourceCreatePreview[];
}

export interface BranchEndpoints {
  sourceId: string;
  targetId: string;
}

export function parseAiFlowPlan(_value: unknown): AiFlowPlan {
  throw new Error('not built yet');
}

export function aiPlanKindsForFlow(_flow: Pick<FlowGraph, 'parentFlowId'>): AiPlanKind[] {
  throw new Error('not built yet');
}

export function collectImplicitVariables(
  _project: Project,
  _resources: AiFlowPlanResources | undefined,
  _cards: readonly AiFlowPlanNode[],
  _allowCreate: boolean,
): AiFlowPlanResources | undefined {
  throw new Error('not built yet');
}

export function createPlanResources(
  _project: Project,
  _resources: AiFlowPlanResources | undefined,
  _allowCreate: boolean,
  _warnings: AiPlanWarning[],
): PlanResourcesResult {
  throw new Error('not built yet');
}

export function resolvePlanVariable(_project: Project, _text: string): Variable | undefined {
  throw new Error('not built yet');
}
export function findEntityByDisplayName(_project: Project, _text: string | undefined): Entity | undefined {
  throw new Error('not built yet');
}
export function findAssetByName(_project: Project, _text: string | undefined): Asset | undefined {
  throw new Error('not built yet');
}
export function findCardRefByLabel(
  _flow: FlowGraph,
  _text: string,
  _kind: string,
  _cards: readonly AiFlowPlanNode[],
): string | undefined {
  throw new Error('not built yet');
}

export function resolvePlanCondition(
  _project: Project,
  _flow: FlowGraph,
  _object: Record<string, unknown> | undefined,
  _cards: readonly AiFlowPlanNode[],
  _warnings: AiPlanWarning[],
): ConditionData | undefined {
  throw new Error('not built yet');
}
export function resolvePlanInstruction(
  _project: Project,
  _flow: FlowGraph,
  _object: Record<string, unknown> | undefined,
  _cards: readonly AiFlowPlanNode[],
  _warnings: AiPlanWarning[],
): InstructionData | undefined {
  throw new Error('not built yet');
}
export function resolvePlanPuzzle(
  _project: Project,
  _flow: FlowGraph,
  _object: AiFlowPlanNode['puzzle'] | undefined,
  _cards: readonly AiFlowPlanNode[],
  _warnings: AiPlanWarning[],
  _name: string,
  _content: string,
): PuzzleData {
  throw new Error('not built yet');
}

export function resolveEdgeEndpoint(
  _text: string,
  _refToId: ReadonlyMap<string, string>,
  _flowCardIds: readonly string[],
  _branch?: BranchEndpoints,
): string | undefined {
  throw new Error('not built yet');
}

export interface PlanEdgeCandidate {
  sourceId: string;
  targetId: string;
  sourceHandle?: string;
  targetHandle?: string;
  label?: string;
}

/** True when the connection was accepted. */
export function addPlanEdge(
  _accepted: PlanEdge[],
  _keys: Set<string>,
  _flow: FlowGraph,
  _newCards: ReadonlyMap<string, { kind: string }>,
  _candidate: PlanEdgeCandidate,
  _warnings: AiPlanWarning[],
): boolean {
  throw new Error('not built yet');
}
