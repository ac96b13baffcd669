/** What the variables page derives from the project: usage counts, filters, item choices, card labels. */
import { entityDisplayName } from '@/lib/model/entities';
import type { Entity, EntityTemplate, FlowGraph, Variable, VariableSet, VariableSourceKind, VariableType } from '@/lib/model/types';
import { variableSourceKind } from '@/lib/model/variables';

export const VARIABLE_PAGE_TYPES: readonly VariableType[] = ['boolean', 'integer', 'float', 'name', 'string'];
export const VARIABLE_SOURCE_KINDS: readonly VariableSourceKind[] = ['stored', 'inventory_link', 'task_link', 'clue_link'];

export const SOURCE_LABEL_KEYS: Readonly<Record<VariableSourceKind, string>> = {
  stored: 'variables.sources.stored',
  inventory_link: 'variables.sources.inventoryLink',
  task_link: 'variables.sources.taskLink',
  clue_link: 'variables.sources.clueLink',
};

function namedVariableId(ref: unknown): string | null {
  if (typeof ref !== 'object' || ref === null) return null;
  const id = (ref as { variableId?: unknown }).variableId;
  return typeof id === 'string' && id !== '' ? id : null;
}

/** References per variable id over every flow: card and connection conditions and instructions. */
export function countVariableUsage(flows: Readonly<Record<string, FlowGraph>>): Map<string, number> {
  const counts = new Map<string, number>();
  const add = (ref: unknown) => {
    const id = namedVariableId(ref);
    if (id !== null) counts.set(id, (counts.get(id) ?? 0) + 1);
  };
  for (const key of Object.keys(flows)) {
    const flow = flows[key];
    for (const node of flow.nodes ?? []) {
      add(node.data?.condition);
      add(node.data?.instruction);
    }
    for (const edge of flow.edges ?? []) {
      add(edge.condition);
      add(edge.instruction);
    }
  }
  return counts;
}

export interface VariableFilters {
  text: string;
  setId: string;
  type: string;
  source: string;
  unusedOnly: boolean;
}

export const NO_VARIABLE_FILTERS: VariableFilters = { text: '', setId: '', type: '', source: '', unusedOnly: false };

/** The variables that pass the filters, in project order ("" means all). */
export function filterVariables(
  variables: readonly Variable[],
  sets: readonly VariableSet[],
  usage: ReadonlyMap<string, number>,
  filters: VariableFilters,
): Variable[] {
  const needle = filters.text.trim().toLowerCase();
  const setNames = new Map(sets.map((s) => [s.id, s.name.toLowerCase()]));
  return variables.filter((v) => {
    if (filters.setId && v.setId !== filters.setId) return false;
    if (filters.type && v.type !== filters.type) return false;
    if (filters.source && variableSourceKind(v.source) !== filters.source) return false;
    if (filters.unusedOnly && (usage.get(v.id) ?? 0) > 0) return false;
    if (!needle) return true;
    return (
      v.name.toLowerCase().includes(needle) ||
      v.description.toLowerCase().includes(needle) ||
      (setNames.get(v.setId) ?? '').includes(needle)
    );
  });
}

/** Items an inventory link may name: the entities of the template named "item", else all. */
export function inventoryItemChoices(templates: readonly EntityTemplate[], entities: readonly Entity[]): { id: string; label: string }[] {
  const byId = new Map(templates.map((t) => [t.id, t]));
  const item = templates.find((t) => t.name.trim().toLowerCase() === 'item');
  const pool = item ? entities.filter((e) => e.templateId === item.id) : entities;
  return pool.map((e) => ({ id: e.id, label: entityDisplayName(e, byId.get(e.templateId)) }));
}

/** Trimmed card labels by card id over every flow (the first flow holding an id wins). */
export function cardLabelIndex(flows: Readonly<Record<string, FlowGraph>>): Map<string, string> {
  const labels = new Map<string, string>();
  for (const key of Object.keys(flows)) {
    for (const node of flows[key].nodes ?? []) {
      if (!labels.has(node.id)) labels.set(node.id, typeof node.data?.label === 'string' ? node.data.label.trim() : '');
    }
  }
  return labels;
}
