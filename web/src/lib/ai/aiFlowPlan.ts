/**
 * The plan a model returns for AI flow and branch building: reading it as
 * untrusted data, and resolving its texts (variables, items, assets, cards,
 * connection points) against the project.
 */
import type {
  Asset,
  AudioData,
  ConditionData,
  ConditionOperator,
  Entity,
  FlowGraph,
  FlowNode,
  FlowNodeData,
  FlowValue,
  InstructionData,
  InventoryChangeData,
  Project,
  PuzzleData,
  PuzzleType,
  TaskState,
  TimerData,
  TimerUnit,
  TriggerData,
  Variable,
  VariableType,
  VariableValue,
} from '@/lib/model/types';
import { defaultPuzzleData, TASK_STATES } from '@/lib/model/defaults';
import { entityDisplayName, newEntity } from '@/lib/model/entities';
import { makeId } from '@/lib/model/ids';
import { hasOwn, isPlainObject, setOwn } from '@/lib/model/records';
import { identifierName, qualifiedVariableName, qualifiedVariableNames, uniqueVariableName } from '@/lib/model/variables';
import enDiagnostics from '@/i18n/locales/en/diagnostics.json';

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

export interface PlanEdgeCandidate {
  sourceId: string;
  targetId: string;
  sourceHandle?: string;
  targetHandle?: string;
  label?: string;
}

export interface BranchEndpoints {
  sourceId: string;
  targetId: string;
}

// ---------------------------------------------------------------------------
// Findings

const WARNING_TEXTS: Readonly<Record<string, string>> = enDiagnostics.warnings;

/** A finding with its English text filled in; `info` marks an informational note. */
export function planWarning(kind: string, params?: AiPlanWarningParams, info = false): AiPlanWarning {
  const template = hasOwn(WARNING_TEXTS, kind) ? WARNING_TEXTS[kind] : kind;
  const message = template.replace(/\{\{(\w+)\}\}/g, (whole, name: string) =>
    params && hasOwn(params, name) ? String(params[name]) : whole,
  );
  const warning: AiPlanWarning = { kind, message };
  if (info) warning.severity = 'info';
  if (params) warning.params = params;
  return warning;
}

// ---------------------------------------------------------------------------
// Reading rules: the model's JSON is data, read only through own properties.

const own = (object: unknown, key: string): unknown =>
  isPlainObject(object) && hasOwn(object, key) ? (object as Record<string, unknown>)[key] : undefined;

function textField(value: unknown): string | undefined {
  return typeof value === 'string' ? value.trim() : undefined;
}

function numberField(value: unknown): number {
  if (typeof value === 'number') return value;
  if (value === null) return 0;
  if (typeof value === 'string' || typeof value === 'boolean') return Number(value);
  return Number.NaN;
}

function objectField(value: unknown): Record<string, unknown> | undefined {
  return isPlainObject(value) ? (value as Record<string, unknown>) : undefined;
}

function objectEntries(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter(isPlainObject) : [];
}

/** Copies the keys whose value is defined, so absent fields stay absent. */
function compact<T extends object>(record: T): T {
  const out = {} as Record<string, unknown>;
  for (const [key, value] of Object.entries(record)) if (value !== undefined) out[key] = value;
  return out as T;
}

const PLAN_KIND_SET: ReadonlySet<string> = new Set(AI_PLAN_KINDS);
const HANDLE_SET: ReadonlySet<string> = new Set(aiPlanHandleIds);

