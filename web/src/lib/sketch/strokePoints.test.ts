import { describe, expect, it } from 'vitest';
import { decodeStrokePoints, encodeStrokePoints, readStrokeNumbers, type StrokePoint } from './strokePoints';

/** The plain reading every token must match: split, convert each part, skip what is not a point. */
function referenceDecode(text: string): StrokePoint[] {
  const value = (part: string) => {
    const v = Number(part);
    return v === 0 && part.trim() === '' ? Number.NaN : v;
  };
  const points: StrokePoint[] = [];
  for (const token of text.split(' ')) {
    if (token === '') continue;
    const parts = token.split(',');
    if (parts.length !== 2 && parts.length !== 3) continue;
    const [x, y, pressure] = parts.map(value);
    if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
    if (parts.length === 3) {
      if (Number.isFinite(pressure)) points.push({ x, y, pressure });
    } else points.push({ x, y });
  }
  return points;
}

describe('decodeStrokePoints', () => {
  it('reads every odd token as the plain reading does', () => {
    const tokens = [
      '1.,2', '.5,2', '-0,1', '-0.00,3', '1e3,2', '0x10,1', '1,,2', '1,2,', '-,1', '1,-', '--1,2', '1.2.3,4',
      '12345678901234567,1', '123456789012345.6,1', 'Infinity,1', '+1,2', '1,2,3,4', '7', '1,2,x', '0.1,0.2,0.3',
      '9007199254740993,1', '-12.75,0.05,1', '00012,0.50',
    ];
    for (const token of tokens) expect([token, decodeStrokePoints(`0,0 ${token}  5,5`)]).toEqual([token, referenceDecode(`0,0 ${token}  5,5`)]);
  });

  it('gives back exactly what a long encoded stroke holds, with and without pressure', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (const withPressure of [true, false]) {
      const points = Array.from({ length: 3000 }, () => ({
        x: (random() - 0.5) * 20000,
        y: (random() - 0.5) * 3,
        pressure: withPressure ? random() : undefined,
      }));
      const text = encodeStrokePoints(points);
      expect(decodeStrokePoints(text)).toEqual(referenceDecode(text));
    }
  });
});

describe('readStrokeNumbers', () => {
  const asTriples = (text: unknown) => {
    const { data, count } = readStrokeNumbers(text);
    return Array.from({ length: count }, (_, i) => [data[i * 3], data[i * 3 + 1], data[i * 3 + 2]]);
  };
  const expected = (text: unknown) => decodeStrokePoints(text).map((p) => [p.x, p.y, p.pressure ?? 0.5]);

  it('reads the points decodeStrokePoints reads, a missing pressure as 0.5', () => {
    const texts: unknown[] = ['', '   ', 42, '1,2 3,4,0.5  5,6,x 7 8,9,1,2', '1.,2 .5,2 -0,1 1e3,2 0x10,1,0.25 +1,2 -12.75,0.05,1', '1,2\t3,4 5,6, -', '1,2 3é,4 5,6 ９,1 7,8,0.5 \u00a09,9'];
    let seed = 3;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    // Longer than the shared array starts out, with and without pressure.
    for (const withPressure of [true, false]) {
      texts.push(encodeStrokePoints(Array.from({ length: 5000 }, () => ({ x: (random() - 0.5) * 9000, y: random() * 40, pressure: withPressure ? random() : undefined }))));
    }
    for (const text of texts) expect(asTriples(text)).toEqual(expected(text));
  });
});
