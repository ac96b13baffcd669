import { describe, expect, it } from 'vitest';
import { folderChain, folderChildren } from './folders';
import type { AssetFolder } from './types';

const f = (id: string, name: string, parentId: string | null = null): AssetFolder => ({ id, name, parentId });

describe('folder trees', () => {
  it('folderChildren orders by name and keeps list order for equal names', () => {
    const folders = [f('c', 'beta', 'r'), f('a', 'Alpha', 'r'), f('b', 'beta', 'r'), f('r', 'root')];
    expect(folderChildren(folders, 'r').map((x) => x.id)).toEqual(['a', 'c', 'b']);
    expect(folderChildren(folders, null).map((x) => x.id)).toEqual(['r']);
  });

  it.each([
    ['root down to the folder', [f('r', 'R'), f('a', 'A', 'r'), f('b', 'B', 'a')], 'b', ['r', 'a', 'b']],
    ['starts at a folder whose parent is missing', [f('a', 'A', 'gone'), f('b', 'B', 'a')], 'b', ['a', 'b']],
    ['unknown id', [f('a', 'A')], 'x', []],
    ['a two-folder cycle stops', [f('a', 'A', 'b'), f('b', 'B', 'a')], 'a', ['b', 'a']],
    ['a self-parent stops', [f('a', 'A', 'a')], 'a', ['a']],
  ])('folderChain: %s', (_name, folders, id, expected) => {
    expect(folderChain(folders, id).map((x) => x.id)).toEqual(expected);
  });
});