function readNode(raw: Record<string, unknown>): AiFlowPlanNode | null {
  const ref = textField(own(raw, 'ref'));
  const kind = textField(own(raw, 'kind'));
  if (!ref || !kind || !PLAN_KIND_SET.has(kind)) return null;
  const node: AiFlowPlanNode = compact({
    ref,
    kind: kind as AiPlanKind,
    label: textField(own(raw, 'label')),
    content: textField(own(raw, 'content')),
    speakerEntityName: textField(own(raw, 'speakerEntityName')),
    taskState: textField(own(raw, 'taskState')),
    condition: objectField(own(raw, 'condition')),
    instruction: objectField(own(raw, 'instruction')),
  });
  const puzzle = objectField(own(raw, 'puzzle'));
  if (puzzle) {
    node.puzzle = compact({
      puzzleType: textField(own(puzzle, 'puzzleType')),
      description: textField(own(puzzle, 'description')),
      solution: textField(own(puzzle, 'solution')),
      requirements: Array.isArray(own(puzzle, 'requirements'))
        ? objectEntries(own(puzzle, 'requirements')).map((r) =>
            compact({ clueLabel: textField(own(r, 'clueLabel')), entityName: textField(own(r, 'entityName')) }),
          )
        : undefined,
    });
  }
  const trigger = objectField(own(raw, 'trigger'));
  if (trigger) {
    node.trigger = compact({
      eventName: textField(own(trigger, 'eventName')),
      parameters: Array.isArray(own(trigger, 'parameters'))
        ? objectEntries(own(trigger, 'parameters')).map((p) => compact({ key: textField(own(p, 'key')), value: textField(own(p, 'value')) }))
        : undefined,
    });
  }
  const inventory = objectField(own(raw, 'inventory'));
  if (inventory) {
    node.inventory = compact({
      operation: textField(own(inventory, 'operation')),
      entityName: textField(own(inventory, 'entityName')),
      quantity: numberField(own(inventory, 'quantity')),
    });
  }
  const timer = objectField(own(raw, 'timer'));
  if (timer) {
    node.timer = compact({
      duration: numberField(own(timer, 'duration')),
      unit: textField(own(timer, 'unit')),
      timedChoiceSeconds: numberField(own(timer, 'timedChoiceSeconds')),
    });
  }
  const audio = objectField(own(raw, 'audio'));
  if (audio) {
    node.audio = compact({
      audioType: textField(own(audio, 'audioType')),
      assetName: textField(own(audio, 'assetName')),
      volume: numberField(own(audio, 'volume')),
      fadeSeconds: numberField(own(audio, 'fadeSeconds')),
    });
  }
  return node;
}

function readResources(raw: Record<string, unknown>): AiFlowPlanResources {
  const resources: AiFlowPlanResources = {};
  if (Array.isArray(own(raw, 'variables'))) {
    resources.variables = [];
    for (const v of objectEntries(own(raw, 'variables'))) {
      const name = textField(own(v, 'name'));
      if (!name) continue;
      const entry: AiPlanVariableRequest = compact({
        setName: textField(own(v, 'setName')),
        name,
        type: textField(own(v, 'type')),
        description: textField(own(v, 'description')),
      });
      if (hasOwn(v, 'defaultValue')) entry.defaultValue = v.defaultValue;
      resources.variables.push(entry);
    }
  }
  if (Array.isArray(own(raw, 'entities'))) {
    resources.entities = [];
    for (const e of objectEntries(own(raw, 'entities'))) {
      const displayName = textField(own(e, 'displayName'));
      if (!displayName) continue;
      resources.entities.push(
        compact({ templateName: textField(own(e, 'templateName')) || 'Item', displayName, description: textField(own(e, 'description')) }),
      );
    }
  }
  return resources;
}

export function parseAiFlowPlan(value: unknown): AiFlowPlan {
  if (!isPlainObject(value)) throw new Error('INVALID_PLAN');
  const rawNodes = own(value, 'nodes');
  if (!Array.isArray(rawNodes) || rawNodes.length === 0) throw new Error('EMPTY_PLAN');
  const nodes: AiFlowPlanNode[] = [];
  for (const raw of objectEntries(rawNodes)) {
    const node = readNode(raw);
    if (node) nodes.push(node);
  }
  if (nodes.length === 0) throw new Error('EMPTY_PLAN');
  const plan: AiFlowPlan = { nodes, edges: [] };
  const resources = objectField(own(value, 'newResources'));
  if (resources) plan.newResources = readResources(resources);
  for (const raw of objectEntries(own(value, 'edges'))) {
    const source = textField(own(raw, 'source'));
    const target = textField(own(raw, 'target'));
    if (!source || !target) continue;
    plan.edges.push(
      compact({
        source,
        target,
        sourceHandle: textField(own(raw, 'sourceHandle')),
        targetHandle: textField(own(raw, 'targetHandle')),
        label: textField(own(raw, 'label')),
      }),
    );
  }
  const anchor = objectField(own(value, 'anchor'));
  if (anchor) {
    const existingNodeId = textField(own(anchor, 'existingNodeId'));
    const newNodeRef = textField(own(anchor, 'newNodeRef'));
    if (existingNodeId && newNodeRef) {
      plan.anchor = compact({
        existingNodeId,
        newNodeRef,
        existingHandle: textField(own(anchor, 'existingHandle')),
        newHandle: textField(own(anchor, 'newHandle')),
      });
    }
  }
  return plan;
}

