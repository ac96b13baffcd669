/**
 * The text form of a freehand stroke: tokens "x,y" or "x,y,pressure" joined by
 * single spaces; x and y rounded to 2 decimals, pressure clamped to 0..1 and
 * rounded to 3, written only when every point has one.
 */
export interface StrokePoint {
  x: number;
  y: number;
  pressure?: number;
}

function round(value: number, decimals: number): number {
  if (!Number.isFinite(value)) return 0;
  const factor = 10 ** decimals;
  const rounded = Math.round(value * factor) / factor;
  return Object.is(rounded, -0) || rounded === 0 ? 0 : rounded;
}

export function encodeStrokePoints(points: readonly StrokePoint[]): string {
  const rounded = points.map((p) => ({
    x: round(p.x, 2),
    y: round(p.y, 2),
    pressure:
      typeof p.pressure === 'number' && Number.isFinite(p.pressure)
        ? round(Math.min(1, Math.max(0, p.pressure)), 3)
        : undefined,
  }));
  const withPressure = rounded.length > 0 && rounded.every((p) => p.pressure !== undefined);
  return rounded.map((p) => (withPressure ? `${p.x},${p.y},${p.pressure}` : `${p.x},${p.y}`)).join(' ');
}

/** A number part of a token; NaN for an empty or blank part (Number would read those as 0). */
function partValue(part: string): number {
  const value = Number(part);
  // Only a blank text turns into 0 without being "0": look at the text only then.
  return value === 0 && part.trim() === '' ? Number.NaN : value;
}

const POWERS = [1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15];
const SPACE = 32;
const COMMA = 44;
const MINUS = 45;
const DOT = 46;
const ZERO = 48;
const NINE = 57;

/**
 * Reads the token at [start, end) when it is the common shape, two or three
 * plain decimals ("-12.5,3,0.25"), straight from the characters: splitting
 * and converting each part allocates several strings per point, which is most
 * of opening a sketch of long strokes. Whole digits over a power of ten give
 * the same double as Number() while they stay exact (15 digits or fewer).
 * Anything else returns 0 and the token is read the general way; otherwise
 * the count of numbers (2 or 3), written into `out`. No array is grown per
 * token: emptying one and pushing again allocates its storage anew.
 */
function readPlainToken(text: string, start: number, end: number, out: Float64Array): number {
  let count = 0;
  let i = start;
  for (;;) {
    let negative = false;
    if (text.charCodeAt(i) === MINUS) {
      negative = true;
      i += 1;
    }
    let whole = 0;
    let wholeDigits = 0;
    let fractionDigits = 0;
    let dot = false;
    for (; i < end; i += 1) {
      const c = text.charCodeAt(i);
      if (c >= ZERO && c <= NINE) {
        whole = whole * 10 + (c - ZERO);
        if (dot) fractionDigits += 1;
        else wholeDigits += 1;
      } else if (c === DOT && !dot) {
        dot = true;
      } else if (c === COMMA) {
        break;
      } else {
        return 0;
      }
    }
    // "1." and ".5" read as numbers too; they and every odd form go to the general reading.
    if (wholeDigits === 0 || (dot && fractionDigits === 0) || wholeDigits + fractionDigits > 15) return 0;
    if (count === 3) return 0;
    const value = fractionDigits > 0 ? whole / POWERS[fractionDigits] : whole;
    out[count] = negative ? -value : value;
    count += 1;
    if (i >= end) return count >= 2 ? count : 0;
    i += 1;
    if (i >= end) return 0;
  }
}

const tokenValues = new Float64Array(3);

export function decodeStrokePoints(text: unknown): StrokePoint[] {
  if (typeof text !== 'string' || text === '') return [];
  const points: StrokePoint[] = [];
  const values = tokenValues;
  const length = text.length;
  let start = 0;
  while (start < length) {
    let end = text.indexOf(' ', start);
    if (end < 0) end = length;
    if (end > start) {
      const read = readPlainToken(text, start, end, values);
      if (read !== 0) {
        points.push(read === 3 ? { x: values[0], y: values[1], pressure: values[2] } : { x: values[0], y: values[1] });
      } else {
        const point = readToken(text.slice(start, end));
        if (point) points.push(point);
      }
    }
    start = end + 1;
  }
  return points;
}

let flat = new Float64Array(3 * 2048);
const flatPoints = { data: flat, count: 0 };

/**
 * The points of a stroke text as x, y, pressure triples (a point without a
 * pressure gets 0.5, as the outline reads it), read the same way as
 * {@link decodeStrokePoints} but into one shared array: drawing every stroke
 * of a sketch must not leave an object per point behind. The result is
 * overwritten by the next call; copy what is kept.
 */
