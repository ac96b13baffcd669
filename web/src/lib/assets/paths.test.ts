import { describe, expect, it } from 'vitest';
import type { Asset, AssetFolder } from '@/lib/model/types';
import {
  assetDiskPath,
  assetFileName,
  folderDiskName,
  folderDiskPath,
  folderDiskPaths,
  folderMoveSteps,
  normalizeRelativePath,
  repathAssets,
  sanitizeFolderName,
  siblingAssetPaths,
  uniqueAssetPath,
} from './paths';
import { variableSetFolderName } from '@/lib/persistence/variableSetFiles';

const folder = (id: string, name: string, parentId: string | null = null): AssetFolder => ({ id, name, parentId });
const asset = (id: string, folderId: string, name: string, filePath = '', mimeType = '', kind: Asset['kind'] = 'image'): Asset => ({
  id,
  folderId,
  name,
  kind,
  mimeType,
  filePath,
  createdAt: '2026-01-01T00:00:00.000Z',
});

describe('folder names on disk', () => {
  it.each([
    ['  a<b>:c?  ', 'a_b__c_'],
    ['...', 'Folder'],
    ['   ', 'Folder'],
    ['x'.repeat(100), 'x'.repeat(80)],
  ])('sanitizeFolderName(%j) = %j', (name, expected) => {
    expect(sanitizeFolderName(name)).toBe(expected);
  });

  // Asset folders and variable sets name their folders by one rule: the
  // Unicode white-space set (U+0085 is white space, U+FEFF is not) and a cut
  // that never splits a surrogate pair, so the name stays valid text.
  it.each([
    ['Maps\u0085North', 'Maps North'],
    ['Maps\ufeffNorth', 'Maps\ufeffNorth'],
    ['\u0085 Maps \u2028', 'Maps'],
    [`${'x'.repeat(79)}\u{1F5FA}tail`, 'x'.repeat(79)],
    [`${'x'.repeat(78)}\u{1F5FA}tail`, `${'x'.repeat(78)}\u{1F5FA}`],
  ])('one rule for asset folders and variable sets: %j → %j', (name, expected) => {
    expect(sanitizeFolderName(name)).toBe(expected);
    expect(variableSetFolderName(name)).toBe(expected);
    expect(encodeURIComponent(sanitizeFolderName(name))).toBeTruthy(); // throws on a lone surrogate
  });

  it('numbers siblings with the same disk name in display order', () => {
    const folders = [folder('f2', 'Maps', 'root'), folder('root', 'General'), folder('f1', 'Maps', 'root'), folder('f3', 'Maps:', 'root')];
    expect(folderDiskName(folders[0], folders)).toBe('Maps');
    expect(folderDiskName(folders[2], folders)).toBe('Maps_2');
    expect(folderDiskName(folders[3], folders)).toBe('Maps_');
    expect(folderDiskPath('assets', folders, 'f1')).toBe('assets/General/Maps_2');
    expect(folderDiskPaths('assets', folders)).toEqual([
      'assets/General/Maps',
      'assets/General',
      'assets/General/Maps_2',
      'assets/General/Maps_',
    ]);
  });

  it('an unknown folder gives only the tree directory', () => {
    expect(folderDiskPath('documents', [], 'nope')).toBe('documents');
  });

  it('a cycle of parent links ends the chain', () => {
    const folders = [folder('a', 'A', 'b'), folder('b', 'B', 'a')];
    expect(folderDiskPath('assets', folders, 'a')).toBe('assets/B/A');
  });
});

describe('asset file names', () => {
  it.each([
    [['Notes', '', 'text/markdown'], 'Notes'],
    [['Notes', 'old/Notes.MD', 'text/markdown'], 'Notes.md'],
    [['Map.final', '', 'image/png'], 'Map.final.png'],
    [['', '', ''], 'file'],
    [['Song', 'a\\b\\track.WAV', ''], 'track.wav'],
    [['.png', '', ''], '.png'],
    [['x', '', 'image/png'], 'x.png'],
  ])('assetFileName(%j) = %j', (args, expected) => {
    expect(assetFileName(...(args as [string, string, string]))).toBe(expected);
  });

  it('suffixes accumulate on the already extended name', () => {
    const taken = new Set<string>();
    expect(uniqueAssetPath('assets/General', 'pic.png', taken)).toBe('assets/General/pic.png');
    expect(uniqueAssetPath('assets/General', 'pic.png', taken)).toBe('assets/General/pic_2.png');
    expect(uniqueAssetPath('assets/General', 'pic.png', taken)).toBe('assets/General/pic_2_3.png');
    expect(uniqueAssetPath('assets/General', 'pic.png', taken)).toBe('assets/General/pic_2_3_4.png');
  });

  it('normalizeRelativePath turns backslashes and drops leading slashes', () => {
    expect(normalizeRelativePath('\\\\a\\b/c')).toBe('a/b/c');
  });
});

