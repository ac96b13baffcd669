import { describe, expect, it } from 'vitest';
import { duplicateQualifiedNames, duplicateSetNames } from '@/lib/model/variables';
import type { FlowGraph, Variable, VariableSet } from '@/lib/model/types';
import { wholeListMove } from '@/lib/reorder';
import { cardLabelIndex, countVariableUsage, filterVariables, inventoryItemChoices, NO_VARIABLE_FILTERS } from './variablesView';

const ref = (variableId: string | null) => ({ variableId, ref: null, operator: '==', operation: 'set', value: true });
const node = (id: string, data: Record<string, unknown>) => ({ id, kind: 'condition', position: { x: 0, y: 0 }, data: { label: id, ...data } });

describe('countVariableUsage', () => {
  it('counts card and connection conditions and instructions over every flow, nested ones included', () => {
    const flows = {
      root: {
        id: 'root',
        name: 'Root',
        nodes: [node('c1', { condition: ref('hp'), instruction: ref('gold') }), node('c2', { condition: ref(null) })],
        edges: [{ id: 'e1', source: 'c1', target: 'c2', condition: ref('hp'), instruction: ref('hp') }],
      },
      inner: { id: 'inner', name: 'Inner', parentFlowId: 'root', nodes: [node('c3', { instruction: ref('gold') })], edges: [] },
    } as unknown as Record<string, FlowGraph>;
    const usage = countVariableUsage(flows);
    expect(Object.fromEntries(usage)).toEqual({ hp: 3, gold: 2 });
    expect(usage.get('unused') ?? 0).toBe(0);
  });
});

describe('variable filters', () => {
  const sets: VariableSet[] = [
    { id: 's1', name: 'Story', description: '' },
    { id: 's2', name: 'Combat', description: '' },
  ];
  const v = (id: string, setId: string, name: string, extra: Partial<Variable> = {}): Variable => ({
    id,
    setId,
    name,
    description: '',
    type: 'boolean',
    defaultValue: false,
    source: { kind: 'stored' },
    ...extra,
  });
  const vars = [
    v('a', 's1', 'met_king', { description: 'The Royal audience' }),
    v('b', 's2', 'hp', { type: 'integer', defaultValue: 0 }),
    v('c', 's2', 'potions', { type: 'integer', source: { kind: 'inventory_link', entityId: null } }),
    v('d', 's1', 'door', { source: undefined }),
  ];
  const usage = new Map([['b', 2]]);
  it.each([
    ['no filter keeps project order', {}, ['a', 'b', 'c', 'd']],
    ['text in the name', { text: '  HP ' }, ['b']],
    ['text in the description', { text: 'royal' }, ['a']],
    ['text in the set name', { text: 'comb' }, ['b', 'c']],
    ['set', { setId: 's1' }, ['a', 'd']],
    ['type', { type: 'integer' }, ['b', 'c']],
    ['source: a missing source counts as stored', { source: 'stored' }, ['a', 'b', 'd']],
    ['source inventory link', { source: 'inventory_link' }, ['c']],
    ['unused only', { unusedOnly: true }, ['a', 'c', 'd']],
    ['all together', { text: 'o', setId: 's2', unusedOnly: true }, ['c']],
  ])('%s', (_, filters, expected) => {
    expect(filterVariables(vars, sets, usage, { ...NO_VARIABLE_FILTERS, ...filters }).map((x) => x.id)).toEqual(expected);
  });

  it.each([
    ['Story', 'Story!', true],
    ['Story', 'story', false],
    ['Ünlock', 'Unlock', true],
  ])('sets %s and %s collide: %s', (a, b, collide) => {
    const pair = [
      { id: 'x', name: a, description: '' },
      { id: 'y', name: b, description: '' },
    ];
    expect(duplicateSetNames(pair).size).toBe(collide ? 2 : 0);
    const vs = [v('1', 'x', 'flag'), v('2', 'y', 'flag')];
    expect(duplicateQualifiedNames(vs, pair).size).toBe(collide ? 2 : 0);
  });
});

describe('wholeListMove', () => {
  const whole = ['a', 'b', 'c', 'd', 'e', 'f'];
  it.each([
    ['third shown onto first under a filter', ['b', 'd', 'f'], 2, 0, { from: 5, to: 1 }],
    ['first shown onto last', ['b', 'd', 'f'], 0, 2, { from: 1, to: 5 }],
    ['unfiltered is the identity', whole, 1, 3, { from: 1, to: 3 }],
    ['the same row', ['b', 'd'], 1, 1, null],
    ['out of range', ['b', 'd'], 0, 4, null],
    ['not a whole number', ['b', 'd'], 0.5, 1, null],
  ])('%s', (_, shown, from, to, expected) => {
    expect(wholeListMove(shown, whole, from, to)).toEqual(expected);
  });
});

describe('inventory item choices and card labels', () => {
  const templates = [
    { id: 't1', name: 'Character', fields: [{ key: 'name', label: 'Name', type: 'string' as const }] },
    { id: 't2', name: ' ITEM ', fields: [{ key: 'name', label: 'Name', type: 'string' as const }] },
  ];
  const entities = [
    { id: 'e1', templateId: 't1', data: { name: 'Ann' } },
    { id: 'e2', templateId: 't2', data: { name: '  Sword ' } },
    { id: 'e3', templateId: 't2', data: { name: '' } },
  ];
  it('offers the entities of the template named item, else all', () => {
    expect(inventoryItemChoices(templates, entities)).toEqual([
      { id: 'e2', label: 'Sword' },
      { id: 'e3', label: 'e3' },
    ]);
    expect(inventoryItemChoices([templates[0]], entities).map((c) => c.id)).toEqual(['e1', 'e2', 'e3']);
  });
  it('labels cards by their trimmed label, the first flow holding the id winning', () => {
    const flows = {
      f1: { id: 'f1', name: '', nodes: [node('task', { label: '  Find the key ' })], edges: [] },
      f2: { id: 'f2', name: '', nodes: [node('task', { label: 'Other' }), node('blank', { label: '  ' })], edges: [] },
    } as unknown as Record<string, FlowGraph>;
    const labels = cardLabelIndex(flows);
    expect(labels.get('task')).toBe('Find the key');
    expect(labels.get('blank')).toBe('');
  });
});
