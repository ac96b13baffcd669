/** Boxes, outline paths, viewport and snapping of sketch elements. */
import type { SketchBox } from './sketchBox';
import { isSymbolKind, symbolOutlinePath } from './symbols';

export type { SketchBox };

export function normalizeRect(box: SketchBox): SketchBox {
  return { x: Math.min(box.x, box.x + box.w), y: Math.min(box.y, box.y + box.h), w: Math.abs(box.w), h: Math.abs(box.h) };
}

/** The axis-aligned box of a box turned by `degrees` about its centre. */
export function rotatedBounds(box: SketchBox, degrees = 0): SketchBox {
  const rect = normalizeRect(box);
  if (!degrees) return rect;
  const theta = (degrees * Math.PI) / 180;
  const c = Math.abs(Math.cos(theta));
  const s = Math.abs(Math.sin(theta));
  const w = rect.w * c + rect.h * s;
  const h = rect.w * s + rect.h * c;
  const cx = rect.x + rect.w / 2;
  const cy = rect.y + rect.h / 2;
  return { x: cx - w / 2, y: cy - h / 2, w, h };
}

export function clampPolygonSides(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 3;
  return Math.min(12, Math.max(3, Math.round(value)));
}

export function isFiniteBox(box: unknown): box is SketchBox {
  if (!box || typeof box !== 'object') return false;
  const b = box as Record<string, unknown>;
  return ['x', 'y', 'w', 'h'].every((k) => typeof b[k] === 'number' && Number.isFinite(b[k] as number));
}

// ---------------------------------------------------------------------------
// Numbers, grid and angle

export interface SketchPoint {
  x: number;
  y: number;
}

/** Two decimals; a non-finite value reads 0 and negative zero is written 0. */
export function roundSketchNumber(value: number): number {
  if (!Number.isFinite(value)) return 0;
  const rounded = Math.round(value * 100) / 100;
  return rounded === 0 ? 0 : rounded;
}

const num = (value: number) => String(roundSketchNumber(value));
const pair = (x: number, y: number) => `${num(x)},${num(y)}`;

export function snapValue(value: number, step: number): number {
  if (!(step > 0) || !Number.isFinite(value)) return value;
  const snapped = Math.round(value / step) * step;
  return snapped === 0 ? 0 : snapped;
}

export function snapPoint(point: SketchPoint, step: number): SketchPoint {
  return { x: snapValue(point.x, step), y: snapValue(point.y, step) };
}

export function snapAngle(origin: SketchPoint, point: SketchPoint, stepDegrees = 15): SketchPoint {
  const dx = point.x - origin.x;
  const dy = point.y - origin.y;
  const length = Math.hypot(dx, dy);
  if (!(stepDegrees > 0) || length === 0) return point;
  const step = (stepDegrees * Math.PI) / 180;
  const angle = Math.round(Math.atan2(dy, dx) / step) * step;
  return { x: origin.x + Math.cos(angle) * length, y: origin.y + Math.sin(angle) * length };
}

// ---------------------------------------------------------------------------
// Outline paths

export function rectPath(box: SketchBox): string {
  const b = normalizeRect(box);
  return `M${pair(b.x, b.y)}H${num(b.x + b.w)}V${num(b.y + b.h)}H${num(b.x)}Z`;
}

export function ellipsePath(box: SketchBox): string {
  const b = normalizeRect(box);
  const rx = roundSketchNumber(b.w / 2);
  const ry = roundSketchNumber(b.h / 2);
  const cx = roundSketchNumber(b.x + b.w / 2);
  const cy = roundSketchNumber(b.y + b.h / 2);
  const arc = (dx: number) => `a${pair(rx, ry)} 0 1,0 ${num(dx)},0`;
  return `M${pair(cx - rx, cy)}${arc(2 * rx)}${arc(-2 * rx)}Z`;
}

