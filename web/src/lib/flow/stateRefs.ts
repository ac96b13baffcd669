/**
 * What the condition and instruction editors offer and write: the sources a
 * record can read or change (variables, task cards, clue cards), the record
 * written when one is picked, and the operators and operations each offers.
 */
import { defaultConditionData, defaultInstructionData } from '@/lib/model/defaults';
import { CONDITION_OPERATORS_BY_TYPE, defaultValueForType, INSTRUCTION_OPERATIONS_BY_TYPE } from '@/lib/model/variables';
import type { ConditionData, FlowGraph, InstructionData, StateRef, Variable, VariableType } from '@/lib/model/types';

export interface RefCard {
  nodeId: string;
  /** The card's label; empty when it has none (the editor shows the kind's name then). */
  label: string;
}

export interface TaskAndClueCards {
  tasks: RefCard[];
  clues: RefCard[];
}

const perFlow = new WeakMap<FlowGraph, TaskAndClueCards>();
/** The last part read for each flow id: a flow whose tasks and clues read the same keeps its part. */
const lastPartById = new Map<string, TaskAndClueCards>();
let last: { flows: Record<string, FlowGraph>; parts: TaskAndClueCards[]; result: TaskAndClueCards } | null = null;

const sameCards = (a: readonly RefCard[], b: readonly RefCard[]) =>
  a.length === b.length && a.every((c, i) => c.nodeId === b[i].nodeId && c.label === b[i].label);

function cardsOfFlow(flow: FlowGraph): TaskAndClueCards {
  let cached = perFlow.get(flow);
  if (!cached) {
    cached = { tasks: [], clues: [] };
    for (const n of flow.nodes) {
      const label = typeof n.data.label === 'string' ? n.data.label : '';
      if (n.kind === 'task') cached.tasks.push({ nodeId: n.id, label });
      else if (n.kind === 'clue') cached.clues.push({ nodeId: n.id, label });
    }
    const before = lastPartById.get(flow.id);
    if (before && sameCards(before.tasks, cached.tasks) && sameCards(before.clues, cached.clues)) cached = before;
    lastPartById.set(flow.id, cached);
    perFlow.set(flow, cached);
  }
  return cached;
}

/**
 * Every task and clue card of the project, flows in the project's order and
 * cards in flow order. An edit reads only the flows it changed, and the same
 * object is returned while the lists read the same, so the editors of many
 * cards share one list and do not redraw for an edit that leaves it as it was.
 */
export function taskAndClueCards(flows: Record<string, FlowGraph>): TaskAndClueCards {
  if (last && last.flows === flows) return last.result;
  const parts = Object.keys(flows).map((key) => cardsOfFlow(flows[key]));
  if (last && last.parts.length === parts.length && last.parts.every((part, i) => part === parts[i])) {
    last = { ...last, flows };
    return last.result;
  }
  const result: TaskAndClueCards = { tasks: [], clues: [] };
  for (const part of parts) {
    result.tasks.push(...part.tasks);
    result.clues.push(...part.clues);
  }
  last = { flows, parts, result };
  return result;
}

export const isTaskOrClueLinked = (v: Pick<Variable, 'source'>) => v.source?.kind === 'task_link' || v.source?.kind === 'clue_link';
export const isInventoryLinked = (v: Pick<Variable, 'source'>) => v.source?.kind === 'inventory_link';

/** The variables the editors list: all but the task and clue cards' own (those are offered as the cards). */
export function offeredVariables(variables: readonly Variable[]): Variable[] {
  return variables.filter((v) => !isTaskOrClueLinked(v));
}

type RefLike = Pick<ConditionData, 'variableId' | 'ref'>;

/** A stored reference; else the card behind a task- or clue-linked variable. */
export function effectiveRef(value: RefLike | undefined | null, variables: readonly Variable[]): StateRef | null {
  if (!value) return null;
  if (value.ref && (value.ref.kind === 'task' || value.ref.kind === 'clue') && typeof value.ref.nodeId === 'string') return value.ref;
  const variable = value.variableId ? variables.find((v) => v.id === value.variableId) : undefined;
  const source = variable?.source;
  if (source?.kind === 'task_link') return { kind: 'task', nodeId: source.nodeId };
  if (source?.kind === 'clue_link') return { kind: 'clue', nodeId: source.nodeId };
  return null;
}

export type SourceMode = { mode: 'task' | 'clue'; ref: StateRef } | { mode: 'variable'; variable: Variable } | { mode: 'none' };

export function sourceMode(value: RefLike | undefined | null, variables: readonly Variable[]): SourceMode {
  const ref = effectiveRef(value, variables);
  if (ref) return { mode: ref.kind, ref };
  const variable = value?.variableId ? variables.find((v) => v.id === value.variableId) : undefined;
  return variable ? { mode: 'variable', variable } : { mode: 'none' };
}

/** The drop-down value of the source: "task:" or "clue:" and the card id, a variable id, or "". */
export function selectedSource(value: RefLike | undefined | null, variables: readonly Variable[]): string {
  const mode = sourceMode(value, variables);
  if (mode.mode === 'task' || mode.mode === 'clue') return `${mode.mode}:${mode.ref.nodeId}`;
  return mode.mode === 'variable' ? mode.variable.id : '';
}

function parseSource(source: string): StateRef | null {
  for (const kind of ['task', 'clue'] as const) {
    if (source.startsWith(`${kind}:`) && source.length > kind.length + 1) return { kind, nodeId: source.slice(kind.length + 1) };
  }
  return null;
}

const variableType = (v: Variable): VariableType => (v.type in CONDITION_OPERATORS_BY_TYPE ? v.type : 'string');

/** The condition written when a source is picked; null for an entry that names nothing. */
export function conditionForSource(source: string, variables: readonly Variable[]): ConditionData | null {
  const ref = parseSource(source);
  if (ref) return { variableId: null, ref, operator: '==', value: ref.kind === 'task' ? 'completed' : true };
  const variable = variables.find((v) => v.id === source);
  if (!variable) return null;
  const type = variableType(variable);
  return { variableId: variable.id, ref: null, operator: CONDITION_OPERATORS_BY_TYPE[type][0], value: defaultValueForType(type) };
}

/** The instruction written when a target is picked; null also for an inventory-linked variable, which only inventory cards change. */
export function instructionForSource(source: string, variables: readonly Variable[]): InstructionData | null {
  const ref = parseSource(source);
  if (ref) return { variableId: null, ref, operation: 'set', value: ref.kind === 'task' ? 'completed' : true };
  const variable = variables.find((v) => v.id === source);
  if (!variable || isInventoryLinked(variable)) return null;
  return { variableId: variable.id, ref: null, operation: 'set', value: defaultValueForType(variableType(variable)) };
}

export function conditionOperators(mode: SourceMode): readonly string[] {
  if (mode.mode === 'variable') return CONDITION_OPERATORS_BY_TYPE[variableType(mode.variable)];
  return mode.mode === 'none' ? [] : ['==', '!='];
}

export function instructionOperations(variable: Variable): readonly string[] {
  return INSTRUCTION_OPERATIONS_BY_TYPE[variableType(variable)];
}

/** A number field's value: emptied means 0; anything else its numeric value (fractions kept). */
export function numberFieldValue(text: string): number {
  if (text.trim() === '') return 0;
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

export const editedCondition = (value: ConditionData | undefined | null): ConditionData => value ?? defaultConditionData();
export const editedInstruction = (value: InstructionData | undefined | null): InstructionData => value ?? defaultInstructionData();
