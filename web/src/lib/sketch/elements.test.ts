import { describe, expect, it } from 'vitest';
import type { Sketch, SketchElement, SketchLayer } from '@/lib/model/types';
import {
  clipboardElements,
  copySelection,
  createEntityElement,
  createIconElement,
  createShapeElement,
  createStrokeElement,
  createTextElement,
  elementOpacityField,
  elementsInRect,
  hitTestElement,
  resizeBox,
  resizeHandlePoint,
  selectionBounds,
  snapTargets,
  topmostElementAt,
} from './elements';
import {
  alignElements,
  distributeElements,
  moveElements,
  moveLayer,
  removeElements,
  removeLayer,
  reorderElements,
  restyleElements,
  scaleElements,
  setTextContent,
  updateLayer,
} from './elementOps';
import { decodeStrokePoints, simplifyStrokePoints } from './strokePoints';

const layer = (id: string, order: number, extra: Partial<SketchLayer> = {}): SketchLayer => ({ id, name: id, order, visible: true, locked: false, opacity: 1, ...extra });
const rect = (id: string, layerId: string, order: number, x = 0, y = 0, w = 10, h = 10): SketchElement => ({
  id, layerId, order, kind: 'shape', shape: 'rect', color: '#000', strokeWidth: 2, x, y, w, h,
});
const sketchOf = (layers: SketchLayer[], elements: SketchElement[]): Sketch => ({ id: 'sk', name: 'S', layers, elements });

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    Object.freeze(value);
    for (const child of Object.values(value)) deepFreeze(child);
  }
  return value;
}

describe('strokes', () => {
  it('100 collinear samples keep their two ends; 5,000 samples are cut to 2,000 first', () => {
    const line = Array.from({ length: 100 }, (_, i) => ({ x: i, y: i * 2 }));
    expect(simplifyStrokePoints(line, 0.4)).toEqual([line[0], line[99]]);
    const wavy = Array.from({ length: 5000 }, (_, i) => ({ x: i, y: i % 2 === 0 ? 0 : 5 }));
    const kept = simplifyStrokePoints(wavy, 0);
    expect(kept).toHaveLength(2000);
    expect(kept[1999]).toBe(wavy[4999]);
  });

  it('a new stroke is simplified and carries pressure only when every sample has it', () => {
    const el = createStrokeElement([{ x: 0, y: 0, pressure: 0.5 }, { x: 5, y: 5, pressure: 0.25 }, { x: 10, y: 10, pressure: 1 }], { layerId: 'L', order: 3, opacity: 1 });
    expect(el).toMatchObject({ kind: 'stroke', color: '#71717a', size: 4, points: '0,0,0.5 10,10,1', order: 3 });
    expect(el).not.toHaveProperty('opacity');
    expect(decodeStrokePoints(createStrokeElement([{ x: 0, y: 0, pressure: 0.5 }, { x: 9, y: 3 }], { layerId: 'L', order: 0 }).points)).toEqual([{ x: 0, y: 0 }, { x: 9, y: 3 }]);
  });
});

describe('constructors', () => {
  it.each([
    [undefined, undefined],
    [Number.NaN, undefined],
    [1, undefined],
    [1.4, undefined],
    [0.4, 0.4],
    [-2, 0],
  ])('elementOpacityField(%s) = %s', (value, expected) => {
    expect(elementOpacityField(value)).toBe(expected);
  });

  it('fill only for fillable shapes, sides only for polygons, rotation only when turned', () => {
    const at = { layerId: 'L', order: 0 };
    expect(createShapeElement('line', { x: 0, y: 0, w: 5, h: 5 }, { ...at, fill: '#fff', sides: 5 })).not.toHaveProperty('fill');
    expect(createShapeElement('tree', { x: 0, y: 0, w: -5, h: 5 }, { ...at, fill: '#fff', rotation: 0 })).toMatchObject({ fill: '#fff', w: -5 });
    expect(createShapeElement('polygon', { x: 0, y: 0, w: 5, h: 5 }, { ...at, sides: 40 })).toMatchObject({ sides: 12 });
    expect(createShapeElement('rect', { x: 0, y: 0, w: 5, h: 5 }, { ...at, symbolAssetId: 'a' })).not.toHaveProperty('symbolAssetId');
    expect(createIconElement('star', { x: 1, y: 2, w: 3, h: 4 }, { ...at, rotation: 30 })).toMatchObject({ kind: 'icon', icon: 'star', rotation: 30 });
    expect(createEntityElement('e1', { x: 1, y: 2, w: 3, h: 4 }, at)).not.toHaveProperty('rotation');
    expect(createTextElement({ x: 4, y: 5 }, at)).toMatchObject({ text: '', fontSize: 16, x: 4, y: 5 });
  });

  it('the clipboard keeps copied elements in sorted order', () => {
    const s = sketchOf([layer('L', 0)], [rect('b', 'L', 2), rect('a', 'L', 1), rect('c', 'L', 3)]);
    copySelection(s, ['c', 'a']);
    expect(clipboardElements().map((e) => e.id)).toEqual(['a', 'c']);
  });
});