export function polygonPath(box: SketchBox, sides: unknown): string {
  const b = normalizeRect(box);
  const n = clampPolygonSides(sides);
  const angles = Array.from({ length: n }, (_, i) => -Math.PI / 2 + (i * 2 * Math.PI) / n);
  const cos = angles.map(Math.cos);
  const sin = angles.map(Math.sin);
  const [minC, maxC, minS, maxS] = [Math.min(...cos), Math.max(...cos), Math.min(...sin), Math.max(...sin)];
  const points = angles.map((_, i) => pair(b.x + ((cos[i] - minC) / (maxC - minC)) * b.w, b.y + ((sin[i] - minS) / (maxS - minS)) * b.h));
  return `M${points.join('L')}Z`;
}

export function linePath(box: SketchBox): string {
  return `M${pair(box.x, box.y)}L${pair(box.x + box.w, box.y + box.h)}`;
}

/** The outline of a shape element; undefined for an unknown shape kind. */
export function shapePath(element: { shape: string; x: number; y: number; w: number; h: number; sides?: number }): string | undefined {
  const box = { x: element.x, y: element.y, w: element.w, h: element.h };
  if (isSymbolKind(element.shape)) return symbolOutlinePath(element.shape, normalizeRect(box));
  switch (element.shape) {
    case 'rect':
      return rectPath(box);
    case 'ellipse':
      return ellipsePath(box);
    case 'polygon':
      return polygonPath(box, element.sides ?? 3);
    case 'line':
    case 'arrow':
      return linePath(box);
    case 'custom':
      return '';
    default:
      return undefined;
  }
}

export function arrowHeadPath(from: SketchPoint, to: SketchPoint, length: number): string {
  if (!(length > 0) || (from.x === to.x && from.y === to.y)) return '';
  const a = Math.atan2(to.y - from.y, to.x - from.x);
  const spread = Math.PI / 7;
  const c1 = { x: to.x - length * Math.cos(a - spread), y: to.y - length * Math.sin(a - spread) };
  const c2 = { x: to.x - length * Math.cos(a + spread), y: to.y - length * Math.sin(a + spread) };
  return `M${pair(to.x, to.y)}L${pair(c1.x, c1.y)}L${pair(c2.x, c2.y)}Z`;
}

export function lineEndpoints(box: SketchBox): { from: SketchPoint; to: SketchPoint } {
  return { from: { x: box.x, y: box.y }, to: { x: box.x + box.w, y: box.y + box.h } };
}

/** A line's box with one end moved to the point; the other end stays. */
export function setLineEndpoint<T extends SketchBox>(box: T, which: 'from' | 'to', point: SketchPoint): T {
  if (which === 'to') return { ...box, w: point.x - box.x, h: point.y - box.y };
  if (which === 'from') {
    const endX = box.x + box.w;
    const endY = box.y + box.h;
    return { ...box, x: point.x, y: point.y, w: endX - point.x, h: endY - point.y };
  }
  return box;
}

export const isLineShape = (kind: unknown): boolean => kind === 'line' || kind === 'arrow';

export const isFillableShape = (kind: unknown): boolean =>
  kind === 'rect' || kind === 'ellipse' || kind === 'polygon' || kind === 'custom' || isSymbolKind(kind);

export function pointInRotatedRect(point: SketchPoint, box: SketchBox, degrees = 0, tolerance = 0): boolean {
  const b = normalizeRect(box);
  let ox = point.x - (b.x + b.w / 2);
  let oy = point.y - (b.y + b.h / 2);
  if (degrees) {
    const t = (-degrees * Math.PI) / 180;
    [ox, oy] = [ox * Math.cos(t) - oy * Math.sin(t), ox * Math.sin(t) + oy * Math.cos(t)];
  }
  return Math.abs(ox) <= b.w / 2 + tolerance && Math.abs(oy) <= b.h / 2 + tolerance;
}

// ---------------------------------------------------------------------------
// Viewport

export interface SketchViewport {
  x: number;
  y: number;
  zoom: number;
}

