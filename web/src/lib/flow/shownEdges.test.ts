import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode, FlowNodeKind } from '@/lib/model/types';
import { absoluteCardPosition, orderParentsFirst } from './groupFrames';
import { flowViewSignature, shownEdges } from './shownEdges';

const card = (id: string, kind: FlowNodeKind, x: number, y: number, data: Record<string, unknown> = {}): FlowNode => ({
  id,
  kind,
  position: { x, y },
  data: { label: id, ...data },
});
const flowOf = (nodes: FlowNode[], edges: FlowEdge[]): FlowGraph => ({ id: 'f', name: 'f', nodes, edges });
const sides = (flow: FlowGraph) => shownEdges(flow).map((e) => [e.sourceHandle, e.targetHandle]);

describe('shownEdges', () => {
  it.each([
    ['a card to the right', card('b', 'flow', 400, 0), undefined, ['right', 'left']],
    ['a card straight below', card('b', 'flow', 0, 400), undefined, ['bottom', 'top']],
  ])('automatic sides toward %s', (_name, b, _u, expected) => {
    const flow = flowOf([card('a', 'flow', 0, 0), b], [{ id: 'e', source: 'a', target: 'b', sourceHandle: 'top', targetHandle: 'top' }]);
    expect(sides(flow)).toEqual([expected]);
  });

  it.each([
    ['far below enters on top', card('b', 'flow', 0, 900), ['true', 'top']],
    ['right and slightly lower enters on left', card('b', 'flow', 400, 60), ['true', 'left']],
  ])('a condition branch %s', (_name, b, expected) => {
    const flow = flowOf([card('c', 'condition', 0, 0), b], [{ id: 'e', source: 'c', target: 'b', sourceHandle: 'true', targetHandle: 'right' }]);
    expect(sides(flow)).toEqual([expected]);
  });

  it('keeps hand-drawn, note, group and same-group connections as stored', () => {
    const flow = flowOf(
      [
        card('a', 'flow', 0, 0),
        card('b', 'flow', 0, 400),
        card('n', 'note', 500, 0),
        card('g', 'group', 800, 0),
        card('m1', 'hub', 0, 0, { parentGroupId: 'g' }),
        card('m2', 'hub', 0, 300, { parentGroupId: 'g' }),
      ],
      [
        { id: 'hand', source: 'a', target: 'b', sourceHandle: 'left', targetHandle: 'right', autoRoute: false },
        { id: 'note', source: 'n', target: 'a', sourceHandle: 'right', targetHandle: 'top' },
        { id: 'grp', source: 'a', target: 'g', sourceHandle: 'left', targetHandle: 'group-in:x' },
        { id: 'inner', source: 'm1', target: 'm2', sourceHandle: 'left', targetHandle: 'left' },
      ],
    );
    const shown = shownEdges(flow);
    expect(shown.map((e) => [e.id, e.sourceHandle, e.targetHandle, e.kind])).toEqual([
      ['hand', 'left', 'right', undefined],
      ['note', 'annotation-out', 'top', 'annotation'],
      ['grp', 'left', 'group-in:x', undefined],
      ['inner', 'left', 'left', undefined],
    ]);
    expect(shown[0]).toBe(flow.edges[0]);
  });

  it('chooses the earlier side pair on equal distances', () => {
    // Cards on the same spot: bottom-top and top-bottom are both 140 apart; bottom-top comes first.
    const flow = flowOf([card('a', 'flow', 0, 0), card('b', 'flow', 0, 0)], [{ id: 'e', source: 'a', target: 'b' }]);
    expect(sides(flow)).toEqual([['bottom', 'top']]);
  });
});

describe('flowViewSignature', () => {
  const base = flowOf([card('a', 'task', 0, 0), card('b', 'flow', 400, 0)], [{ id: 'e', source: 'a', target: 'b' }]);
  const edit = (fn: (f: FlowGraph) => void) => {
    const copy = structuredClone(base);
    fn(copy);
    return flowViewSignature(copy);
  };
  it.each([
    ['renaming a card', (f: FlowGraph) => (f.nodes[0].data.label = 'x'), true],
    ['moving a card', (f: FlowGraph) => (f.nodes[0].position.x = 5), true],
    ['relabelling a connection', (f: FlowGraph) => (f.edges[0].label = 'go'), true],
    ['setting a task state', (f: FlowGraph) => (f.nodes[0].data.taskState = 'active'), false],
    ['linking a sketch', (f: FlowGraph) => (f.nodes[0].data.sketchId = 's'), false],
    ['a connection requirement', (f: FlowGraph) => (f.edges[0].condition = {} as never), false],
    ['autoRoute', (f: FlowGraph) => (f.edges[0].autoRoute = false), false],
  ])('%s changes it: %s', (_name, fn, changes) => {
    expect(edit(fn) !== flowViewSignature(base)).toBe(changes);
  });
  it('is empty without a flow', () => {
    expect(flowViewSignature(null)).toBe('');
  });
});

describe('group order and positions', () => {
  it('places parents before members, each once', () => {
    const cards = [card('m', 'hub', 0, 0, { parentGroupId: 'g' }), card('x', 'hub', 0, 0), card('g', 'group', 0, 0)];
    expect(orderParentsFirst(cards).map((c) => c.id)).toEqual(['g', 'm', 'x']);
  });
  it('survives a parent cycle', () => {
    const cards = [card('a', 'group', 0, 0, { parentGroupId: 'b' }), card('b', 'group', 0, 0, { parentGroupId: 'a' })];
    expect(orderParentsFirst(cards).map((c) => c.id).sort()).toEqual(['a', 'b']);
  });
  it('adds the positions of enclosing groups', () => {
    const g = card('g', 'group', 100, 50);
    const m = card('m', 'hub', 16, 56, { parentGroupId: 'g' });
    expect(absoluteCardPosition(m, { nodes: [g, m] })).toEqual({ x: 116, y: 106 });
    expect(absoluteCardPosition(card('o', 'hub', 1, 2, { parentGroupId: 'gone' }), { nodes: [] })).toEqual({ x: 1, y: 2 });
  });
});
