/**
 * The filled outline of a freehand stroke, worked out on flat number arrays.
 *
 * The shape is the one the sketch has always drawn (and exported): the input
 * is smoothed by following each sample part of the way ("streamline" 0.5),
 * points closer than one size to the start are dropped, each kept point is
 * pushed out to both sides by a radius from its pressure, sides thin out
 * where a new point would sit closer than half a size to the last one kept,
 * a turn of more than a right angle gets a half circle, the start a half
 * circle and the end a turn and a half, and a stroke that never moves is a
 * dot. This is the outline of getStroke in the perfect-freehand library
 * (1.2.3, MIT) with the options the sketch uses, step for step in the same
 * order of operations, so stored and exported paths do not move; the tests
 * hold the two side by side.
 *
 * A long stroke has thousands of points and a sketch has thousands of
 * strokes: the work runs in scratch arrays that are reused from stroke to
 * stroke, so opening a sketch costs arithmetic and the path text, not an
 * object and two little arrays per point for the collector to chase.
 */

/** Points in, three numbers each: x, y, pressure (below 0 or NaN: the default, 0.25 first and 0.5 after). */
export interface FlatStrokePoints {
  data: Float64Array;
  count: number;
}

export interface OutlineOptions {
  /** Diameter of the stroke in sketch units; undefined draws the default 16. */
  size: number;
  /** How much the pressure narrows the stroke, 0 for an even width. */
  thinning: number;
}

const FIXED_PI = Math.PI + 0.0001;
const START_CAP_SEGMENTS = 13;
const END_CAP_SEGMENTS = 29;
const CORNER_CAP_SEGMENTS = 13;
const END_NOISE_THRESHOLD = 3;
const MIN_RADIUS = 0.01;
const DEFAULT_FIRST_PRESSURE = 0.25;
const DEFAULT_PRESSURE = 0.5;
const SMOOTHING = 0.5;
const STREAMLINE = 0.5;
const FOLLOW = 0.15 + (1 - STREAMLINE) * 0.85;

// Scratch arrays shared by every call (one outline at a time on this thread).
let kept: Float64Array = new Float64Array(0); // per kept point: x, y, pressure, vector x, vector y, running length
let left: Float64Array = new Float64Array(0);
let right: Float64Array = new Float64Array(0);
let outline: Float64Array = new Float64Array(0);
const short = new Float64Array(15);

function grown(buffer: Float64Array, length: number): Float64Array {
  if (buffer.length >= length) return buffer;
  return new Float64Array(Math.max(length, buffer.length * 2, 256));
}

const validPressure = (p: number) => p >= 0;

/**
 * The length of (a, b) exactly as Math.hypot works it out for two numbers
 * (both scaled by the larger, the squares summed, the root scaled back), at
 * a fraction of the cost of the general call that takes any count of them.
 */
function hypot(a: number, b: number): number {
  const x = Math.abs(a);
  const y = Math.abs(b);
  const max = x > y ? x : y;
  if (max === 0) return 0;
  const r = (x > y ? y : x) / max;
  return Math.sqrt(1 + r * r) * max;
}

/**
 * Follows the samples and keeps the points the outline is built on; writes
 * them into `kept` and returns how many. A stroke of one or two samples is
 * first spread out as it always was (one sample gets a second one unit
 * away, two get three more in between, of no pressure).
 */
