import { describe, expect, it } from 'vitest';
import type { StoryBoardConnection, StoryCard } from '@/lib/model/types';
import {
  canConnectStoryCards,
  nextStoryGridPosition,
  normalizeStoryBoard,
  sortStoryCards,
  storyBoardLayout,
  storyCardColor,
  storyCardSize,
  storyGridPosition,
  storyHierarchyEdges,
  storyPairKey,
} from './board';

const card = (id: string, extra: Partial<StoryCard> = {}): StoryCard => ({
  id,
  parentId: null,
  kind: 'scene',
  title: id,
  summary: '',
  content: '',
  order: 0,
  createdAt: 't',
  updatedAt: 't',
  ...extra,
});
const link = (id: string, a: string, b: string, extra: Partial<StoryBoardConnection> = {}): StoryBoardConnection => ({
  id,
  sourceCardId: a,
  targetCardId: b,
  ...extra,
});

describe('grid placement', () => {
  it('cards 0 to 5 lie on a four-column grid', () => {
    expect([0, 1, 2, 3, 4, 5].map(storyGridPosition)).toEqual([
      { x: 0, y: 0 },
      { x: 320, y: 0 },
      { x: 640, y: 0 },
      { x: 960, y: 0 },
      { x: 0, y: 220 },
      { x: 320, y: 220 },
    ]);
    expect(nextStoryGridPosition([card('a'), card('b')])).toEqual({ x: 640, y: 0 });
  });

  it('normalizeStoryBoard places unplaced cards by id and keeps placed ones and list order', () => {
    const cards = [card('c'), card('a', { boardPosition: { x: 5, y: 6 } }), card('b')];
    const result = normalizeStoryBoard(cards, []);
    expect(result.cards.map((c) => [c.id, c.boardPosition])).toEqual([
      ['c', { x: 320, y: 0 }],
      ['a', { x: 5, y: 6 }],
      ['b', { x: 0, y: 0 }],
    ]);
    expect(result.cards[1]).toBe(cards[1]);
    expect(cards[0].boardPosition).toBeUndefined();
  });
});

describe('connections', () => {
  const cards = [card('A'), card('B'), card('C')];

  it('drops self-links, missing ends, repeated pairs and non-side handles', () => {
    const result = normalizeStoryBoard(cards, [
      link('1', 'A', 'B', { sourceHandle: 'middle' as never, targetHandle: 'top' }),
      link('2', 'B', 'A'),
      link('3', 'A', 'A'),
      link('4', 'A', 'Z'),
      link('5', 'C', 'B'),
    ]);
    expect(result.connections).toEqual([
      { id: '1', sourceCardId: 'A', targetCardId: 'B', targetHandle: 'top' },
      { id: '5', sourceCardId: 'C', targetCardId: 'B' },
    ]);
  });

  it('canConnectStoryCards refuses equal ids, missing cards and existing pairs either way', () => {
    const connections = [link('1', 'A', 'B')];
    expect(canConnectStoryCards(cards, connections, 'B', 'A')).toBe(false);
    expect(canConnectStoryCards(cards, connections, 'A', 'A')).toBe(false);
    expect(canConnectStoryCards(cards, connections, 'A', 'Z')).toBe(false);
    expect(canConnectStoryCards(cards, connections, 'A', 'C')).toBe(true);
    expect(storyPairKey('b', 'a')).toBe('a:b');
    expect(storyPairKey('Z', 'a')).toBe('Z:a');
  });

  it('hierarchy links are drawn for existing parents only', () => {
    expect(storyHierarchyEdges([card('p'), card('c', { parentId: 'p' }), card('o', { parentId: 'gone' })])).toEqual([
      { id: 'story-hierarchy:p:c', source: 'p', target: 'c' },
    ]);
  });
});

describe('sizes, colours and order', () => {
  it('defaults and overrides', () => {
    expect(storyCardSize(card('a'))).toEqual({ width: 320, height: 120 });
    expect(storyCardSize(card('a', { boardSize: { width: 200, height: 150 } }))).toEqual({ width: 200, height: 150 });
    expect(storyCardColor(card('a', { kind: 'act' }))).toBe('#ef4444');
    expect(storyCardColor(card('a', { kind: 'idea', color: '' }))).toBe('');
  });

  it('sortStoryCards breaks order ties by code-unit id order', () => {
    expect(sortStoryCards([card('b'), card('B'), card('a', { order: 1 })]).map((c) => c.id)).toEqual(['B', 'b', 'a']);
  });
});

describe('storyBoardLayout', () => {
  const positions = (cards: StoryCard[]) =>
    Object.fromEntries(storyBoardLayout(cards).map((entry) => [entry.id, entry.position]));

  it('centres a parent above two children', () => {
    const result = positions([card('p', { kind: 'act' }), card('c1', { parentId: 'p' }), card('c2', { parentId: 'p', order: 1 })]);
    expect(result).toEqual({ p: { x: 184, y: 0 }, c1: { x: 0, y: 216 }, c2: { x: 368, y: 216 } });
  });

  it('places main trees side by side and idea trees in a column to their right', () => {
    const result = positions([
      card('m1', { kind: 'act' }),
      card('m2', { kind: 'act', order: 1 }),
      card('i1', { kind: 'idea' }),
      card('i2', { kind: 'idea', order: 1, boardSize: { width: 200, height: 300 } }),
    ]);
    // main forest width: 320 + 96 + 320 = 736; idea column at 736 + 160
    expect(result.m1).toEqual({ x: 0, y: 0 });
    expect(result.m2).toEqual({ x: 416, y: 0 });
    expect(result.i1).toEqual({ x: 896, y: 0 });
    // the row height is 300 (i2), the first idea tree's bottom is 120
    expect(result.i2).toEqual({ x: 896, y: 216 });
  });

  it('an idea column without main trees starts at 0', () => {
    expect(positions([card('i', { kind: 'idea' })])).toEqual({ i: { x: 0, y: 0 } });
  });

  it('a parent cycle makes both cards roots and terminates', () => {
    const result = storyBoardLayout([card('A', { parentId: 'B' }), card('B', { parentId: 'A' }), card('C', { parentId: 'A' })]);
    expect(result.map((entry) => entry.id)).toEqual(['A', 'B', 'C']);
    const byId = Object.fromEntries(result.map((entry) => [entry.id, entry.position]));
    expect(byId.A.y).toBe(0);
    expect(byId.B.y).toBe(0);
    expect(byId.C.y).toBe(216);
  });

  it('lists every card once, sorted by id', () => {
    const result = storyBoardLayout([card('b'), card('a', { parentId: 'missing' }), card('C')]);
    expect(result.map((entry) => entry.id)).toEqual(['C', 'a', 'b']);
  });
});
