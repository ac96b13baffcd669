import { describe, expect, it, vi } from 'vitest';
import { fallbackRandomPart, makeId } from './ids';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('makeId', () => {
  it('an empty prefix gives a bare UUID; a prefix is joined with "_"', () => {
    expect(makeId()).toMatch(UUID);
    const id = makeId('story-connection');
    expect(id.startsWith('story-connection_')).toBe(true);
    expect(id.slice('story-connection_'.length)).toMatch(UUID);
  });

  it('without a secure UUID source uses up to 10 base-36 characters', () => {
    vi.stubGlobal('crypto', {});
    try {
      expect(makeId('node')).toMatch(/^node_[0-9a-z]{1,10}$/);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(fallbackRandomPart(() => 0.5)).toBe('i');
    expect(fallbackRandomPart(() => 0.123456789)).toMatch(/^[0-9a-z]{10}$/);
    expect(fallbackRandomPart(() => 0)).toBe('0');
  });
});
