import { describe, expect, it } from 'vitest';
import {
  applyCardEffects,
  applySimulationInstruction,
  applySimulationSeed,
  compareSimulationValues,
  evaluateSimulationCondition,
  initialSimulationState,
  readSimulationVariable,
  simulationVisitKey,
} from './simulationState';
import { cond, flow, instr, node, project, variable } from './__fixtures__/flows';

describe('compareSimulationValues', () => {
  it.each([
    [3, '>', 2, true],
    [2, '<=', 2, true],
    [2, '!=', 2, false],
    [true, '>', true, true],
    [true, '>', false, false],
    [true, '!=', false, true],
    ['false', '==', 'false', true],
    [2, '==', '2', true],
    [2.5, '==', '2.5', true],
    [3, '>', '2', false],
    ['b', '>', 'a', false],
    [true, '==', 'true', true],
    [1, '=~', 1, false],
    [true, 'is', true, false],
  ] as const)('%j %s %j → %s', (actual, op, expected, result) => {
    expect(compareSimulationValues(actual, op, expected)).toBe(result);
  });
});

const world = () => {
  const main = flow([
    node('task1', 'task', { taskState: 'active' }),
    node('clue1', 'clue', { clueDiscovered: true }),
    node('clue2', 'clue'),
  ]);
  const other = flow([node('task_far', 'task', { taskState: 'completed' }), node('clue_far', 'clue', { clueDiscovered: true })], [], 'flow_other');
  const vars = [
    variable('hp', 'integer', 10),
    variable('rate', 'float', 0.5),
    variable('flag', 'boolean', false),
    variable('name', 'string', 'Ann'),
    variable('keys', 'integer', 0, { kind: 'inventory_link', entityId: 'key' }),
    variable('quest', 'string', 'notStarted', { kind: 'task_link', nodeId: 'task_far' }),
    variable('quest_here', 'string', 'notStarted', { kind: 'task_link', nodeId: 'task1' }),
    variable('found', 'boolean', false, { kind: 'clue_link', nodeId: 'clue1' }),
    variable('found_far', 'boolean', false, { kind: 'clue_link', nodeId: 'clue_far' }),
    variable('__proto__', 'integer', 7),
  ];
  const p = project([main, other], vars);
  return { p, main, state: initialSimulationState(p, main) };
};

