import { describe, expect, it } from 'vitest';
import type { FlowGraph, Variable } from '@/lib/model/types';
import {
  conditionForSource,
  conditionOperators,
  instructionForSource,
  instructionOperations,
  numberFieldValue,
  offeredVariables,
  selectedSource,
  sourceMode,
  taskAndClueCards,
} from './stateRefs';

const variable = (id: string, type: Variable['type'], source?: Variable['source']): Variable => ({
  id,
  setId: 'set',
  name: id,
  description: '',
  type,
  defaultValue: '',
  ...(source ? { source } : {}),
});
const variables = [
  variable('int', 'integer'),
  variable('flag', 'boolean'),
  variable('money', 'float'),
  variable('who', 'name'),
  variable('gold', 'integer', { kind: 'inventory_link', entityId: 'e1' }),
  variable('questVar', 'string', { kind: 'task_link', nodeId: 'quest' }),
  variable('clueVar', 'boolean', { kind: 'clue_link', nodeId: 'key' }),
];

describe('what picking a source writes', () => {
  it.each([
    ['an integer variable', 'int', { variableId: 'int', ref: null, operator: '==', value: 0 }],
    ['a boolean variable', 'flag', { variableId: 'flag', ref: null, operator: '==', value: false }],
    ['a name variable', 'who', { variableId: 'who', ref: null, operator: '==', value: '' }],
    ['an inventory-linked variable (conditions may read it)', 'gold', { variableId: 'gold', ref: null, operator: '==', value: 0 }],
    ['a task card', 'task:quest', { variableId: null, ref: { kind: 'task', nodeId: 'quest' }, operator: '==', value: 'completed' }],
    ['a clue card', 'clue:key', { variableId: null, ref: { kind: 'clue', nodeId: 'key' }, operator: '==', value: true }],
    ['an unknown id', 'nope', null],
    ['a bare prefix', 'task:', null],
  ])('condition: %s', (_name, source, written) => {
    expect(conditionForSource(source, variables)).toEqual(written);
  });

  it.each([
    ['an integer variable', 'int', { variableId: 'int', ref: null, operation: 'set', value: 0 }],
    ['a task card', 'task:quest', { variableId: null, ref: { kind: 'task', nodeId: 'quest' }, operation: 'set', value: 'completed' }],
    ['a clue card', 'clue:key', { variableId: null, ref: { kind: 'clue', nodeId: 'key' }, operation: 'set', value: true }],
    ['an inventory-linked variable changes nothing', 'gold', null],
  ])('instruction: %s', (_name, source, written) => {
    expect(instructionForSource(source, variables)).toEqual(written);
  });
});

describe('what the editors show', () => {
  it.each([
    ['a new record', undefined, '', 'none'],
    ['a stored variable', { variableId: 'int', ref: null }, 'int', 'variable'],
    ['a stored task reference', { variableId: null, ref: { kind: 'task' as const, nodeId: 'quest' } }, 'task:quest', 'task'],
    ["a task's derived variable shows its task", { variableId: 'questVar', ref: null }, 'task:quest', 'task'],
    ["a clue's derived variable shows its clue", { variableId: 'clueVar', ref: null }, 'clue:key', 'clue'],
    ['a deleted variable shows the empty entry', { variableId: 'gone', ref: null }, '', 'none'],
    ['a reference to a deleted card keeps its mode', { variableId: null, ref: { kind: 'clue' as const, nodeId: 'gone' } }, 'clue:gone', 'clue'],
  ])('%s', (_name, value, selected, mode) => {
    expect(selectedSource(value, variables)).toBe(selected);
    expect(sourceMode(value, variables).mode).toBe(mode);
  });

  it.each([
    ['int', ['==', '!=', '>', '>=', '<', '<='], ['set', 'add', 'subtract']],
    ['money', ['==', '!=', '>', '>=', '<', '<='], ['set', 'add', 'subtract']],
    ['flag', ['==', '!='], ['set']],
    ['who', ['==', '!='], ['set']],
  ])('%s offers its operators and operations', (id, operators, operations) => {
    const mode = sourceMode({ variableId: id, ref: null }, variables);
    expect(conditionOperators(mode)).toEqual(operators);
    expect(mode.mode === 'variable' && instructionOperations(mode.variable)).toEqual(operations);
  });

  it('task and clue references compare with == and != only; nothing selected offers none', () => {
    expect(conditionOperators(sourceMode({ variableId: null, ref: { kind: 'task', nodeId: 'q' } }, variables))).toEqual(['==', '!=']);
    expect(conditionOperators(sourceMode(undefined, variables))).toEqual([]);
  });

  it('lists every variable but the task and clue cards own ones', () => {
    expect(offeredVariables(variables).map((v) => v.id)).toEqual(['int', 'flag', 'money', 'who', 'gold']);
  });

  it.each([
    ['', 0],
    ['  ', 0],
    ['2.5', 2.5],
    ['-3', -3],
    ['abc', 0],
  ])('number field %j → %d', (text, value) => {
    expect(numberFieldValue(text)).toBe(value);
  });
});

describe('taskAndClueCards', () => {
  const flow = (id: string, nodes: [string, string, string][]): FlowGraph => ({
    id,
    name: id,
    nodes: nodes.map(([nid, kind, label]) => ({ id: nid, kind: kind as never, position: { x: 0, y: 0 }, data: { label } })),
    edges: [],
  });
  it('lists tasks and clues of every flow in order, and keeps one list while it reads the same', () => {
    const a = flow('a', [['t1', 'task', 'Find'], ['h', 'hub', ''], ['c1', 'clue', '']]);
    const b = flow('b', [['t2', 'task', '']]);
    const first = taskAndClueCards({ a, b });
    expect(first).toEqual({
      tasks: [
        { nodeId: 't1', label: 'Find' },
        { nodeId: 't2', label: '' },
      ],
      clues: [{ nodeId: 'c1', label: '' }],
    });
    const hubRenamed = { ...a, nodes: a.nodes.map((n) => (n.id === 'h' ? { ...n, data: { label: 'typed' } } : n)) };
    expect(taskAndClueCards({ a: hubRenamed, b })).toBe(first);
    const taskRenamed = { ...b, nodes: [{ ...b.nodes[0], data: { label: 'Escape' } }] };
    expect(taskAndClueCards({ a: hubRenamed, b: taskRenamed }).tasks[1]).toEqual({ nodeId: 't2', label: 'Escape' });
  });
});