function keepPoints(data: Float64Array, count: number, size: number): number {
  let pts = data;
  let n = count;
  if (n === 2) {
    const ax = data[0];
    const ay = data[1];
    const bx = data[3];
    const by = data[4];
    short[0] = ax;
    short[1] = ay;
    short[2] = data[2];
    for (let i = 1; i < 5; i += 1) {
      const t = i / 4;
      short[i * 3] = ax + (bx - ax) * t;
      short[i * 3 + 1] = ay + (by - ay) * t;
      short[i * 3 + 2] = Number.NaN;
    }
    pts = short;
    n = 5;
  } else if (n === 1) {
    short[0] = data[0];
    short[1] = data[1];
    short[2] = data[2];
    short[3] = data[0] + 1;
    short[4] = data[1] + 1;
    short[5] = data[2];
    pts = short;
    n = 2;
  }
  kept = grown(kept, n * 6);
  const k = kept;
  let px = pts[0];
  let py = pts[1];
  k[0] = px;
  k[1] = py;
  k[2] = validPressure(pts[2]) ? pts[2] : DEFAULT_FIRST_PRESSURE;
  k[3] = 1;
  k[4] = 1;
  k[5] = 0;
  let m = 1;
  let reachedMinimum = false;
  let runningLength = 0;
  const max = n - 1;
  for (let i = 1; i < n; i += 1) {
    const sx = pts[i * 3];
    const sy = pts[i * 3 + 1];
    // The last sample is taken as it is: the stroke ends where the pen left.
    const x = i === max ? sx : px + (sx - px) * FOLLOW;
    const y = i === max ? sy : py + (sy - py) * FOLLOW;
    if (x === px && y === py) continue;
    runningLength += hypot(y - py, x - px);
    // Jitter at the very start is left out until the line has gone one size.
    if (i < max && !reachedMinimum) {
      if (runningLength < size) continue;
      reachedMinimum = true;
    }
    const dx = px - x;
    const dy = py - y;
    const length = hypot(dx, dy);
    const o = m * 6;
    const p = pts[i * 3 + 2];
    k[o] = x;
    k[o + 1] = y;
    k[o + 2] = validPressure(p) ? p : DEFAULT_PRESSURE;
    k[o + 3] = dx / length;
    k[o + 4] = dy / length;
    k[o + 5] = runningLength;
    m += 1;
    px = x;
    py = y;
  }
  k[3] = m > 1 ? k[9] : 0;
  k[4] = m > 1 ? k[10] : 0;
  return m;
}

/** Points round `cx, cy` from `sx, sy`, appended to `out` at `at`; returns the new end. */
function arc(out: Float64Array, at: number, cx: number, cy: number, sx: number, sy: number, turn: number, segments: number, closed: boolean): number {
  const step = 1 / segments;
  const px = sx - cx;
  const py = sy - cy;
  for (let t = step; closed ? t <= 1 : t < 1; t += step) {
    const r = turn * t;
    const s = Math.sin(r);
    const c = Math.cos(r);
    out[at] = px * c - py * s + cx;
    out[at + 1] = px * s + py * c + cy;
    at += 2;
  }
  return at;
}

/**
 * The outline of the stroke into the shared `outline` array as x, y pairs in
 * drawing order (down the left side, round the end, back up the right side,
 * round the start); returns the number of points. 0 for no stroke.
 */
