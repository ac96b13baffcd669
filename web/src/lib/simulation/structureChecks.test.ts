import { describe, expect, it } from 'vitest';
import type { FlowGraph } from '@/lib/model/types';
import { analyzeFlowStructure, cardLabel } from './structureChecks';
import { cond, edge, flow, instr, node, project } from './__fixtures__/flows';

const kinds = (f: FlowGraph, p = project([f])) => analyzeFlowStructure(p, f).map((i) => i.kind);
const messagesOf = (f: FlowGraph, kind: string, p = project([f])) =>
  analyzeFlowStructure(p, f)
    .filter((i) => i.kind === kind)
    .map((i) => i.message);

describe('analyzeFlowStructure: every kind with its message', () => {
  const a = node('a', 'hub');
  const cases: [string, FlowGraph, string, string[]][] = [
    ['empty flow', flow([]), 'empty_flow', ['Flow is empty — no cards.']],
    [
      'several entry points, listed after the count',
      flow([node('a', 'hub', {}, 0), node('b', 'dialogue', { label: ' Bee ', content: 'x' }, 50)]),
      'multiple_entry_points',
      ['Multiple possible entry points (2): "a" (hub) [a], "Bee" (dialogue) [b]. Runtime may use leftmost/first heuristic.'],
    ],
    ['heuristic entry', flow([node('d', 'dialogue', { content: 'x' })]), 'heuristic_entry_card', ['Heuristic entry card: [d] "d" (dialogue)']],
    [
      'unreachable cards',
      flow([a, node('b', 'hub'), node('c', 'hub', { label: '' })], [edge('a', 'b'), edge('c', 'c')]),
      'unreachable_from_entry',
      ['Unreachable from entry (1): "Untitled" [c]'],
    ],
    ['orphan', flow([node('x', 'hub')]), 'orphan_card', ['Orphan card (no connections): "x" [x]']],
    [
      'dead end, not for hubs and output pins',
      flow([a, node('t', 'trigger', { trigger: { eventName: 'go' } }), node('p', 'outputPin'), node('h', 'hub')], [edge('a', 't'), edge('a', 'p'), edge('a', 'h')]),
      'dead_end_no_outgoing',
      ['Dead end (no outgoing edges): "t" [t] (trigger)'],
    ],
    ['empty label, a group too', flow([node('g', 'group', { label: '  ' })]), 'empty_label', ['Empty label: [g] (group)']],
    [
      'choice requirement without source: the label, else the card title',
      flow([node('d', 'dialogue', { content: 'x' }), a], [edge('d', 'a', { id: 'e1', label: ' Go ', condition: cond(null, '==', 1).condition }), edge('d', 'a', { id: 'e2', condition: cond('', '==', 1).condition })]),
      'choice_condition_no_source_selected',
      [
        'Choice "Go" from "d" [d]: requirement has no variable, task, or clue selected',
        'Choice ""d" [d]" from "d" [d]: requirement has no variable, task, or clue selected',
      ],
    ],
    [
      'choice effect without source',
      flow([node('d', 'dialogue', { content: 'x' }), a], [edge('d', 'a', { label: 'Go', instruction: instr(null, 'set', 1).instruction })]),
      'choice_instruction_no_source_selected',
      ['Choice "Go" from "d" [d]: effect has no variable, task, or clue selected'],
    ],
    ['dialogue empty', flow([node('d', 'dialogue', { content: ' ' })]), 'dialogue_empty', ['Dialogue "d" [d]: empty content']],
    [
      'dialogue scene without lines (missing inner flow)',
      flow([node('d', 'dialogue', { childFlowId: 'nowhere' })]),
      'dialogue_empty_nested',
      ['Dialogue "d" [d]: empty content (nested scene has no dialogue lines)'],
    ],
    [
      'condition branches and source',
      flow([node('c', 'condition'), a], [edge('c', 'a', { sourceHandle: 'true' })]),
      'condition_false_not_connected',
      ['Condition "c" [c]: false branch not connected'],
    ],
    ['condition without true', flow([node('c', 'condition', cond('v', '==', 1)), a], [edge('c', 'a', { sourceHandle: 'false' })]), 'condition_true_not_connected', ['Condition "c" [c]: true branch not connected']],
    ['condition without source', flow([node('c', 'condition', cond(null, '==', 1))]), 'condition_no_source_selected', ['Condition "c" [c]: no variable, task, or clue selected']],
    [
      'condition handle',
      flow([node('c', 'condition', cond('v', '==', 1)), a], [edge('c', 'a', { sourceHandle: 'bottom' })]),
      'condition_invalid_handle',
      ['Condition "c" [c]: edge uses invalid sourceHandle "bottom" (expected true/false)'],
    ],
    ['instruction without source', flow([node('i', 'instruction')]), 'instruction_no_source_selected', ['Instruction "i" [i]: no variable, task, or clue selected']],
    ['puzzle not solved', flow([node('z', 'puzzle'), a], [edge('z', 'a', { sourceHandle: 'failed' })]), 'puzzle_solved_not_connected', ['Puzzle "z" [z]: solved branch not connected']],
    [
      'puzzle handle',
      flow([node('z', 'puzzle'), a], [edge('z', 'a', { sourceHandle: 'solved' }), edge('z', 'a', { sourceHandle: 'true' })]),
      'puzzle_invalid_handle',
      ['Puzzle "z" [z]: edge uses invalid sourceHandle "true" (expected solved/failed/locked)'],
    ],
    [
      'timer 5 without timeout',
      flow([node('t', 'timer', { timer: { timedChoiceSeconds: 5 } }), a], [edge('t', 'a')]),
      'timer_timeout_not_connected',
      ['Timer "t" [t]: timed choice enabled but TIMEOUT output not connected'],
    ],
    [
      'timer 0 with a timeout connection',
      flow([node('t', 'timer', { timer: { timedChoiceSeconds: 0 } }), a], [edge('t', 'a', { sourceHandle: 'timeout' })]),
      'timer_timeout_disabled',
      ['Timer "t" [t]: edge on timeout handle but timed choice is disabled'],
    ],
    ['inventory', flow([node('n', 'inventory', { inventory: { entityId: null, operation: 'give', quantity: 1 } })]), 'inventory_no_entity', ['Inventory "n" [n]: no item entity selected']],
    ['trigger', flow([node('g', 'trigger', { trigger: { eventName: '  ', parameters: [] } })]), 'trigger_empty_event', ['Trigger "g" [g]: empty event name']],
    ['audio', flow([node('s', 'audio')]), 'audio_no_asset', ['Audio "s" [s]: no audio asset selected']],
    ['flow card', flow([node('f', 'flow')]), 'flow_container_unlinked', ['Flow container "f" [f]: nested flow not linked']],
    ['self loop', flow([node('h', 'hub', { label: 'Loop' })], [edge('h', 'h')]), 'self_loop', ['Self-loop on [h] "Loop"']],
    ['broken edge', flow([node('d', 'dialogue', { content: 'x' })], [edge('d', 'gone', { id: 'e9' })]), 'broken_edge', ['Broken edge e9: missing source or target node']],
  ];
  it.each(cases)('%s', (_name, f, kind, expected) => {
    expect(messagesOf(f, kind)).toEqual(expected);
  });

  it('gives params and details that fill the localised texts', () => {
    const f = flow([node('a', 'hub'), node('b', 'hub', {}, 10)]);
    const [multi, entry] = analyzeFlowStructure(project([f]), f);
    expect(multi).toMatchObject({ severity: 'info', params: { count: 2 }, details: ['"a" (hub) [a]', '"b" (hub) [b]'] });
    expect(entry).toMatchObject({ severity: 'info', params: { title: '[a] "a" (hub)' } });
    const c = flow([node('c', 'condition', cond('v', '==', 1)), node('x', 'hub')], [edge('c', 'x', { sourceHandle: 'left' })]);
    expect(analyzeFlowStructure(project([c]), c).find((i) => i.kind === 'condition_invalid_handle')).toMatchObject({
      severity: 'warning',
      params: { title: '"c" [c]', handle: 'left' },
    });
  });
});

