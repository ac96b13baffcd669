import { describe, expect, it } from 'vitest';
import type { StoryCard } from '@/lib/model';
import {
  flattenStoryOutline,
  hasLiveFlowLink,
  isStoryRowVisible,
  storyCardAncestors,
  storyDropPlacement,
  storyTimeLabel,
} from './outline';
import { moveStoryCardInTree, removeStoryCardKeepChildren } from './storyTree';

const c = (id: string, parentId: string | null, order: number, extra: Partial<StoryCard> = {}): StoryCard => ({
  id, parentId, kind: 'idea', title: id, summary: '', content: '', order, createdAt: '', updatedAt: '', ...extra,
});
const rows = (cards: StoryCard[]) => flattenStoryOutline(cards).map((r) => `${r.card.id}@${r.depth}`);

describe('story outline', () => {
  it('lists depth first in sibling order, a missing parent at the root, a parent cycle last at depth 0', () => {
    const cards = [
      c('b', null, 1),
      c('a', null, 0),
      c('a2', 'a', 1),
      c('a1', 'a', 0),
      c('a1x', 'a1', 0),
      c('orphan', 'gone', 5),
      c('x', 'y', 0),
      c('y', 'x', 0),
      c('x1', 'x', 1),
    ];
    expect(rows(cards)).toEqual(['a@0', 'a1@1', 'a1x@2', 'a2@1', 'b@0', 'orphan@0', 'x@0', 'y@1', 'x1@1']);
  });

  it('ties of order fall back to the ids', () => {
    expect(rows([c('m', null, 0), c('k', null, 0)])).toEqual(['k@0', 'm@0']);
  });

  it('shows a row only when every ancestor is expanded; roots and orphans always', () => {
    const cards = [c('a', null, 0), c('b', 'a', 0), c('d', 'b', 0), c('o', 'gone', 0), c('x', 'y', 0), c('y', 'x', 0)];
    const cases: [string, string[], boolean][] = [
      ['a', [], true],
      ['o', [], true],
      ['b', [], false],
      ['b', ['a'], true],
      ['d', ['a'], false],
      ['d', ['a', 'b'], true],
      ['d', ['b'], false],
      ['x', ['y'], true],
      ['x', [], false],
    ];
    for (const [id, expanded, visible] of cases) expect(isStoryRowVisible(cards, id, new Set(expanded)), `${id} ${expanded}`).toBe(visible);
  });

  it('ancestors nearest first, ending after a missing id and before a repeated one', () => {
    const cards = [c('a', null, 0), c('b', 'a', 0), c('d', 'b', 0), c('o', 'gone', 0), c('x', 'y', 0), c('y', 'x', 0)];
    expect(storyCardAncestors(cards, 'd')).toEqual(['b', 'a']);
    expect(storyCardAncestors(cards, 'o')).toEqual(['gone']);
    expect(storyCardAncestors(cards, 'x')).toEqual(['y']);
    expect(storyCardAncestors(cards, 'nope')).toEqual([]);
  });

  it.each([
    [0, 'before'],
    [0.2, 'before'],
    [0.25, 'inside'],
    [0.5, 'inside'],
    [0.75, 'inside'],
    [0.8, 'after'],
    [1, 'after'],
  ] as const)('a drop at %s of the row lands %s', (fraction, placement) => {
    expect(storyDropPlacement(fraction)).toBe(placement);
  });

  it.each([
    [{}, ''],
    [{ timelineEndTime: '10:00' }, ''],
    [{ timelineStartTime: '09:00' }, '09:00'],
    [{ timelineStartTime: '09:00', timelineEndTime: '09:00' }, '09:00'],
    [{ timelineStartTime: '09:00', timelineEndTime: '17:30' }, '09:00–17:30'],
  ])('time label of %j is "%s"', (times, label) => {
    expect(storyTimeLabel(times)).toBe(label);
  });

  it('a flow link is live only while the flow exists', () => {
    expect(hasLiveFlowLink({ linkedFlowId: 'f1' }, [{ id: 'f1' }])).toBe(true);
    expect(hasLiveFlowLink({ linkedFlowId: 'f2' }, [{ id: 'f1' }])).toBe(false);
    expect(hasLiveFlowLink({}, [{ id: 'f1' }])).toBe(false);
  });
});

describe('refusals on damaged trees', () => {
  it('indenting under a sibling that lies in the card own branch changes nothing', () => {
    // k and p are each other's parents; s is k's sibling above, and s → p → k.
    const looped = [c('k', 'p', 1), c('p', 'k', 0), c('s', 'p', 0)];
    expect(moveStoryCardInTree(looped, 'k', 'indent')).toEqual(looped);
    const healthy = [c('s', null, 0), c('k', null, 1)];
    expect(moveStoryCardInTree(healthy, 'k', 'indent').find((x) => x.id === 'k')?.parentId).toBe('s');
  });

  it('deleting a card caught in a parent cycle changes nothing', () => {
    const cards = [c('p', 'q', 0), c('q', 'p', 0), c('p1', 'p', 1)];
    expect(removeStoryCardKeepChildren(cards, 'p')).toEqual(cards);
    const healthy = [c('p', null, 0), c('p1', 'p', 0)];
    expect(removeStoryCardKeepChildren(healthy, 'p').map((x) => [x.id, x.parentId])).toEqual([['p1', null]]);
  });
});