export function readStrokeNumbers(text: unknown): { data: Float64Array; count: number } {
  flatPoints.count = 0;
  if (typeof text !== 'string' || text === '') return flatPoints;
  const length = text.length;
  // At most one point per two characters: the array never grows mid-text.
  if (flat.length < ((length >> 1) + 1) * 3) {
    flat = new Float64Array(Math.max(((length >> 1) + 1) * 3, flat.length * 2));
    flatPoints.data = flat;
  }
  const data = flat;
  let count = 0;
  let i = 0;
  // One pass over the characters for the common token (see readPlainToken,
  // whose rules this follows); the end of the text reads as a space.
  while (i < length) {
    let c = text.charCodeAt(i);
    if (c === SPACE) {
      i += 1;
      continue;
    }
    const start = i;
    const o = count * 3;
    let numbers = 0;
    let plain = true;
    for (;;) {
      let negative = false;
      if (c === MINUS) {
        negative = true;
        i += 1;
        c = i < length ? text.charCodeAt(i) : SPACE;
      }
      let whole = 0;
      let wholeDigits = 0;
      let fractionDigits = 0;
      let dot = false;
      for (;;) {
        if (c >= ZERO && c <= NINE) {
          whole = whole * 10 + (c - ZERO);
          if (dot) fractionDigits += 1;
          else wholeDigits += 1;
        } else if (c === DOT && !dot) {
          dot = true;
        } else break;
        i += 1;
        c = i < length ? text.charCodeAt(i) : SPACE;
      }
      if (wholeDigits === 0 || (dot && fractionDigits === 0) || wholeDigits + fractionDigits > 15 || numbers === 3) {
        plain = false;
        break;
      }
      const value = fractionDigits > 0 ? whole / POWERS[fractionDigits] : whole;
      data[o + numbers] = negative ? -value : value;
      numbers += 1;
      if (c === SPACE) break;
      if (c !== COMMA) {
        plain = false;
        break;
      }
      i += 1;
      c = i < length ? text.charCodeAt(i) : SPACE;
      if (c === SPACE) {
        plain = false;
        break;
      }
    }
    if (plain && numbers >= 2) {
      if (numbers === 2) data[o + 2] = 0.5;
      count += 1;
      continue;
    }
    let end = text.indexOf(' ', start);
    if (end < 0) end = length;
    const point = readToken(text.slice(start, end));
    if (point) {
      data[o] = point.x;
      data[o + 1] = point.y;
      data[o + 2] = point.pressure ?? 0.5;
      count += 1;
    }
    i = end;
  }
  flatPoints.count = count;
  return flatPoints;
}

/** The general reading of one token; undefined for a token that is skipped. */
function readToken(token: string): StrokePoint | undefined {
  {
    const parts = token.split(',');
    if (parts.length !== 2 && parts.length !== 3) return undefined;
    const x = partValue(parts[0]);
    const y = partValue(parts[1]);
    if (!Number.isFinite(x) || !Number.isFinite(y)) return undefined;
    if (parts.length === 3) {
      const pressure = partValue(parts[2]);
      if (!Number.isFinite(pressure)) return undefined;
      return { x, y, pressure };
    }
    return { x, y };
  }
}

/** Whether the first token carries a pressure; only that token is read. */
export function strokeHasPressure(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  let start = 0;
  while (start < text.length && text[start] === ' ') start += 1;
  if (start >= text.length) return false;
  const end = text.indexOf(' ', start);
  return text.slice(start, end < 0 ? text.length : end).split(',').length === 3;
}

export function countStrokePoints(text: unknown): number {
  return typeof text === 'string' ? text.split(' ').filter((t) => t !== '').length : 0;
}

const decoded = new WeakMap<object, readonly StrokePoint[]>();

/**
 * A stroke element's points, decoded once per element value: hit tests,
 * bounds and views ask for them often, and an element is never changed in
 * place (an edit brings a new value).
 */
export function strokePointsOf(element: { points: string }): readonly StrokePoint[] {
  let points = decoded.get(element);
  if (!points) {
    points = decodeStrokePoints(element.points);
    decoded.set(element, points);
  }
  return points;
}

export const MAX_STROKE_POINTS = 2000;

/** At most 2,000 evenly picked points, then Ramer–Douglas–Peucker with an explicit stack. */
export function simplifyStrokePoints<T extends StrokePoint>(points: readonly T[], tolerance: number): T[] {
  let list: T[] = [...points];
  const n = list.length;
  if (n > MAX_STROKE_POINTS) {
    const kept: T[] = [];
    for (let i = 0; i < MAX_STROKE_POINTS; i += 1) kept.push(list[Math.round((i * (n - 1)) / (MAX_STROKE_POINTS - 1))]);
    kept[kept.length - 1] = list[n - 1];
    list = kept;
  }
  if (list.length <= 2 || !(tolerance > 0)) return list;
  const keep = new Uint8Array(list.length);
  keep[0] = 1;
  keep[list.length - 1] = 1;
  const stack: [number, number][] = [[0, list.length - 1]];
  while (stack.length > 0) {
    const [a, b] = stack.pop()!;
    if (b <= a + 1) continue;
    const p = list[a];
    const q = list[b];
    const dx = q.x - p.x;
    const dy = q.y - p.y;
    const length = Math.hypot(dx, dy);
    let best = -1;
    let index = -1;
    for (let i = a + 1; i < b; i += 1) {
      const r = list[i];
      const distance = length === 0 ? Math.hypot(r.x - p.x, r.y - p.y) : Math.abs(dy * (r.x - p.x) - dx * (r.y - p.y)) / length;
      if (distance > best) {
        best = distance;
        index = i;
      }
    }
    if (best > tolerance) {
      keep[index] = 1;
      stack.push([a, index], [index, b]);
    }
  }
  return list.filter((_, i) => keep[i] === 1);
}
