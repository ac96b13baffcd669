/**
 * What of a large story board the canvas is given: the boxes in or near the
 * viewport, found through a grid index, so opening, panning and zooming cost
 * what is in view, not what the board holds. The area handed out is snapped
 * to a coarse step, so a pan of a few pixels asks nothing new.
 */
import type { Box } from '@/lib/flow/edgeRoutes';
import { BoxIndex } from '@/lib/flow/boxIndex';

/** Viewport as the canvas keeps it: [x, y, zoom], and the pane's size in pixels. */
export type ViewTransform = readonly [number, number, number];

/**
 * The viewport in flow coordinates, widened by `margin` pixels on each side
 * and snapped outward to `step` pixels (in flow units: divided by the zoom,
 * rounded up to a power of two). Null before the pane has a size. Every box handed out costs
 * on each frame, so the margin is kept small: it only spares asking again
 * on every pixel of a pan.
 */
export function cullArea(transform: ViewTransform, width: number, height: number, margin = 96, step = 128): Box | null {
  const [tx, ty, zoom] = transform;
  if (!(width > 0 && height > 0 && zoom > 0)) return null;
  const x0 = (-tx - margin) / zoom;
  const y0 = (-ty - margin) / zoom;
  const x1 = (-tx + width + margin) / zoom;
  const y1 = (-ty + height + margin) / zoom;
  const grain = 2 ** Math.ceil(Math.log2(step / zoom));
  const sx = Math.floor(x0 / grain) * grain;
  const sy = Math.floor(y0 / grain) * grain;
  return { x: sx, y: sy, width: Math.ceil(x1 / grain) * grain - sx, height: Math.ceil(y1 / grain) * grain - sy };
}

/**
 * The part of `area` over `bounds` (null when they do not meet): the grid is
 * walked cell by cell over the area asked, so a view zoomed far out (as an
 * animated fit passes through) must not ask for the empty plane around.
 */
export function clipArea(area: Box | null, bounds: Box | null): Box | null {
  if (!area || !bounds) return null;
  const x0 = Math.max(area.x, bounds.x);
  const y0 = Math.max(area.y, bounds.y);
  const x1 = Math.min(area.x + area.width, bounds.x + bounds.width);
  const y1 = Math.min(area.y + area.height, bounds.y + bounds.height);
  return x1 < x0 || y1 < y0 ? null : { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

export function areaKey(area: Box | null): string {
  return area ? `${area.x},${area.y},${area.width},${area.height}` : '';
}

export function areaFromKey(key: string): Box | null {
  if (!key) return null;
  const [x, y, width, height] = key.split(',').map(Number);
  return { x, y, width, height };
}

/** The box spanning both ends of a line: a line may cross the view while both its cards lie outside it. */
export function spanBox(a: Box, b: Box): Box {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
}

export function boundsOf(boxes: Iterable<Box>): Box | null {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const b of boxes) {
    x0 = Math.min(x0, b.x);
    y0 = Math.min(y0, b.y);
    x1 = Math.max(x1, b.x + b.width);
    y1 = Math.max(y1, b.y + b.height);
  }
  return x0 === Infinity ? null : { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

export interface BoardLine {
  id: string;
  source: string;
  target: string;
}

/**
 * Grid indexes of a board's cards and of its lines (each by the box of its
 * two ends), kept in step with the board by `sync`, which touches only the
 * cards and lines that moved, appeared or went.
 */
export class StoryBoardIndex {
  readonly cards = new BoxIndex();
  /** Lines are long (a parent's line may cross the board), so their grid is coarser: fewer cells per line. */
  readonly lines = new BoxIndex(2048);
  private boxes = new Map<string, Box>();
  private ends = new Map<string, BoardLine>();
  private byCard = new Map<string, Set<string>>();
  /** The box of all cards, which holds every line too. */
  private extent: Box | null = null;

  sync(cardBoxes: ReadonlyMap<string, Box>, lines: readonly BoardLine[]): void {
    const cardChanges: [string, Box | null][] = [];
    const moved = new Set<string>();
    for (const [id, box] of cardBoxes) {
      const old = this.boxes.get(id);
      if (old && old.x === box.x && old.y === box.y && old.width === box.width && old.height === box.height) continue;
      cardChanges.push([id, box]);
      moved.add(id);
    }
    for (const id of this.boxes.keys()) {
      if (!cardBoxes.has(id)) {
        cardChanges.push([id, null]);
        moved.add(id);
      }
    }
    this.boxes = new Map(cardBoxes);
    this.cards.update(cardChanges);
    if (cardChanges.length) this.extent = boundsOf(cardBoxes.values());

    const lineChanges: [string, Box | null][] = [];
    const next = new Map<string, BoardLine>();
    let rejoined = lines.length !== this.ends.size;
    for (const line of lines) {
      next.set(line.id, line);
      const old = this.ends.get(line.id);
      const same = old && old.source === line.source && old.target === line.target;
      if (!same) rejoined = true;
      if (same && !moved.has(line.source) && !moved.has(line.target)) continue;
      const a = cardBoxes.get(line.source);
      const b = cardBoxes.get(line.target);
      lineChanges.push([line.id, a && b ? spanBox(a, b) : null]);
    }
    for (const id of this.ends.keys()) if (!next.has(id)) lineChanges.push([id, null]);
    this.ends = next;
    this.lines.update(lineChanges);
    if (rejoined) {
      this.byCard = new Map();
      for (const line of next.values()) {
        for (const end of [line.source, line.target]) {
          let set = this.byCard.get(end);
          if (!set) this.byCard.set(end, (set = new Set()));
          set.add(line.id);
        }
      }
    }
  }

  /**
   * The cards to hand the canvas for `area`: those in it, both ends of every
   * line that crosses it, and `keep` (selected or dragged cards, which must
   * not leave the canvas mid-gesture). Lines are the ones among those cards.
   */
  handed(area: Box | null, keep: Iterable<string> = []): { cards: Set<string>; lines: Set<string> } {
    const cards = new Set<string>();
    const lines = new Set<string>();
    area = clipArea(area, this.extent);
    if (area) {
      for (const [id] of this.cards.query(area)) cards.add(id);
      for (const [id] of this.lines.query(area)) {
        const line = this.ends.get(id);
        if (!line) continue;
        lines.add(id);
        cards.add(line.source);
        cards.add(line.target);
      }
    }
    for (const id of keep) {
      if (!this.boxes.has(id)) continue;
      cards.add(id);
    }
    // Lines of kept cards whose other end is handed too (dragging a selection
    // keeps its own connections drawn).
    for (const id of keep) {
      for (const lineId of this.byCard.get(id) ?? []) {
        const line = this.ends.get(lineId)!;
        if (cards.has(line.source) && cards.has(line.target)) lines.add(lineId);
      }
    }
    return { cards, lines };
  }
}
