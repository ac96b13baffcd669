import { describe, expect, it } from 'vitest';
import {
  arrowHeadPath,
  clampPolygonSides,
  clampZoom,
  ellipsePath,
  isFillableShape,
  isLineShape,
  linePath,
  normalizeRect,
  pointInRotatedRect,
  polygonPath,
  rectPath,
  rotatedBounds,
  screenToWorld,
  setLineEndpoint,
  shapePath,
  snapAngle,
  snapBoxToTargets,
  snapValue,
  viewportTransform,
  worldToScreen,
  zoomViewportAt,
} from './geometry';

describe('numbers, grid and angle', () => {
  it.each([
    [-7, 16, 0],
    [25, 16, 32],
    [25, 0, 25],
    [Number.NaN, 16, Number.NaN],
  ])('snapValue(%s, %s) = %s', (value, step, expected) => {
    expect(Object.is(snapValue(value, step), expected)).toBe(true);
  });

  it('snaps angles keeping the length', () => {
    const p = snapAngle({ x: 0, y: 0 }, { x: 10, y: 1 });
    expect(p.x).toBeCloseTo(Math.sqrt(101));
    expect(p.y).toBeCloseTo(0);
    const a = snapAngle({ x: 0, y: 0 }, { x: Math.cos((40 * Math.PI) / 180), y: Math.sin((40 * Math.PI) / 180) });
    expect((Math.atan2(a.y, a.x) * 180) / Math.PI).toBeCloseTo(45);
    expect(snapAngle({ x: 1, y: 1 }, { x: 1, y: 1 })).toEqual({ x: 1, y: 1 });
  });

  it.each([
    [2.4, 3],
    [12.6, 12],
    ['5', 3],
    [6.5, 7],
  ])('clampPolygonSides(%j) = %s', (value, expected) => {
    expect(clampPolygonSides(value)).toBe(expected);
  });

  it('normalizes boxes dragged up and left', () => {
    expect(normalizeRect({ x: 10, y: 10, w: -4, h: -6 })).toEqual({ x: 6, y: 4, w: 4, h: 6 });
  });
});

