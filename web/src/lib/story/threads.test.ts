import { describe, expect, it } from 'vitest';
import type { StoryThread } from '@/lib/model/types';
import { filterThreadIds, normalizeStoryThreads, storyColorPalette } from './threads';

const thread = (id: string, order: number, name = id, color = '#000'): StoryThread => ({ id, name, color, order });

describe('story threads', () => {
  it('sorts by order then id, renumbers, trims and fills names and colours', () => {
    const input = [thread('b', 5, '  B  '), thread('a', 5, '   '), thread('c', 1, 'C', '')];
    const result = normalizeStoryThreads(input);
    expect(result).toEqual([
      { id: 'c', name: 'C', color: '#3b82f6', order: 0 },
      { id: 'a', name: 'Untitled thread', color: '#000', order: 1 },
      { id: 'b', name: 'B', color: '#000', order: 2 },
    ]);
    expect(input[0].name).toBe('  B  ');
  });

  it.each([
    [undefined, undefined],
    [[], undefined],
    [['x', 'missing'], ['x']],
    [['y', 'x', 'y'], ['y', 'x']],
    [['missing'], undefined],
  ])('filterThreadIds(%j) = %j', (ids, expected) => {
    expect(filterThreadIds(ids as string[] | undefined, [thread('x', 0), thread('y', 1)])).toEqual(expected);
  });

  it('the palette holds the kind colours and the default thread colour fifth', () => {
    expect(storyColorPalette[4]).toBe('#3b82f6');
    expect(storyColorPalette).toHaveLength(6);
  });
});
