/**
 * The filled outline of a freehand stroke and the stacking of layers: pure
 * helpers of the element views (and of the export, which draws the same).
 */
import type { Sketch, SketchElement, SketchLayer } from '@/lib/model/types';
import { sortedElements, sortedLayers } from '@/lib/sketch/sketches';
import { readStrokeNumbers, strokeHasPressure, type StrokePoint } from '@/lib/sketch/strokePoints';
import { strokeOutlineText } from '@/lib/sketch/strokeOutlineKernel';

export interface StrokeOutlineOptions {
  size: number;
  pressureEnabled: boolean;
}

const kernelOptions = (options: StrokeOutlineOptions) => ({ size: options.size, thinning: options.pressureEnabled ? 0.6 : 0 });

let samples = new Float64Array(3 * 512);

/** The outline of points in hand (the stroke being drawn); a point without a pressure counts as 0.5. */
export function strokeOutlinePath(points: readonly StrokePoint[], options: StrokeOutlineOptions): string {
  if (points.length === 0) return '';
  if (samples.length < points.length * 3) samples = new Float64Array(Math.max(points.length * 3, samples.length * 2));
  for (let i = 0; i < points.length; i += 1) {
    const p = points[i];
    samples[i * 3] = p.x;
    samples[i * 3 + 1] = p.y;
    samples[i * 3 + 2] = typeof p.pressure === 'number' ? p.pressure : 0.5;
  }
  return strokeOutlineText({ data: samples, count: points.length }, kernelOptions(options));
}

export function strokeTextOutlinePath(text: string, options: StrokeOutlineOptions): string {
  return strokeOutlineText(readStrokeNumbers(text), kernelOptions(options));
}

const outlines = new WeakMap<object, string>();

/**
 * A stored stroke's outline, worked out once per stroke value: a stroke is
 * never changed in place (an edit brings a new value), so reopening a
 * sketch, switching pages and exporting all reuse it. Read straight from the
 * text; the points as objects are left to the hit tests that need them.
 */
export function strokeElementOutline(element: { points: string; size: number }): string {
  let d = outlines.get(element);
  if (d === undefined) {
    d = strokeTextOutlinePath(element.points, { size: element.size, pressureEnabled: strokeHasPressure(element.points) });
    outlines.set(element, d);
  }
  return d;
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
