/**
 * Variable and variable-set actions. Derived (linked) variables are never
 * renamed, retyped, moved, revalued or removed by hand.
 */
import { makeId } from '@/lib/model/ids';
import { isPlainObject } from '@/lib/model/records';
import { VARIABLE_TYPES, type Project, type Variable, type VariableSource, type VariableType } from '@/lib/model/types';
import { defaultValueForType, isLinkedSource, uniqueVariableName } from '@/lib/model/variables';
import type { StoreContext } from './projectStoreTypes';

export interface VariableActions {
  addVariable(setId?: string): string;
  createVariable(name: string, type: VariableType): string;
  updateVariableName(variableId: string, name: string): void;
  updateVariableDescription(variableId: string, text: string): void;
  updateVariableSource(variableId: string, source: VariableSource): void;
  changeVariableType(variableId: string, type: VariableType): void;
  updateVariableValue(variableId: string, value: boolean | number | string): void;
  assignVariableSet(variableId: string, setId: string): void;
  removeVariable(variableId: string): void;
  reorderVariables(from: number, to: number): void;
  addVariableSet(): string;
  updateVariableSetName(setId: string, name: string): void;
  updateVariableSetDescription(setId: string, text: string): void;
  removeVariableSet(setId: string): void;
  reorderVariableSets(from: number, to: number): void;
}

const isVariableType = (t: unknown): t is VariableType => (VARIABLE_TYPES as readonly unknown[]).includes(t);
const isValue = (v: unknown): v is boolean | number | string =>
  typeof v === 'boolean' || typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v));

function isVariableSource(value: unknown): value is VariableSource {
  if (!isPlainObject(value)) return false;
  switch (value.kind) {
    case 'stored':
      return true;
    case 'inventory_link':
      return value.entityId === null || typeof value.entityId === 'string';
    case 'task_link':
    case 'clue_link':
      return typeof value.nodeId === 'string' && value.nodeId !== '';
    default:
      return false;
  }
}

