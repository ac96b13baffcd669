// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import type { Project, SketchElement } from '@/lib/model/types';
import { newProject } from '@/lib/model/defaults';
import { useProjectStore } from '@/stores/projectStore';
import { SketchElementView, SketchLayersView } from './SketchElementView';
import { strokeOutlinePath, visibleLayerStacks } from '@/lib/sketch/strokeOutline';

const base = { layerId: 'L', order: 0 };
const draw = (element: SketchElement) => render(<svg><SketchElementView element={element} /></svg>).container;

function withProject(change: (p: Project) => Project) {
  useProjectStore.setState({ currentProject: change(newProject('Sketchy', '2026-01-01T00:00:00.000Z')) });
}
afterEach(() => {
  cleanup();
  useProjectStore.setState({ currentProject: null });
});

describe('stroke outline', () => {
  const width = (d: string, atX: number) => {
    const ys = [...d.matchAll(/(-?[\d.]+),(-?[\d.]+)/g)].map((m) => [Number(m[1]), Number(m[2])]).filter(([x]) => Math.abs(x - atX) < 3).map(([, y]) => y);
    return Math.max(...ys) - Math.min(...ys);
  };
  const line = Array.from({ length: 41 }, (_, i) => ({ x: i * 5, y: 0 }));
  it('keeps its width without pressure and narrows where the pressure is low', () => {
    const even = strokeOutlinePath(line, { size: 10, pressureEnabled: false });
    expect(Math.abs(width(even, 50) - width(even, 150))).toBeLessThan(0.5);
    const pressed = strokeOutlinePath(line.map((p, i) => ({ ...p, pressure: i < 20 ? 0.1 : 1 })), { size: 10, pressureEnabled: true });
    expect(width(pressed, 50)).toBeLessThan(width(pressed, 170) * 0.7);
    expect(pressed).toMatch(/^M[-\d.]+,[-\d.]+L.*Z$/);
    expect(strokeOutlinePath([], { size: 4, pressureEnabled: false })).toBe('');
  });

  it('draws nothing for an empty points text; hidden layers are left out', () => {
    expect(draw({ ...base, id: 's', kind: 'stroke', color: '#000', size: 4, points: '' }).querySelector('path')).toBeNull();
    const stacks = visibleLayerStacks({
      id: 'sk', name: 'S',
      layers: [{ id: 'B', name: 'B', order: 1, visible: true, locked: false, opacity: 0.5 }, { id: 'A', name: 'A', order: 0, visible: false, locked: false, opacity: 1 }],
      elements: [{ ...base, layerId: 'A', id: 'a', kind: 'text', color: '#000', fontSize: 9, x: 0, y: 0, text: 'x' }, { ...base, layerId: 'B', id: 'b', kind: 'text', color: '#000', fontSize: 9, x: 0, y: 0, text: 'y' }, { ...base, layerId: 'gone', id: 'c', kind: 'text', color: '#000', fontSize: 9, x: 0, y: 0, text: 'z' }],
    });
    expect(stacks.map((s) => [s.layer.id, s.elements.map((e) => e.id)])).toEqual([['B', ['b']]]);
  });

  it('draws the outline of the stroke text, follows an edit of the same stroke and matches the points in hand', () => {
    const stroke = { ...base, id: 's', kind: 'stroke', color: '#000', size: 6, points: '0,0,0.2 20,5,0.9 40,0,0.5 60,8,1' } as const;
    const d = (element: SketchElement) => draw(element).querySelector('path')!.getAttribute('d');
    const first = d(stroke);
    cleanup();
    expect(d(stroke)).toBe(first);
    expect(first).toBe(strokeOutlinePath([{ x: 0, y: 0, pressure: 0.2 }, { x: 20, y: 5, pressure: 0.9 }, { x: 40, y: 0, pressure: 0.5 }, { x: 60, y: 8, pressure: 1 }], { size: 6, pressureEnabled: true }));
    const moved = d({ ...stroke, points: '10,0,0.2 30,5,0.9 50,0,0.5 70,8,1' });
    expect(moved).not.toBe(first);
    expect(moved).toBe(strokeOutlinePath([{ x: 10, y: 0, pressure: 0.2 }, { x: 30, y: 5, pressure: 0.9 }, { x: 50, y: 0, pressure: 0.5 }, { x: 70, y: 8, pressure: 1 }], { size: 6, pressureEnabled: true }));
  });
});

