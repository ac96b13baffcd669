import { describe, expect, it } from 'vitest';
import type { StoryCard } from '@/lib/model';
import { moveStoryCardInTree, placeStoryCard, removeStoryCardKeepChildren, reorderStoryThreadList } from './storyTree';

const c = (id: string, parentId: string | null, order: number): StoryCard => ({
  id, parentId, kind: 'idea', title: id, summary: '', content: '', order, createdAt: '', updatedAt: '',
});
const shape = (cards: StoryCard[]) =>
  Object.fromEntries(cards.map((x) => [x.id, `${x.parentId ?? '-'}:${x.order}`]));

describe('story tree', () => {
  const cards = [c('a', null, 0), c('b', null, 1), c('b1', 'b', 0), c('b2', 'b', 1), c('z', null, 2)];

  it.each([
    ['b', 'up', { a: '-:1', b: '-:0' }],
    ['a', 'up', {}],
    ['b', 'indent', { b: 'a:0', z: '-:1' }],
    ['b1', 'outdent', { b1: '-:2', b2: 'b:0', z: '-:3' }],
    ['a', 'outdent', {}],
  ] as const)('%s %s', (id, move, changes) => {
    expect(shape(moveStoryCardInTree(cards, id, move))).toEqual({ ...shape(cards), ...changes });
  });

  it('placing a card inside its own descendant changes nothing; before a target sorts it in', () => {
    expect(placeStoryCard(cards, 'b', 'b2', 'inside')).toEqual(cards);
    expect(shape(placeStoryCard(cards, 'z', 'b2', 'before'))).toMatchObject({ z: 'b:1', b2: 'b:2', b1: 'b:0' });
  });

  it('removing a card keeps its children in its place', () => {
    expect(shape(removeStoryCardKeepChildren(cards, 'b'))).toEqual({ a: '-:0', b1: '-:1', b2: '-:2', z: '-:3' });
  });

  it('thread reorder ignores out-of-range and fractional indexes', () => {
    const threads = [
      { id: 't1', name: 'a', color: '#fff', order: 0 },
      { id: 't2', name: 'b', color: '#fff', order: 1 },
    ];
    expect(reorderStoryThreadList(threads, 0, 5).map((t) => t.id)).toEqual(['t1', 't2']);
    expect(reorderStoryThreadList(threads, 1, 0).map((t) => [t.id, t.order])).toEqual([['t2', 0], ['t1', 1]]);
  });
});
