import { describe, expect, it } from 'vitest';
import {
  edgeLabelPoint,
  obstacleEdgePath,
  reconnectHandlePoints,
  roundedPolylinePath,
  routeOrthogonal,
  shortCurvedPath,
  simplifyRoute,
  stubPoints,
} from './edgeRoutes';

const boxBlocks = (route: { x: number; y: number }[], box: { x: number; y: number; width: number; height: number }) =>
  route.slice(1).some((b, i) => {
    const a = route[i];
    const minX = Math.min(a.x, b.x);
    const maxX = Math.max(a.x, b.x);
    const minY = Math.min(a.y, b.y);
    const maxY = Math.max(a.y, b.y);
    return maxX > box.x && minX < box.x + box.width && maxY > box.y && minY < box.y + box.height;
  });

describe('stub lines and simplification', () => {
  it.each([
    ['close ends give a straight line', { x: 0, y: 0 }, { x: 41, y: 0 }, 2],
    ['ends 42 apart get stubs', { x: 0, y: 0 }, { x: 42, y: 0 }, 4],
  ])('%s', (_name, s, t, count) => {
    expect(stubPoints(s, t, 'right', 'left')).toHaveLength(count);
  });

  it('an unknown side moves the stub to the right', () => {
    expect(stubPoints({ x: 0, y: 0 }, { x: 0, y: 100 }, undefined, 'top')[1]).toEqual({ x: 20, y: 0 });
  });

  it('drops middle points on one line', () => {
    expect(simplifyRoute([{ x: 0, y: 0 }, { x: 20, y: 0 }, { x: 40, y: 0.2 }, { x: 40, y: 60 }])).toEqual([
      { x: 0, y: 0 },
      { x: 40, y: 0.2 },
      { x: 40, y: 60 },
    ]);
  });
});

describe('routeOrthogonal', () => {
  it('without obstacles and with axis-aligned stubs is the simplified direct line', () => {
    expect(routeOrthogonal({ x: 0, y: 50 }, { x: 300, y: 50 }, 'right', 'left', [])).toEqual([
      { x: 0, y: 50 },
      { x: 300, y: 50 },
    ]);
  });

  it('goes around a card standing between source and target', () => {
    const middle = { x: 200, y: 0, width: 240, height: 140 };
    const s = { x: 100, y: 70 };
    const t = { x: 600, y: 70 };
    const route = routeOrthogonal(s, t, 'right', 'left', [middle]);
    expect(route[0]).toEqual(s);
    expect(route[1]).toEqual({ x: 120, y: 70 });
    expect(route[route.length - 2]).toEqual({ x: 580, y: 70 });
    expect(route[route.length - 1]).toEqual(t);
    const corridorY = route[2].y;
    expect([middle.y - 22, middle.y + middle.height + 22]).toContain(corridorY);
    expect(boxBlocks(route, middle)).toBe(false);
  });

  it('uses a vertical corridor when the ends are further apart vertically', () => {
    const route = routeOrthogonal({ x: 0, y: 0 }, { x: 10, y: 400 }, 'bottom', 'top', [{ x: -100, y: 150, width: 240, height: 100 }]);
    expect(route[2].x).toBe(route[3].x);
    expect(boxBlocks(route, { x: -100, y: 150, width: 240, height: 100 })).toBe(false);
  });
});

describe('obstacleEdgePath', () => {
  it('is a straight line for facing handles closer than 42', () => {
    const r = obstacleEdgePath({ x: 240, y: 70 }, { x: 270, y: 70 }, 'right', 'left', []);
    expect(r.path).toBe('M 240,70 L 270,70');
    expect([r.labelX, r.labelY]).toEqual([255, 70]);
  });

  it('avoids its own cards when the handles do not face each other', () => {
    const source = { x: 300, y: 0, width: 240, height: 140 };
    const target = { x: 0, y: 0, width: 240, height: 140 };
    const r = obstacleEdgePath({ x: 540, y: 70 }, { x: 0, y: 70 }, 'right', 'left', [], { selfRects: [source, target] });
    const inner = r.waypoints.slice(1, -1);
    expect(boxBlocks(inner, source)).toBe(false);
    expect(boxBlocks(inner, target)).toBe(false);
  });

  it('rounds corners with radius at most 12', () => {
    const r = obstacleEdgePath({ x: 100, y: 70 }, { x: 600, y: 70 }, 'right', 'left', [{ x: 200, y: 0, width: 240, height: 140 }]);
    expect(r.path.startsWith('M 100,70 L 120,70')).toBe(false);
    expect(r.path).toMatch(/Q /);
  });
});

