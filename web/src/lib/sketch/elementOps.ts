/**
 * Pure operations on a sketch's layers and elements. Each returns the very
 * same sketch when nothing changes; elements on locked layers are never
 * moved, restyled, scaled, reordered or deleted.
 */
import { makeId } from '@/lib/model/ids';
import type { Sketch, SketchElement, SketchLayer } from '@/lib/model/types';
import { createSketchLayer, sortedElements, sortedLayers } from './sketches';
import { clampPolygonSides, rotatedBounds, type SketchBox } from './geometry';
import { decodeStrokePoints, encodeStrokePoints, readStrokeNumbers } from './strokePoints';

export type SketchLayerChange = Partial<Pick<SketchLayer, 'name' | 'visible' | 'locked' | 'opacity'>>;
export interface SketchStyleChange {
  color?: string;
  width?: number;
  sides?: number;
  fill?: string | null;
  rotation?: number;
  opacity?: number;
}
export type SketchAlignMode = 'left' | 'hcenter' | 'right' | 'top' | 'vcenter' | 'bottom';
export const SKETCH_ALIGN_MODES: readonly SketchAlignMode[] = ['left', 'hcenter', 'right', 'top', 'vcenter', 'bottom'];
export type SketchDistributeAxis = 'horizontal' | 'vertical';

type Boxed = Extract<SketchElement, { w: number }>;

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function orderAbove(items: readonly { order: number }[]): number {
  return items.length === 0 ? 0 : Math.max(...items.map((i) => num(i.order))) + 1;
}

export function orderBelow(items: readonly { order: number }[]): number {
  return items.length === 0 ? 0 : Math.min(...items.map((i) => num(i.order))) - 1;
}

export function lockedLayerIds(sketch: Sketch): Set<string> {
  return new Set(sketch.layers.filter((l) => l.locked).map((l) => l.id));
}

function editable(sketch: Sketch, ids: Iterable<string>): (element: SketchElement) => boolean {
  const chosen = new Set(ids);
  const locked = lockedLayerIds(sketch);
  return (element) => chosen.has(element.id) && !locked.has(element.layerId);
}

function mapElements(sketch: Sketch, fn: (element: SketchElement) => SketchElement): Sketch {
  let changed = false;
  const elements = sketch.elements.map((element) => {
    const next = fn(element);
    if (next !== element) changed = true;
    return next;
  });
  return changed ? { ...sketch, elements } : sketch;
}

// -- layers ------------------------------------------------------------------

export function appendLayer(sketch: Sketch, name: string): Sketch {
  return { ...sketch, layers: [...sketch.layers, createSketchLayer(name, orderAbove(sketch.layers))] };
}

export function updateLayer(sketch: Sketch, layerId: string, change: SketchLayerChange): Sketch {
  const index = sketch.layers.findIndex((l) => l.id === layerId);
  if (index < 0 || !change || typeof change !== 'object') return sketch;
  const layer = sketch.layers[index];
  const next: SketchLayer = { ...layer };
  if (typeof change.name === 'string' && change.name.trim() !== '') next.name = change.name.trim();
  if (typeof change.visible === 'boolean') next.visible = change.visible;
  if (typeof change.locked === 'boolean') next.locked = change.locked;
  if (typeof change.opacity === 'number' && Number.isFinite(change.opacity)) {
    next.opacity = Math.min(1, Math.max(0, change.opacity));
  }
  if (
    next.name === layer.name &&
    next.visible === layer.visible &&
    next.locked === layer.locked &&
    next.opacity === layer.opacity
  ) {
    return sketch;
  }
  const layers = sketch.layers.slice();
  layers[index] = next;
  return { ...sketch, layers };
}

export function removeLayer(sketch: Sketch, layerId: string): Sketch {
  if (sketch.layers.length <= 1 || !sketch.layers.some((l) => l.id === layerId)) return sketch;
  return {
    ...sketch,
    layers: sketch.layers.filter((l) => l.id !== layerId),
    elements: sketch.elements.filter((e) => e.layerId !== layerId),
  };
}

