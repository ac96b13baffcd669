/**
 * The tracked state of one simulated playthrough and the rules that read and
 * change it: variables, task states, collected clues and inventory counts.
 *
 * Ids come from project files, so every map is a `Map`: an id such as
 * "__proto__" stays an ordinary entry. Maps also keep insertion order for
 * every key, which the visit keys of the walk depend on.
 */
import type { ConditionData, FlowGraph, FlowNode, FlowValue, InstructionData, Project, Variable } from '@/lib/model/types';
import { ownGet } from '@/lib/model/records';

export interface SimulationState {
  variables: Map<string, FlowValue>;
  taskStates: Map<string, FlowValue>;
  clueCollected: Map<string, boolean>;
  inventoryCounts: Map<string, number>;
}

/** Start overrides; plain records (own properties) so they export as JSON as they are. */
export interface SimulationSeed {
  variableValues?: Record<string, FlowValue>;
  inventoryCounts?: Record<string, number>;
}

/**
 * Look-ups over one project, built on first use and kept per project value
 * (a project is never changed in place, so an edit brings a new one).
 */
export interface ProjectIndex {
  variable(id: string): Variable | undefined;
  /** The first card with that id in project flow order, any flow. */
  card(id: string): FlowNode | undefined;
}

const indexes = new WeakMap<object, ProjectIndex>();

export function projectIndex(project: Project): ProjectIndex {
  let index = indexes.get(project);
  if (index) return index;
  let variables: Map<string, Variable> | null = null;
  let cards: Map<string, FlowNode> | null = null;
  index = {
    variable(id) {
      if (!variables) {
        variables = new Map();
        for (const v of project.data?.variables ?? []) if (v && !variables.has(v.id)) variables.set(v.id, v);
      }
      return variables.get(id);
    },
    card(id) {
      if (!cards) {
        cards = new Map();
        const flows = project.data?.flows ?? {};
        for (const key of Object.keys(flows)) {
          for (const node of ownGet(flows, key)?.nodes ?? []) if (node && !cards.has(node.id)) cards.set(node.id, node);
        }
      }
      return cards.get(id);
    },
  };
  indexes.set(project, index);
  return index;
}

// ---------------------------------------------------------------------------
// Value conversions

export function simulationBoolean(value: unknown): boolean {
  return !(value === false || value === 0 || value === '' || value === undefined || value === null);
}

export function simulationText(value: unknown): string {
  if (typeof value === 'number') return String(value);
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'string') return value;
  return '';
}

const NUMERIC_OPERATORS = new Set(['==', '!=', '>', '>=', '<', '<=']);

/** Compares a tracked value with an expected one; an operator outside the six gives false. */
export function compareSimulationValues(actual: unknown, operator: unknown, expected: unknown): boolean {
  const op = typeof operator === 'string' ? operator : '';
  if (!NUMERIC_OPERATORS.has(op)) return false;
  if (typeof actual === 'number' && typeof expected === 'number') {
    switch (op) {
      case '==':
        return actual === expected;
      case '!=':
        return actual !== expected;
      case '>':
        return actual > expected;
      case '>=':
        return actual >= expected;
      case '<':
        return actual < expected;
      default:
        return actual <= expected;
    }
  }
  if (typeof actual === 'boolean' && typeof expected === 'boolean') {
    return op === '!=' ? actual !== expected : actual === expected;
  }
  if (op === '==') return simulationText(actual) === simulationText(expected);
  if (op === '!=') return simulationText(actual) !== simulationText(expected);
  return false;
}

// ---------------------------------------------------------------------------
// State

export function cloneSimulationState(state: SimulationState): SimulationState {
  return {
    variables: new Map(state.variables),
    taskStates: new Map(state.taskStates),
    clueCollected: new Map(state.clueCollected),
    inventoryCounts: new Map(state.inventoryCounts),
  };
}

export function initialSimulationState(project: Project, flow: FlowGraph): SimulationState {
  const state: SimulationState = { variables: new Map(), taskStates: new Map(), clueCollected: new Map(), inventoryCounts: new Map() };
  for (const variable of project.data?.variables ?? []) {
    if (variable && !state.variables.has(variable.id)) state.variables.set(variable.id, variable.defaultValue);
  }
  for (const node of flow?.nodes ?? []) {
    if (node?.kind === 'task') {
      const stored = node.data?.taskState;
      state.taskStates.set(node.id, typeof stored === 'string' && stored !== '' ? stored : 'notStarted');
    } else if (node?.kind === 'clue') {
      state.clueCollected.set(node.id, simulationBoolean(node.data?.clueDiscovered));
    }
  }
  return state;
}

const wholeCount = (value: unknown): number => {
  const n = typeof value === 'number' && Number.isFinite(value) ? Math.floor(value) : 0;
  return n > 0 ? n : 0;
};

/** Applies start overrides to the state in place. */
export function applySimulationSeed(project: Project, state: SimulationState, seed?: SimulationSeed | null): void {
  if (!seed) return;
  const index = projectIndex(project);
  const values = seed.variableValues ?? {};
  for (const id of Object.keys(values)) {
    const value = ownGet(values, id) as FlowValue;
    const source = index.variable(id)?.source;
    if (source?.kind === 'clue_link') state.clueCollected.set(source.nodeId, simulationBoolean(value));
    else state.variables.set(id, value);
  }
  const counts = seed.inventoryCounts ?? {};
  for (const entityId of Object.keys(counts)) state.inventoryCounts.set(entityId, wholeCount(ownGet(counts, entityId)));
}

