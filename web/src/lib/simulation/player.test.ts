import { describe, expect, it } from 'vitest';
import { applySimulationInstruction, initialSimulationState } from './simulationState';
import { buildSimulationSeed, parseInventoryOverride, referencedVariables, runtimeValueText, seedRows, simulationExportText, variableLabel } from './player';
import { simulateFlow } from './simulateFlow';
import { cond, edge, flow, instr, node, project, variable } from './__fixtures__/flows';

const vars = [
  variable('quest', 'string', 'notStarted', { kind: 'task_link', nodeId: 'task_far' }),
  variable('hp', 'integer', 3),
  variable('coin_a', 'integer', 0, { kind: 'inventory_link', entityId: 'coin' }),
  variable('found', 'boolean', false, { kind: 'clue_link', nodeId: 'clue1' }),
  variable('nothing', 'integer', 0, { kind: 'inventory_link', entityId: null }),
  variable('alive', 'boolean', true),
  { ...variable('lost', 'string', 'x'), setId: 'set_gone' },
  variable('unused', 'integer', 0),
];
const main = flow(
  [
    node('c1', 'condition', cond('quest', '==', 'active')),
    node('c2', 'condition', cond('coin_a', '>', 0)),
    node('i1', 'instruction', instr('found', 'set', true)),
    node('i2', 'instruction', instr('nothing', 'set', 1)),
    node('i3', 'instruction', instr('hp', 'add', 1)),
    node('c3', 'condition', cond('alive', '==', true)),
    node('c4', 'condition', cond('lost', '==', 'y')),
  ],
  [edge('c1', 'c2', { sourceHandle: 'true', condition: cond('unused', '==', 1).condition })],
);
const other = flow([node('task_far', 'task', { taskState: 'completed' })], [], 'flow_other');
const p = project([main, other], vars);

describe('seed editor and runtime rows', () => {
  it('references come from card data only, in project order', () => {
    expect(referencedVariables(p, main).map((v) => v.id)).toEqual(['quest', 'hp', 'coin_a', 'found', 'nothing', 'alive', 'lost']);
  });

  it('rows: unlinked, then item counts with an entity, then clues; task links get none', () => {
    const rows = seedRows(p, referencedVariables(p, main));
    expect(rows.map((r) => `${r.group}:${r.variable.id}${r.group === 'stored' ? `:${r.input}` : ''}`)).toEqual([
      'stored:hp:number',
      'stored:alive:boolean',
      'stored:lost:text',
      'inventory:coin_a',
      'clue:found',
    ]);
    expect(rows.map((r) => r.label)).toEqual(['Game.hp', 'Game.alive', 'Set.lost', 'Game.coin_a', 'Game.found']);
    expect(variableLabel(p, vars[6])).toBe('Set.lost');
  });

  it('a task-linked row shows the default until the run writes the task state', () => {
    const state = initialSimulationState(p, main);
    expect(runtimeValueText(vars[0], state)).toBe('notStarted');
    applySimulationInstruction(p, state, instr('quest', 'set', 'active').instruction);
    expect(runtimeValueText(vars[0], state)).toBe('active');
    expect([runtimeValueText(vars[2], state), runtimeValueText(vars[3], state), runtimeValueText(vars[4], state), runtimeValueText(vars[1], state)]).toEqual([
      '0',
      'false',
      '0',
      '3',
    ]);
  });

  it.each([
    ['', null],
    ['  ', null],
    ['2.7', 2],
    ['-4', 0],
    ['abc', null],
  ])('inventory count %j → %s', (text, expected) => {
    expect(parseInventoryOverride(text)).toBe(expected);
  });
});

describe('debug export', () => {
  it('holds the seed (an empty object without overrides) and the simulation', () => {
    const empty = JSON.parse(simulationExportText(p, main, buildSimulationSeed(new Map(), new Map()), simulateFlow(p, main), 'T'));
    expect(empty.seed).toEqual({});
    expect(empty.exportedAt).toBe('T');
    expect(empty.project).toEqual({ id: p.meta.id, name: 'Test' });
    const seed = buildSimulationSeed(new Map([['hp', 9], ['__proto__', 1]]), new Map([['coin', 2]]));
    const text = simulationExportText(p, main, seed, simulateFlow(p, main, seed), 'T');
    const parsed = JSON.parse(text);
    expect(parsed.seed.variableValues).toEqual(JSON.parse('{"__proto__":1,"hp":9}'));
    expect(Object.keys(parsed.seed.variableValues)).toEqual(['__proto__', 'hp']);
    expect(parsed.seed.inventoryCounts).toEqual({ coin: 2 });
    expect(parsed.simulation.startNodeId).toBe('c1');
    expect(text.endsWith('}\n')).toBe(true);
  });
});