describe('outline paths', () => {
  it.each([
    ['rect', rectPath({ x: 0, y: 0, w: 10, h: 5 }), 'M0,0H10V5H0Z'],
    ['rect dragged back', rectPath({ x: 10, y: 5, w: -10, h: -5 }), 'M0,0H10V5H0Z'],
    ['ellipse', ellipsePath({ x: 0, y: 0, w: 20, h: 10 }), 'M0,5a10,5 0 1,0 20,0a10,5 0 1,0 -20,0Z'],
    ['triangle stretched to its box', polygonPath({ x: 0, y: 0, w: 100, h: 100 }, 3), 'M50,0L100,100L0,100Z'],
    ['line keeps its direction', linePath({ x: 10, y: 10, w: -10, h: 5 }), 'M10,10L0,15'],
    ['a symbol kind uses its outline in the normalised box', shapePath({ shape: 'crossMark', x: 60, y: 70, w: -50, h: -50 }), 'M16,26L54,64M54,26L16,64'],
    ['custom draws from its asset', shapePath({ shape: 'custom', x: 0, y: 0, w: 1, h: 1 }), ''],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it('unknown shapes have no path; fillable and line kinds', () => {
    expect(shapePath({ shape: 'blob', x: 0, y: 0, w: 1, h: 1 })).toBeUndefined();
    expect(['rect', 'ellipse', 'polygon', 'custom', 'tree', 'line', 'arrow', 'blob'].map(isFillableShape)).toEqual([true, true, true, true, true, false, false, false]);
    expect(['line', 'arrow', 'rect'].map(isLineShape)).toEqual([true, true, false]);
  });

  it('arrow heads point at the end; none when both ends meet', () => {
    expect(arrowHeadPath({ x: 5, y: 5 }, { x: 5, y: 5 }, 10)).toBe('');
    const head = arrowHeadPath({ x: 100, y: 0 }, { x: 0, y: 0 }, 10);
    expect(head.startsWith('M0,0L')).toBe(true);
    const xs = [...head.matchAll(/L(-?[\d.]+),/g)].map((m) => Number(m[1]));
    expect(xs.every((x) => x > 0)).toBe(true); // the head's back corners lie right of a right-to-left arrow's tip
  });

  it('moves either end of a line', () => {
    const box = { x: 10, y: 10, w: 20, h: 0 };
    expect(setLineEndpoint(box, 'from', { x: 0, y: 0 })).toEqual({ x: 0, y: 0, w: 30, h: 10 });
    expect(setLineEndpoint(box, 'to', { x: 50, y: 50 })).toEqual({ x: 10, y: 10, w: 40, h: 40 });
  });
});

describe('rotated boxes and viewport', () => {
  it('rotates bounds and hit tests with tolerance', () => {
    const b = rotatedBounds({ x: 0, y: 0, w: 10, h: 20 }, 90);
    expect([b.w, b.h].map((v) => Math.round(v))).toEqual([20, 10]);
    expect(pointInRotatedRect({ x: 11.5, y: 5 }, { x: 0, y: 0, w: 10, h: 10 }, 0, 2)).toBe(true);
    expect(pointInRotatedRect({ x: 12.5, y: 5 }, { x: 0, y: 0, w: 10, h: 10 }, 0, 2)).toBe(false);
    expect(pointInRotatedRect({ x: 5, y: -4 }, { x: 0, y: 0, w: 10, h: 2 }, 90)).toBe(true);
  });

  it('zooms about a screen point and clamps zoom', () => {
    expect(zoomViewportAt({ x: 0, y: 0, zoom: 1 }, { x: 100, y: 100 }, 2)).toEqual({ x: -100, y: -100, zoom: 2 });
    expect(zoomViewportAt({ x: 0, y: 0, zoom: 1 }, { x: 0, y: 0 }, 20).zoom).toBe(8);
    expect([clampZoom(0), clampZoom(Number.POSITIVE_INFINITY), clampZoom('2')]).toEqual([0.1, 1, 1]);
    const v = { x: 30, y: -20, zoom: 2 };
    expect(screenToWorld(worldToScreen({ x: 7, y: 9 }, v), v)).toEqual({ x: 7, y: 9 });
    expect(viewportTransform({ x: 1.23456, y: -0.0001, zoom: 1.234567 })).toBe('translate(1.235,0) scale(1.23457)');
  });
});

describe('snapBoxToTargets', () => {
  const target = { x: 100, y: 0, w: 50, h: 20 };
  it('snaps within the threshold and draws a guide over both boxes', () => {
    const r = snapBoxToTargets({ x: 103, y: 100, w: 10, h: 10 }, [target], 6);
    expect(r.dx).toBe(-3);
    expect(r.dy).toBe(0);
    expect(r.guides).toEqual([{ axis: 'x', position: 100, start: 0, end: 110 }]);
  });

  it('exactly the threshold does not snap; no targets or no threshold gives nothing', () => {
    expect(snapBoxToTargets({ x: 106, y: 100, w: 10, h: 10 }, [target], 6)).toEqual({ dx: 0, dy: 0, guides: [] });
    expect(snapBoxToTargets({ x: 100, y: 100, w: 10, h: 10 }, [], 6)).toEqual({ dx: 0, dy: 0, guides: [] });
    expect(snapBoxToTargets({ x: 100, y: 100, w: 10, h: 10 }, [target], 0)).toEqual({ dx: 0, dy: 0, guides: [] });
  });

  it('an already aligned box gets its guides and no offset', () => {
    expect(snapBoxToTargets({ x: 100, y: 100, w: 10, h: 10 }, [target], 6)).toEqual({ dx: 0, dy: 0, guides: [{ axis: 'x', position: 100, start: 0, end: 110 }] });
  });
});
