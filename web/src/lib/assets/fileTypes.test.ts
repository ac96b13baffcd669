import { describe, expect, it } from 'vitest';
import {
  assetExtensionFromMimeType,
  assetKindFor,
  assetNameFromFile,
  defaultAssetFolders,
  defaultDocumentFolders,
  fileExtension,
  isImportableAssetFile,
  mimeTypeForExtension,
  normalizeAssetKind,
  rawExtension,
  sanitizeAssetFileName,
} from './fileTypes';

describe('file extensions', () => {
  it.each([
    ['C:\\Art\\Hero.Final.PNG', '.png'],
    ['Photo.PNG', '.png'],
    ['archive.tar.gz', '.gz'],
    ['notes.markdown', ''],
    ['clip.final-cut', ''],
    ['README', ''],
    ['.hidden', ''],
    ['trailing.', ''],
    ['clip.mp4', '.mp4'],
    ['Map.final', ''],
    ['dir.v2/file', ''],
  ])('fileExtension(%j) = %j', (name, expected) => {
    expect(fileExtension(name)).toBe(expected);
  });

  it('rawExtension keeps long extensions without the dot', () => {
    expect(rawExtension('notes.markdown')).toBe('markdown');
    expect(rawExtension('x.abcdefghijk')).toBe('');
  });

  it.each([
    ['.png', '.png'],
    ['Castle Gate.JPG', 'Castle Gate'],
    ['  spaced .mp3', 'spaced'],
    ['archive.tar.gz', 'archive.tar'],
    ['README', 'README'],
  ])('assetNameFromFile(%j) = %j', (name, expected) => {
    expect(assetNameFromFile(name)).toBe(expected);
  });
});

describe('MIME types', () => {
  it.each([
    ['image/JPEG; charset=x', '.jpg'],
    [' audio/mp4 ', '.m4a'],
    ['text/markdown', ''],
    ['application/octet-stream', ''],
  ])('assetExtensionFromMimeType(%j) = %j', (mime, expected) => {
    expect(assetExtensionFromMimeType(mime)).toBe(expected);
  });

  it.each([
    ['.JPEG', 'image/jpeg'],
    ['opus', 'audio/opus'],
    ['pptx', 'application/vnd.openxmlformats-officedocument.presentationml.presentation'],
    ['exe', ''],
  ])('mimeTypeForExtension(%j) = %j', (ext, expected) => {
    expect(mimeTypeForExtension(ext)).toBe(expected);
  });
});

describe('asset kinds', () => {
  it.each([
    ['video/webm', 'theme.webm', 'audio'],
    ['application/vnd.ms-excel', 'sheet.xls', 'document'],
    ['image/tiff', 'map.tiff', 'image'],
    ['application/xml', 'data.xml', 'misc'],
    ['', 'song.OPUS', 'audio'],
    ['application/octet-stream', 'level.tmx', 'misc'],
    ['', 'clip.mp4', 'misc'],
    ['application/vnd.oasis.opendocument.text', 'x', 'document'],
    ['TEXT/Plain', '', 'document'],
  ])('assetKindFor(%j, %j) = %j', (mime, name, expected) => {
    expect(assetKindFor(mime, name)).toBe(expected);
  });

  it('normalizeAssetKind keeps a known kind and infers any other', () => {
    expect(normalizeAssetKind('misc', 'image/png', 'a.png')).toBe('misc');
    expect(normalizeAssetKind('picture', 'image/png', '')).toBe('image');
    expect(normalizeAssetKind(undefined, undefined, 'a.wav')).toBe('audio');
  });

  it.each([
    ['notes.markdown', true],
    ['config.TOML', true],
    ['pic.png', true],
    ['movie.mp4', false],
    ['.png', false],
    ['README', false],
  ])('isImportableAssetFile(%j) = %j', (name, expected) => {
    expect(isImportableAssetFile(name)).toBe(expected);
  });
});

describe('sanitizeAssetFileName', () => {
  it.each([
    ['  a:b?.  ', 'a_b_'],
    ['...', 'file'],
    ['', 'file'],
    ['a\tb \u00a0  c', 'a_b c'],
    ['x\u0001y', 'x_y'],
    ['a'.repeat(200), 'a'.repeat(120)],
  ])('%j → %j', (input, expected) => {
    expect(sanitizeAssetFileName(input)).toBe(expected);
  });
});

describe('default folders', () => {
  it('are fresh roots each call', () => {
    const a = defaultAssetFolders();
    const b = defaultAssetFolders();
    expect(a).toEqual([{ id: expect.stringMatching(/^folder_/), name: 'General', parentId: null }]);
    expect(a[0].id).not.toBe(b[0].id);
    expect(defaultDocumentFolders()[0].name).toBe('Documents');
  });
});