describe('repathAssets', () => {
  const assetFolders = [folder('g', 'General')];
  const documentFolders = [folder('d', 'Documents'), folder('d2', 'Lore', 'd')];

  it('three assets deriving pic.png get pic.png, pic_2.png, pic_2_3.png', () => {
    const assets = [asset('1', 'g', 'pic', '', 'image/png'), asset('2', 'g', 'pic', 'x/pic.png'), asset('3', 'g', 'pic.png')];
    expect(repathAssets(assets, assetFolders, documentFolders).map((a) => a.filePath)).toEqual([
      'assets/General/pic.png',
      'assets/General/pic_2.png',
      'assets/General/pic_2_3.png',
    ]);
  });

  it('keeps unchanged records and follows folder renames', () => {
    const assets = [asset('1', 'g', 'pic', 'assets/General/pic.png'), asset('2', 'd2', 'Notes', 'documents/Documents/Lore/n.txt', '', 'document')];
    const same = repathAssets(assets, assetFolders, documentFolders);
    expect(same[0]).toBe(assets[0]);
    expect(same[1]).toBe(assets[1]);
    const renamed = repathAssets(assets, [folder('g', 'Art')], documentFolders);
    expect(renamed[0].filePath).toBe('assets/Art/pic.png');
    expect(assets[0].filePath).toBe('assets/General/pic.png');
  });

  it('replaces a "." or ".." file segment with the derived name', () => {
    const assets = [asset('1', 'g', 'Hero', 'assets/..', 'image/png'), asset('2', 'g', 'Hero', '.', 'image/png'), asset('3', 'g', '..', '..')];
    const paths = repathAssets(assets, assetFolders).map((a) => a.filePath);
    expect(paths).toEqual(['assets/General/Hero.png', 'assets/General/Hero_2.png', 'assets/General/file']);
    for (const path of paths) expect(path.split('/').some((s) => s === '.' || s === '..')).toBe(false);
  });

  it('assetDiskPath avoids the sibling paths of the target folder', () => {
    const assets = [asset('1', 'g', 'pic', 'assets/General/pic.png')];
    const taken = siblingAssetPaths(assets, 'g');
    expect(assetDiskPath('g', assetFolders, documentFolders, 'pic.png', '', '', taken)).toBe('assets/General/pic_2.png');
    expect(assetDiskPath('d2', assetFolders, documentFolders, 'Notes', '', 'text/plain')).toBe('documents/Documents/Lore/Notes.txt');
    expect(siblingAssetPaths(assets, 'g', '1').size).toBe(0);
  });
});

describe('folderMoveSteps', () => {
  const f = (id: string, name: string, parentId: string | null = null): AssetFolder => ({ id, name, parentId });
  const general = f('g', 'General');
  it.each([
    ['nothing changes', [general, f('a', 'Alpha')], [general, f('a', 'Alpha')], { first: [], then: [] }],
    ['a plain rename moves one folder, its children with it', [general, f('a', 'Alpha'), f('c', 'Child', 'a')], [general, f('a', 'Omega'), f('c', 'Child', 'a')], { first: [['assets/Alpha', 'assets/Omega']], then: [] }],
    [
      'renamed onto a later sibling: both go through temporary names',
      [general, f('a', 'Alpha'), f('b', 'Beta')],
      [general, f('a', 'Beta'), f('b', 'Beta')],
      {
        first: [['assets/Alpha', 'assets/.moving-a'], ['assets/Beta', 'assets/.moving-b']],
        then: [['assets/.moving-a', 'assets/Beta'], ['assets/.moving-b', 'assets/Beta_2']],
      },
    ],
    ['renamed onto an earlier sibling takes the suffix itself', [general, f('a', 'Alpha'), f('b', 'Beta')], [general, f('a', 'Alpha'), f('b', 'Alpha')], { first: [['assets/Beta', 'assets/Alpha_2']], then: [] }],
    [
      'a child taken up onto a sibling name while the removed folder still stands',
      [general, f('h', 'Holder'), f('m', 'Maps', 'h'), f('o', 'Maps')],
      [general, f('m', 'Maps'), f('o', 'Maps')],
      {
        first: [['assets/Holder/Maps', 'assets/.moving-m'], ['assets/Maps', 'assets/.moving-o']],
        then: [['assets/.moving-m', 'assets/Maps'], ['assets/.moving-o', 'assets/Maps_2']],
      },
    ],
  ])('%s', (_name, before, after, expected) => {
    expect(folderMoveSteps('assets', before, after)).toEqual(expected);
  });
});
