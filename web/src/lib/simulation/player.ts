/**
 * What the simulated player window derives from the project: the variables a
 * flow's cards reference, the seed editor's rows, the runtime state rows and
 * the debug export. Pure, so the window only holds what the writer typed.
 */
import type { FlowGraph, FlowValue, Project, Variable } from '@/lib/model/types';
import { setOwn } from '@/lib/model/records';
import { refreshFlowConnections } from '@/lib/flow/groupIo';
import { stableJson } from '@/lib/persistence/stableJson';
import { simulationText, type SimulationSeed, type SimulationState } from './simulationState';
import type { FlowSimulation } from './simulateFlow';

/** The project's variables (project order) named by a condition or instruction in a card of the flow. */
export function referencedVariables(project: Project, flow: FlowGraph): Variable[] {
  const named = new Set<string>();
  for (const node of flow?.nodes ?? []) {
    for (const state of [node?.data?.condition, node?.data?.instruction]) {
      const id = state && typeof state === 'object' ? state.variableId : null;
      if (typeof id === 'string' && id !== '') named.add(id);
    }
  }
  return (project.data?.variables ?? []).filter((variable) => named.has(variable.id));
}

/** "Set.name", with "Set" when the variable's set is missing. */
export function variableLabel(project: Project, variable: Variable): string {
  const set = (project.data?.variableSets ?? []).find((candidate) => candidate.id === variable.setId);
  return `${set ? set.name : 'Set'}.${variable.name}`;
}

export type SeedRow =
  | { group: 'stored'; variable: Variable; label: string; input: 'boolean' | 'number' | 'text' }
  | { group: 'inventory'; variable: Variable; label: string; entityId: string }
  | { group: 'clue'; variable: Variable; label: string };

/** The seed editor's rows: unlinked variables, then item counts, then clues; task links get none. */
export function seedRows(project: Project, variables: readonly Variable[]): SeedRow[] {
  const stored: SeedRow[] = [];
  const inventory: SeedRow[] = [];
  const clues: SeedRow[] = [];
  for (const variable of variables) {
    const label = variableLabel(project, variable);
    const source = variable.source;
    if (!source || source.kind === 'stored') {
      const input = variable.type === 'boolean' ? 'boolean' : variable.type === 'integer' || variable.type === 'float' ? 'number' : 'text';
      stored.push({ group: 'stored', variable, label, input });
    } else if (source.kind === 'inventory_link') {
      if (typeof source.entityId === 'string' && source.entityId !== '') inventory.push({ group: 'inventory', variable, label, entityId: source.entityId });
    } else if (source.kind === 'clue_link') {
      clues.push({ group: 'clue', variable, label });
    }
  }
  return [...stored, ...inventory, ...clues];
}

/** The seed of the window's overrides; each map left out when empty. */
export function buildSimulationSeed(variableOverrides: ReadonlyMap<string, FlowValue>, inventoryOverrides: ReadonlyMap<string, number>): SimulationSeed {
  const seed: SimulationSeed = {};
  if (variableOverrides.size > 0) {
    const values: Record<string, FlowValue> = {};
    for (const [id, value] of variableOverrides) setOwn(values, id, value);
    seed.variableValues = values;
  }
  if (inventoryOverrides.size > 0) {
    const counts: Record<string, number> = {};
    for (const [id, count] of inventoryOverrides) setOwn(counts, id, count);
    seed.inventoryCounts = counts;
  }
  return seed;
}

/** A typed inventory count: empty removes the override (null), else the whole count, at least 0. */
export function parseInventoryOverride(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? Math.max(0, Math.floor(n)) : null;
}

/** One runtime state row's value as text, read from a run's state. */
export function runtimeValueText(variable: Variable, state: SimulationState): string {
  const source = variable.source;
  let value: unknown;
  if (source?.kind === 'inventory_link') {
    value = typeof source.entityId === 'string' && source.entityId !== '' ? (state.inventoryCounts.get(source.entityId) ?? 0) : 0;
  } else if (source?.kind === 'task_link') {
    value = state.taskStates.has(source.nodeId) ? state.taskStates.get(source.nodeId) : variable.defaultValue;
  } else if (source?.kind === 'clue_link') {
    value = state.clueCollected.get(source.nodeId) ?? false;
  } else {
    value = state.variables.has(variable.id) ? state.variables.get(variable.id) : variable.defaultValue;
  }
  return simulationText(value);
}

/** The debug export's text. */
export function simulationExportText(
  project: Project,
  flow: FlowGraph,
  seed: SimulationSeed,
  simulation: FlowSimulation,
  exportedAt: string = new Date().toISOString(),
): string {
  return stableJson({
    exportedAt,
    project: { id: project.meta.id, name: project.meta.name },
    flow: refreshFlowConnections(flow),
    seed,
    simulation,
  });
}


