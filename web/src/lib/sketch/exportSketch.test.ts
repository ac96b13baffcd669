import { describe, expect, it, vi } from 'vitest';
import type { Asset, Sketch } from '@/lib/model/types';
import { rasterizeSvgToPng, type PngEnvironment } from './exportPng';
import { runSketchExport, type SketchExportDeps } from './exportSketch';

const sketch: Sketch = {
  id: 's',
  name: ' Map ',
  layers: [{ id: 'l', name: 'L', order: 1, visible: true, locked: false, opacity: 1 }],
  elements: [
    { id: 'i', layerId: 'l', order: 1, kind: 'image', assetId: 'pic', x: 0, y: 0, w: 10, h: 10 },
    { id: 'e', layerId: 'l', order: 2, kind: 'entity', entityId: 'mara', x: 0, y: 0, w: 10, h: 10 },
  ],
};
const asset = (id: string): Asset => ({ id, folderId: 'f1', name: id, kind: 'image', mimeType: 'image/png', filePath: `assets/${id}.png`, createdAt: '' }) as Asset;

function deps(overrides: Partial<SketchExportDeps> = {}) {
  const calls = { saved: [] as [string, string | Uint8Array][], imported: [] as unknown[], read: [] as string[] };
  const d: SketchExportDeps = {
    project: () => ({ assets: [asset('pic'), asset('face')], entities: [{ id: 'mara', imageAssetId: 'face' } as never], assetFolders: [{ id: 'f1' }, { id: 'f2' }] }),
    stillOpen: () => true,
    readPicture: async (a) => {
      calls.read.push(a.id);
      return `data:image/png;base64,${a.id}`;
    },
    rasterize: async () => new Uint8Array([137, 80]),
    saveFile: async (name, bytes) => {
      calls.saved.push([name, bytes]);
      return true;
    },
    importAsset: async (folderId, file) => {
      calls.imported.push({ folderId, ...file });
      return 'new';
    },
    defaultName: 'Sketch',
    ...overrides,
  };
  return { d, calls };
}

describe('runSketchExport', () => {
  it('writes the SVG with every picture read once, and files a PNG into the first folder', async () => {
    const { d, calls } = deps();
    expect(await runSketchExport({ sketch, leftOut: [], format: 'svg', target: 'file' }, d)).toEqual({ status: 'done' });
    expect(calls.read).toEqual(['pic', 'face']);
    const [name, svg] = calls.saved[0];
    expect(name).toBe('Map.svg');
    expect(typeof svg).toBe('string');
    expect(svg).toContain('href="data:image/png;base64,pic"');
    expect(svg).toContain('href="data:image/png;base64,face"');
    expect(svg).not.toContain('<rect');
    expect(await runSketchExport({ sketch, leftOut: [], format: 'png', target: 'assets' }, d)).toEqual({ status: 'done' });
    expect(calls.imported).toEqual([{ folderId: 'f1', name: 'Map', kind: 'image', mimeType: 'image/png', fileName: 'Map.png', bytes: new Uint8Array([137, 80]) }]);
  });

  it('ends quietly on a cancelled dialog, reports failures, and drops results once the project changed', async () => {
    expect(await runSketchExport({ sketch, leftOut: [], format: 'png', target: 'file' }, deps({ saveFile: async () => false }).d)).toEqual({ status: 'cancelled' });
    const failing = deps({ saveFile: async () => Promise.reject(new Error('INVALID_PATH')) }).d;
    expect(await runSketchExport({ sketch, leftOut: [], format: 'svg', target: 'file' }, failing)).toEqual({ status: 'failed', error: 'INVALID_PATH' });
    const png = deps({ rasterize: async () => Promise.reject(new Error('PNG_ENCODE_FAILED')) }).d;
    expect(await runSketchExport({ sketch, leftOut: [], format: 'png', target: 'file' }, png)).toEqual({ status: 'failed', error: 'PNG_ENCODE_FAILED' });
    let open = true;
    const { d, calls } = deps({
      stillOpen: () => open,
      rasterize: async () => {
        open = false;
        return new Uint8Array([1]);
      },
    });
    expect(await runSketchExport({ sketch, leftOut: [], format: 'png', target: 'assets' }, d)).toEqual({ status: 'dropped' });
    expect(calls.imported).toEqual([]);
    const unreadable = deps({ readPicture: async () => null });
    await runSketchExport({ sketch: { ...sketch, name: '' }, leftOut: [], format: 'svg', target: 'file' }, unreadable.d);
    expect(unreadable.calls.saved[0][0]).toBe('sketch.svg');
    expect(unreadable.calls.saved[0][1]).not.toContain('<image');
  });
});

