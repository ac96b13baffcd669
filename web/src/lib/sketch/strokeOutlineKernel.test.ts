import { describe, expect, it } from 'vitest';
import { getStroke } from 'perfect-freehand';
import { roundSketchNumber } from './geometry';
import { formatOutlineNumber, strokeOutlinePoints, strokeOutlineText } from './strokeOutlineKernel';

type Sample = [number, number, number];

/** The outline the sketch drew with the library, for the same options. */
function reference(samples: Sample[], size: number, thinning: number): number[][] {
  return getStroke(samples, { size, thinning, smoothing: 0.5, streamline: 0.5, simulatePressure: false, last: true });
}

const flat = (samples: Sample[]) => ({ data: Float64Array.from(samples.flat()), count: samples.length });

function rng(seed: number) {
  let s = seed;
  return () => (s = (s * 1103515245 + 12345) % 2147483648) / 2147483648;
}

function walk(seed: number, count: number, options: { step?: number; pressure?: boolean; origin?: number } = {}): Sample[] {
  const random = rng(seed);
  const step = options.step ?? 4;
  let x = options.origin ?? 0;
  let y = options.origin ?? 0;
  let angle = 0;
  const out: Sample[] = [];
  for (let i = 0; i < count; i += 1) {
    angle += (random() - 0.5) * 1.2;
    x += Math.cos(angle) * step * random();
    y += Math.sin(angle) * step * random();
    out.push([Math.round(x * 100) / 100, Math.round(y * 100) / 100, options.pressure === false ? 0.5 : Math.round(random() * 1000) / 1000]);
  }
  return out;
}

const hairpins = (turns: number, arm: number): Sample[] =>
  Array.from({ length: turns * arm }, (_, i) => {
    const leg = Math.floor(i / arm);
    const along = i % arm;
    return [leg % 2 === 0 ? along * 3 : (arm - 1 - along) * 3, leg * 0.5, 0.3 + 0.4 * ((i % 7) / 7)];
  });

const cases: [string, Sample[]][] = [
  ['one point', [[10, 20, 0.7]]],
  ['two points', [[0, 0, 0.2], [30, 10, 0.9]]],
  ['two points very close', [[5, 5, 0.5], [5.2, 5.1, 0.5]]],
  ['three points', [[0, 0, 0.5], [8, 3, 0.6], [20, -4, 0.4]]],
  ['one point repeated', Array.from({ length: 12 }, (): Sample => [3.5, -7.25, 0.4])],
  ['repeated points inside a line', walk(3, 40).flatMap((p, i): Sample[] => (i % 5 === 0 ? [p, p, p] : [p]))],
  ['shorter than the size', [[0, 0, 0.5], [1, 0.5, 0.5], [2, 1, 0.5], [2.5, 1, 0.5]]],
  ['hairpin turns', hairpins(9, 12)],
  ['a hook back in the last units', [...Array.from({ length: 30 }, (_, i): Sample => [i * 2, 0, 0.5]), [59, 0.6, 0.5], [59.4, 1.4, 0.5], [58.8, 2, 0.5], [57.6, 2.2, 0.5], [56.5, 2.2, 0.5]]],
  ['tight zig-zag', Array.from({ length: 60 }, (_, i): Sample => [i * 0.5, i % 2 === 0 ? 0 : 1, 0.5])],
  ['back and forth on one spot', Array.from({ length: 30 }, (_, i): Sample => [i % 2 === 0 ? 0 : 40, 0, 0.5])],
  ['random walk with pressure', walk(11, 300)],
  ['random walk without pressure', walk(12, 300, { pressure: false })],
  ['random walk, big steps', walk(13, 200, { step: 40 })],
  ['far from the origin', walk(14, 200, { origin: 250000 })],
  ['odd pressures', walk(15, 80).map(([x, y], i): Sample => [x, y, [-1, 0, 1, 3, Number.NaN][i % 5]])],
  ['very long stroke', walk(16, 6000, { step: 2 })],
];

describe('stroke outline on flat arrays', () => {
  it.each(cases)('matches the library outline point for point: %s', (_, samples) => {
    for (const size of [1, 3, 8, 16]) {
      for (const thinning of [0, 0.6]) {
        const expected = reference(samples, size, thinning);
        const actual = strokeOutlinePoints(flat(samples), { size, thinning });
        expect([size, thinning, actual.length / 2]).toEqual([size, thinning, expected.length]);
        let worst = 0;
        for (let i = 0; i < expected.length; i += 1) {
          worst = Math.max(worst, Math.abs(actual[i * 2] - expected[i][0]), Math.abs(actual[i * 2 + 1] - expected[i][1]));
        }
        expect(worst, `size ${size}, thinning ${thinning}`).toBeLessThan(0.01);
      }
    }
  });

  it('writes the same path text as rounding the library points', () => {
    for (const [, samples] of cases) {
      const outline = reference(samples, 3, 0.6);
      const expected = outline.length === 0 ? '' : 'M' + outline.map((p) => roundSketchNumber(p[0]) + ',' + roundSketchNumber(p[1])).join('L') + 'Z';
      expect(strokeOutlineText(flat(samples), { size: 3, thinning: 0.6 })).toBe(expected);
    }
  });

  it('draws nothing for no points or a size of 0 or less, and the default size for none', () => {
    expect(strokeOutlineText({ data: new Float64Array(0), count: 0 }, { size: 3, thinning: 0 })).toBe('');
    expect(strokeOutlineText(flat(walk(1, 20)), { size: 0, thinning: 0 })).toBe('');
    expect(strokeOutlineText(flat(walk(1, 20)), { size: -2, thinning: 0.6 })).toBe('');
    const samples = walk(2, 50);
    const loose = strokeOutlinePoints(flat(samples), { size: undefined as unknown as number, thinning: 0.6 });
    expect(Array.from(loose)).toEqual(reference(samples, undefined as unknown as number, 0.6).flat());
  });

  it('writes each coordinate as the rounded number prints', () => {
    const random = rng(5);
    const values = [
      0, -0, 0.004, -0.004, 0.005, -0.005, 0.015, 1.005, -1.005, 0.1, -0.1, 0.07, 12.3, -12.3, 100, -100, 99.995, -99.995,
      123456.785, 999999999.994, 999999999.996, -999999999.996, 1e9, -1e9, 1e12 + 0.25, 1e21, -1e22, Number.NaN, Infinity, -Infinity,
    ];
    for (let i = 0; i < 20000; i += 1) values.push((random() - 0.5) * 10 ** Math.floor(random() * 12));
    for (const value of values) expect([value, formatOutlineNumber(value)]).toEqual([value, String(roundSketchNumber(value))]);
  });
});