export function moveLayer(sketch: Sketch, layerId: string, direction: 'up' | 'down'): Sketch {
  const sorted = sortedLayers(sketch.layers);
  const index = sorted.findIndex((l) => l.id === layerId);
  if (index < 0) return sketch;
  const other = direction === 'up' ? index + 1 : direction === 'down' ? index - 1 : -1;
  if (other < 0 || other >= sorted.length) return sketch;
  const a = sorted[index];
  const b = sorted[other];
  return {
    ...sketch,
    layers: sketch.layers.map((l) =>
      l.id === a.id ? { ...l, order: b.order } : l.id === b.id ? { ...l, order: a.order } : l,
    ),
  };
}

export function addReferenceImage(sketch: Sketch, assetId: string, box: SketchBox, name: string): Sketch {
  const layer: SketchLayer = { ...createSketchLayer(name, orderBelow(sketch.layers)), locked: true };
  const image: SketchElement = {
    id: makeId('skel'),
    layerId: layer.id,
    order: orderAbove(sketch.elements),
    kind: 'image',
    assetId,
    x: box.x,
    y: box.y,
    w: box.w,
    h: box.h,
  };
  return { ...sketch, layers: [...sketch.layers, layer], elements: [...sketch.elements, image] };
}

// -- elements ----------------------------------------------------------------

export function appendElement(sketch: Sketch, element: SketchElement): Sketch {
  return { ...sketch, elements: [...sketch.elements, element] };
}

export function translateElement(element: SketchElement, dx: number, dy: number): SketchElement {
  if (element.kind === 'stroke') {
    const points = decodeStrokePoints(element.points).map((p) => ({ ...p, x: p.x + dx, y: p.y + dy }));
    return { ...element, points: encodeStrokePoints(points) };
  }
  return { ...element, x: element.x + dx, y: element.y + dy };
}

export function moveElements(sketch: Sketch, ids: Iterable<string>, dx: number, dy: number): Sketch {
  const pick = editable(sketch, ids);
  if ((dx === 0 && dy === 0) || !Number.isFinite(dx) || !Number.isFinite(dy)) return sketch;
  return mapElements(sketch, (e) => (pick(e) ? translateElement(e, dx, dy) : e));
}

export function removeElements(sketch: Sketch, ids: Iterable<string>): Sketch {
  const pick = editable(sketch, ids);
  const elements = sketch.elements.filter((e) => !pick(e));
  return elements.length === sketch.elements.length ? sketch : { ...sketch, elements };
}

export function restyleElements(sketch: Sketch, ids: Iterable<string>, change: SketchStyleChange): Sketch {
  if (!change || typeof change !== 'object') return sketch;
  const pick = editable(sketch, ids);
  return mapElements(sketch, (element) => {
    if (!pick(element)) return element;
    const next = { ...element } as SketchElement & Record<string, unknown>;
    const kind = element.kind;
    if (typeof change.color === 'string' && (kind === 'stroke' || kind === 'shape' || kind === 'text')) {
      next.color = change.color;
    }
    if (typeof change.width === 'number' && Number.isFinite(change.width) && change.width > 0) {
      if (kind === 'stroke') next.size = change.width;
      if (kind === 'shape') next.strokeWidth = change.width;
      if (kind === 'text') next.fontSize = change.width;
    }
    if (typeof change.sides === 'number' && kind === 'shape' && element.shape === 'polygon') {
      next.sides = clampPolygonSides(change.sides);
    }
    if (Object.hasOwn(change, 'fill') && kind === 'shape') {
      if (change.fill === null) delete next.fill;
      else if (typeof change.fill === 'string') next.fill = change.fill;
    }
    if (typeof change.rotation === 'number' && Number.isFinite(change.rotation) && kind !== 'stroke' && kind !== 'text') {
      const r = ((change.rotation % 360) + 360) % 360;
      if (r === 0) delete next.rotation;
      else next.rotation = r;
    }
    if (typeof change.opacity === 'number' && Number.isFinite(change.opacity)) {
      next.opacity = Math.min(1, Math.max(0, change.opacity));
    }
    return JSON.stringify(next) === JSON.stringify(element) ? element : (next as SketchElement);
  });
}

