/** Boxes of sketch elements. */
export interface SketchBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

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
