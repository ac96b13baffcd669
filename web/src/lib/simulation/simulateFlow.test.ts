import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode } from '@/lib/model/types';
import { chooseRunOption, simulateFlow, startSimulationRun, type FlowSimulation } from './simulateFlow';
import { formatSimulationPath, formatSimulationReport } from './report';
import { cond, edge, flow, instr, node, project, variable } from './__fixtures__/flows';

const vars = [variable('n', 'integer', 0), variable('flag', 'boolean', false)];
const sim = (f: FlowGraph, seed?: Parameters<typeof simulateFlow>[2]) => simulateFlow(project([f], vars), f, seed);
const pathIds = (s: FlowSimulation) => s.paths.map((p) => `${p.steps.map((st) => st.nodeId).join(' ')} [${p.endReason}]`);
const issueKinds = (s: FlowSimulation) => s.issues.map((i) => `${i.kind}:${i.nodeId ?? ''}`);

describe('simulateFlow: the walk', () => {
  it.each([
    ['no cards', flow([])],
    ['group and note cards only', flow([node('g', 'group'), node('n', 'note')])],
  ])('%s: no entry card', (_name, f) => {
    const s = sim(f);
    expect(s).toMatchObject({ startNodeId: null, paths: [], truncated: false });
    expect(s.issues).toEqual([{ severity: 'error', kind: 'no_start', message: 'No entry card found for simulation.' }]);
    expect(s.structureIssues.length).toBeGreaterThan(0);
  });

  it('an unchanged loop ends with cycle when its first card would come again', () => {
    const s = sim(flow([node('a', 'dialogue', { content: 'x' }), node('b', 'hub', {}, 100)], [edge('a', 'b'), edge('b', 'a')]));
    expect(pathIds(s)).toEqual(['a b [cycle]']);
  });

  it('a loop that counts never repeats and ends at the depth limit of 40', () => {
    const s = sim(flow([node('a', 'instruction', instr('n', 'add', 1)), node('b', 'hub', {}, 100)], [edge('a', 'b'), edge('b', 'a')]));
    expect(s.paths).toHaveLength(1);
    expect(s.paths[0].endReason).toBe('max_depth');
    expect(s.paths[0].steps).toHaveLength(40);
  });

  it.each([
    [50, false],
    [51, true],
  ])('%i ends recorded from one card: truncated %s', (count, truncated) => {
    const ends = Array.from({ length: count }, (_, i) => node(`h${i}`, 'hub', {}, 100, i));
    const s = sim(flow([node('root', 'dialogue', { content: 'x' }), ...ends], ends.map((h) => edge('root', h.id))));
    expect(s.paths).toHaveLength(50);
    expect(s.truncated).toBe(truncated);
    expect(s.issues).toEqual([]); // hubs end paths without issues
  });

  it('a condition without selection tests false and still follows its only true connection', () => {
    const s = sim(flow([node('c', 'condition', cond(null, '==', 1)), node('h', 'hub', {}, 100)], [edge('c', 'h', { sourceHandle: 'true' })]));
    expect(pathIds(s)).toEqual(['c h [dead_end]']);
    expect(s.paths[0].steps[1].enteredVia).toBe('true');
    expect(issueKinds(s)).toEqual([]);
  });

  it('a tested branch with two connections explores both in order; the other branch is reported', () => {
    const f = flow(
      [node('c', 'condition', cond('n', '==', 0)), node('x', 'hub', {}, 100), node('y', 'hub', {}, 100, 50), node('z', 'hub', {}, 100, 90)],
      [edge('c', 'x', { sourceHandle: 'true' }), edge('c', 'z', { sourceHandle: 'false' }), edge('c', 'y', { sourceHandle: 'true', label: 'Also' })],
    );
    const s = sim(f);
    expect(pathIds(s)).toEqual(['c x [dead_end]', 'c y [dead_end]']);
    expect(s.paths[1].steps[1].enteredVia).toBe('Also');
    expect(s.issues).toEqual([
      {
        severity: 'info',
        kind: 'branch_never_false',
        message: 'False branch of condition "c" is never taken in simulation',
        nodeId: 'c',
        params: { label: 'c' },
      },
    ]);
    expect(issueKinds(sim(f, { variableValues: { n: 1 } }))).toEqual(['branch_never_true:c']);
  });

  it('choices whose requirements fail end a dead_end path with an issue', () => {
    const f = flow(
      [node('d', 'dialogue', { content: 'x', label: 'Gate' }), node('h', 'hub', {}, 100)],
      [edge('d', 'h', { label: 'Need flag', condition: cond('flag', '==', true).condition })],
    );
    const s = sim(f);
    expect(pathIds(s)).toEqual(['d [dead_end]']);
    expect(s.issues).toEqual([
      { severity: 'warning', kind: 'dead_end', message: 'Path ends at "Gate" with no outgoing connection', nodeId: 'd', params: { label: 'Gate' } },
    ]);
    expect(pathIds(sim(f, { variableValues: { flag: true } }))).toEqual(['d h [dead_end]']);
  });

  it('a choice effect changes only its own branch', () => {
    const f = flow(
      [node('d', 'dialogue', { content: 'x' }), node('c1', 'condition', cond('n', '==', 5), 100), node('c2', 'condition', cond('n', '==', 5), 100, 100), node('yes', 'hub', {}, 200), node('no', 'hub', {}, 200, 100)],
      [
        edge('d', 'c1', { label: 'Bribe', instruction: instr('n', 'set', 5).instruction }),
        edge('d', 'c2', { label: 'Leave' }),
        edge('c1', 'yes', { sourceHandle: 'true' }),
        edge('c1', 'no', { sourceHandle: 'false' }),
        edge('c2', 'yes', { sourceHandle: 'true' }),
        edge('c2', 'no', { sourceHandle: 'false' }),
      ],
    );
    expect(pathIds(sim(f))).toEqual(['d c1 yes [dead_end]', 'd c2 no [dead_end]']);
  });

  it('a path cut right after a condition card reports condition_dead_end', () => {
    const f = flow(
      [node('s', 'dialogue', { content: 'x' }), node('c', 'condition', cond('n', '==', 0), 100)],
      [edge('s', 'c'), edge('c', 's', { sourceHandle: 'true' })],
    );
    const s = sim(f);
    expect(pathIds(s)).toEqual(['s c [cycle]']);
    // the cut path never entered the true branch's card, so it counts as not taken
    expect(issueKinds(s)).toEqual(['condition_dead_end:c', 'branch_never_true:c']);
  });

  it('two paths ending at one card give one dead_end issue; links to notes are never walked, in the walk or in a run', () => {
    const f = flow(
      [node('d', 'dialogue', { content: 'x' }), node('m', 'dialogue', { content: 'x' }, 100), node('n', 'note', {}, 100, 100), node('e', 'hub', {}, 200)],
      [
        edge('d', 'm', { label: 'A' }),
        edge('d', 'm', { label: 'B' }),
        edge('d', 'n', { id: 'e_note', kind: 'annotation', sourceHandle: 'right', targetHandle: 'annotation-in' }),
        // An older file may hold a plain connection from a note: it is no way into the story either.
        edge('n', 'e', { id: 'e_from_note' }),
      ],
    );
    const s = sim(f);
    expect(pathIds(s)).toEqual(['d m [dead_end]', 'd m [dead_end]']);
    expect(issueKinds(s)).toEqual(['dead_end:m']);
    const run = startSimulationRun(project([f]), f);
    expect(run.options.map((o) => o.label)).toEqual(['A', 'B']);
    expect(chooseRunOption(project([f]), f, run, 'e_note')).toBe(run);
  });

  it('puzzles are not evaluated; a timed timer offers choices with requirements and always its timeout', () => {
    const puzzle = flow(
      [node('p', 'puzzle'), node('s', 'hub', {}, 100), node('f', 'hub', {}, 100, 50), node('l', 'hub', {}, 100, 90)],
      [edge('p', 's', { sourceHandle: 'solved' }), edge('p', 'f', { sourceHandle: 'failed' }), edge('p', 'l', { sourceHandle: 'locked' })],
    );
    expect(pathIds(sim(puzzle))).toEqual(['p s [dead_end]', 'p f [dead_end]', 'p l [dead_end]']);
    const timer = flow(
      [node('t', 'timer', { timer: { duration: 5, unit: 'seconds', timedChoiceSeconds: 5 } }), node('a', 'hub', {}, 100), node('b', 'hub', {}, 100, 50), node('o', 'hub', {}, 100, 90)],
      [
        edge('t', 'a', { label: 'Run' }),
        edge('t', 'b', { label: 'Hide', condition: cond('flag', '==', true).condition }),
        edge('t', 'o', { sourceHandle: 'timeout', condition: cond('flag', '==', true).condition }),
      ],
    );
    expect(pathIds(sim(timer))).toEqual(['t a [dead_end]', 't o [dead_end]']);
  });

  it('a card with an inner flow is one step; its output pin connection is followed', () => {
    const inner = flow([node('in1', 'dialogue', { content: 'x' }), node('pin', 'outputPin', {}, 100)], [edge('in1', 'pin')], 'flow_inner');
    const main = flow([node('f', 'flow', { childFlowId: 'flow_inner' }), node('h', 'hub', {}, 100)], [edge('f', 'h', { sourceHandle: 'container-out:pin' })]);
    const s = simulateFlow(project([main, inner]), main);
    expect(pathIds(s)).toEqual(['f h [dead_end]']);
    expect(s.paths[0].steps[1].enteredVia).toBe('container-out:pin');
  });

  it('skips connections to missing cards', () => {
    const s = sim(flow([node('d', 'dialogue', { content: 'x' }), node('h', 'hub', {}, 100)], [edge('d', 'gone'), edge('d', 'h')]));
    expect(pathIds(s)).toEqual(['d h [dead_end]']);
  });

  it('ids such as "__proto__" are ordinary cards and variables', () => {
    const f = flow([node('__proto__', 'instruction', instr('__proto__', 'add', 1)), node('h', 'hub', {}, 100)], [edge('__proto__', 'h'), edge('h', '__proto__')]);
    const s = simulateFlow(project([f], [variable('__proto__', 'integer', 0)]), f);
    expect(s.paths[0]).toMatchObject({ endReason: 'max_depth' });
  });
});

