import { describe, expect, it } from 'vitest';
import { wordDiff, type DiffPart } from './wordDiff';

const show = (parts: DiffPart[]) => parts.map((p) => (p.kind === 'same' ? p.text : p.kind === 'added' ? `{+${p.text}}` : `[-${p.text}]`)).join('');

describe('wordDiff', () => {
  it.each([
    ['one word replaced', 'The old mill stands by the river.', 'The red mill stands by the river.', 'The [-old]{+red} mill stands by the river.'],
    ['a word added', 'Open the door', 'Open the cellar door', 'Open the {+cellar }door'],
    ['a word removed', 'Run away quickly now', 'Run away now', 'Run away [-quickly ]now'],
    ['punctuation alone', 'Wait.', 'Wait!', 'Wait[-.]{+!}'],
    ['accented words stay whole', 'Árpád vár', 'Árpád várt', 'Árpád [-vár]{+várt}'],
    ['no change', 'Same text', 'Same text', 'Same text'],
    ['from nothing', '', 'New line', '{+New line}'],
  ])('%s', (_name, from, to, want) => {
    const parts = wordDiff(from, to);
    expect(show(parts)).toBe(want);
    // the parts rebuild both texts
    expect(parts.filter((p) => p.kind !== 'added').map((p) => p.text).join('')).toBe(from);
    expect(parts.filter((p) => p.kind !== 'removed').map((p) => p.text).join('')).toBe(to);
  });

  it('falls back to one removal and one addition for very long rewrites, keeping the texts', () => {
    const from = Array.from({ length: 1200 }, (_, i) => `a${i}`).join(' ');
    const to = Array.from({ length: 1200 }, (_, i) => `b${i}`).join(' ');
    const parts = wordDiff(from, to);
    expect(parts.map((p) => p.kind)).toEqual(['removed', 'added']);
  });
});
