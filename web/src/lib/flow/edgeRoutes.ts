/**
 * Connection routes: the orthogonal router that leads "obstacle" connections
 * around other cards, stub lines, rounded SVG paths, label points and the
 * places of the reconnect handles. Canvas units; pure functions.
 */

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type HandleSide = 'left' | 'right' | 'top' | 'bottom' | string | undefined | null;

const PADDING = 10;
const STUB = 20;
const STRAIGHT_BELOW = 42;
const AXIS_EPS = 0.5;

export function sideDirection(side: HandleSide): Point {
  switch (side) {
    case 'left':
      return { x: -1, y: 0 };
    case 'right':
      return { x: 1, y: 0 };
    case 'top':
      return { x: 0, y: -1 };
    case 'bottom':
      return { x: 0, y: 1 };
    default:
      return { x: 0, y: 0 };
  }
}

/** The point moved `distance` out of its side; an unknown side moves to the right. */
function moveOut(p: Point, side: HandleSide, distance: number): Point {
  const d = sideDirection(side);
  if (d.x === 0 && d.y === 0) return { x: p.x + distance, y: p.y };
  return { x: p.x + d.x * distance, y: p.y + d.y * distance };
}

export function stubPoints(s: Point, t: Point, sourceSide: HandleSide, targetSide: HandleSide): Point[] {
  if (Math.hypot(t.x - s.x, t.y - s.y) < STRAIGHT_BELOW) return [s, t];
  return [s, moveOut(s, sourceSide, STUB), moveOut(t, targetSide, STUB), t];
}

export function simplifyRoute(points: readonly Point[]): Point[] {
  if (points.length <= 2) return points.slice();
  const out: Point[] = [points[0]];
  for (let i = 1; i < points.length - 1; i++) {
    const last = out[out.length - 1];
    const p = points[i];
    const next = points[i + 1];
    const horizontal = Math.abs(last.y - p.y) < AXIS_EPS && Math.abs(p.y - next.y) < AXIS_EPS;
    const vertical = Math.abs(last.x - p.x) < AXIS_EPS && Math.abs(p.x - next.x) < AXIS_EPS;
    if (!horizontal && !vertical) out.push(p);
  }
  out.push(points[points.length - 1]);
  return out;
}

function rangesMeet(a1: number, a2: number, b1: number, b2: number): boolean {
  return Math.min(a1, a2) <= b2 && Math.max(a1, a2) >= b1;
}

function horizontalBlocked(y: number, x1: number, x2: number, obstacles: readonly Box[]): boolean {
  return obstacles.some(
    (o) =>
      y >= o.y - PADDING &&
      y <= o.y + o.height + PADDING &&
      rangesMeet(x1, x2, o.x - PADDING, o.x + o.width + PADDING),
  );
}

function verticalBlocked(x: number, y1: number, y2: number, obstacles: readonly Box[]): boolean {
  return obstacles.some(
    (o) =>
      x >= o.x - PADDING &&
      x <= o.x + o.width + PADDING &&
      rangesMeet(y1, y2, o.y - PADDING, o.y + o.height + PADDING),
  );
}

function segmentBlocked(a: Point, b: Point, obstacles: readonly Box[]): boolean {
  const dx = Math.abs(a.x - b.x);
  const dy = Math.abs(a.y - b.y);
  if (dy < AXIS_EPS) return horizontalBlocked(a.y, a.x, b.x, obstacles);
  if (dx < AXIS_EPS) return verticalBlocked(a.x, a.y, b.y, obstacles);
  return true;
}

const half = (v: number) => Math.round(v * 2) / 2;

/**
 * Best corridor coordinate along one axis. Written for a horizontal corridor
 * (y values); the vertical one calls it with the axes swapped.
 */