describe('interactive run', () => {
  const f = flow(
    [
      node('d', 'dialogue', { content: 'x', label: 'Start' }),
      node('c', 'condition', cond('n', '>=', 1), 100),
      node('yes', 'instruction', instr('flag', 'set', true), 200),
      node('no', 'hub', {}, 200, 100),
    ],
    [
      edge('d', 'c', { id: 'e_dc', label: 'Pay', instruction: instr('n', 'add', 1).instruction }),
      edge('d', 'gone', { id: 'e_gone' }),
      edge('c', 'yes', { id: 'e_yes', sourceHandle: 'true' }),
      edge('c', 'no', { id: 'e_no', sourceHandle: 'false' }),
    ],
  );
  const p = project([f], vars);

  it('offers every branch, marks the tested one and records how each card was entered', () => {
    const first = startSimulationRun(p, f);
    expect(first.currentStep).toEqual({ nodeId: 'd', label: 'Start', kind: 'dialogue' });
    expect(first.options.map((o) => o.edgeId)).toEqual(['e_dc', 'e_gone']);
    const atCondition = chooseRunOption(p, f, first, 'e_dc');
    expect(atCondition.state.variables.get('n')).toBe(1);
    expect(first.state.variables.get('n')).toBe(0); // the earlier run is left as it was
    expect(atCondition.currentStep).toEqual({ nodeId: 'c', label: 'c', kind: 'condition', enteredVia: 'Pay' });
    expect(atCondition.options).toEqual([
      { edgeId: 'e_yes', label: 'true', targetNodeId: 'yes', sourceHandle: 'true', active: true },
      { edgeId: 'e_no', label: 'false', targetNodeId: 'no', sourceHandle: 'false', active: false },
    ]);
    const end = chooseRunOption(p, f, atCondition, 'e_no');
    expect(end).toMatchObject({ endReason: 'dead_end', options: [] });
    expect(end.steps.map((s) => s.nodeId)).toEqual(['d', 'c', 'no']);
    const lit = chooseRunOption(p, f, atCondition, 'e_yes');
    expect(lit.state.variables.get('flag')).toBe(true);
    expect(lit.endReason).toBe('dead_end');
  });

  it('a missing target or connection leaves the run unchanged', () => {
    const first = startSimulationRun(p, f);
    expect(chooseRunOption(p, f, first, 'e_gone')).toBe(first);
    expect(chooseRunOption(p, f, first, 'no_such_edge')).toBe(first);
  });

  it('has no limits: a loop goes on as long as the writer chooses', () => {
    const loop = flow([node('a', 'dialogue', { content: 'x' }), node('b', 'hub', {}, 100)], [edge('a', 'b', { id: 'ab' }), edge('b', 'a', { id: 'ba' })]);
    const lp = project([loop]);
    let run = startSimulationRun(lp, loop);
    for (let i = 0; i < 60; i += 1) run = chooseRunOption(lp, loop, run, run.options[0].edgeId);
    expect(run.steps).toHaveLength(61);
    expect(run.endReason).toBeUndefined();
  });

  it('without an entry card the run is open with no current card', () => {
    const run = startSimulationRun(project([flow([])]), flow([]));
    expect(run).toMatchObject({ startNodeId: null, currentStep: null, steps: [], options: [], endReason: 'open' });
  });
});