export function aiPlanKindsForFlow(flow: Pick<FlowGraph, 'parentFlowId'>): AiPlanKind[] {
  const nested = typeof flow.parentFlowId === 'string' && flow.parentFlowId !== '';
  return AI_PLAN_KINDS.filter((kind) => nested || kind !== 'outputPin');
}

// ---------------------------------------------------------------------------
// Value normalisation

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  const text = typeof value === 'string' ? value.trim() : undefined;
  return text !== undefined && (allowed as readonly string[]).includes(text) ? (text as T) : fallback;
}

export const normalizeTaskState = (value: unknown): TaskState => oneOf(value, TASK_STATES, 'notStarted');
const normalizeOperator = (value: unknown): ConditionOperator => oneOf(value, ['==', '!=', '>', '>=', '<', '<='], '==');
const normalizeOperation = (value: unknown) => oneOf(value, ['add', 'subtract', 'set'] as const, 'set');
const normalizePuzzleType = (value: unknown): PuzzleType =>
  oneOf(value, ['inventoryItem', 'codePassword', 'logicMinigame'] as const, 'logicMinigame');
const normalizeVariableType = (value: unknown): VariableType =>
  typeof value === 'string' && (['integer', 'float', 'name', 'string', 'boolean'] as string[]).includes(value)
    ? (value as VariableType)
    : 'integer';
const truth = (value: unknown) => value === true || value === 'true';

function readNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string') return Number(value);
  return Number.NaN;
}

/** A plan value in the stored form of a variable type. */
export function coerceToVariableType(type: VariableType | string, value: unknown): VariableValue {
  switch (type) {
    case 'boolean':
      if (typeof value === 'boolean') return value;
      return value === 'true';
    case 'integer': {
      const n = readNumber(value);
      return Number.isFinite(n) ? Math.floor(n + 0.5) : 0;
    }
    case 'float': {
      const n = readNumber(value);
      return Number.isFinite(n) ? n : 0;
    }
    default:
      if (typeof value === 'string') return value;
      if (value === null || value === undefined) return '';
      return typeof value === 'object' ? JSON.stringify(value) : String(value);
  }
}

// ---------------------------------------------------------------------------
// Lookups

const firstDot = (text: string) => text.replace('.', '_');

export function resolvePlanVariable(project: Project, text: string): Variable | undefined {
  const wanted = String(text ?? '').trim();
  if (wanted === '') return undefined;
  const variables = project.data.variables;
  const names = qualifiedVariableNames(variables, project.data.variableSets);
  const exact = variables.find((v) => names.get(v.id) === wanted);
  if (exact) return exact;
  const loose = identifierName(firstDot(wanted));
  const byLoose = variables.find((v) => identifierName(firstDot(names.get(v.id) as string)) === loose);
  if (byLoose) return byLoose;
  if (!wanted.includes('.')) return undefined;
  const last = identifierName(wanted.slice(wanted.lastIndexOf('.') + 1));
  const byName = variables.filter((v) => identifierName(v.name) === last);
  return byName.length === 1 ? byName[0] : undefined;
}

export function findEntityByDisplayName(project: Project, text: string | undefined): Entity | undefined {
  const wanted = String(text ?? '').trim().toLowerCase();
  if (wanted === '') return undefined;
  const templates = new Map(project.data.entityTemplates.map((t) => [t.id, t]));
  return project.data.entities.find((e) => entityDisplayName(e, templates.get(e.templateId)).toLowerCase() === wanted);
}

export function findAssetByName(project: Project, text: string | undefined): Asset | undefined {
  const wanted = String(text ?? '').trim().toLowerCase();
  if (wanted === '') return undefined;
  return project.data.assets.find((a) => String(a.name ?? '').toLowerCase() === wanted);
}

/** The trimmed label of a plan card, or its kind when the label is empty. */
export const planCardLabel = (card: Pick<AiFlowPlanNode, 'label' | 'kind'>) => (card.label ? card.label : card.kind);

