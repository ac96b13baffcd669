/** Names and links of variables: identifier form, qualified names, uniqueness, linked sources. */
import type { FlowNode, Project, Variable, VariableSet, VariableSource, VariableSourceKind, VariableType, VariableValue } from './types';

/**
 * The one folding rule for technical names (variable names, gameplay tags):
 * trimmed, accents removed (so "Árpád" gives "Arpad"), every other run of
 * characters outside A-Z, a-z, 0-9 and "_" to one "_", and "_" trimmed from
 * both ends; `fallback` when nothing is left.
 */
export function foldIdentifier(text: string, fallback: string): string {
  const result = String(text ?? '')
    .trim()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9_]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return result || fallback;
}

/** A variable's identifier form; "unnamed" when nothing is left. */
export function identifierName(text: string): string {
  return foldIdentifier(text, 'unnamed');
}

export function qualifiedVariableName(variable: Pick<Variable, 'setId' | 'name'>, sets: readonly VariableSet[]): string {
  const set = sets.find((candidate) => candidate.id === variable.setId);
  return `${identifierName(set ? set.name : 'Global')}.${identifierName(variable.name)}`;
}

export function qualifiedVariableNames(variables: readonly Variable[], sets: readonly VariableSet[]): Map<string, string> {
  const setNames = new Map<string, string>();
  for (const set of sets) if (!setNames.has(set.id)) setNames.set(set.id, identifierName(set.name));
  const result = new Map<string, string>();
  for (const variable of variables) {
    result.set(variable.id, `${setNames.get(variable.setId) ?? 'Global'}.${identifierName(variable.name)}`);
  }
  return result;
}

export function duplicateQualifiedNames(variables: readonly Variable[], sets: readonly VariableSet[]): Set<string> {
  const names = qualifiedVariableNames(variables, sets);
  const counts = new Map<string, number>();
  for (const variable of variables) {
    const name = names.get(variable.id) as string;
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return new Set(variables.filter((v) => (counts.get(names.get(v.id) as string) ?? 0) > 1).map((v) => v.id));
}

export function duplicateSetNames(sets: readonly VariableSet[]): Set<string> {
  const counts = new Map<string, number>();
  for (const set of sets) counts.set(identifierName(set.name), (counts.get(identifierName(set.name)) ?? 0) + 1);
  return new Set(sets.filter((set) => (counts.get(identifierName(set.name)) ?? 0) > 1).map((set) => set.id));
}

/** base, or base_2, base_3 … — the first whose identifier form no existing name has. */
export function uniqueVariableName(base: string, existingNames: Iterable<string>): string {
  const taken = new Set<string>();
  for (const name of existingNames) taken.add(identifierName(name));
  if (!taken.has(identifierName(base))) return base;
  for (let counter = 2; ; counter += 1) {
    const candidate = `${base}_${counter}`;
    if (!taken.has(identifierName(candidate))) return candidate;
  }
}

export function defaultValueForType(type: VariableType | string): VariableValue {
  switch (type) {
    case 'boolean':
      return false;
    case 'integer':
    case 'float':
      return 0;
    default:
      return '';
  }
}

export const CONDITION_OPERATORS_BY_TYPE: Readonly<Record<VariableType, readonly string[]>> = {
  boolean: ['==', '!='],
  string: ['==', '!='],
  name: ['==', '!='],
  integer: ['==', '!=', '>', '>=', '<', '<='],
  float: ['==', '!=', '>', '>=', '<', '<='],
};

export const INSTRUCTION_OPERATIONS_BY_TYPE: Readonly<Record<VariableType, readonly string[]>> = {
  boolean: ['set'],
  string: ['set'],
  name: ['set'],
  integer: ['set', 'add', 'subtract'],
  float: ['set', 'add', 'subtract'],
};

export function isLinkedSource(source: VariableSource | undefined | null): boolean {
  const kind = source?.kind;
  return kind === 'inventory_link' || kind === 'task_link' || kind === 'clue_link';
}

export function variableSourceKind(source: VariableSource | undefined | null): VariableSourceKind {
  return source?.kind ?? 'stored';
}

function findCard(project: Project, nodeId: string): FlowNode | undefined {
  const flows = project.data.flows;
  for (const key of Object.keys(flows)) {
    const node = flows[key].nodes.find((candidate) => candidate.id === nodeId);
    if (node) return node;
  }
  return undefined;
}

export function linkedTaskValue(project: Project, nodeId: string, runtimeState?: unknown): string {
  if (typeof runtimeState === 'string' && runtimeState !== '') return runtimeState;
  const state = findCard(project, nodeId)?.data.taskState;
  return typeof state === 'string' && state !== '' ? state : 'notStarted';
}

export function linkedClueValue(project: Project, nodeId: string, runtimeFlag?: unknown): boolean {
  if (runtimeFlag !== undefined) return Boolean(runtimeFlag);
  return Boolean(findCard(project, nodeId)?.data.clueDiscovered);
}