/** Moves one item; null when an index is out of range or both are equal. */
export function moveListItem<T>(list: readonly T[], from: number, to: number): T[] | null {
  if (!Number.isInteger(from) || !Number.isInteger(to) || from === to) return null;
  if (from < 0 || to < 0 || from >= list.length || to >= list.length) return null;
  const next = list.slice();
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

export function createVariableActions(ctx: StoreContext): VariableActions {
  const project = () => ctx.getState().currentProject;
  const findVariable = (id: unknown) =>
    typeof id === 'string' ? project()?.data.variables.find((v) => v.id === id) : undefined;
  const findSet = (id: unknown) =>
    typeof id === 'string' ? project()?.data.variableSets.find((s) => s.id === id) : undefined;
  const editableVariable = (id: unknown) => {
    const variable = findVariable(id);
    return variable && !isLinkedSource(variable.source) ? variable : undefined;
  };
  const patchVariable = (id: string, patch: (v: Variable) => Variable) =>
    ctx.commit((p) => ({ ...p, data: { ...p.data, variables: p.data.variables.map((v) => (v.id === id ? patch(v) : v)) } }));
  const insertVariable = (variable: Variable) =>
    ctx.commit((p) => ({ ...p, data: { ...p.data, variables: [variable, ...p.data.variables] } }));
  const namesInSet = (p: Project, setId: string) => p.data.variables.filter((v) => v.setId === setId).map((v) => v.name);

  return {
    addVariable(setId) {
      const p = project();
      if (!p) return '';
      if (setId !== undefined && !findSet(setId)) return '';
      const set = setId ?? p.data.variableSets[0]?.id ?? '';
      const variable: Variable = {
        id: makeId('var'),
        setId: set,
        name: uniqueVariableName('new_variable', namesInSet(p, set)),
        description: '',
        type: 'boolean',
        defaultValue: false,
        source: { kind: 'stored' },
      };
      return insertVariable(variable) ? variable.id : '';
    },

    createVariable(name, type) {
      const p = project();
      if (!p || typeof name !== 'string' || !isVariableType(type)) return '';
      const set = p.data.variableSets[0]?.id ?? '';
      const variable: Variable = {
        id: makeId('var'),
        setId: set,
        name: uniqueVariableName(name.trim() || 'variable', namesInSet(p, set)),
        description: '',
        type,
        defaultValue: defaultValueForType(type),
        source: { kind: 'stored' },
      };
      return insertVariable(variable) ? variable.id : '';
    },

    updateVariableName(variableId, name) {
      if (!editableVariable(variableId) || typeof name !== 'string') return;
      patchVariable(variableId, (v) => ({ ...v, name }));
    },

    updateVariableDescription(variableId, text) {
      if (!findVariable(variableId) || typeof text !== 'string') return;
      patchVariable(variableId, (v) => ({ ...v, description: text }));
    },

    updateVariableSource(variableId, source) {
      if (!editableVariable(variableId) || !isVariableSource(source)) return;
      patchVariable(variableId, (v) =>
        source.kind === 'inventory_link'
          ? { ...v, source: { ...source }, type: 'integer', defaultValue: 0 }
          : { ...v, source: { ...source } as VariableSource },
      );
    },

    changeVariableType(variableId, type) {
      const variable = findVariable(variableId);
      if (!variable || !isVariableType(type)) return;
      const kind = variable.source?.kind;
      if (kind === 'inventory_link') {
        patchVariable(variableId, (v) => ({ ...v, type: 'integer', defaultValue: 0 }));
        return;
      }
      if (isLinkedSource(variable.source)) return;
      patchVariable(variableId, (v) => ({ ...v, type, defaultValue: defaultValueForType(type) }));
    },

    updateVariableValue(variableId, value) {
      if (!editableVariable(variableId) || !isValue(value)) return;
      // An Integer holds whole numbers: a fraction is cut toward zero, as entity Integer fields do.
      patchVariable(variableId, (v) => ({ ...v, defaultValue: v.type === 'integer' && typeof value === 'number' ? Math.trunc(value) + 0 : value }));
    },

    assignVariableSet(variableId, setId) {
      if (!editableVariable(variableId) || !findSet(setId)) return;
      patchVariable(variableId, (v) => ({ ...v, setId }));
    },

    removeVariable(variableId) {
      if (!editableVariable(variableId)) return;
      ctx.commit((p) => ({ ...p, data: { ...p.data, variables: p.data.variables.filter((v) => v.id !== variableId) } }));
    },

    reorderVariables(from, to) {
      const p = project();
      if (!p || !moveListItem(p.data.variables, from, to)) return;
      ctx.commit((cur) => ({ ...cur, data: { ...cur.data, variables: moveListItem(cur.data.variables, from, to) ?? cur.data.variables } }));
    },

    addVariableSet() {
      const p = project();
      if (!p) return '';
      const set = {
        id: makeId('varset'),
        name: uniqueVariableName('New set', p.data.variableSets.map((s) => s.name)),
        description: '',
      };
      return ctx.commit((cur) => ({ ...cur, data: { ...cur.data, variableSets: [...cur.data.variableSets, set] } }))
        ? set.id
        : '';
    },

    updateVariableSetName(setId, name) {
      if (!findSet(setId) || typeof name !== 'string') return;
      ctx.commit((p) => ({
        ...p,
        data: { ...p.data, variableSets: p.data.variableSets.map((s) => (s.id === setId ? { ...s, name } : s)) },
      }));
    },

    updateVariableSetDescription(setId, text) {
      if (!findSet(setId) || typeof text !== 'string') return;
      ctx.commit((p) => ({
        ...p,
        data: { ...p.data, variableSets: p.data.variableSets.map((s) => (s.id === setId ? { ...s, description: text } : s)) },
      }));
    },

    removeVariableSet(setId) {
      const p = project();
      if (!p || p.data.variableSets.length <= 1 || !findSet(setId)) return;
      ctx.commit((cur) => {
        const sets = cur.data.variableSets.filter((s) => s.id !== setId);
        const target = sets[0].id;
        return {
          ...cur,
          data: {
            ...cur.data,
            variableSets: sets,
            variables: cur.data.variables.map((v) => (v.setId === setId ? { ...v, setId: target } : v)),
          },
        };
      });
    },

    reorderVariableSets(from, to) {
      const p = project();
      if (!p || !moveListItem(p.data.variableSets, from, to)) return;
      ctx.commit((cur) => ({
        ...cur,
        data: { ...cur.data, variableSets: moveListItem(cur.data.variableSets, from, to) ?? cur.data.variableSets },
      }));
    },
  };
}