describe('element views', () => {
  const shape = (shapeKind: string, extra: Partial<SketchElement> = {}) =>
    ({ ...base, id: 'sh', kind: 'shape', shape: shapeKind, color: '#123456', strokeWidth: 2, x: 0, y: 0, w: 40, h: 20, ...extra }) as SketchElement;

  it('fills a filled rectangle; a line with a stored fill draws none', () => {
    expect(draw(shape('rect', { fill: '#ff0000' })).querySelector('path')!.getAttribute('fill')).toBe('#ff0000');
    expect(draw(shape('line', { fill: '#ff0000' })).querySelector('path')!.getAttribute('fill')).toBe('none');
  });

  it('an arrow drawn right to left has its head at the left end', () => {
    const paths = draw(shape('arrow', { x: 100, y: 10, w: -100, h: 0 })).querySelectorAll('path');
    expect(paths).toHaveLength(2);
    expect(paths[1].getAttribute('d')!.startsWith('M0,10L')).toBe(true);
  });

  it('a deleted picture shows the rotated "6 4" box; an unknown icon too', () => {
    withProject((p) => p);
    const c = draw({ ...base, id: 'i', kind: 'image', assetId: 'gone', x: 0, y: 0, w: 30, h: 20, rotation: 45 });
    const rect = c.querySelector('rect[data-placeholder="image"]')!;
    expect(rect.getAttribute('stroke-dasharray')).toBe('6 4');
    expect(rect.parentElement!.getAttribute('transform')).toBe('rotate(45 15 10)');
    expect(draw({ ...base, id: 'n', kind: 'icon', icon: 'nope', x: 0, y: 0, w: 10, h: 10 }).querySelector('rect')!.getAttribute('stroke-dasharray')).toBe('6 4');
    expect(draw({ ...base, id: 'n', kind: 'icon', icon: 'star', x: 0, y: 0, w: 10, h: 10 }).querySelector('image')!.getAttribute('href')).toMatch(/^data:image\/svg\+xml,/);
  });

  it('an entity without portrait shows its name in the "4 3" box; a deleted one the box alone', () => {
    withProject((p) => ({
      ...p,
      data: {
        ...p.data,
        entityTemplates: [{ id: 'tmpl', name: 'Person', fields: [{ key: 'name', label: 'Name', type: 'string' }] }],
        entities: [{ id: 'ent', templateId: 'tmpl', data: { name: ' Mara ' } }],
      },
    }));
    const c = draw({ ...base, id: 'e', kind: 'entity', entityId: 'ent', x: 0, y: 0, w: 80, h: 60 });
    expect(c.querySelector('rect')!.getAttribute('stroke-dasharray')).toBe('4 3');
    expect(c.querySelector('text')!.textContent).toBe('Mara');
    const gone = draw({ ...base, id: 'e2', kind: 'entity', entityId: 'missing', x: 0, y: 0, w: 80, h: 60 });
    expect(gone.querySelector('text')).toBeNull();
    expect(gone.querySelector('rect')).not.toBeNull();
  });

  it('a custom symbol without outlines shows the "4 3" box; with outlines a stretched group', () => {
    withProject((p) => ({
      ...p,
      data: { ...p.data, assets: [{ id: 'sym', folderId: 'f', name: 's.svg', kind: 'image', mimeType: 'image/svg+xml', filePath: '', createdAt: '', sketchSymbol: { viewBox: [0, 0, 24, 24], paths: ['M0 0L24 24'] } }] },
    }));
    expect(draw(shape('custom', { symbolAssetId: 'nothing' })).querySelector('rect')!.getAttribute('stroke-dasharray')).toBe('4 3');
    const g = draw(shape('custom', { symbolAssetId: 'sym', x: 100, y: 100, w: 48, h: 96 })).querySelector('path')!.parentElement!;
    expect(g.getAttribute('transform')).toBe('translate(100,100) scale(2,4) translate(0,0)');
  });

  it('layers draw at their opacity', () => {
    const c = render(
      <svg>
        <SketchLayersView sketch={{ id: 'sk', name: 'S', layers: [{ id: 'L', name: 'L', order: 0, visible: true, locked: false, opacity: 0.5 }], elements: [shape('rect')] }} />
      </svg>,
    ).container;
    expect(c.querySelector('g[data-layer="L"]')!.getAttribute('opacity')).toBe('0.5');
  });
});
