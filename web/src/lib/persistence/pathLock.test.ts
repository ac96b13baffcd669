import { describe, expect, it } from 'vitest';
import { canonicalFolderKey, withPathLock } from './pathLock';

describe('canonicalFolderKey', () => {
  it.each([
    ['C:\\Work\\Game', true, 'c:/work/game'],
    ['c:/work/game/', true, 'c:/work/game'],
    ['C:/Work/./Sub/../Game', true, 'c:/work/game'],
    ['C:/..', true, 'c:/'],
    ['\\\\Server\\Share\\..\\..\\Game', true, '//server/share/game'],
    ['/work/Game', false, '/work/Game'],
    ['/work/game/', false, '/work/game'],
    ['/work//a/./b/../Game', false, '/work/a/Game'],
    ['relative/dir//', false, 'relative/dir'],
  ])('%s (windows %s) → %s', (input, windows, expected) => {
    expect(canonicalFolderKey(input, windows)).toBe(expected);
  });
});

describe('withPathLock', () => {
  it('runs one folder one at a time in call order, a failure not stopping the next; other folders run freely', async () => {
    const log: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const a = withPathLock('/p', async () => {
      log.push('a start');
      await gate;
      log.push('a end');
      throw new Error('a failed');
    });
    const b = withPathLock('/p/', async () => (log.push('b'), 'b'));
    const other = withPathLock('/q', async () => (log.push('other'), 'q'));
    await other;
    expect(log).toEqual(['a start', 'other']);
    release();
    await expect(a).rejects.toThrow('a failed');
    expect(await b).toBe('b');
    expect(log).toEqual(['a start', 'other', 'a end', 'b']);
  });
});
