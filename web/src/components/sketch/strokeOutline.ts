/**
 * The filled outline of a freehand stroke and the stacking of layers: pure
 * helpers of the element views (and of the export, which draws the same).
 */
import { getStroke } from 'perfect-freehand';
import type { Sketch, SketchElement, SketchLayer } from '@/lib/model/types';
import { roundSketchNumber } from '@/lib/sketch/geometry';
import { sortedElements, sortedLayers } from '@/lib/sketch/sketches';
import { decodeStrokePoints, type StrokePoint } from '@/lib/sketch/strokePoints';

export interface StrokeOutlineOptions {
  size: number;
  pressureEnabled: boolean;
}

export function strokeOutlinePath(points: readonly StrokePoint[], options: StrokeOutlineOptions): string {
  if (points.length === 0) return '';
  const input = points.map((p) => [p.x, p.y, typeof p.pressure === 'number' ? p.pressure : 0.5]);
  const outline = getStroke(input, {
    size: options.size,
    thinning: options.pressureEnabled ? 0.6 : 0,
    smoothing: 0.5,
    streamline: 0.5,
    simulatePressure: false,
    last: true,
  });
  if (outline.length === 0) return '';
  // One growing string: a long stroke has thousands of outline points, and
  // a piece per point plus the join is most of the cost of drawing one.
  let d = 'M';
  for (let i = 0; i < outline.length; i += 1) {
    const point = outline[i];
    if (i > 0) d += 'L';
    d += roundSketchNumber(point[0]) + ',' + roundSketchNumber(point[1]);
  }
  return d + 'Z';
}

export function strokeTextOutlinePath(text: string, options: StrokeOutlineOptions): string {
  return strokeOutlinePath(decodeStrokePoints(text), options);
}

/** The visible layers in drawing order, each with its elements in drawing order. */
export function visibleLayerStacks(sketch: Sketch): { layer: SketchLayer; elements: SketchElement[] }[] {
  const stacks = sortedLayers(sketch.layers)
    .filter((layer) => layer.visible)
    .map((layer) => ({ layer, elements: [] as SketchElement[] }));
  const byId = new Map(stacks.map((stack) => [stack.layer.id, stack]));
  for (const element of sketch.elements) byId.get(element.layerId)?.elements.push(element);
  for (const stack of stacks) stack.elements = sortedElements(stack.elements);
  return stacks;
}