/** Where a label points: a card of the flow, or a card the plan creates. */
export type CardLabelMatch = { flowCardId: string } | { planRef: string };

export function matchCardByLabel(
  flow: FlowGraph,
  text: string,
  kind: string,
  cards: readonly AiFlowPlanNode[],
): CardLabelMatch | undefined {
  const wanted = String(text ?? '').trim().toLowerCase();
  const card = flow.nodes.find((n) => n.kind === kind && String(n.data?.label ?? '').trim().toLowerCase() === wanted);
  if (card) return { flowCardId: card.id };
  const planned = cards.find(
    (c) => c.kind === kind && (planCardLabel(c).toLowerCase() === wanted || c.ref.toLowerCase() === wanted),
  );
  return planned ? { planRef: planned.ref } : undefined;
}

export function findCardRefByLabel(
  flow: FlowGraph,
  text: string,
  kind: string,
  cards: readonly AiFlowPlanNode[],
): string | undefined {
  const match = matchCardByLabel(flow, text, kind, cards);
  if (!match) return undefined;
  return 'flowCardId' in match ? match.flowCardId : match.planRef;
}

// ---------------------------------------------------------------------------
// New variables and items

function splitQualified(name: string): { setName: string; name: string } {
  const parts = name.split('.').filter((part) => part.trim() !== '');
  if (parts.length >= 2) return { setName: parts.slice(0, -1).join('.'), name: identifierName(parts[parts.length - 1]) };
  return { setName: '', name: identifierName(name) };
}

function typeOfValue(value: unknown): VariableType {
  if (typeof value === 'boolean') return 'boolean';
  if (typeof value === 'number') return Number.isInteger(value) ? 'integer' : 'float';
  return 'string';
}

export function collectImplicitVariables(
  project: Project,
  resources: AiFlowPlanResources | undefined,
  cards: readonly AiFlowPlanNode[],
  allowCreate: boolean,
): AiFlowPlanResources | undefined {
  if (!allowCreate) return resources;
  const declared = resources?.variables ?? [];
  const seenKeys = new Set<string>();
  const seenNames = new Set<string>();
  for (const v of declared) {
    seenKeys.add(`${(v.setName ?? '').toLowerCase()}.${v.name.toLowerCase()}`);
    seenNames.add(identifierName(v.name).toLowerCase());
  }
  const added: AiPlanVariableRequest[] = [];
  for (const card of cards) {
    for (const object of [card.condition, card.instruction]) {
      const qualified = textField(own(object, 'variableQualifiedName'));
      if (!qualified || resolvePlanVariable(project, qualified)) continue;
      const split = splitQualified(qualified);
      const key = `${split.setName}.${split.name}`.toLowerCase();
      if (seenKeys.has(key) || seenNames.has(split.name.toLowerCase())) continue;
      seenKeys.add(key);
      seenNames.add(split.name.toLowerCase());
      const value = own(object, 'value');
      const entry: AiPlanVariableRequest = { name: split.name, type: typeOfValue(value), defaultValue: value };
      if (split.setName !== '') entry.setName = split.setName;
      added.push(entry);
    }
  }
  if (added.length === 0) return resources;
  return { ...(resources ?? {}), variables: [...declared, ...added] };
}

