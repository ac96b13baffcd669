// Placements of AI plan cards: one row, a zigzag between two cards, and the staggered row between two cards.
import { describe, expect, it } from 'vitest';
import { branchZigzagLayout, layoutBetweenCards, planRowLayout } from './layout';

const at = (m: Map<string, { x: number; y: number }>) => Object.fromEntries([...m].map(([id, p]) => [id, [Math.round(p.x * 10) / 10, Math.round(p.y * 10) / 10]]));

describe('plan placements', () => {
  it('a row in breadth-first order where an existing card the plan leads to takes a slot', () => {
    const links = [{ source: 'a', target: 'b' }, { source: 'a', target: 'node_x' }, { source: 'b', target: 'c' }];
    expect(at(planRowLayout(['a', 'b', 'c'], links, { x: 80, y: 120 }))).toEqual({ a: [80, 120], b: [352, 120], node_x: [624, 120], c: [896, 120] });
  });

  it('a zigzag centred between the two cards, stepping −60.2, 0, +60.2', () => {
    const out = at(branchZigzagLayout(['a', 'b', 'c', 'd'], [], { x: 0, y: 0 }, { x: 1000, y: 200 }));
    expect(out).toEqual({ a: [92, 39.8], b: [364, 100], c: [636, 160.2], d: [908, 39.8] });
    expect(at(branchZigzagLayout(['a'], [], { x: 0, y: 0 }, { x: 1000, y: 0 }))).toEqual({ a: [364, -60.2] });
  });

  it('between cards: one card at the middle height, several descending from left to right', () => {
    expect(at(layoutBetweenCards([], [], { x: 0, y: 0 }, { x: 1000, y: 0 }))).toEqual({});
    expect(at(layoutBetweenCards(['a'], [], { x: 0, y: 100 }, { x: 1000, y: 300 }))).toEqual({ a: [500, 200] });
    const sizes = new Map([['b', { width: 300, height: 200 }]]);
    expect(at(layoutBetweenCards(['a', 'b', 'c'], [{ source: 'a', target: 'b' }, { source: 'b', target: 'c' }], { x: 1000, y: 0 }, { x: 0, y: 0 }, sizes))).toEqual({
      a: [135.8, -296],
      b: [523.8, 0],
      c: [911.8, 296],
    });
  });
});
