import { describe, expect, it } from 'vitest';
import type { Sketch, SketchElement } from '@/lib/model/types';
import { newSketch, normalizeSketch, normalizeSketches } from './sketches';

const text = (id: string, layerId: string): SketchElement => ({
  id,
  layerId,
  order: 0,
  kind: 'text',
  color: '#000',
  fontSize: 16,
  x: 0,
  y: 0,
  text: 'hi',
});

describe('sketches', () => {
  it('newSketch has one visible, unlocked layer and no elements', () => {
    const sketch = newSketch('Map');
    expect(sketch.id).toMatch(/^sk_/);
    expect(sketch.layers).toEqual([
      { id: expect.stringMatching(/^sklayer_/), name: 'Layer 1', order: 0, visible: true, locked: false, opacity: 1 },
    ]);
    expect(sketch.elements).toEqual([]);
  });

  it('a sketch without layers gains "Layer 1" and its elements move onto it', () => {
    const sketch: Sketch = { id: 's', name: 'S', layers: [], elements: [text('e', 'gone')] };
    const result = normalizeSketch(sketch);
    expect(result.layers).toHaveLength(1);
    expect(result.layers[0].name).toBe('Layer 1');
    expect(result.elements[0].layerId).toBe(result.layers[0].id);
    expect(sketch.layers).toEqual([]);
  });

  it('elements on a missing layer move to the lowest layer (order, then code-unit id)', () => {
    const layer = (id: string, order: number) => ({ id, name: id, order, visible: true, locked: false, opacity: 1 });
    const sketch: Sketch = {
      id: 's',
      name: 'S',
      layers: [layer('b', 0), layer('B', 0), layer('top', 3)],
      elements: [text('e1', 'top'), text('e2', 'gone')],
    };
    const result = normalizeSketch(sketch);
    expect(result.elements[0]).toBe(sketch.elements[0]);
    expect(result.elements[1].layerId).toBe('B');
  });

  it('normalizeSketches returns the same map when nothing changes', () => {
    const good = newSketch('A');
    const map = { [good.id]: good };
    expect(normalizeSketches(map)).toBe(map);
    const bad: Sketch = { id: 'x', name: 'x', layers: [], elements: [] };
    const next = normalizeSketches({ ...map, x: bad });
    expect(next[good.id]).toBe(good);
    expect(next.x.layers).toHaveLength(1);
  });

  it('keeps a "__proto__" sketch key as data', () => {
    const map = JSON.parse('{"__proto__": {"id": "__proto__", "name": "P", "layers": [], "elements": []}}');
    const next = normalizeSketches(map);
    expect(Object.getPrototypeOf(next)).toBe(Object.prototype);
    expect(Object.keys(next)).toEqual(['__proto__']);
    expect(Object.getOwnPropertyDescriptor(next, '__proto__')?.value.layers).toHaveLength(1);
  });
});