describe('queries', () => {
  const s = sketchOf(
    [layer('low', 0), layer('hidden', 1, { visible: false }), layer('locked', 2, { locked: true })],
    [rect('under', 'low', 0), rect('h', 'hidden', 5), rect('k', 'locked', 9), rect('far', 'low', 1, 100, 100)],
  );

  it('clicks fall through hidden and locked layers; an unfilled rectangle is hit inside', () => {
    expect(topmostElementAt(s, { x: 5, y: 5 }, 0)?.id).toBe('under');
    expect(topmostElementAt(s, { x: 50, y: 50 }, 0)).toBeUndefined();
  });

  it('a stroke hits near its polyline, a label over its estimated width', () => {
    const stroke = { id: 's', layerId: 'low', order: 0, kind: 'stroke', color: '#000', size: 4, points: '0,0 10,0' } as SketchElement;
    expect([hitTestElement(stroke, { x: 5, y: 3 }, 1), hitTestElement(stroke, { x: 5, y: 3.5 }, 1), hitTestElement(stroke, { x: 13, y: 0 }, 1)]).toEqual([true, false, true]);
    const text = { id: 't', layerId: 'low', order: 0, kind: 'text', color: '#000', fontSize: 10, x: 0, y: 20, text: 'abcd' } as SketchElement;
    expect([hitTestElement(text, { x: 24, y: 15 }, 0), hitTestElement(text, { x: 25, y: 15 }, 0), hitTestElement(text, { x: 2, y: 9 }, 0)]).toEqual([true, false, false]);
  });

  it('marquee takes whole elements of open layers, in sorted order; selection bounds span any layer', () => {
    expect(elementsInRect(s, { x: 120, y: 120, w: -130, h: -130 }).map((e) => e.id)).toEqual(['under', 'far']);
    expect(elementsInRect(s, { x: 0, y: 0, w: 9, h: 9 })).toEqual([]);
    expect(selectionBounds(s, ['under', 'k', 'far'])).toEqual({ x: 0, y: 0, w: 110, h: 110 });
    expect(selectionBounds(s, ['nothing'])).toBeUndefined();
    expect(snapTargets(s, ['far'])).toEqual([{ x: 0, y: 0, w: 10, h: 10 }, { x: 0, y: 0, w: 10, h: 10 }]);
  });

  it('resize handles and boxes never flip', () => {
    const box = { x: 0, y: 0, w: 100, h: 50 };
    expect(resizeHandlePoint(box, 'se')).toEqual({ x: 100, y: 50 });
    expect(resizeHandlePoint(box, 'n')).toEqual({ x: 50, y: 0 });
    expect(resizeBox(box, 'w', 500, 0)).toEqual({ x: 99, y: 0, w: 1, h: 50 });
    expect(resizeBox(box, 'ne', 10, -10)).toEqual({ x: 0, y: -10, w: 110, h: 60 });
    expect(resizeBox(box, 's', 0, -80)).toEqual({ x: 0, y: 0, w: 100, h: 1 });
  });
});

describe('no-ops return the very same sketch', () => {
  const frozen = deepFreeze(
    sketchOf([layer('L', 0), layer('K', 1, { locked: true })], [rect('a', 'L', 0), rect('k', 'K', 1), { id: 't', layerId: 'L', order: 2, kind: 'text', color: '#000', fontSize: 16, x: 0, y: 0, text: 'Hi' } as SketchElement]),
  );
  it.each([
    ['move by nothing', (s: Sketch) => moveElements(s, ['a'], 0, 0)],
    ['move a locked element', (s: Sketch) => moveElements(s, ['k'], 5, 5)],
    ['remove nothing', (s: Sketch) => removeElements(s, [])],
    ['restyle to the same colour', (s: Sketch) => restyleElements(s, ['a'], { color: '#000' })],
    ['reorder a locked element', (s: Sketch) => reorderElements(s, ['k'], 'front')],
    ['same text', (s: Sketch) => setTextContent(s, 't', 'Hi')],
    ['align one', (s: Sketch) => alignElements(s, ['a'], 'left')],
    ['distribute two', (s: Sketch) => distributeElements(s, ['a', 't'], 'horizontal')],
    ['scale to nothing', (s: Sketch) => scaleElements(s, ['a'], { x: 0, y: 0, w: 10, h: 10 }, { x: 0, y: 0, w: 0.5, h: 0.5 })],
    ['move the top layer up', (s: Sketch) => moveLayer(s, 'K', 'up')],
    ['unknown layer', (s: Sketch) => updateLayer(s, 'nope', { name: 'x' })],
    ['same layer name', (s: Sketch) => updateLayer(s, 'L', { name: ' L ' })],
    ['remove an unknown layer', (s: Sketch) => removeLayer(s, 'nope')],
  ])('%s', (_name, op) => {
    expect(op(frozen)).toBe(frozen);
  });
});