describe('rasterizeSvgToPng', () => {
  function env(overrides: Partial<PngEnvironment> = {}) {
    const revoked: string[] = [];
    const sizes: [number, number][] = [];
    const e: PngEnvironment = {
      createObjectURL: () => 'blob:1',
      revokeObjectURL: (url) => revoked.push(url),
      loadImage: async () => ({ width: 148, height: 98, source: {} as CanvasImageSource }),
      createSurface: (w, h) => {
        sizes.push([w, h]);
        return { context: { drawImage: vi.fn() } as unknown as CanvasRenderingContext2D, encode: async () => new Blob([new Uint8Array([1, 2])]) };
      },
      ...overrides,
    };
    return { e, revoked, sizes };
  }

  it('draws at twice the size and releases the address in every case', async () => {
    const ok = env();
    expect(await rasterizeSvgToPng('<svg/>', 2, ok.e)).toEqual(new Uint8Array([1, 2]));
    expect(ok.sizes).toEqual([[296, 196]]);
    expect(ok.revoked).toEqual(['blob:1']);
    // The document's own size, not the engine's whole-pixel image size; the
    // image handed to the engine is already the surface's size.
    const blobs: Blob[] = [];
    const fractional = env({
      createObjectURL: (blob) => (blobs.push(blob), 'blob:1'),
      loadImage: async () => ({ width: 297, height: 739, source: {} as CanvasImageSource }),
    });
    await rasterizeSvgToPng('<svg xmlns="http://www.w3.org/2000/svg" width="148.5" height="369.25" viewBox="-24 -24 148.5 369.25"><g/></svg>', 2, fractional.e);
    expect(fractional.sizes).toEqual([[297, 739]]);
    expect(await blobs[0].text()).toBe('<svg width="297" height="739" preserveAspectRatio="none" xmlns="http://www.w3.org/2000/svg" viewBox="-24 -24 148.5 369.25"><g/></svg>');
    // A known oversized document is refused before the engine sees it.
    const wide = env();
    await expect(rasterizeSvgToPng('<svg xmlns="http://www.w3.org/2000/svg" width="100048" height="98" viewBox="-24 -24 100048 98"></svg>', 2, wide.e)).rejects.toThrow('PNG_CONTEXT_UNAVAILABLE');
    expect([wide.sizes, wide.revoked]).toEqual([[], []]);
    const cases: [string, Partial<PngEnvironment>][] = [
      ['PNG_SOURCE_UNREADABLE', { loadImage: async () => Promise.reject(new Error('x')) }],
      ['PNG_CONTEXT_UNAVAILABLE', { createSurface: () => ({ context: null, encode: async () => null }) }],
      ['PNG_CONTEXT_UNAVAILABLE', { loadImage: async () => ({ width: 100048, height: 98, source: {} as CanvasImageSource }) }],
      ['PNG_CONTEXT_UNAVAILABLE', { loadImage: async () => ({ width: 8000, height: 8000, source: {} as CanvasImageSource }) }],
      ['PNG_ENCODE_FAILED', { createSurface: () => ({ context: { drawImage: () => undefined } as never, encode: async () => null }) }],
    ];
    for (const [error, overrides] of cases) {
      const failing = env(overrides);
      await expect(rasterizeSvgToPng('<svg/>', 2, failing.e)).rejects.toThrow(error);
      expect(failing.revoked).toEqual(['blob:1']);
    }
  });
});
