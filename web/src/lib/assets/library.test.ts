import { describe, expect, it } from 'vitest';
import type { Asset } from '@/lib/model/types';
import { isTextAsset } from '@/lib/persistence/assetFiles';
import {
  isPdfDataUrl,
  isPdfMediaType,
  filterAssetsByKind,
  filterAssetsByName,
  folderAssets,
  isExternalDocument,
  isPdfAsset,
  parseFadeSeconds,
  readImportFile,
  tilePreviewOf,
  uploadAcceptFor,
} from './library';

const asset = (name: string, extra: Partial<Asset> = {}): Asset => ({
  id: `asset_${name}`,
  folderId: 'f',
  name,
  kind: 'misc',
  mimeType: '',
  filePath: '',
  createdAt: '',
  ...extra,
});

describe('uploadAcceptFor', () => {
  it.each([
    ['image', 'image/*'],
    ['audio', 'audio/*'],
    ['document', '.pdf,.doc,.docx,.txt,.md,.json,.csv,.rtf,.odt,.ods,.odp,text/*,application/pdf'],
    ['misc', '*/*'],
    ['all', '*/*'],
    ['nonsense', '*/*'],
  ])('%s', (kind, accept) => expect(uploadAcceptFor(kind)).toBe(accept));
});

describe('readImportFile', () => {
  const file = (size: number, type = 'image/png', name = 'Castle Gate.PNG', fail = false) => {
    let read = false;
    return {
      name,
      type,
      size,
      get read() {
        return read;
      },
      async arrayBuffer() {
        read = true;
        if (fail) throw new Error('EIO');
        return new ArrayBuffer(size);
      },
    };
  };
  it('takes exactly 10,485,760 bytes and names the asset from the file', async () => {
    const imported = await readImportFile(file(10_485_760));
    expect(imported).toMatchObject({ name: 'Castle Gate', fileName: 'Castle Gate.PNG', mimeType: 'image/png', kind: 'image' });
    expect(imported.bytes.length).toBe(10_485_760);
  });
  it('refuses one byte more before reading anything', async () => {
    const big = file(10_485_761);
    await expect(readImportFile(big)).rejects.toThrow(/^TOO_LARGE$/);
    expect(big.read).toBe(false);
  });
  it('a read error is READ_FAILED; no reported type is octet-stream', async () => {
    await expect(readImportFile(file(3, 'image/png', 'x.png', true))).rejects.toThrow(/^READ_FAILED$/);
    expect(await readImportFile(file(3, '', 'level.tmx'))).toMatchObject({ mimeType: 'application/octet-stream', kind: 'misc' });
  });
});

describe('document tests and the tile preview rule', () => {
  it.each([
    ['notes.txt', { filePath: 'documents/Documents/notes.txt', kind: 'document' as const }, false, false, true, 'text'],
    ['Lore', { filePath: 'documents/Documents/Lore.pdf', kind: 'document' as const }, true, true, false, 'document'],
    ['Plan.docx', { kind: 'document' as const }, false, true, false, 'document'],
    ['Report', { mimeType: 'application/PDF', kind: 'document' as const }, true, true, false, 'document'],
    ['Budget', { mimeType: 'application/vnd.ms-excel' }, false, true, false, 'document'],
    ['Odd', { kind: 'document' as const }, false, true, false, 'document'],
    ['Hero.png', { kind: 'image' as const, mimeType: 'image/png' }, false, false, false, 'image'],
    ['logo.svg', { kind: 'image' as const, mimeType: 'image/svg+xml' }, false, false, true, 'image'],
    ['Theme.mp3', { kind: 'audio' as const, mimeType: 'audio/mpeg' }, false, false, false, 'audio'],
    ['level.tmx', {}, false, false, false, 'misc'],
  ])('%s', (name, extra, pdf, external, text, preview) => {
    const a = asset(name, extra);
    expect(isPdfAsset(a)).toBe(pdf);
    expect(isExternalDocument(a, isTextAsset)).toBe(external);
    expect(isExternalDocument(a)).toBe(external);
    expect(isTextAsset(a)).toBe(text);
    expect(tilePreviewOf(a, isTextAsset)).toBe(preview);
  });
});

describe('folder listing and filters', () => {
  const list = [
    asset('Rover', { kind: 'image' }),
    asset('strobe', { kind: 'audio' }),
    asset('Robot', { kind: 'image' }),
    asset('elsewhere', { folderId: 'g' }),
  ];
  it('lists a folder by name and filters by kind and by name', () => {
    expect(folderAssets(list, 'f').map((a) => a.name)).toEqual(['Robot', 'Rover', 'strobe']);
    expect(filterAssetsByKind(list, 'image').map((a) => a.name)).toEqual(['Rover', 'Robot']);
    expect(filterAssetsByKind(list, 'all')).toEqual(list);
    expect(filterAssetsByName(list, ' RoB ').map((a) => a.name)).toEqual(['strobe', 'Robot']);
    expect(filterAssetsByName(list, '  ')).toEqual(list);
  });
});

describe('parseFadeSeconds', () => {
  it.each([
    ['-2', 0],
    ['', 0],
    ['1.5', 1.5],
    ['abc', 0],
  ])('%s → %s', (text, value) => expect(parseFadeSeconds(text)).toBe(value));
});

describe('PDF addresses', () => {
  it.each([
    ['data:application/pdf;base64,JVBERi0=', true],
    ['DATA:Application/PDF;base64,JVBERi0=', true],
    ['data:application/pdf,%25PDF', true],
    ['data:text/html;base64,PGZvcm0+', false],
    ['data:text/html,<form>application/pdf</form>', false],
    ['data:;base64,JVBERi0=', false],
    ['data:application/pdfx;base64,JVBERi0=', false],
    ['blob:http://localhost/1', false],
    ['', false],
  ])('%s is a PDF data address: %s', (url, pdf) => {
    expect(isPdfDataUrl(url)).toBe(pdf);
  });

  it.each([
    ['application/pdf', true],
    ['Application/PDF; charset=binary', true],
    ['text/html', false],
    ['', false],
    [null, false],
  ])('%s is PDF: %s', (type, pdf) => {
    expect(isPdfMediaType(type)).toBe(pdf);
  });
});
