import { describe, expect, it } from 'vitest';
import type { FlowGraph, FlowNode } from '@/lib/model/types';
import { edgeInsertPosition, findEdgeDropTarget, nearestEdgeToPoint } from './edgeDrop';
import { assignLayers, layeredLayout, rowLayout, tidyFlowLayout } from './layout';

const card = (id: string, x: number, y: number, extra: Partial<FlowNode['data']> = {}): FlowNode => ({
  id,
  kind: 'flow',
  position: { x, y },
  data: { label: id, ...extra },
});

describe('connection drop targets', () => {
  // a at (0,0) right anchor (240,70); b at (1000,0) left anchor (1000,70): a line 760 long.
  const positions = new Map([
    ['a', { x: 0, y: 0 }],
    ['b', { x: 1000, y: 0 }],
  ]);
  const edges = [{ id: 'e', source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'left' }];
  it.each([
    ['on the line in the first 8 %', { x: 240 + 0.07 * 760, y: 70 }, null],
    ['at 50 % and 48 away', { x: 620, y: 118 }, 'e'],
    ['at 50 % and 49 away', { x: 620, y: 119 }, null],
  ])('%s', (_name, point, expected) => {
    expect(nearestEdgeToPoint(point, edges, positions)).toBe(expected);
  });

  it('ignores connections of the excluded card and reports the midpoint', () => {
    expect(findEdgeDropTarget({ x: 620, y: 70 }, edges, positions, { excludeNodeId: 'a' })).toBeNull();
    expect(findEdgeDropTarget({ x: 620, y: 70 }, edges, positions)).toEqual({ edgeId: 'e', flowCenter: { x: 620, y: 70 } });
    expect(findEdgeDropTarget({ x: 0, y: 900 }, edges, positions, { preferredEdgeId: 'e', allowDomPreferred: true })?.edgeId).toBe('e');
    expect(findEdgeDropTarget({ x: 0, y: 900 }, edges, positions, { preferredEdgeId: 'e' })).toBeNull();
  });

  it('centres an inserted card on the midpoint', () => {
    expect(edgeInsertPosition({ x: 0, y: 0 }, { x: 1000, y: 0 }, 'right', 'left')).toEqual({ x: 500, y: 0 });
  });
});

describe('layouts', () => {
  it('lays a chain into three columns on one row', () => {
    const links = [
      { source: 'a', target: 'b' },
      { source: 'b', target: 'c' },
    ];
    const p = layeredLayout(['a', 'b', 'c'], links, { x: 0, y: 0 });
    expect([p.get('a'), p.get('b'), p.get('c')]).toEqual([
      { x: 0, y: -70 },
      { x: 328, y: -70 },
      { x: 656, y: -70 },
    ]);
  });

  it('gives a cycle without entry the layers 1 and 2 in neighbouring columns', () => {
    const links = [
      { source: 'a', target: 'b' },
      { source: 'b', target: 'a' },
    ];
    expect([...assignLayers(['a', 'b'], links)]).toEqual([
      ['a', 1],
      ['b', 2],
    ]);
    const p = layeredLayout(['a', 'b'], links, { x: 0, y: 0 });
    expect([p.get('a')!.x, p.get('b')!.x]).toEqual([0, 328]);
  });

  it('moves a layout clear of obstacles', () => {
    const p = layeredLayout(['a'], [], { x: 0, y: 70 }, [{ position: { x: 0, y: 0 } }]);
    expect(p.get('a')).toEqual({ x: 328, y: 0 });
  });

  it('puts unconnected cards in one row 48 apart from the top-left card', () => {
    const flow: FlowGraph = { id: 'f', name: 'f', nodes: [card('a', 300, 50), card('b', 10, 400)], edges: [] };
    expect(tidyFlowLayout(flow)).toEqual([
      { id: 'a', position: { x: 10, y: 50 } },
      { id: 'b', position: { x: 298, y: 50 } },
    ]);
    expect(rowLayout([], { x: 0, y: 0 }, new Map()).size).toBe(0);
  });

  it('places two unconnected pairs as components 144 apart and leaves group members alone', () => {
    const flow: FlowGraph = {
      id: 'f',
      name: 'f',
      nodes: [card('a', 0, 0), card('b', 10, 10), card('c', 20, 20), card('d', 30, 30), card('m', 5, 5, { parentGroupId: 'g' })],
      edges: [
        { id: 'e1', source: 'a', target: 'b' },
        { id: 'e2', source: 'c', target: 'd' },
      ],
    };
    const r = new Map(tidyFlowLayout(flow).map((e) => [e.id, e.position]));
    expect(r.has('m')).toBe(false);
    expect(r.get('a')).toEqual({ x: 0, y: -70 });
    expect(r.get('b')).toEqual({ x: 328, y: -70 });
    expect(r.get('c')).toEqual({ x: 328 + 240 + 144, y: -70 });
  });

  it('tidies an empty flow to nothing', () => {
    expect(tidyFlowLayout({ id: 'f', name: 'f', nodes: [], edges: [] })).toEqual([]);
  });

});
