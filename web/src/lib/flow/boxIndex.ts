/**
 * A uniform grid over card boxes, so a question about one area of the canvas
 * costs what lies in that area, not what the flow holds. Each cell counts
 * its changes; a reader of an area subscribes to the cells under it and
 * hears only of changes there.
 */
import type { Box } from './edgeRoutes';

const DEFAULT_CELL = 512;

const keyOf = (cx: number, cy: number) => `${cx},${cy}`;

export class BoxIndex {
  private readonly cell: number;
  private readonly boxes = new Map<string, Box>();
  private readonly cells = new Map<string, Set<string>>();
  private readonly versions = new Map<string, number>();
  private readonly listeners = new Map<string, Set<() => void>>();
  private readonly anyListeners = new Set<() => void>();

  constructor(cell = DEFAULT_CELL) {
    this.cell = cell;
  }

  get size(): number {
    return this.boxes.size;
  }

  get(id: string): Box | undefined {
    return this.boxes.get(id);
  }

  ids(): IterableIterator<string> {
    return this.boxes.keys();
  }

  private cellKeys(b: Box): string[] {
    const c = this.cell;
    const x0 = Math.floor(b.x / c);
    const y0 = Math.floor(b.y / c);
    const x1 = Math.floor((b.x + Math.max(0, b.width)) / c);
    const y1 = Math.floor((b.y + Math.max(0, b.height)) / c);
    const keys: string[] = [];
    for (let cx = x0; cx <= x1; cx++) for (let cy = y0; cy <= y1; cy++) keys.push(keyOf(cx, cy));
    return keys;
  }

  private touch(keys: Iterable<string>, notify: Set<() => void>) {
    for (const k of keys) {
      this.versions.set(k, (this.versions.get(k) ?? 0) + 1);
      const ls = this.listeners.get(k);
      if (ls) for (const l of ls) notify.add(l);
    }
  }

  /**
   * Puts in, moves or removes boxes (null removes) and then tells the
   * readers of the cells concerned, each once. Equal boxes change nothing.
   */
  update(changes: Iterable<[string, Box | null]>): void {
    const notify = new Set<() => void>();
    let changed = false;
    for (const [id, box] of changes) {
      const old = this.boxes.get(id);
      if (box && old && old.x === box.x && old.y === box.y && old.width === box.width && old.height === box.height) continue;
      if (!box && !old) continue;
      changed = true;
      const touched = new Set<string>();
      if (old) {
        for (const k of this.cellKeys(old)) {
          touched.add(k);
          const set = this.cells.get(k);
          set?.delete(id);
          if (set && set.size === 0) this.cells.delete(k);
        }
        this.boxes.delete(id);
      }
      if (box) {
        this.boxes.set(id, box);
        for (const k of this.cellKeys(box)) {
          touched.add(k);
          let set = this.cells.get(k);
          if (!set) this.cells.set(k, (set = new Set()));
          set.add(id);
        }
      }
      this.touch(touched, notify);
    }
    for (const l of notify) l();
    if (changed) for (const l of this.anyListeners) l();
  }

  /** Calls `listener` after each update that changed any box. */
  subscribeAll(listener: () => void): () => void {
    this.anyListeners.add(listener);
    return () => this.anyListeners.delete(listener);
  }

  /** Boxes that meet the area, each once, as [id, box]. */
  query(area: Box): [string, Box][] {
    const out: [string, Box][] = [];
    const seen = new Set<string>();
    for (const k of this.cellKeys(area)) {
      const set = this.cells.get(k);
      if (!set) continue;
      for (const id of set) {
        if (seen.has(id)) continue;
        seen.add(id);
        const b = this.boxes.get(id)!;
        if (b.x <= area.x + area.width && b.x + b.width >= area.x && b.y <= area.y + area.height && b.y + b.height >= area.y) out.push([id, b]);
      }
    }
    return out;
  }

  /** A number that changes whenever a box in the area's cells changes. */
  versionOf(area: Box): number {
    let v = 0;
    for (const k of this.cellKeys(area)) v += this.versions.get(k) ?? 0;
    return v;
  }

  /** Calls `listener` after each update that touches the area's cells. */
  subscribe(area: Box, listener: () => void): () => void {
    const keys = this.cellKeys(area);
    for (const k of keys) {
      let set = this.listeners.get(k);
      if (!set) this.listeners.set(k, (set = new Set()));
      set.add(listener);
    }
    return () => {
      for (const k of keys) {
        const set = this.listeners.get(k);
        set?.delete(listener);
        if (set && set.size === 0) this.listeners.delete(k);
      }
    };
  }
}

/**
 * The area a routed connection between two points looks at for cards in its
 * way: the box of its ends widened by `reach` on every side. Its corridors
 * lie within a few hundred units of the ends, so cards further off cannot
 * change the route in practice.
 */
export function routeArea(s: { x: number; y: number }, t: { x: number; y: number }, reach = ROUTE_REACH): Box {
  const x = Math.min(s.x, t.x) - reach;
  const y = Math.min(s.y, t.y) - reach;
  return { x, y, width: Math.abs(t.x - s.x) + 2 * reach, height: Math.abs(t.y - s.y) + 2 * reach };
}

export const ROUTE_REACH = 480;