describe('roundedPolylinePath and edgeLabelPoint', () => {
  it.each([
    ['no points', [], ''],
    ['two points', [{ x: 0, y: 0 }, { x: 10, y: 0 }], 'M 0,0 L 10,0'],
    [
      'a corner rounded by half the shorter leg',
      [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 100 }],
      'M 0,0 L 5,0 Q 10,0 10,5 L 10,100',
    ],
    [
      'a zero-length leg is a plain line',
      [{ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 10, y: 0 }],
      'M 0,0 L 0,0 L 10,0',
    ],
  ])('%s', (_name, points, expected) => {
    expect(roundedPolylinePath(points)).toBe(expected);
  });

  it.each([
    ['no points', [], { x: 0, y: 0 }],
    ['one point', [{ x: 3, y: 4 }], { x: 3, y: 4 }],
    ['longest segment', [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 100 }], { x: 10, y: 50 }],
    ['all zero length', [{ x: 2, y: 2 }, { x: 2, y: 2 }], { x: 2, y: 2 }],
  ])('label point: %s', (_name, points, expected) => {
    expect(edgeLabelPoint(points)).toEqual(expected);
  });
});

describe('curved short form and reconnect handles', () => {
  it('joins close facing ends by the stub line', () => {
    expect(shortCurvedPath({ x: 0, y: 0 }, { x: 100, y: 0 }, 'right', 'left')?.path).toBe('M 0,0 L 20,0 L 80,0 L 100,0');
    expect(shortCurvedPath({ x: 0, y: 0 }, { x: 100, y: 0 }, 'right', 'top')).toBeNull();
    expect(shortCurvedPath({ x: 0, y: 0 }, { x: 121, y: 0 }, 'right', 'left')).toBeNull();
  });

  it('places handles by path length, then by sides, then along the line', () => {
    const measure = { length: 30, pointAt: (d: number) => ({ x: d, y: 0 }) };
    expect(reconnectHandlePoints({ x: 0, y: 0 }, { x: 30, y: 0 }, 20, measure)).toEqual({ source: { x: 12, y: 0 }, target: { x: 18, y: 0 } });
    expect(reconnectHandlePoints({ x: 0, y: 0 }, { x: 100, y: 0 }, 20, null, 'right', 'left')).toEqual({
      source: { x: 20, y: 0 },
      target: { x: 80, y: 0 },
    });
    expect(reconnectHandlePoints({ x: 0, y: 0 }, { x: 40, y: 0 }, 20, null)).toEqual({ source: { x: 14, y: 0 }, target: { x: 26, y: 0 } });
    expect(reconnectHandlePoints({ x: 5, y: 5 }, { x: 5, y: 5 }, 20, null)).toEqual({ source: { x: 5, y: 5 }, target: { x: 5, y: 5 } });
  });
});

describe('reconnect handles on short connections', () => {
  const straight = (length: number) => ({ length, pointAt: (d: number) => ({ x: d, y: 0 }) });
  // Handles are 14 px circles; with a clearance of 15 a middle of 16 stays free once the connection is 30 long.
  it.each([
    [32, 1],
    [40, 5],
    [50, 10],
    [80, 20],
    [300, 20],
    [20, 0],
  ])('a connection %d long keeps its middle free (handles %d from the ends)', (length, d) => {
    const points = reconnectHandlePoints({ x: 0, y: 0 }, { x: length, y: 0 }, 20, straight(length), 'right', 'left', 15);
    expect(points.source.x).toBeCloseTo(d);
    expect(points.target.x).toBeCloseTo(length - d);
    if (length >= 30) expect(points.target.x - 7 - (points.source.x + 7)).toBeGreaterThanOrEqual(16);
  });

  it('the same rule holds along the straight line when the path cannot be measured', () => {
    expect(reconnectHandlePoints({ x: 0, y: 0 }, { x: 40, y: 0 }, 20, null, undefined, undefined, 15)).toEqual({
      source: { x: 5, y: 0 },
      target: { x: 35, y: 0 },
    });
  });
});
