/**
 * Element constructors, the in-app clipboard and the queries the canvas asks
 * on every pointer move: bounds, hit tests, marquee, resize handles, snap
 * targets. Queries read strokes through the per-element point cache, so a
 * hit test never decodes a stroke's text again.
 */
import { makeId } from '@/lib/model/ids';
import type {
  Sketch,
  SketchElement,
  SketchEntityElement,
  SketchIconElement,
  SketchImageElement,
  SketchShapeElement,
  SketchStrokeElement,
  SketchTextElement,
} from '@/lib/model/types';
import { clampPolygonSides, isFillableShape, normalizeRect, pointInRotatedRect, type SketchBox, type SketchPoint } from './geometry';
import { elementBounds } from './elementOps';
import { sortedElements, sortedLayers } from './sketches';
import { encodeStrokePoints, simplifyStrokePoints, strokePointsOf, type StrokePoint } from './strokePoints';

export const DEFAULT_INK_COLOR = '#71717a';
export const STROKE_SIMPLIFY_TOLERANCE = 0.4;

export function defaultInkColor(theme: unknown): string {
  return theme === 'dark' ? '#ffffff' : '#000000';
}

/** Nothing unless finite; clamped to 0..1; nothing again for a fully opaque 1. */
export function elementOpacityField(value: unknown): number | undefined {
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  const clamped = Math.min(1, Math.max(0, value));
  return clamped === 1 ? undefined : clamped;
}

interface Placement {
  layerId: string;
  order: number;
}

const withOpacity = <T extends SketchElement>(element: T, opacity: unknown): T => {
  const value = elementOpacityField(opacity);
  return value === undefined ? element : { ...element, opacity: value };
};

const withRotation = <T extends SketchElement>(element: T, rotation: unknown): T =>
  typeof rotation === 'number' && Number.isFinite(rotation) && rotation !== 0 ? { ...element, rotation } : element;

export function createStrokeElement(
  samples: readonly StrokePoint[],
  options: Placement & { opacity?: number; color?: string; size?: number },
): SketchStrokeElement {
  const element: SketchStrokeElement = {
    id: makeId('skel'),
    layerId: options.layerId,
    order: options.order,
    kind: 'stroke',
    color: options.color ?? DEFAULT_INK_COLOR,
    size: options.size ?? 4,
    points: encodeStrokePoints(simplifyStrokePoints(samples, STROKE_SIMPLIFY_TOLERANCE)),
  };
  return withOpacity(element, options.opacity);
}

export function createShapeElement(
  shape: string,
  box: SketchBox,
  options: Placement & { opacity?: number; fill?: string; sides?: number; rotation?: number; symbolAssetId?: string; color?: string; strokeWidth?: number },
): SketchShapeElement {
  let element: SketchShapeElement = {
    id: makeId('skel'),
    layerId: options.layerId,
    order: options.order,
    kind: 'shape',
    shape,
    color: options.color ?? DEFAULT_INK_COLOR,
    strokeWidth: options.strokeWidth ?? 2,
    x: box.x,
    y: box.y,
    w: box.w,
    h: box.h,
  };
  if (typeof options.fill === 'string' && isFillableShape(shape)) element.fill = options.fill;
  if (shape === 'polygon') element.sides = clampPolygonSides(options.sides);
  if (shape === 'custom' && typeof options.symbolAssetId === 'string') element.symbolAssetId = options.symbolAssetId;
  element = withRotation(element, options.rotation);
  return withOpacity(element, options.opacity);
}

export function createTextElement(point: SketchPoint, options: Placement & { opacity?: number; color?: string; fontSize?: number }): SketchTextElement {
  const element: SketchTextElement = {
    id: makeId('skel'),
    layerId: options.layerId,
    order: options.order,
    kind: 'text',
    color: options.color ?? DEFAULT_INK_COLOR,
    fontSize: options.fontSize ?? 16,
    x: point.x,
    y: point.y,
    text: '',
  };
  return withOpacity(element, options.opacity);
}

type BoxOptions = Placement & { rotation?: number };

export function createImageElement(assetId: string, box: SketchBox, options: BoxOptions): SketchImageElement {
  return withRotation({ id: makeId('skel'), layerId: options.layerId, order: options.order, kind: 'image', assetId, ...box }, options.rotation);
}

export function createIconElement(kind: string, box: SketchBox, options: BoxOptions): SketchIconElement {
  return withRotation({ id: makeId('skel'), layerId: options.layerId, order: options.order, kind: 'icon', icon: kind, ...box }, options.rotation);
}

export function createEntityElement(entityId: string, box: SketchBox, options: BoxOptions): SketchEntityElement {
  return withRotation({ id: makeId('skel'), layerId: options.layerId, order: options.order, kind: 'entity', entityId, ...box }, options.rotation);
}

// ---------------------------------------------------------------------------
// Clipboard (one for the running application)

let clipboard: SketchElement[] = [];

export function copySelection(sketch: Sketch, ids: Iterable<string>): void {
  const chosen = new Set(ids);
  clipboard = sortedElements(sketch.elements.filter((e) => chosen.has(e.id)));
}

export function clipboardElements(): readonly SketchElement[] {
  return clipboard;
}

// ---------------------------------------------------------------------------
// Queries