export function createPlanResources(
  project: Project,
  resources: AiFlowPlanResources | undefined,
  allowCreate: boolean,
  warnings: AiPlanWarning[],
): PlanResourcesResult {
  const result: PlanResourcesResult = { project, newVariables: [], newEntities: [], previews: [] };
  const variables = resources?.variables ?? [];
  const entities = resources?.entities ?? [];
  if (variables.length === 0 && entities.length === 0) return result;
  if (!allowCreate) {
    warnings.push(planWarning('resource_create_disabled'));
    return result;
  }
  const sets = project.data.variableSets;
  const allVariables = [...project.data.variables];
  for (const request of variables) {
    const baseName = identifierName(request.name.trim());
    const wantedSet = (request.setName ?? '').trim().toLowerCase();
    const set = sets.find((s) => s.name.toLowerCase() === wantedSet) ?? sets[0];
    if (!set) continue;
    const qualified = qualifiedVariableName({ setId: set.id, name: baseName }, sets);
    const taken = allVariables.some((v) => qualifiedVariableName(v, sets).toLowerCase() === qualified.toLowerCase());
    if (taken) {
      warnings.push(planWarning('variable_already_exists', { qualified }));
      continue;
    }
    const type = normalizeVariableType(request.type);
    const name = uniqueVariableName(
      baseName,
      allVariables.filter((v) => v.setId === set.id).map((v) => v.name),
    );
    const variable: Variable = {
      id: makeId('var'),
      setId: set.id,
      name,
      description: (request.description ?? '').trim(),
      type,
      defaultValue: coerceToVariableType(type, request.defaultValue),
    };
    allVariables.push(variable);
    result.newVariables.push(variable);
    result.previews.push({
      kind: 'variable',
      label: qualifiedVariableName(variable, sets),
      detail: `${type} = ${String(variable.defaultValue)}`,
    });
  }
  const templates = project.data.entityTemplates;
  const byTemplate = new Map(templates.map((t) => [t.id, t]));
  const allEntities = [...project.data.entities];
  for (const request of entities) {
    const templateName = request.templateName.trim() || 'Item';
    const template = templates.find((t) => t.name.trim().toLowerCase() === templateName.toLowerCase());
    if (!template) {
      warnings.push(planWarning('entity_template_not_found', { templateName, displayName: request.displayName }));
      continue;
    }
    const wanted = request.displayName.toLowerCase();
    if (allEntities.some((e) => entityDisplayName(e, byTemplate.get(e.templateId)).toLowerCase() === wanted)) {
      warnings.push(planWarning('entity_already_exists', { displayName: request.displayName }));
      continue;
    }
    const entity = newEntity(template);
    const nameField = template.fields.find((f) => f.key === 'name') ?? template.fields[0];
    if (nameField) setOwn(entity.data, nameField.key, request.displayName);
    const description = (request.description ?? '').trim();
    if (description !== '' && template.fields.some((f) => f.key === 'description')) setOwn(entity.data, 'description', description);
    allEntities.push(entity);
    result.newEntities.push(entity);
    result.previews.push({ kind: 'entity', label: request.displayName, detail: template.name });
  }
  if (result.newVariables.length > 0 || result.newEntities.length > 0) {
    result.project = { ...project, data: { ...project.data, variables: allVariables, entities: allEntities } };
  }
  return result;
}

// ---------------------------------------------------------------------------
// Conditions, instructions, puzzles

function labelGiven(object: unknown, key: string): string | undefined {
  const text = textField(own(object, key));
  return text ? text : undefined;
}

export function resolvePlanCondition(
  project: Project,
  flow: FlowGraph,
  object: Record<string, unknown> | undefined,
  cards: readonly AiFlowPlanNode[],
  warnings: AiPlanWarning[],
): ConditionData | undefined {
  if (!object) return undefined;
  const taskLabel = labelGiven(object, 'taskLabel');
  if (taskLabel !== undefined) {
    const match = matchCardByLabel(flow, taskLabel, 'task', cards);
    if (!match) {
      warnings.push(planWarning('condition_task_not_found', { taskLabel }));
      return undefined;
    }
    const value = normalizeTaskState(own(object, 'value'));
    if ('flowCardId' in match) return { variableId: null, ref: { kind: 'task', nodeId: match.flowCardId }, operator: '==', value };
    warnings.push(planWarning('condition_task_will_link', { taskLabel }));
    return { variableId: null, ref: null, operator: '==', value };
  }
  const clueLabel = labelGiven(object, 'clueLabel');
  if (clueLabel !== undefined) {
    const match = matchCardByLabel(flow, clueLabel, 'clue', cards);
    if (!match) {
      warnings.push(planWarning('condition_clue_not_found', { clueLabel }));
      return undefined;
    }
    const ref = 'flowCardId' in match ? { kind: 'clue' as const, nodeId: match.flowCardId } : null;
    return { variableId: null, ref, operator: '==', value: truth(own(object, 'clueCollected')) };
  }
  const varName = labelGiven(object, 'variableQualifiedName');
  if (varName !== undefined) {
    const variable = resolvePlanVariable(project, varName);
    if (!variable) {
      warnings.push(planWarning('condition_variable_not_found', { varName }));
      return undefined;
    }
    return {
      variableId: variable.id,
      ref: null,
      operator: normalizeOperator(own(object, 'operator')),
      value: coerceToVariableType(variable.type, own(object, 'value')) as FlowValue,
    };
  }
  return undefined;
}