function bestCorridor(s: Point, t: Point, s2: Point, t2: Point, obstacles: readonly Box[]): number {
  const x1 = Math.min(s2.x, t2.x);
  const x2 = Math.max(s2.x, t2.x);
  const seen = new Set<number>();
  const candidates: number[] = [];
  const add = (v: number) => {
    const r = half(v);
    if (!seen.has(r)) {
      seen.add(r);
      candidates.push(r);
    }
  };
  add(s.y);
  add(t.y);
  add((s.y + t.y) / 2);
  for (const o of obstacles) {
    if (rangesMeet(x1, x2, o.x - PADDING, o.x + o.width + PADDING)) {
      add(o.y - PADDING - 12);
      add(o.y + o.height + PADDING + 12);
    }
  }
  for (const d of [48, 96, 144, 192, 240]) {
    add(Math.min(s.y, t.y) - d);
    add(Math.max(s.y, t.y) + d);
  }
  let best: number | null = null;
  let bestCost = Number.POSITIVE_INFINITY;
  for (const y of candidates) {
    if (horizontalBlocked(y, x1, x2, obstacles)) continue;
    if (verticalBlocked(s2.x, s2.y, y, obstacles)) continue;
    if (verticalBlocked(t2.x, y, t2.y, obstacles)) continue;
    const cost = Math.abs(y - s.y) + Math.abs(y - t.y) + Math.abs(y - s2.y) + Math.abs(y - t2.y);
    if (cost < bestCost) {
      best = y;
      bestCost = cost;
    }
  }
  if (best !== null) return best;
  for (const y of candidates) {
    if (horizontalBlocked(y, x1, x2, obstacles)) continue;
    const cost = Math.abs(y - s.y) + Math.abs(y - t.y);
    if (cost < bestCost) {
      best = y;
      bestCost = cost;
    }
  }
  if (best !== null) return best;
  return Math.min(s.y, t.y, ...obstacles.map((o) => o.y)) - 56;
}

const swap = (p: Point): Point => ({ x: p.y, y: p.x });
const swapBox = (b: Box): Box => ({ x: b.y, y: b.x, width: b.height, height: b.width });

export function routeOrthogonal(
  s: Point,
  t: Point,
  sourceSide: HandleSide,
  targetSide: HandleSide,
  obstacles: readonly Box[],
): Point[] {
  const direct = stubPoints(s, t, sourceSide, targetSide);
  if (direct.length === 2) return direct;
  const simplified = simplifyRoute(direct);
  if (obstacles.length === 0) {
    let axisAligned = true;
    for (let i = 1; i < simplified.length; i++) {
      const a = simplified[i - 1];
      const b = simplified[i];
      if (Math.abs(a.x - b.x) >= AXIS_EPS && Math.abs(a.y - b.y) >= AXIS_EPS) axisAligned = false;
    }
    if (axisAligned) return simplified.length < 2 ? direct : simplified;
  }
  const s2 = direct[1];
  const t2 = direct[2];
  let route: Point[];
  if (Math.abs(t.x - s.x) >= Math.abs(t.y - s.y)) {
    const y = bestCorridor(s, t, s2, t2, obstacles);
    route = [s, s2, { x: s2.x, y }, { x: t2.x, y }, t2, t];
  } else {
    const x = bestCorridor(swap(s), swap(t), swap(s2), swap(t2), obstacles.map(swapBox));
    route = [s, s2, { x, y: s2.y }, { x, y: t2.y }, t2, t];
  }
  const out = simplifyRoute(route);
  return out.length >= 2 ? out : direct;
}

/** Shortest decimal form, without "-0". */
function num(v: number): string {
  return String(Object.is(v, -0) ? 0 : v);
}
const pt = (p: Point) => `${num(p.x)},${num(p.y)}`;

export function roundedPolylinePath(points: readonly Point[], radius = 12): string {
  if (points.length < 2) return '';
  const parts = [`M ${pt(points[0])}`];
  if (points.length === 2) return `${parts[0]} L ${pt(points[1])}`;
  for (let i = 1; i < points.length; i++) {
    const p = points[i];
    if (i === points.length - 1) {
      parts.push(`L ${pt(p)}`);
      continue;
    }
    const prev = points[i - 1];
    const next = points[i + 1];
    const inLen = Math.hypot(p.x - prev.x, p.y - prev.y);
    const outLen = Math.hypot(next.x - p.x, next.y - p.y);
    if (inLen === 0 || outLen === 0) {
      parts.push(`L ${pt(p)}`);
      continue;
    }
    const r = Math.min(radius, inLen / 2, outLen / 2);
    const a = { x: p.x - ((p.x - prev.x) / inLen) * r, y: p.y - ((p.y - prev.y) / inLen) * r };
    const b = { x: p.x + ((next.x - p.x) / outLen) * r, y: p.y + ((next.y - p.y) / outLen) * r };
    parts.push(`L ${pt(a)}`, `Q ${pt(p)} ${pt(b)}`);
  }
  return parts.join(' ');
}