/** The value a condition sees for a variable, linked sources read through their cards. */
export function readSimulationVariable(project: Project, state: SimulationState, variableId: string, variable?: Variable): FlowValue {
  const index = projectIndex(project);
  const record = variable ?? index.variable(variableId);
  const source = record?.source;
  if (source?.kind === 'inventory_link') {
    return state.inventoryCounts.get(typeof source.entityId === 'string' ? source.entityId : '') ?? 0;
  }
  if (source?.kind === 'task_link') {
    const tracked = state.taskStates.get(source.nodeId);
    if (simulationBoolean(tracked)) return tracked as FlowValue;
    const stored = index.card(source.nodeId)?.data?.taskState;
    return typeof stored === 'string' && stored !== '' ? stored : 'notStarted';
  }
  if (source?.kind === 'clue_link') {
    const tracked = state.clueCollected.get(source.nodeId);
    if (tracked !== undefined) return tracked;
    return simulationBoolean(index.card(source.nodeId)?.data?.clueDiscovered);
  }
  if (state.variables.has(variableId)) return state.variables.get(variableId) as FlowValue;
  return record ? record.defaultValue : false;
}

const refOf = (value: { ref?: unknown } | undefined): { kind: string; nodeId: string } | null => {
  const ref = value?.ref as { kind?: unknown; nodeId?: unknown } | null | undefined;
  if (!ref || typeof ref !== 'object' || typeof ref.nodeId !== 'string') return null;
  return ref.kind === 'task' || ref.kind === 'clue' ? { kind: ref.kind, nodeId: ref.nodeId } : null;
};

export function evaluateSimulationCondition(project: Project, state: SimulationState, condition: ConditionData | null | undefined): boolean {
  if (!condition || typeof condition !== 'object') return false;
  const ref = refOf(condition);
  if (ref?.kind === 'task') return compareSimulationValues(state.taskStates.get(ref.nodeId) ?? 'notStarted', condition.operator, condition.value);
  if (ref?.kind === 'clue') return compareSimulationValues(state.clueCollected.get(ref.nodeId) ?? false, condition.operator, condition.value);
  if (typeof condition.variableId === 'string' && condition.variableId !== '') {
    return compareSimulationValues(readSimulationVariable(project, state, condition.variableId), condition.operator, condition.value);
  }
  return false;
}

/** Applies one instruction to the state in place. */
export function applySimulationInstruction(project: Project, state: SimulationState, instruction: InstructionData | null | undefined): void {
  if (!instruction || typeof instruction !== 'object') return;
  const ref = refOf(instruction);
  if (ref?.kind === 'task') {
    state.taskStates.set(ref.nodeId, instruction.value);
    return;
  }
  if (ref?.kind === 'clue') {
    state.clueCollected.set(ref.nodeId, simulationBoolean(instruction.value));
    return;
  }
  const id = instruction.variableId;
  if (typeof id !== 'string' || id === '') return;
  const variable = projectIndex(project).variable(id);
  if (!variable) return;
  const source = variable.source;
  if (source?.kind === 'inventory_link') return;
  if (source?.kind === 'task_link') {
    state.taskStates.set(source.nodeId, instruction.value);
    return;
  }
  if (source?.kind === 'clue_link') {
    state.clueCollected.set(source.nodeId, simulationBoolean(instruction.value));
    return;
  }
  const value = instruction.value;
  if ((variable.type === 'integer' || variable.type === 'float') && typeof value === 'number' && Number.isFinite(value)) {
    const current = state.variables.has(id) ? state.variables.get(id) : variable.defaultValue;
    const base = typeof current === 'number' ? current : 0;
    if (instruction.operation === 'add') state.variables.set(id, base + value);
    else if (instruction.operation === 'subtract') state.variables.set(id, base - value);
    else state.variables.set(id, value);
    return;
  }
  state.variables.set(id, value);
}

/** What entering a card does to the state, in place. */
export function applyCardEffects(project: Project, card: FlowNode, state: SimulationState): void {
  const data = card.data ?? ({} as FlowNode['data']);
  if (card.kind === 'instruction' && data.instruction) applySimulationInstruction(project, state, data.instruction);
  if (card.kind === 'inventory') {
    const change = data.inventory;
    const entityId = change?.entityId;
    if (typeof entityId === 'string' && entityId !== '') {
      const quantity = Math.max(1, wholeCount(change?.quantity));
      const count = state.inventoryCounts.get(entityId) ?? 0;
      state.inventoryCounts.set(entityId, change?.operation === 'take' ? Math.max(0, count - quantity) : count + quantity);
    }
  }
  if (card.kind === 'clue') state.clueCollected.set(card.id, true);
}

/** Equal exactly when the card and all four maps, entries in order, are equal. */
export function simulationVisitKey(nodeId: string, state: SimulationState): string {
  return JSON.stringify([nodeId, [...state.variables], [...state.taskStates], [...state.clueCollected], [...state.inventoryCounts]]);
}

/** A state as plain records (own properties), for JSON and for display. */
export function simulationStateRecord(state: SimulationState): Record<string, Record<string, unknown>> {
  const record = (map: Map<string, unknown>) => {
    const out: Record<string, unknown> = {};
    for (const [key, value] of map) Object.defineProperty(out, key, { value, enumerable: true, writable: true, configurable: true });
    return out;
  };
  return {
    variables: record(state.variables),
    taskStates: record(state.taskStates),
    clueCollected: record(state.clueCollected),
    inventoryCounts: record(state.inventoryCounts),
  };
}