export function reorderElements(sketch: Sketch, ids: Iterable<string>, where: 'front' | 'back'): Sketch {
  const pick = editable(sketch, ids);
  const chosen = sortedElements(sketch.elements.filter(pick));
  if (chosen.length === 0 || (where !== 'front' && where !== 'back')) return sketch;
  const start = where === 'front' ? orderAbove(sketch.elements) : orderBelow(sketch.elements) - chosen.length + 1;
  const orders = new Map(chosen.map((e, i) => [e.id, start + i]));
  return mapElements(sketch, (e) => (orders.has(e.id) && e.order !== orders.get(e.id) ? { ...e, order: orders.get(e.id)! } : e));
}

export function setTextContent(sketch: Sketch, elementId: string, text: unknown): Sketch {
  const element = sketch.elements.find((e) => e.id === elementId);
  if (!element || element.kind !== 'text') return sketch;
  const value = typeof text === 'string' ? text : '';
  if (value.trim() === '') return { ...sketch, elements: sketch.elements.filter((e) => e.id !== elementId) };
  if (value === element.text) return sketch;
  return mapElements(sketch, (e) => (e.id === elementId ? { ...element, text: value } : e));
}

const strokeBoxes = new WeakMap<object, SketchBox>();

/**
 * A stroke's box, worked out once per stroke value (hit tests and the marquee
 * ask for it often). Read from the numbers alone: the first hover or marquee
 * asks every stroke for its box, and points as objects are only wanted for
 * the few strokes near the pointer.
 */
function strokeBounds(element: Extract<SketchElement, { kind: 'stroke' }>): SketchBox {
  let box = strokeBoxes.get(element);
  if (!box) {
    const { data, count } = readStrokeNumbers(element.points);
    if (count === 0) box = { x: 0, y: 0, w: 0, h: 0 };
    else {
      let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
      for (let i = 0; i < count * 3; i += 3) {
        const x = data[i];
        const y = data[i + 1];
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
      }
      const size = num(element.size);
      box = { x: minX - size / 2, y: minY - size / 2, w: maxX - minX + size, h: maxY - minY + size };
    }
    strokeBoxes.set(element, box);
  }
  return { ...box };
}

export function elementBounds(element: SketchElement): SketchBox {
  switch (element.kind) {
    case 'stroke':
      return strokeBounds(element);
    case 'text': {
      const fontSize = num(element.fontSize);
      return { x: element.x, y: element.y - fontSize, w: fontSize * [...element.text].length * 0.6, h: fontSize };
    }
    default:
      return rotatedBounds({ x: element.x, y: element.y, w: element.w, h: element.h }, num((element as Boxed).rotation));
  }
}

export function alignElements(sketch: Sketch, ids: Iterable<string>, mode: SketchAlignMode): Sketch {
  if (!SKETCH_ALIGN_MODES.includes(mode)) return sketch;
  const pick = editable(sketch, ids);
  const chosen = sketch.elements.filter(pick).map((e) => ({ e, b: elementBounds(e) }));
  if (chosen.length < 2) return sketch;
  const left = Math.min(...chosen.map(({ b }) => b.x));
  const right = Math.max(...chosen.map(({ b }) => b.x + b.w));
  const top = Math.min(...chosen.map(({ b }) => b.y));
  const bottom = Math.max(...chosen.map(({ b }) => b.y + b.h));
  const moved = new Map<string, SketchElement>();
  for (const { e, b } of chosen) {
    let dx = 0;
    let dy = 0;
    if (mode === 'left') dx = left - b.x;
    if (mode === 'right') dx = right - (b.x + b.w);
    if (mode === 'hcenter') dx = (left + right) / 2 - (b.x + b.w / 2);
    if (mode === 'top') dy = top - b.y;
    if (mode === 'bottom') dy = bottom - (b.y + b.h);
    if (mode === 'vcenter') dy = (top + bottom) / 2 - (b.y + b.h / 2);
    if (dx !== 0 || dy !== 0) moved.set(e.id, translateElement(e, dx, dy));
  }
  return mapElements(sketch, (e) => moved.get(e.id) ?? e);
}