/** The instruction's task (else clue) label names a card of the plan, not of the flow. */
function namesPlanCard(flow: FlowGraph, object: Record<string, unknown> | undefined, cards: readonly AiFlowPlanNode[]): boolean {
  const taskLabel = labelGiven(object, 'taskLabel');
  const label = taskLabel ?? labelGiven(object, 'clueLabel');
  if (label === undefined) return false;
  const match = matchCardByLabel(flow, label, taskLabel !== undefined ? 'task' : 'clue', cards);
  return match !== undefined && 'planRef' in match;
}

/** An instruction's task state: `taskState` when given, else `value`. */
export function instructionTaskState(object: unknown): TaskState {
  return normalizeTaskState(own(object, 'taskState') !== undefined ? own(object, 'taskState') : own(object, 'value'));
}

export function resolvePlanInstruction(
  project: Project,
  flow: FlowGraph,
  object: Record<string, unknown> | undefined,
  cards: readonly AiFlowPlanNode[],
  warnings: AiPlanWarning[],
): InstructionData | undefined {
  if (!object) return undefined;
  const taskLabel = labelGiven(object, 'taskLabel');
  if (taskLabel !== undefined) {
    const match = matchCardByLabel(flow, taskLabel, 'task', cards);
    if (!match || !('flowCardId' in match)) {
      warnings.push(planWarning('instruction_task_not_found', { taskLabel }));
      return undefined;
    }
    return { variableId: null, ref: { kind: 'task', nodeId: match.flowCardId }, operation: 'set', value: instructionTaskState(object) };
  }
  const clueLabel = labelGiven(object, 'clueLabel');
  if (clueLabel !== undefined) {
    const match = matchCardByLabel(flow, clueLabel, 'clue', cards);
    if (!match || !('flowCardId' in match)) {
      warnings.push(planWarning('instruction_clue_not_found', { clueLabel }));
      return undefined;
    }
    return { variableId: null, ref: { kind: 'clue', nodeId: match.flowCardId }, operation: 'set', value: truth(own(object, 'clueCollected')) };
  }
  const varName = labelGiven(object, 'variableQualifiedName');
  if (varName !== undefined) {
    const variable = resolvePlanVariable(project, varName);
    if (!variable) {
      warnings.push(planWarning('instruction_variable_not_found', { varName }));
      return undefined;
    }
    return {
      variableId: variable.id,
      ref: null,
      operation: normalizeOperation(own(object, 'operation')),
      value: coerceToVariableType(variable.type, own(object, 'value')) as FlowValue,
    };
  }
  return undefined;
}

export function resolvePlanPuzzle(
  project: Project,
  flow: FlowGraph,
  object: AiFlowPlanNode['puzzle'] | undefined,
  cards: readonly AiFlowPlanNode[],
  warnings: AiPlanWarning[],
  name: string,
  content: string,
): PuzzleData {
  const puzzle = defaultPuzzleData();
  if (object?.description) puzzle.description = object.description;
  else if (content !== '') puzzle.description = content;
  puzzle.puzzleType = normalizePuzzleType(object?.puzzleType);
  if (object?.solution) puzzle.solution = object.solution;
  for (const requirement of object?.requirements ?? []) {
    if (requirement.clueLabel) {
      const match = matchCardByLabel(flow, requirement.clueLabel, 'clue', cards);
      if (!match) warnings.push(planWarning('puzzle_clue_not_found', { label: name, clueLabel: requirement.clueLabel }));
      else if ('flowCardId' in match) puzzle.requirements.push({ kind: 'clue', id: match.flowCardId });
    }
    if (requirement.entityName) {
      const entity = findEntityByDisplayName(project, requirement.entityName);
      if (entity) puzzle.requirements.push({ kind: 'entity', id: entity.id });
      else warnings.push(planWarning('puzzle_item_not_found', { label: name, entityName: requirement.entityName }));
    }
  }
  return puzzle;
}

// ---------------------------------------------------------------------------
// Card data by kind