function buildOutline(points: FlatStrokePoints, options: OutlineOptions): number {
  const size = options.size === undefined ? 16 : options.size;
  const thinning = options.thinning;
  if (points.count === 0 || size <= 0) return 0;
  const m = keepPoints(points.data, points.count, size);
  const k = kept;
  const totalLength = k[(m - 1) * 6 + 5];
  const minDistance = Math.pow(size * SMOOTHING, 2);
  // A corner adds 14 points to each side; no point adds more.
  left = grown(left, m * 28 + 4);
  right = grown(right, m * 28 + 4);
  const l = left;
  const r = right;
  let nl = 0;
  let nr = 0;
  let radius = size * (0.5 - thinning * (0.5 - k[(m - 1) * 6 + 2]));
  let firstRadius: number | undefined;
  let prevVx = k[3];
  let prevVy = k[4];
  let prevLx = k[0];
  let prevLy = k[1];
  let prevRx = prevLx;
  let prevRy = prevLy;
  let prevCorner = false;
  for (let i = 0; i < m; i += 1) {
    const o = i * 6;
    const x = k[o];
    const y = k[o + 1];
    const vx = k[o + 3];
    const vy = k[o + 4];
    const isLast = i === m - 1;
    // The last few units wobble as the pen lifts; only the very end is kept.
    if (!isLast && totalLength - k[o + 5] < END_NOISE_THRESHOLD) continue;
    radius = thinning ? size * (0.5 - thinning * (0.5 - k[o + 2])) : size / 2;
    if (firstRadius === undefined) firstRadius = radius;
    radius = Math.max(MIN_RADIUS, radius);
    const nvx = isLast ? vx : k[o + 9];
    const nvy = isLast ? vy : k[o + 10];
    const nextDpr = isLast ? 1.0 : vx * nvx + vy * nvy;
    const prevDpr = vx * prevVx + vy * prevVy;
    const isCorner = prevDpr < 0 && !prevCorner;
    const nextIsCorner = nextDpr < 0;
    if (isCorner || nextIsCorner) {
      // More than a right angle: round the turn with a half circle on each side.
      const ox = prevVy * radius;
      const oy = -prevVx * radius;
      const step = 1 / CORNER_CAP_SEGMENTS;
      for (let t = 0; t <= 1; t += step) {
        let px = x - ox - x;
        let py = y - oy - y;
        let s = Math.sin(FIXED_PI * t);
        let c = Math.cos(FIXED_PI * t);
        l[nl] = px * c - py * s + x;
        l[nl + 1] = px * s + py * c + y;
        nl += 2;
        px = x + ox - x;
        py = y + oy - y;
        s = Math.sin(FIXED_PI * -t);
        c = Math.cos(FIXED_PI * -t);
        r[nr] = px * c - py * s + x;
        r[nr + 1] = px * s + py * c + y;
        nr += 2;
      }
      prevLx = l[nl - 2];
      prevLy = l[nl - 1];
      prevRx = r[nr - 2];
      prevRy = r[nr - 1];
      if (nextIsCorner) prevCorner = true;
      continue;
    }
    prevCorner = false;
    if (isLast) {
      const ox = vy * radius;
      const oy = -vx * radius;
      l[nl] = x - ox;
      l[nl + 1] = y - oy;
      nl += 2;
      r[nr] = x + ox;
      r[nr + 1] = y + oy;
      nr += 2;
      continue;
    }
    // Push out along the normal of the blend of this and the next direction.
    const bx = nvx + (vx - nvx) * nextDpr;
    const by = nvy + (vy - nvy) * nextDpr;
    const ox = by * radius;
    const oy = -bx * radius;
    const lx = x - ox;
    const ly = y - oy;
    let dx = prevLx - lx;
    let dy = prevLy - ly;
    if (i <= 1 || dx * dx + dy * dy > minDistance) {
      l[nl] = lx;
      l[nl + 1] = ly;
      nl += 2;
      prevLx = lx;
      prevLy = ly;
    }
    const rx = x + ox;
    const ry = y + oy;
    dx = prevRx - rx;
    dy = prevRy - ry;
    if (i <= 1 || dx * dx + dy * dy > minDistance) {
      r[nr] = rx;
      r[nr + 1] = ry;
      nr += 2;
      prevRx = rx;
      prevRy = ry;
    }
    prevVx = vx;
    prevVy = vy;
  }

  outline = grown(outline, nl + nr + 2 * (END_CAP_SEGMENTS + START_CAP_SEGMENTS + 4));
  const out = outline;
  const fx = k[0];
  const fy = k[1];
  if (m === 1) {
    // A stroke that never moved: a round dot.
    const rad = firstRadius || radius;
    const ax = fx - (fx + 1);
    const ay = fy - (fy + 1);
    const length = Math.hypot(ay, -ax);
    const sx = fx + (ay / length) * -rad;
    const sy = fy + (-ax / length) * -rad;
    return arc(out, 0, fx, fy, sx, sy, FIXED_PI * 2, START_CAP_SEGMENTS, true) / 2;
  }
  out.set(l.subarray(0, nl), 0);
  let at = nl;
  const lo = (m - 1) * 6;
  const ex = k[lo];
  const ey = k[lo + 1];
  const dirX = -k[lo + 4];
  const dirY = k[lo + 3];
  at = arc(out, at, ex, ey, ex + dirX * radius, ey + dirY * radius, FIXED_PI * 3, END_CAP_SEGMENTS, false);
  for (let j = nr - 2; j >= 0; j -= 2) {
    out[at] = r[j];
    out[at + 1] = r[j + 1];
    at += 2;
  }
  at = arc(out, at, fx, fy, r[0], r[1], FIXED_PI, START_CAP_SEGMENTS, true);
  return at / 2;
}

