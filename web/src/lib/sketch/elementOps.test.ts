import { describe, expect, it } from 'vitest';
import type { Sketch, SketchElement } from '@/lib/model';
import {
  alignElements,
  distributeElements,
  elementBounds,
  moveLayer,
  removeLayer,
  reorderElements,
  restyleElements,
  scaleElements,
  setTextContent,
} from './elementOps';
import { decodeStrokePoints, encodeStrokePoints } from './strokePoints';
import { rotatedBounds, setLineEndpoint } from './geometry';

const rect = (id: string, x: number, y: number, w = 10, h = 10, layerId = 'L1', order = 0): SketchElement => ({
  id, layerId, order, kind: 'shape', shape: 'rect', color: '#000', strokeWidth: 2, x, y, w, h,
});
const sketch = (elements: SketchElement[], locked = false): Sketch => ({
  id: 'sk',
  name: 's',
  layers: [
    { id: 'L1', name: 'a', order: 0, visible: true, locked: false, opacity: 1 },
    { id: 'L2', name: 'b', order: 1, visible: true, locked, opacity: 1 },
  ],
  elements,
});

describe('stroke points', () => {
  it('writes pressure only when every point has one, clamps and rounds, never "-0"', () => {
    expect(encodeStrokePoints([{ x: 1.234, y: -0.004, pressure: 1.7 }, { x: 2, y: 3, pressure: -0.2 }])).toBe('1.23,0,1 2,3,0');
    expect(encodeStrokePoints([{ x: 1, y: 2, pressure: 0.5 }, { x: 3, y: 4 }])).toBe('1,2 3,4');
    expect(decodeStrokePoints('1,2 3,4,0.5  5,6,x 7 8,9,1,2')).toEqual([{ x: 1, y: 2 }, { x: 3, y: 4, pressure: 0.5 }]);
    expect(decodeStrokePoints(42)).toEqual([]);
  });

  it("a stroke's box spans its readable points, odd tokens read the general way, grown by half the size", () => {
    const stroke = (points: string) => ({ id: 's', layerId: 'L1', order: 0, kind: 'stroke', color: '#000', size: 4, points }) as SketchElement;
    expect(elementBounds(stroke('1,2 -3.5,.5,0.2  1e1,-6 x,9 7'))).toEqual({ x: -5.5, y: -8, w: 17.5, h: 12 });
    expect(elementBounds(stroke(''))).toEqual({ x: 0, y: 0, w: 0, h: 0 });
  });
});

describe('element operations', () => {
  it('restyle: rotation -90 stores 270, 360 removes it, opacity 1 is stored; locked layers are untouched', () => {
    const s = sketch([rect('a', 0, 0), rect('b', 0, 0, 10, 10, 'L2')], true);
    const turned = restyleElements(s, ['a', 'b'], { rotation: -90, opacity: 1 });
    expect(turned.elements[0]).toMatchObject({ rotation: 270, opacity: 1 });
    expect(turned.elements[1]).toBe(s.elements[1]);
    expect('rotation' in restyleElements(turned, ['a'], { rotation: 360 }).elements[0]).toBe(false);
    expect(restyleElements(s, [], { color: '#fff' })).toBe(s);
  });

  it('reorder "back" from a lowest order of 0 gives -2 and -1', () => {
    const s = sketch([rect('a', 0, 0, 10, 10, 'L1', 0), rect('b', 0, 0, 10, 10, 'L1', 1), rect('c', 0, 0, 10, 10, 'L1', 2)]);
    const back = reorderElements(s, ['b', 'c'], 'back');
    expect(back.elements.map((e) => e.order)).toEqual([0, -2, -1]);
  });

  it('align one element and distribute two change nothing; three are spaced evenly', () => {
    const s = sketch([rect('a', 0, 0), rect('b', 15, 0), rect('c', 100, 0)]);
    expect(alignElements(s, ['a'], 'left')).toBe(s);
    expect(distributeElements(s, ['a', 'b'], 'horizontal')).toBe(s);
    const spaced = distributeElements(s, ['a', 'b', 'c'], 'horizontal');
    expect(spaced.elements.map((e) => (e as { x: number }).x)).toEqual([0, 50, 100]);
    expect(alignElements(s, ['a', 'c'], 'right').elements.map((e) => (e as { x: number }).x)).toEqual([100, 15, 100]);
  });

  it('scale from a box below 1 unit wide keeps widths on that axis', () => {
    const s = sketch([rect('a', 0, 0, 10, 10)]);
    const scaled = scaleElements(s, ['a'], { x: 0, y: 0, w: 0.5, h: 10 }, { x: 0, y: 0, w: 100, h: 20 });
    expect(scaled.elements[0]).toMatchObject({ w: 10, h: 20 });
  });

  it('layers: the only layer stays; the top layer does not move up; text of spaces deletes', () => {
    const one: Sketch = { ...sketch([]), layers: [sketch([]).layers[0]] };
    expect(removeLayer(one, 'L1')).toBe(one);
    const s = sketch([{ id: 't', layerId: 'L1', order: 0, kind: 'text', color: '#000', fontSize: 16, x: 0, y: 0, text: 'a' }]);
    expect(moveLayer(s, 'L2', 'up')).toBe(s);
    expect(moveLayer(s, 'L1', 'up').layers.map((l) => l.order)).toEqual([1, 0]);
    expect(setTextContent(s, 't', '   ').elements).toHaveLength(0);
    expect(setTextContent(s, 't', 'a')).toBe(s);
  });

  it('line end points and rotated bounds', () => {
    const line = { ...rect('l', 10, 10, 20, 0), shape: 'line' } as SketchElement;
    expect(setLineEndpoint(line as Extract<SketchElement, { kind: 'shape' }>, 'from', { x: 0, y: 0 })).toMatchObject({ x: 0, y: 0, w: 30, h: 10 });
    expect(setLineEndpoint(line as Extract<SketchElement, { kind: 'shape' }>, 'to', { x: 50, y: 50 })).toMatchObject({ x: 10, y: 10, w: 40, h: 40 });
    const b = rotatedBounds({ x: 0, y: 0, w: 10, h: 20 }, 90);
    expect(b.w).toBeCloseTo(20);
    expect(b.h).toBeCloseTo(10);
    expect(b.x).toBeCloseTo(-5);
  });
});
