/** Resizing cards by their edges and corners: hit zones, cursors and the resulting rectangle. */

export type ResizeEdge = 'n' | 's' | 'e' | 'w' | 'nw' | 'ne' | 'sw' | 'se';

export interface ResizeBounds {
  minWidth: number;
  minHeight: number;
  maxWidth: number;
  maxHeight: number;
}

export interface ResizeStart {
  edge: ResizeEdge;
  x: number;
  y: number;
  width: number;
  height: number;
  pointerX: number;
  pointerY: number;
}

export interface ResizeRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const CARD_RESIZE_BOUNDS: Readonly<ResizeBounds> = { minWidth: 180, minHeight: 100, maxWidth: 520, maxHeight: 720 };
export const NOTE_RESIZE_BOUNDS: Readonly<ResizeBounds> = { minWidth: 160, minHeight: 120, maxWidth: 520, maxHeight: 720 };
export const GROUP_RESIZE_BOUNDS: Readonly<ResizeBounds> = { minWidth: 240, minHeight: 140, maxWidth: 8000, maxHeight: 8000 };

/**
 * The zone under a point given relative to the card's on-screen box. Each
 * zone is at most `margin` screen px deep and at most a tenth of the side it
 * crosses, so a small or zoomed-out card keeps most of itself for moving.
 */
export function resizeEdgeAt(x: number, y: number, width: number, height: number, margin = 16): ResizeEdge | null {
  if (!(width > 0) || !(height > 0)) return null;
  const mx = Math.min(margin, width / 10);
  const my = Math.min(margin, height / 10);
  const left = x <= mx;
  const right = x >= width - mx;
  const top = y <= my;
  const bottom = y >= height - my;
  if (top && left) return 'nw';
  if (top && right) return 'ne';
  if (bottom && left) return 'sw';
  if (bottom && right) return 'se';
  if (top) return 'n';
  if (bottom) return 's';
  if (left) return 'w';
  if (right) return 'e';
  return null;
}

export function resizeCursor(edge: ResizeEdge): string {
  switch (edge) {
    case 'n':
    case 's':
      return 'ns-resize';
    case 'e':
    case 'w':
      return 'ew-resize';
    case 'nw':
    case 'se':
      return 'nwse-resize';
    default:
      return 'nesw-resize';
  }
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Whether a finished resize changed the card's rectangle (a press without a move does not). */
export function resizeChanged(start: ResizeStart, rect: ResizeRect): boolean {
  return rect.x !== start.x || rect.y !== start.y || rect.width !== start.width || rect.height !== start.height;
}

export function resizedRect(start: ResizeStart, pointerX: number, pointerY: number, zoom: number, bounds: ResizeBounds): ResizeRect {
  const dx = (pointerX - start.pointerX) / zoom;
  const dy = (pointerY - start.pointerY) / zoom;
  const west = start.edge.includes('w');
  const east = start.edge.includes('e');
  const north = start.edge.includes('n');
  const south = start.edge.includes('s');
  let width = start.width;
  let height = start.height;
  if (west) width = start.width - dx;
  if (east) width = start.width + dx;
  if (north) height = start.height - dy;
  if (south) height = start.height + dy;
  width = clamp(width, bounds.minWidth, bounds.maxWidth);
  height = clamp(height, bounds.minHeight, bounds.maxHeight);
  const x = west ? start.x + (start.width - width) : start.x;
  const y = north ? start.y + (start.height - height) : start.y;
  return { x, y, width, height };
}