export function edgeLabelPoint(points: readonly Point[]): Point {
  if (points.length < 2) return points[0] ? { ...points[0] } : { x: 0, y: 0 };
  let best = -1;
  let bestLen = 0;
  for (let i = 1; i < points.length; i++) {
    const len = Math.hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    if (len > bestLen) {
      bestLen = len;
      best = i;
    }
  }
  const a = best < 0 ? points[0] : points[best - 1];
  const b = best < 0 ? points[points.length - 1] : points[best];
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

export interface RoutedPath {
  path: string;
  labelX: number;
  labelY: number;
  waypoints: Point[];
}

export interface ObstaclePathOptions {
  borderRadius?: number;
  pathStyle?: 'orthogonal' | 'bezier';
  selfRects?: readonly Box[];
  /** The curved path, used for the "bezier" style. */
  curved?: (s: Point, t: Point, sourceSide: HandleSide, targetSide: HandleSide) => { path: string; labelX: number; labelY: number };
}

export function obstacleEdgePath(
  s: Point,
  t: Point,
  sourceSide: HandleSide,
  targetSide: HandleSide,
  obstacles: readonly Box[],
  options: ObstaclePathOptions = {},
): RoutedPath {
  const radius = options.borderRadius ?? 12;
  if (options.pathStyle === 'bezier' && options.curved) {
    const c = options.curved(s, t, sourceSide, targetSide);
    return { ...c, waypoints: [s, t] };
  }
  const sd = sideDirection(sourceSide);
  const td = sideDirection(targetSide);
  const facing = sd.x * (t.x - s.x) + sd.y * (t.y - s.y) >= 0 && td.x * (s.x - t.x) + td.y * (s.y - t.y) >= 0;
  const selfRects = options.selfRects ?? [];
  const all = !facing && selfRects.length > 0 ? [...obstacles, ...selfRects] : obstacles;
  const route = routeOrthogonal(s, t, sourceSide, targetSide, all);
  if (route.length === 2) {
    const stubs = stubPoints(s, t, sourceSide, targetSide);
    const path = stubs.length > 2 ? roundedPolylinePath(stubs, radius) : `M ${pt(s)} L ${pt(t)}`;
    const label = edgeLabelPoint(stubs.length > 2 ? stubs : route);
    return { path, labelX: label.x, labelY: label.y, waypoints: stubs };
  }
  const label = edgeLabelPoint(route);
  return { path: roundedPolylinePath(route, radius), labelX: label.x, labelY: label.y, waypoints: route };
}

const FACING_PAIRS = new Set(['top|bottom', 'bottom|top', 'left|right', 'right|left']);

/**
 * The short-range form of a curved connection: close facing ends are joined
 * by their stub line; otherwise null, and the caller draws its bezier.
 */
export function shortCurvedPath(s: Point, t: Point, sourceSide: HandleSide, targetSide: HandleSide): { path: string; labelX: number; labelY: number } | null {
  if (Math.hypot(t.x - s.x, t.y - s.y) > 120 || !FACING_PAIRS.has(`${sourceSide}|${targetSide}`)) return null;
  const points = stubPoints(s, t, sourceSide, targetSide);
  const path = [`M ${pt(points[0])}`, ...points.slice(1).map((p) => `L ${pt(p)}`)].join(' ');
  return { path, labelX: (s.x + t.x) / 2, labelY: (s.y + t.y) / 2 };
}

export interface PathMeasure {
  length: number;
  pointAt(distance: number): Point;
}

/**
 * Where the two reconnect handles of a connection sit. `clearHalf` is how far
 * from the middle of the connection each handle's centre must stay, so that a
 * short connection keeps a free middle to click on (0: no such limit).
 */
export function reconnectHandlePoints(
  source: Point,
  target: Point,
  offset: number,
  measure: PathMeasure | null,
  sourceSide?: HandleSide,
  targetSide?: HandleSide,
  clearHalf = 0,
): { source: Point; target: Point } {
  const along = (length: number, share: number) => Math.max(0, Math.min(offset, share * length, clearHalf > 0 ? length / 2 - clearHalf : Infinity));
  if (measure && Number.isFinite(measure.length) && measure.length > 0) {
    const d = along(measure.length, 0.4);
    return { source: measure.pointAt(d), target: measure.pointAt(measure.length - d) };
  }
  const known = (side: HandleSide) => side === 'left' || side === 'right' || side === 'top' || side === 'bottom';
  if (known(sourceSide) && known(targetSide)) {
    return { source: moveOut(source, sourceSide, offset), target: moveOut(target, targetSide, offset) };
  }
  const dist = Math.hypot(target.x - source.x, target.y - source.y);
  if (dist < 0.000001 || !(offset > 0)) return { source: { ...source }, target: { ...target } };
  const d = along(dist, 0.35);
  const ux = (target.x - source.x) / dist;
  const uy = (target.y - source.y) / dist;
  return {
    source: { x: source.x + ux * d, y: source.y + uy * d },
    target: { x: target.x - ux * d, y: target.y - uy * d },
  };
}