describe('analyzeFlowStructure: cases', () => {
  it('an empty flow gives only empty_flow', () => {
    expect(kinds(flow([]))).toEqual(['empty_flow']);
  });

  it('condition connections without handles read as "right"', () => {
    const f = flow([node('c', 'condition', cond('v', '==', 1)), node('x', 'hub'), node('y', 'hub')], [edge('c', 'x'), edge('c', 'y')]);
    expect(kinds(f).filter((k) => k.startsWith('condition_'))).toEqual([
      'condition_true_not_connected',
      'condition_false_not_connected',
      'condition_invalid_handle',
      'condition_invalid_handle',
    ]);
    expect(messagesOf(f, 'condition_invalid_handle')[0]).toContain('"right"');
  });

  it('a note-only flow: orphan, no heuristic entry', () => {
    const f = flow([node('n', 'note')]);
    expect(kinds(f)).toEqual(['orphan_card']);
  });

  it('an unlinked note is an entry point, an orphan and unreachable when there are connections', () => {
    const f = flow([node('a', 'hub'), node('b', 'hub', {}, 10), node('n', 'note')], [edge('a', 'b')]);
    const issues = analyzeFlowStructure(project([f]), f);
    expect(issues.find((i) => i.kind === 'multiple_entry_points')?.details).toEqual(['"a" (hub) [a]', '"n" (note) [n]']);
    expect(issues.find((i) => i.kind === 'unreachable_from_entry')?.details).toEqual(['"n" [n]']);
    expect(issues.filter((i) => i.kind === 'orphan_card').map((i) => i.params?.title)).toEqual(['"n" [n]']);
  });

  it('a single card without connections: entry and orphan only', () => {
    const f = flow([node('d', 'dialogue', { content: 'Hello' })]);
    expect(kinds(f)).toEqual(['heuristic_entry_card', 'orphan_card']);
  });

  it('a self-loop is not an orphan; a broken edge makes its source no dead end', () => {
    const loop = flow([node('h', 'hub')], [edge('h', 'h')]);
    expect(kinds(loop)).toEqual(['heuristic_entry_card', 'self_loop']);
    const broken = flow([node('d', 'dialogue', { content: 'x' })], [edge('d', 'gone')]);
    expect(kinds(broken)).toEqual(['heuristic_entry_card', 'broken_edge']);
  });

  it('scene lines: nested scenes count, mutual scenes end the search, cards with content are not searched', () => {
    const lineFlow = flow([node('l', 'dialogue', { content: 'A line' })], [], 'f_line');
    const middle = flow([node('s2', 'dialogue', { childFlowId: 'f_line' })], [], 'f_mid');
    const loopA = flow([node('la', 'dialogue', { childFlowId: 'f_loop_b' })], [], 'f_loop_a');
    const loopB = flow([node('lb', 'dialogue', { childFlowId: 'f_loop_a' })], [], 'f_loop_b');
    const main = flow([
      node('ok', 'dialogue', { childFlowId: 'f_mid' }),
      node('bad', 'dialogue', { childFlowId: 'f_loop_a' }),
      node('said', 'dialogue', { content: 'Hi', childFlowId: 'f_loop_a' }),
    ]);
    const p = project([main, lineFlow, middle, loopA, loopB]);
    expect(messagesOf(main, 'dialogue_empty_nested', p)).toEqual(['Dialogue "bad" [bad]: empty content (nested scene has no dialogue lines)']);
    expect(messagesOf(main, 'dialogue_empty', p)).toEqual([]);
  });

  it('never throws on malformed cards and connections', () => {
    const f = { id: 'f', name: 'F', nodes: [{ id: 'x', kind: 'condition' }, null], edges: [{ id: 'e', source: 'x' }] } as unknown as FlowGraph;
    expect(() => analyzeFlowStructure(null, f)).not.toThrow();
    expect(analyzeFlowStructure(null, undefined)).toEqual([{ severity: 'warning', kind: 'empty_flow', message: 'Flow is empty — no cards.' }]);
  });
});

describe('cardLabel', () => {
  it.each([
    [{ label: '  Door ' }, 'Door'],
    [{ label: '   ' }, 'Untitled'],
    [{}, 'Untitled'],
  ])('%j → %s', (data, expected) => {
    expect(cardLabel({ data } as never)).toBe(expected);
  });
});