export function clampZoom(zoom: unknown): number {
  return typeof zoom === 'number' && Number.isFinite(zoom) ? Math.min(8, Math.max(0.1, zoom)) : 1;
}

export function screenToWorld(point: SketchPoint, viewport: SketchViewport): SketchPoint {
  const zoom = clampZoom(viewport.zoom);
  return { x: (point.x - viewport.x) / zoom, y: (point.y - viewport.y) / zoom };
}

export function worldToScreen(point: SketchPoint, viewport: SketchViewport): SketchPoint {
  const zoom = clampZoom(viewport.zoom);
  return { x: point.x * zoom + viewport.x, y: point.y * zoom + viewport.y };
}

export function zoomViewportAt(viewport: SketchViewport, screen: SketchPoint, zoom: number): SketchViewport {
  const before = clampZoom(viewport.zoom);
  const after = clampZoom(zoom);
  const k = after / before;
  return { x: screen.x - (screen.x - viewport.x) * k, y: screen.y - (screen.y - viewport.y) * k, zoom: after };
}

export function panViewport(viewport: SketchViewport, dx: number, dy: number): SketchViewport {
  return { ...viewport, x: viewport.x + dx, y: viewport.y + dy };
}

const fixed = (value: number, decimals: number) => {
  const f = 10 ** decimals;
  const rounded = Math.round((Number.isFinite(value) ? value : 0) * f) / f;
  return String(rounded === 0 ? 0 : rounded);
};

export function viewportTransform(viewport: SketchViewport): string {
  return `translate(${fixed(viewport.x, 3)},${fixed(viewport.y, 3)}) scale(${fixed(clampZoom(viewport.zoom), 5)})`;
}

// ---------------------------------------------------------------------------
// Snapping to other elements

export interface SnapGuide {
  axis: 'x' | 'y';
  position: number;
  start: number;
  end: number;
}

export interface SnapResult {
  dx: number;
  dy: number;
  guides: SnapGuide[];
}

export function boxAnchors(box: SketchBox, axis: 'x' | 'y'): [number, number, number] {
  return axis === 'x' ? [box.x, box.x + box.w / 2, box.x + box.w] : [box.y, box.y + box.h / 2, box.y + box.h];
}

function closestAnchorOffset(box: SketchBox, targets: readonly SketchBox[], axis: 'x' | 'y', threshold: number): number {
  let best = threshold;
  let offset = 0;
  for (const anchor of boxAnchors(box, axis)) {
    for (const target of targets) {
      for (const candidate of boxAnchors(target, axis)) {
        const distance = Math.abs(candidate - anchor);
        if (distance < best) {
          best = distance;
          offset = candidate - anchor;
        }
      }
    }
  }
  return offset;
}

function guidesOf(box: SketchBox, targets: readonly SketchBox[], threshold: number): SnapGuide[] {
  const tolerance = Math.min(0.5, threshold / 10);
  const guides: SnapGuide[] = [];
  for (const axis of ['x', 'y'] as const) {
    const other = axis === 'x' ? 'y' : 'x';
    for (const anchor of boxAnchors(box, axis)) {
      const matched = targets.filter((t) => boxAnchors(t, axis).some((a) => Math.abs(a - anchor) <= tolerance));
      if (matched.length === 0) continue;
      const spans = [box, ...matched].map((b) => boxAnchors(b, other));
      guides.push({ axis, position: anchor, start: Math.min(...spans.map((s) => s[0])), end: Math.max(...spans.map((s) => s[2])) });
    }
  }
  return guides;
}

export function snapBoxToTargets(box: SketchBox, targets: readonly SketchBox[], threshold: number): SnapResult {
  if (targets.length === 0 || !(threshold > 0)) return { dx: 0, dy: 0, guides: [] };
  const dx = closestAnchorOffset(box, targets, 'x', threshold);
  const dy = closestAnchorOffset(box, targets, 'y', threshold);
  const moved = { ...box, x: box.x + dx, y: box.y + dy };
  return { dx, dy, guides: guidesOf(moved, targets, threshold) };
}
