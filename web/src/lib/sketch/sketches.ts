/** Sketch records: construction and load-time repair. */
import { makeId } from '@/lib/model/ids';
import { compareCodeUnits, hasOwn, setOwn } from '@/lib/model/records';
import type { Sketch, SketchLayer } from '@/lib/model/types';

export const DEFAULT_SKETCH_LAYER_NAME = 'Layer 1';

function orderValue(order: unknown): number {
  return typeof order === 'number' && Number.isFinite(order) ? order : 0;
}

/** Layers (or elements) by `order`, then by id; a non-numeric order counts as 0. */
export function sortedLayers<T extends { order: number; id: string }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => orderValue(a.order) - orderValue(b.order) || compareCodeUnits(a.id, b.id));
}

export const sortedElements = sortedLayers;

export function createSketchLayer(name: string, order: number): SketchLayer {
  return { id: makeId('sklayer'), name, order, visible: true, locked: false, opacity: 1 };
}

export function createSketchRecord(name: string): Sketch {
  return { id: makeId('sk'), name, layers: [createSketchLayer(DEFAULT_SKETCH_LAYER_NAME, 0)], elements: [] };
}

export const newSketch = createSketchRecord;

/** A sketch without layers gets "Layer 1"; elements on a missing layer move to the lowest layer. */
export function normalizeSketch(sketch: Sketch): Sketch {
  let layers = sketch.layers;
  if (!Array.isArray(layers) || layers.length === 0) layers = [createSketchLayer(DEFAULT_SKETCH_LAYER_NAME, 0)];
  const elements = Array.isArray(sketch.elements) ? sketch.elements : [];
  const layerIds = new Set(layers.map((layer) => layer.id));
  const lowest = sortedLayers(layers)[0];
  let moved = false;
  const nextElements = elements.map((element) => {
    if (layerIds.has(element.layerId)) return element;
    moved = true;
    return { ...element, layerId: lowest.id };
  });
  if (layers === sketch.layers && !moved) return sketch;
  return { ...sketch, layers, elements: moved ? nextElements : elements };
}

/** The same map when no sketch changed, else a new map. */
export function normalizeSketches(sketches: Record<string, Sketch>): Record<string, Sketch> {
  let changed = false;
  const next: Record<string, Sketch> = {};
  for (const key of Object.keys(sketches)) {
    if (!hasOwn(sketches, key)) continue;
    const sketch = sketches[key];
    const repaired = normalizeSketch(sketch);
    if (repaired !== sketch) changed = true;
    setOwn(next, key, repaired);
  }
  return changed ? next : sketches;
}