/** The outline's points as x, y pairs, for tests and tools; the drawing uses {@link strokeOutlineText}. */
export function strokeOutlinePoints(points: FlatStrokePoints, options: OutlineOptions): Float64Array {
  const n = buildOutline(points, options);
  return outline.slice(0, n * 2);
}

// Coordinates are written rounded to two decimals, the way the rounded number
// itself prints (no trailing zeros, no "-0"). Numbers a sketch holds are
// written from their whole hundredths; huge ones and the non-finite, which no
// drawing has, fall back to the number's own text.
const LARGE = 1e9;

function roundedText(value: number): string {
  if (!Number.isFinite(value)) return '0';
  const rounded = Math.round(value * 100) / 100;
  return rounded === 0 ? '0' : String(rounded);
}

let bytes = new Uint8Array(1 << 16);
// Read as Latin-1 (the bytes are all ASCII): the browser then keeps one byte
// per character, where UTF-8 text comes back at two and costs twice as much
// to hand to the path element.
const ascii = new TextDecoder('latin1');
const M = 77;
const L = 76;
const Z = 90;
const COMMA = 44;
const MINUS = 45;
const DOT = 46;
const ZERO = 48;

/** Writes `value` rounded into `bytes` at `at`; returns the new end. */
function writeHundredths(value: number, at: number): number {
  const b = bytes;
  if (!(value > -LARGE && value < LARGE)) {
    const text = roundedText(value);
    for (let i = 0; i < text.length; i += 1) b[at++] = text.charCodeAt(i);
    return at;
  }
  let h = Math.round(value * 100);
  if (h === 0) {
    b[at] = ZERO;
    return at + 1;
  }
  if (h < 0) {
    b[at++] = MINUS;
    h = -h;
  }
  const whole = Math.floor(h / 100);
  const cents = h - whole * 100;
  // The whole part's digits, written back to front.
  let digits = 1;
  for (let w = whole; w >= 10; w = Math.floor(w / 10)) digits += 1;
  let w = whole;
  for (let i = at + digits - 1; i >= at; i -= 1) {
    const next = Math.floor(w / 10);
    b[i] = ZERO + (w - next * 10);
    w = next;
  }
  at += digits;
  if (cents !== 0) {
    b[at++] = DOT;
    const tens = Math.floor(cents / 10);
    b[at++] = ZERO + tens;
    const ones = cents - tens * 10;
    if (ones !== 0) b[at++] = ZERO + ones;
  }
  return at;
}

/** The outline as SVG path data ("M…L…Z"), coordinates to two decimals; '' for no stroke. */
export function strokeOutlineText(points: FlatStrokePoints, options: OutlineOptions): string {
  const n = buildOutline(points, options);
  if (n === 0) return '';
  // Written as bytes and turned into text once: a string built a number at a
  // time leaves thousands of little strings per stroke behind.
  // A point takes at most 50 bytes (two numbers in exponent form).
  if (bytes.length < n * 56 + 2) bytes = new Uint8Array(n * 64 + 2);
  const out = outline;
  let at = 0;
  for (let i = 0; i < n * 2; i += 2) {
    bytes[at++] = i === 0 ? M : L;
    at = writeHundredths(out[i], at);
    bytes[at++] = COMMA;
    at = writeHundredths(out[i + 1], at);
  }
  bytes[at++] = Z;
  return ascii.decode(bytes.subarray(0, at));
}

/** One coordinate as the path text writes it. */
export function formatOutlineNumber(value: number): string {
  return ascii.decode(bytes.subarray(0, writeHundredths(value, 0)));
}
