import { describe, expect, it } from 'vitest';
import type { FlowNode } from '@/lib/model';
import { busiestRowY, estimateCardSize, findFreeSlot, rectsOverlap, smartSlot } from './placement';
import { chooseEdgeSides, normalizeEdgeHandles } from './edgeSides';

const at = (x: number, y: number) => ({ position: { x, y } });
const card = (id: string, kind: FlowNode['kind'], x: number, y: number, data: Record<string, unknown> = {}): FlowNode => ({
  id,
  kind,
  position: { x, y },
  data: { label: '', ...data },
});

describe('placement', () => {
  it('findFreeSlot: the anchor when empty, the next column when taken, 32 units of gap decide', () => {
    expect(findFreeSlot([], { x: 10, y: 20 })).toEqual({ x: 10, y: 20 });
    expect(findFreeSlot([at(10, 20)], { x: 10, y: 20 })).toEqual({ x: 282, y: 20 });
    // a card 31 units right of the candidate's right edge blocks it; 32 units does not
    expect(findFreeSlot([at(240 + 31, 0)], { x: 0, y: 0 })).not.toEqual({ x: 0, y: 0 });
    expect(findFreeSlot([at(240 + 32, 0)], { x: 0, y: 0 })).toEqual({ x: 0, y: 0 });
    expect(rectsOverlap({ x: 0, y: 0, width: 10, height: 10 }, { x: 42, y: 0, width: 10, height: 10 })).toBe(false);
  });

  it('smartSlot and busiestRowY', () => {
    expect(smartSlot([at(0, 0), at(500, 0)], { x: 100, y: 0 }).x).toBe(788);
    expect(busiestRowY([at(0, 0), at(0, 19), at(0, 21), at(0, 60)], 5)).toBe(0);
    expect(busiestRowY([at(0, 40), at(0, 80)], 5)).toBe(40);
    expect(busiestRowY([], 5)).toBe(5);
  });

  it.each([
    [card('a', 'dialogue', 0, 0), 220],
    [card('a', 'dialogue', 0, 0, { speakerEntityIds: ['e'] }), 308],
    [card('a', 'dialogue', 0, 0, { childFlowId: 'f', content: 'a\nb\nc' }), 368],
    [card('a', 'dialogue', 0, 0, { childFlowId: 'f', content: 'x\n'.repeat(40) }), 448],
    [card('a', 'condition', 0, 0), 240],
    [card('a', 'instruction', 0, 0), 230],
    [card('a', 'timer', 0, 0), 180],
    [card('a', 'clue', 0, 0), 130],
    [card('a', 'note', 0, 0, { cardSize: { width: 220, height: 160 } }), 160],
  ])('estimateCardSize height %#', (c, height) => {
    expect(estimateCardSize(c).height).toBe(height);
  });
});

describe('automatic sides', () => {
  const size = { width: 240, height: 140 };
  it('same row: right to left; straight below: bottom to top; a "true" branch keeps its handle', () => {
    expect(chooseEdgeSides({ x: 0, y: 0 }, size, { x: 600, y: 0 }, size, undefined)).toEqual({ sourceHandle: 'right', targetHandle: 'left' });
    expect(chooseEdgeSides({ x: 0, y: 0 }, size, { x: 0, y: 600 }, size, 'right')).toEqual({ sourceHandle: 'bottom', targetHandle: 'top' });
    expect(chooseEdgeSides({ x: 0, y: 0 }, size, { x: 0, y: 900 }, size, 'true')).toEqual({ sourceHandle: 'true', targetHandle: 'top' });
    expect(chooseEdgeSides({ x: 0, y: 0 }, size, { x: 600, y: 60 }, size, 'true')).toEqual({ sourceHandle: 'true', targetHandle: 'left' });
  });

  it('fixed, annotation and group connections keep their handles; unchanged edges stay the same objects', () => {
    const flow = {
      id: 'f',
      name: 'f',
      nodes: [card('a', 'hub', 0, 0), card('b', 'hub', 600, 0), card('g', 'group', 0, 600)],
      edges: [
        { id: 'e1', source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'left' },
        { id: 'e2', source: 'a', target: 'b', sourceHandle: 'top', targetHandle: 'top', autoRoute: false },
        { id: 'e3', source: 'a', target: 'g', sourceHandle: 'top', targetHandle: 'group-in:x' },
      ],
    };
    expect(normalizeEdgeHandles(flow)).toBe(flow);
  });
});
