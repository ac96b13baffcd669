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

export function decodeStrokePoints(text: unknown): StrokePoint[] {
  if (typeof text !== 'string' || text === '') return [];
  const points: StrokePoint[] = [];
  for (const token of text.split(' ')) {
    if (token === '') continue;
    const parts = token.split(',');
    if (parts.length !== 2 && parts.length !== 3) continue;
    const [x, y] = [Number(parts[0]), Number(parts[1])];
    if (parts[0].trim() === '' || parts[1].trim() === '' || !Number.isFinite(x) || !Number.isFinite(y)) continue;
    if (parts.length === 3) {
      const pressure = Number(parts[2]);
      if (parts[2].trim() === '' || !Number.isFinite(pressure)) continue;
      points.push({ x, y, pressure });
    } else {
      points.push({ x, y });
    }
  }
  return points;
}

export function strokeHasPressure(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  const first = text.split(' ').find((t) => t !== '');
  return !!first && first.split(',').length === 3;
}

export function countStrokePoints(text: unknown): number {
  return typeof text === 'string' ? text.split(' ').filter((t) => t !== '').length : 0;
}