export function buildPlanCardData(
  project: Project,
  flow: FlowGraph,
  card: AiFlowPlanNode,
  cards: readonly AiFlowPlanNode[],
  warnings: AiPlanWarning[],
): FlowNodeData {
  const label = card.label ?? '';
  const content = card.content ?? '';
  const name = label !== '' ? label : card.ref;
  const data: FlowNodeData = { label, content };
  switch (card.kind) {
    case 'dialogue': {
      if (card.speakerEntityName !== undefined && card.speakerEntityName !== '') {
        const speaker = findEntityByDisplayName(project, card.speakerEntityName);
        if (speaker) data.speakerEntityId = speaker.id;
        else warnings.push(planWarning('dialogue_speaker_not_found', { label, speaker: card.speakerEntityName }));
      }
      if (content === '') warnings.push(planWarning('dialogue_no_spoken_line', { label: name }));
      break;
    }
    case 'condition': {
      if (!card.condition) warnings.push(planWarning('condition_missing_object', { label: name }));
      const condition = resolvePlanCondition(project, flow, card.condition, cards, warnings);
      if (condition) data.condition = condition;
      else warnings.push(planWarning('condition_no_test_configured', { label: name }));
      break;
    }
    case 'instruction': {
      if (!card.instruction) warnings.push(planWarning('instruction_missing_object', { label: name }));
      const instruction = resolvePlanInstruction(project, flow, card.instruction, cards, warnings);
      if (instruction) data.instruction = instruction;
      // An instruction on a task or clue the plan itself creates is linked once that card exists,
      // so it does have an operation; saying otherwise would force a needless second attempt.
      else if (!namesPlanCard(flow, card.instruction, cards)) {
        warnings.push(planWarning('instruction_no_operation_configured', { label: name }));
      }
      break;
    }
    case 'puzzle':
      data.puzzle = resolvePlanPuzzle(project, flow, card.puzzle, cards, warnings, name, content);
      break;
    case 'task':
      data.taskState = card.taskState === undefined ? 'active' : normalizeTaskState(card.taskState);
      break;
    case 'trigger': {
      const trigger: TriggerData = {
        eventName: card.trigger?.eventName ?? '',
        parameters: (card.trigger?.parameters ?? [])
          .map((p) => ({ key: p.key ?? '', value: p.value ?? '' }))
          .filter((p) => p.key !== ''),
      };
      data.trigger = trigger;
      if (trigger.eventName === '') warnings.push(planWarning('trigger_missing_event_name', { label: name }));
      break;
    }
    case 'inventory': {
      const entity = findEntityByDisplayName(project, card.inventory?.entityName);
      const quantity = card.inventory ? Math.round(card.inventory.quantity) : Number.NaN;
      const inventory: InventoryChangeData = {
        operation: oneOf(card.inventory?.operation, ['take'] as const, 'give' as 'take') as 'give' | 'take',
        entityId: entity ? entity.id : null,
        quantity: Number.isFinite(quantity) && quantity !== 0 ? Math.max(1, quantity) : 1,
      };
      data.inventory = inventory;
      if (!entity) {
        const entityName = card.inventory?.entityName ? card.inventory.entityName : '?';
        warnings.push(planWarning('inventory_item_not_found', { label: name, entityName }));
      }
      break;
    }
    case 'timer': {
      const duration = card.timer?.duration ?? Number.NaN;
      const seconds = card.timer ? Math.round(card.timer.timedChoiceSeconds) : Number.NaN;
      const timer: TimerData = {
        duration: Number.isFinite(duration) && duration > 0 ? duration : 1,
        unit: oneOf(card.timer?.unit, ['turns', 'days'] as const, 'seconds' as 'turns') as TimerUnit,
        // A text such as "1e400" reads as Infinity, which a saved project could not hold.
        timedChoiceSeconds: Number.isFinite(seconds) ? Math.max(0, seconds) : 0,
      };
      data.timer = timer;
      break;
    }
    case 'audio': {
      const assetName = card.audio?.assetName;
      const asset = assetName ? findAssetByName(project, assetName) : undefined;
      const volume = card.audio?.volume ?? Number.NaN;
      const fade = card.audio?.fadeSeconds ?? Number.NaN;
      const audio: AudioData = {
        audioType: oneOf(card.audio?.audioType, ['bgm', 'voice'] as const, 'sfx' as 'bgm') as AudioData['audioType'],
        assetId: asset ? asset.id : null,
        volume: Number.isFinite(volume) ? Math.min(100, Math.max(0, Math.round(volume))) : 100,
        fadeSeconds: Number.isFinite(fade) ? Math.max(0, Math.round(fade)) : 0,
      };
      data.audio = audio;
      if (assetName && !asset) warnings.push(planWarning('audio_asset_not_found', { label: name, assetName }));
      break;
    }
    default:
      break;
  }
  return data;
}