describe('report', () => {
  const steps = (labels: [string, string?][]) => ({
    steps: labels.map(([label, via]) => ({ nodeId: label, label, kind: 'hub' as const, ...(via ? { enteredVia: via } : {}) })),
  });
  it('formats a path with the choices after every step but the first', () => {
    expect(formatSimulationPath(steps([['A', 'ignored'], ['B', 'Yes'], ['C']]))).toBe('A → B (Yes) → C');
  });

  it('lists at most 8 paths, with no final line feed', () => {
    const hubs: FlowNode[] = Array.from({ length: 10 }, (_, i) => node(`h${i}`, 'hub', {}, 100, i));
    const edges: FlowEdge[] = hubs.map((h) => edge('d', h.id));
    const f = flow([node('d', 'dialogue', { content: 'x' }), ...hubs], edges);
    const text = formatSimulationReport(project([f]), f, simulateFlow(project([f]), f));
    const lines = text.split('\n');
    expect(lines.slice(0, 4)).toEqual(['Project: Test', 'Flow simulation: 10 path(s), truncated=false', '', '=== Structure checks ===']);
    expect(lines.filter((l) => /^\d+\. /.test(l))).toHaveLength(8);
    expect(lines[lines.length - 1]).toBe('8. [dead_end] d → h7 (right)');
  });
});