export function selectionBounds(sketch: Sketch, ids: Iterable<string>): SketchBox | undefined {
  const chosen = new Set(ids);
  let box: { x1: number; y1: number; x2: number; y2: number } | undefined;
  for (const element of sketch.elements) {
    if (!chosen.has(element.id)) continue;
    const b = elementBounds(element);
    box = box
      ? { x1: Math.min(box.x1, b.x), y1: Math.min(box.y1, b.y), x2: Math.max(box.x2, b.x + b.w), y2: Math.max(box.y2, b.y + b.h) }
      : { x1: b.x, y1: b.y, x2: b.x + b.w, y2: b.y + b.h };
  }
  return box && { x: box.x1, y: box.y1, w: box.x2 - box.x1, h: box.y2 - box.y1 };
}

function distanceToSegment(p: SketchPoint, a: SketchPoint, b: SketchPoint): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSquared = dx * dx + dy * dy;
  const t = lengthSquared === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared));
  const ex = p.x - (a.x + t * dx);
  const ey = p.y - (a.y + t * dy);
  return Math.sqrt(ex * ex + ey * ey);
}

const textWidth = (element: SketchTextElement) => element.fontSize * [...element.text].length * 0.6;

export function hitTestElement(element: SketchElement, point: SketchPoint, tolerance: number): boolean {
  switch (element.kind) {
    case 'stroke': {
      const reach = tolerance + element.size / 2;
      // The cached box (already grown by half the size) rules out most strokes without a look at their points.
      const box = elementBounds(element);
      if (point.x < box.x - tolerance || point.x > box.x + box.w + tolerance || point.y < box.y - tolerance || point.y > box.y + box.h + tolerance) {
        return false;
      }
      const points = strokePointsOf(element);
      if (points.length === 0) return false;
      if (points.length === 1) return Math.hypot(point.x - points[0].x, point.y - points[0].y) <= reach;
      for (let i = 1; i < points.length; i += 1) if (distanceToSegment(point, points[i - 1], points[i]) <= reach) return true;
      return false;
    }
    case 'text':
      return (
        point.x >= element.x - tolerance &&
        point.x <= element.x + textWidth(element) + tolerance &&
        point.y >= element.y - element.fontSize - tolerance &&
        point.y <= element.y + tolerance
      );
    default:
      return pointInRotatedRect(point, { x: element.x, y: element.y, w: element.w, h: element.h }, element.rotation ?? 0, tolerance);
  }
}

const openLayerCache = new WeakMap<Sketch, SketchElement[][]>();

/**
 * Elements grouped by layer, each list in sorted order, for the visible,
 * unlocked layers (top layer last); kept per sketch value, so the hit tests
 * of pointer moves between two edits sort once.
 */
function openLayers(sketch: Sketch): SketchElement[][] {
  const cached = openLayerCache.get(sketch);
  if (cached) return cached;
  const byLayer = new Map<string, SketchElement[]>();
  for (const layer of sortedLayers(sketch.layers)) if (layer.visible && !layer.locked) byLayer.set(layer.id, []);
  for (const element of sketch.elements) byLayer.get(element.layerId)?.push(element);
  const layers = [...byLayer.values()].map((list) => sortedElements(list));
  openLayerCache.set(sketch, layers);
  return layers;
}

export function topmostElementAt(sketch: Sketch, point: SketchPoint, tolerance: number): SketchElement | undefined {
  const layers = openLayers(sketch);
  for (let l = layers.length - 1; l >= 0; l -= 1) {
    const list = layers[l];
    for (let i = list.length - 1; i >= 0; i -= 1) if (hitTestElement(list[i], point, tolerance)) return list[i];
  }
  return undefined;
}

export function elementsInRect(sketch: Sketch, rect: SketchBox): SketchElement[] {
  const r = normalizeRect(rect);
  const inside = (b: SketchBox) => b.x >= r.x && b.y >= r.y && b.x + b.w <= r.x + r.w && b.y + b.h <= r.y + r.h;
  const found = openLayers(sketch)
    .flat()
    .filter((element) => inside(elementBounds(element)));
  return sortedElements(found);
}

export type ResizeHandle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const RESIZE_HANDLES: readonly ResizeHandle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

export function resizeHandlePoint(box: SketchBox, handle: ResizeHandle): SketchPoint {
  const x = handle.includes('w') ? box.x : handle.includes('e') ? box.x + box.w : box.x + box.w / 2;
  const y = handle.includes('n') ? box.y : handle.includes('s') ? box.y + box.h : box.y + box.h / 2;
  return { x, y };
}

export function resizeBox(box: SketchBox, handle: ResizeHandle, dx: number, dy: number): SketchBox {
  let { x, y, w, h } = box;
  if (handle.includes('w')) {
    const left = Math.min(x + dx, x + w - 1);
    w += x - left;
    x = left;
  }
  if (handle.includes('e')) w = Math.max(1, w + dx);
  if (handle.includes('n')) {
    const top = Math.min(y + dy, y + h - 1);
    h += y - top;
    y = top;
  }
  if (handle.includes('s')) h = Math.max(1, h + dy);
  return { x, y, w, h };
}

/** Bounds of the elements on visible layers (locked ones count), not excluded, not of zero size. */
export function snapTargets(sketch: Sketch, excluded: Iterable<string> = []): SketchBox[] {
  const skip = new Set(excluded);
  const visible = new Set(sketch.layers.filter((l) => l.visible).map((l) => l.id));
  const targets: SketchBox[] = [];
  for (const element of sketch.elements) {
    if (!visible.has(element.layerId) || skip.has(element.id)) continue;
    const b = elementBounds(element);
    if (b.w === 0 && b.h === 0) continue;
    targets.push(b);
  }
  return targets;
}