// ---------------------------------------------------------------------------
// Connection ends and points

const flowIndexes = new WeakMap<readonly string[], Set<string>>();
function idSet(ids: readonly string[]): Set<string> {
  let set = flowIndexes.get(ids);
  if (!set) {
    set = new Set(ids);
    flowIndexes.set(ids, set);
  }
  return set;
}

const prefixMatch = (id: string, rest: string) => id === rest || id.startsWith(rest) || rest.startsWith(id);

export function resolveEdgeEndpoint(
  text: string,
  refToId: ReadonlyMap<string, string>,
  flowCardIds: readonly string[],
  branch?: BranchEndpoints,
): string | undefined {
  if (idSet(flowCardIds).has(text)) return text;
  const planned = refToId.get(text);
  if (planned !== undefined) return planned;
  if (branch) {
    if (text === 'source' || text === 'sourceId') return branch.sourceId;
    if (text === 'target' || text === 'targetId') return branch.targetId;
  }
  const rest = text.replace(/\.{2,}$/, '').replace(/…$/, '').trim();
  if (!rest.startsWith('node_')) return undefined;
  const found = flowCardIds.find((id) => prefixMatch(id, rest));
  if (found !== undefined) return found;
  if (branch) {
    if (prefixMatch(branch.sourceId, rest)) return branch.sourceId;
    if (prefixMatch(branch.targetId, rest)) return branch.targetId;
  }
  return undefined;
}

export function defaultSourceHandle(kind: string | undefined): string {
  if (kind === 'condition') return 'true';
  if (kind === 'puzzle') return 'solved';
  return 'right';
}

const flowCardMaps = new WeakMap<FlowGraph, Map<string, FlowNode>>();
/** The flow's cards by id, built once per flow value. */
export function flowCardMap(flow: FlowGraph): Map<string, FlowNode> {
  let map = flowCardMaps.get(flow);
  if (!map) {
    map = new Map(flow.nodes.map((n) => [n.id, n]));
    flowCardMaps.set(flow, map);
  }
  return map;
}

export const planEdgeKey = (e: Pick<PlanEdge, 'sourceId' | 'targetId' | 'sourceHandle' | 'targetHandle'>) =>
  `${e.sourceId}\u0000${e.targetId}\u0000${e.sourceHandle}\u0000${e.targetHandle}`;

/** True when the connection was accepted. */
export function addPlanEdge(
  accepted: PlanEdge[],
  keys: Set<string>,
  flow: FlowGraph,
  newCards: ReadonlyMap<string, { kind: string }>,
  candidate: PlanEdgeCandidate,
  warnings: AiPlanWarning[],
): boolean {
  const { sourceId, targetId } = candidate;
  if (sourceId === targetId) return false;
  let sourceHandle = candidate.sourceHandle;
  if (sourceHandle === undefined || sourceHandle === '' || !HANDLE_SET.has(sourceHandle)) {
    const fallback = defaultSourceHandle(newCards.get(sourceId)?.kind ?? flowCardMap(flow).get(sourceId)?.kind);
    if (sourceHandle !== undefined && sourceHandle !== '') {
      warnings.push(planWarning('unknown_source_handle', { handle: sourceHandle, nodeId: sourceId, fallback }));
    }
    sourceHandle = fallback;
  }
  const targetHandle = candidate.targetHandle !== undefined && HANDLE_SET.has(candidate.targetHandle) ? candidate.targetHandle : 'left';
  const edge: PlanEdge = { sourceId, targetId, sourceHandle, targetHandle };
  const key = planEdgeKey(edge);
  if (keys.has(key)) return false;
  if (candidate.label) edge.label = candidate.label;
  keys.add(key);
  accepted.push(edge);
  return true;
}