describe('state', () => {
  it('starts with every variable at its default and the flow’s own task and clue cards', () => {
    const { state } = world();
    expect([...state.variables.keys()]).toContain('__proto__');
    expect(state.variables.get('__proto__')).toBe(7);
    expect([...state.taskStates]).toEqual([['task1', 'active']]);
    expect([...state.clueCollected]).toEqual([
      ['clue1', true],
      ['clue2', false],
    ]);
    expect(state.inventoryCounts.size).toBe(0);
  });

  it('reads linked variables through their cards', () => {
    const { p, state } = world();
    const read = (id: string) => readSimulationVariable(p, state, id);
    expect(read('keys')).toBe(0);
    expect(read('quest')).toBe('completed'); // other flow: the stored card state
    expect(read('quest_here')).toBe('active');
    expect(read('found_far')).toBe(true);
    expect(read('missing')).toBe(false);
    state.inventoryCounts.set('key', 3);
    state.taskStates.set('task_far', 1);
    state.clueCollected.set('clue_far', false);
    expect([read('keys'), read('quest'), read('found_far')]).toEqual([3, 1, false]);
    state.taskStates.set('task_far', 0); // an untrue written state falls back to the card
    expect(read('quest')).toBe('completed');
  });

  it('a task card reference reads only the tracked state; the linked variable reads the card', () => {
    const { p, state } = world();
    const byRef = cond(null, '==', 'notStarted', { kind: 'task', nodeId: 'task_far' }).condition;
    expect(evaluateSimulationCondition(p, state, byRef as never)).toBe(true);
    expect(evaluateSimulationCondition(p, state, cond('quest', '==', 'completed').condition as never)).toBe(true);
    expect(evaluateSimulationCondition(p, state, cond(null, '==', true).condition as never)).toBe(false);
    expect(evaluateSimulationCondition(p, state, undefined)).toBe(false);
  });

  it.each([
    ['add to an integer', instr('hp', 'add', 5), 'hp', 15],
    ['subtract', instr('hp', 'subtract', 15), 'hp', -5],
    ['set a number', instr('rate', 'set', 2.5), 'rate', 2.5],
    ['add a text to a number variable stores the text', instr('hp', 'add', 'x'), 'hp', 'x'],
    ['boolean set', instr('flag', 'set', true), 'flag', true],
    ['a "__proto__" id stays data', instr('__proto__', 'add', 1), '__proto__', 8],
  ] as const)('instruction: %s', (_name, data, id, expected) => {
    const { p, state } = world();
    applySimulationInstruction(p, state, data.instruction as never);
    expect(state.variables.get(id)).toBe(expected);
  });

  it('instructions on linked and unknown variables and on references', () => {
    const { p, state } = world();
    const before = JSON.stringify([...state.variables]);
    applySimulationInstruction(p, state, instr('keys', 'set', 9).instruction as never);
    applySimulationInstruction(p, state, instr('nope', 'set', 9).instruction as never);
    applySimulationInstruction(p, state, instr(null, 'set', 9).instruction as never);
    expect(JSON.stringify([...state.variables])).toBe(before);
    expect(state.inventoryCounts.size).toBe(0);
    applySimulationInstruction(p, state, instr('quest', 'set', 'failed').instruction as never);
    applySimulationInstruction(p, state, instr('found', 'set', 0).instruction as never);
    applySimulationInstruction(p, state, instr(null, 'set', 'done', { kind: 'task', nodeId: 'task1' }).instruction as never);
    applySimulationInstruction(p, state, instr(null, 'set', 'yes', { kind: 'clue', nodeId: 'clue2' }).instruction as never);
    expect(state.taskStates.get('task_far')).toBe('failed');
    expect(state.taskStates.get('task1')).toBe('done');
    expect(state.clueCollected.get('clue1')).toBe(false);
    expect(state.clueCollected.get('clue2')).toBe(true);
  });

  it.each([
    ['give 2.7 moves 2', { operation: 'give', entityId: 'key', quantity: 2.7 }, 5, 7],
    ['give 0 moves 1', { operation: 'give', entityId: 'key', quantity: 0 }, 5, 6],
    ['take beyond the count leaves 0', { operation: 'take', entityId: 'key', quantity: 9 }, 5, 0],
    ['take from nothing', { operation: 'take', entityId: 'key', quantity: 1 }, undefined, 0],
  ] as const)('inventory card: %s', (_name, inventory, before, after) => {
    const { p, state } = world();
    if (before !== undefined) state.inventoryCounts.set('key', before);
    applyCardEffects(p, node('inv', 'inventory', { inventory }), state);
    expect(state.inventoryCounts.get('key')).toBe(after);
  });

  it('a clue card collects itself; a task card changes nothing', () => {
    const { p, state } = world();
    applyCardEffects(p, node('clue2', 'clue'), state);
    const key = simulationVisitKey('x', state);
    applyCardEffects(p, node('task1', 'task', { taskState: 'completed' }), state);
    expect(state.clueCollected.get('clue2')).toBe(true);
    expect(simulationVisitKey('x', state)).toBe(key);
  });
});

describe('applySimulationSeed', () => {
  it('float 1.5 compares as a number; a clue seed of false beats the discovered card', () => {
    const { p, state } = world();
    applySimulationSeed(p, state, { variableValues: { rate: 1.5, found: false, quest: 'completed', ghost: 'x' } });
    expect(evaluateSimulationCondition(p, state, cond('rate', '>', 1).condition as never)).toBe(true);
    expect(state.clueCollected.get('clue1')).toBe(false);
    expect(readSimulationVariable(p, state, 'found')).toBe(false);
    expect(state.variables.get('ghost')).toBe('x');
    // a seed for a task-linked variable changes nothing that is read
    expect(readSimulationVariable(p, state, 'quest_here')).toBe('active');
    applyCardEffects(p, node('clue1', 'clue'), state);
    expect(readSimulationVariable(p, state, 'found')).toBe(true);
  });

  it('inventory counts are rounded down, at least 0; a "__proto__" key stays data', () => {
    const { p, state } = world();
    const counts: Record<string, number> = { key: 2.9, coin: -3 };
    Object.defineProperty(counts, '__proto__', { value: 4, enumerable: true });
    applySimulationSeed(p, state, { inventoryCounts: counts });
    expect([...state.inventoryCounts]).toEqual([
      ['key', 2],
      ['coin', 0],
      ['__proto__', 4],
    ]);
    applySimulationSeed(p, state, undefined);
    expect(state.inventoryCounts.size).toBe(3);
  });
});
