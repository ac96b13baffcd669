// The outline of stored freehand strokes, as opening a sketch works it out:
// 200 wavy pressure strokes of 1,000–2,000 points (the strokes of
// sketchBenchPage.mjs), from the stored text to the SVG path text. Printed
// beside the library the outline used to come from (same reading of the text,
// then getStroke and the same rounding), and beside a floor measured in the
// same run: reading the same texts' numbers into an array and copying them
// once, the least any outline of them must do.
//
//   npx vitest bench --run bench/strokeOutline.bench.ts
import { bench, describe } from 'vitest';
import { getStroke } from 'perfect-freehand';
import { strokeTextOutlinePath } from '@/lib/sketch/strokeOutline';
import { roundSketchNumber } from '@/lib/sketch/geometry';
import { decodeStrokePoints, readStrokeNumbers } from '@/lib/sketch/strokePoints';
import { wavyStroke } from './sketchBenchPage.mjs';
import { median } from './timing';

function libraryOutline(text: string, size: number): string {
  const input = decodeStrokePoints(text).map((p) => [p.x, p.y, typeof p.pressure === 'number' ? p.pressure : 0.5]);
  const outline = getStroke(input, { size, thinning: 0.6, smoothing: 0.5, streamline: 0.5, simulatePressure: false, last: true });
  if (outline.length === 0) return '';
  let d = 'M';
  for (let i = 0; i < outline.length; i += 1) {
    if (i > 0) d += 'L';
    d += roundSketchNumber(outline[i][0]) + ',' + roundSketchNumber(outline[i][1]);
  }
  return d + 'Z';
}

describe('stroke outlines', () => {
  const texts = Array.from({ length: 200 }, (_, i) => wavyStroke(i, 1000 + ((i * 5) % 1001)));
  const points = texts.reduce((sum, t) => sum + readStrokeNumbers(t).count, 0);
  let sink = 0;
  const ours = () => {
    for (const t of texts) sink += strokeTextOutlinePath(t, { size: 3, pressureEnabled: true }).length;
  };
  const library = () => {
    for (const t of texts) sink += libraryOutline(t, 3).length;
  };
  let copy = new Float64Array(0);
  const floor = () => {
    for (const t of texts) {
      const { data, count } = readStrokeNumbers(t);
      if (copy.length < count * 3) copy = new Float64Array(count * 3);
      copy.set(data.subarray(0, count * 3));
      sink += copy[0];
    }
  };
  for (const t of texts.slice(0, 20)) {
    if (strokeTextOutlinePath(t, { size: 3, pressureEnabled: true }) !== libraryOutline(t, 3)) throw new Error('the outlines differ');
  }
  for (let i = 0; i < 5; i += 1) {
    ours();
    library();
    floor();
  }
  const o = median(ours, 15);
  const l = median(library, 15);
  const f = median(floor, 15);
  bench('outline of 200 strokes', ours, { iterations: 3, time: 0 });
  console.log(
    [
      '',
      `200 stored strokes, ${points} points, text to path text (${sink > 0 ? 'checked' : ''})`,
      `flat outline   ${o.toFixed(2).padStart(8)} ms  floor ${f.toFixed(2).padStart(7)} ms  ratio ${(o / f).toFixed(2)}`,
      `library        ${l.toFixed(2).padStart(8)} ms  floor ${f.toFixed(2).padStart(7)} ms  ratio ${(l / f).toFixed(2)}`,
      `library / flat ${(l / o).toFixed(2)}`,
      '',
    ].join('\n'),
  );
});
