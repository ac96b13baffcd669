/**
 * What the stamp and scatter tools place: the element each stamp source
 * becomes, the box of one stamp, and the seeded layout of a scatter row, so
 * that a row redrawn from its seed keeps the stamps already shown.
 */
import type { SketchElement } from '@/lib/model/types';
import { normalizeRect, type SketchBox, type SketchPoint } from './geometry';
import { createEntityElement, createIconElement, createImageElement, createShapeElement, elementOpacityField } from './elements';

export type StampSourceKind = 'symbol' | 'customSymbol' | 'icon' | 'entity' | 'asset';

export interface StampSource {
  kind: StampSourceKind;
  id: string;
}

export interface ScatterStamp {
  x: number;
  y: number;
  size: number;
  rotation: number;
}

export const DEFAULT_STAMP_SIZE = 64;
export const STAMP_CLICK_LIMIT = 4;
export const MAX_SCATTER_STAMPS = 500;

/** The box from start to end, or a default square centred on start for a click. */
export function stampRect(start: SketchPoint, end: SketchPoint, defaultSize = DEFAULT_STAMP_SIZE): SketchBox {
  const box = normalizeRect({ x: start.x, y: start.y, w: end.x - start.x, h: end.y - start.y });
  if (box.w >= STAMP_CLICK_LIMIT || box.h >= STAMP_CLICK_LIMIT) return box;
  const side = defaultSize > 0 ? defaultSize : DEFAULT_STAMP_SIZE;
  return { x: start.x - side / 2, y: start.y - side / 2, w: side, h: side };
}

export interface StampStyle {
  layerId: string;
  order: number;
  color?: string;
  strokeWidth?: number;
  fill?: string;
  opacity?: number;
  rotation?: number;
}

export function createStampElement(source: StampSource, box: SketchBox, style: StampStyle): SketchElement {
  const placement = { layerId: style.layerId, order: style.order };
  if (source.kind === 'symbol' || source.kind === 'customSymbol') {
    return createShapeElement(source.kind === 'symbol' ? source.id : 'custom', box, {
      ...placement,
      color: style.color,
      strokeWidth: style.strokeWidth,
      fill: style.fill,
      opacity: style.opacity,
      rotation: style.rotation,
      ...(source.kind === 'customSymbol' ? { symbolAssetId: source.id } : {}),
    });
  }
  const boxed = { ...placement, rotation: style.rotation };
  const element =
    source.kind === 'icon'
      ? createIconElement(source.id, box, boxed)
      : source.kind === 'entity'
        ? createEntityElement(source.id, box, boxed)
        : createImageElement(source.id, box, boxed);
  const opacity = elementOpacityField(style.opacity);
  return opacity === undefined ? element : { ...element, opacity };
}

export function scatterSpacingUnits(base: number, percent: number): number {
  const p = Number.isFinite(percent) ? percent : 100;
  return Math.max(1, (base * p) / 100);
}

/** Mulberry32: a small seeded generator of numbers in [0, 1). */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let z = state;
    z = Math.imul(z ^ (z >>> 15), z | 1);
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  };
}

export interface ScatterOptions {
  spacing: number;
  size: number;
  sizeJitter?: number;
  rotationJitter?: number;
  random?: () => number;
}

/** Stamps spaced by path length along the points, at most 500. */
export function scatterAlongPath(points: readonly SketchPoint[], options: ScatterOptions): ScatterStamp[] {
  const { spacing, size } = options;
  if (points.length === 0 || !(spacing > 0) || !(size > 0)) return [];
  const sizeJitter = Math.min(1, Math.max(0, Number.isFinite(options.sizeJitter) ? (options.sizeJitter as number) : 0));
  const rotationJitter = Math.max(0, Number.isFinite(options.rotationJitter) ? (options.rotationJitter as number) : 0);
  const random = options.random ?? Math.random;
  const stamps: ScatterStamp[] = [];
  const place = (x: number, y: number) => {
    const stampSize = size * (1 + (2 * random() - 1) * sizeJitter * 0.5);
    const rotation = rotationJitter > 0 ? (2 * random() - 1) * rotationJitter : 0;
    stamps.push({ x, y, size: stampSize, rotation });
  };
  place(points[0].x, points[0].y);
  let carried = 0;
  for (let i = 1; i < points.length; i += 1) {
    const a = points[i - 1];
    const b = points[i];
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    if (length === 0) continue;
    let distance = spacing - carried;
    while (distance <= length) {
      if (stamps.length >= MAX_SCATTER_STAMPS) return stamps;
      place(a.x + ((b.x - a.x) * distance) / length, a.y + ((b.y - a.y) * distance) / length);
      distance += spacing;
    }
    carried = length - (distance - spacing);
  }
  return stamps;
}

export function scatterStampRect(stamp: ScatterStamp): SketchBox {
  const side = Math.max(1, stamp.size);
  return { x: stamp.x - side / 2, y: stamp.y - side / 2, w: side, h: side };
}
