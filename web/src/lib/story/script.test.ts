import { describe, expect, it } from 'vitest';
import type { StoryCard } from '@/lib/model';
import {
  scriptSelectionFor,
  stepScriptSelection,
  storyReadingBranch,
  storyReadingRoots,
  validateScriptSelection,
} from './script';

const c = (id: string, parentId: string | null, order: number): StoryCard => ({
  id, parentId, kind: 'idea', title: id, summary: '', content: '', order, createdAt: '', updatedAt: '',
});
const ids = (cards: StoryCard[]) => cards.map((x) => x.id);

// Three acts; act 1 has two chapters, chapter 2 holds a scene with a beat.
const story = [
  c('act1', null, 0), c('act2', null, 1), c('act3', null, 2),
  c('ch1', 'act1', 0), c('ch2', 'act1', 1), c('sc', 'ch2', 0), c('beat', 'sc', 0),
  c('act2-ch', 'act2', 0),
];

describe('story script reading tree', () => {
  it('roots include cards with a missing parent and cards below a cycle', () => {
    const cards = [c('a', null, 0), c('o', 'gone', 1), c('x', 'y', 0), c('y', 'x', 1), c('z', 'x', 2)];
    // Sorted by order, ties by id.
    expect(ids(storyReadingRoots(cards))).toEqual(['a', 'x', 'o', 'y', 'z']);
  });

  it('a branch is the card and its descendants in pre-order; unknown ids give nothing', () => {
    expect(ids(storyReadingBranch(story, 'act1'))).toEqual(['act1', 'ch1', 'ch2', 'sc', 'beat']);
    expect(storyReadingBranch(story, 'nope')).toEqual([]);
  });

  it('roots step and wrap: Next on the third act shows the first, Previous on the first the third', () => {
    expect(stepScriptSelection(story, { rootId: 'act3', childId: null }, 1)).toEqual({ rootId: 'act1', childId: null });
    expect(stepScriptSelection(story, { rootId: 'act1', childId: null }, -1)).toEqual({ rootId: 'act3', childId: null });
  });

  it('a chapter steps within its act and wraps there', () => {
    expect(stepScriptSelection(story, { rootId: 'act1', childId: 'ch1', focusId: 'ch1' }, 1)).toEqual({ rootId: 'act1', childId: 'ch2' });
    expect(stepScriptSelection(story, { rootId: 'act1', childId: 'ch2' }, 1)).toEqual({ rootId: 'act1', childId: 'ch1' });
  });

  it('the beat in chapter 2 of act 1 selects act 1 and chapter 2; an act selects itself whole', () => {
    expect(scriptSelectionFor(story, 'beat')).toEqual({ rootId: 'act1', childId: 'ch2', focusId: 'beat' });
    expect(scriptSelectionFor(story, 'act2')).toEqual({ rootId: 'act2', childId: null, focusId: 'act2' });
    expect(scriptSelectionFor(story, 'nope')).toBeNull();
  });

  it('validation drops a root that is no root and a child that is not the root child', () => {
    expect(validateScriptSelection(story, { rootId: 'ch1', childId: null })).toBeNull();
    expect(validateScriptSelection(story, { rootId: 'act1', childId: 'act2-ch' })).toEqual({ rootId: 'act1', childId: null });
    expect(validateScriptSelection(story, { rootId: 'act1', childId: 'ch2' })).toEqual({ rootId: 'act1', childId: 'ch2' });
    expect(validateScriptSelection(story, null)).toBeNull();
  });
});