export function distributeElements(sketch: Sketch, ids: Iterable<string>, axis: SketchDistributeAxis): Sketch {
  if (axis !== 'horizontal' && axis !== 'vertical') return sketch;
  const pick = editable(sketch, ids);
  const chosen = sketch.elements.filter(pick).map((e) => {
    const b = elementBounds(e);
    return axis === 'horizontal' ? { e, start: b.x, size: b.w } : { e, start: b.y, size: b.h };
  });
  if (chosen.length < 3) return sketch;
  const sorted = [...chosen].sort((a, b) => a.start - b.start);
  const first = sorted[0];
  const last = sorted[sorted.length - 1];
  const total = sorted.reduce((sum, item) => sum + item.size, 0);
  const gap = (last.start + last.size - first.start - total) / (sorted.length - 1);
  let cursor = first.start;
  const moved = new Map<string, SketchElement>();
  for (const item of sorted) {
    const delta = cursor - item.start;
    if (delta !== 0) {
      moved.set(item.e.id, axis === 'horizontal' ? translateElement(item.e, delta, 0) : translateElement(item.e, 0, delta));
    }
    cursor += item.size + gap;
  }
  return mapElements(sketch, (e) => moved.get(e.id) ?? e);
}

export function scaleElements(sketch: Sketch, ids: Iterable<string>, from: SketchBox, to: SketchBox): Sketch {
  const pick = editable(sketch, ids);
  if (to.w < 1 && to.h < 1) return sketch;
  const sx = from.w >= 1 ? to.w / from.w : 1;
  const sy = from.h >= 1 ? to.h / from.h : 1;
  const a = (Math.abs(sx) + Math.abs(sy)) / 2;
  const mx = (v: number) => to.x + (v - from.x) * sx;
  const my = (v: number) => to.y + (v - from.y) * sy;
  return mapElements(sketch, (e) => {
    if (!pick(e)) return e;
    switch (e.kind) {
      case 'stroke': {
        const points = decodeStrokePoints(e.points).map((p) => ({ ...p, x: mx(p.x), y: my(p.y) }));
        return { ...e, points: encodeStrokePoints(points), size: Math.max(0.5, e.size * a) };
      }
      case 'text':
        return { ...e, x: mx(e.x), y: my(e.y), fontSize: Math.max(1, e.fontSize * a) };
      case 'shape':
        return { ...e, x: mx(e.x), y: my(e.y), w: e.w * sx, h: e.h * sy, strokeWidth: Math.max(0.5, e.strokeWidth * a) };
      default:
        return { ...e, x: mx(e.x), y: my(e.y), w: e.w * sx, h: e.h * sy };
    }
  });
}

/** Copies with fresh ids on one layer, orders counting up from `startOrder`, shifted by (dx, dy). */
export function duplicateElements(
  elements: readonly SketchElement[],
  options: { layerId: string; startOrder: number; dx?: number; dy?: number },
): SketchElement[] {
  const dx = options.dx ?? 16;
  const dy = options.dy ?? 16;
  return sortedElements(elements).map((element, i) => ({
    ...translateElement(structuredClone(element), dx, dy),
    id: makeId('skel'),
    layerId: options.layerId,
    order: options.startOrder + i,
  }));
}
