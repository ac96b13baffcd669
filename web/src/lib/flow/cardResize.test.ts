import { describe, expect, it } from 'vitest';
import { CARD_RESIZE_BOUNDS, resizeChanged, resizeCursor, resizedRect, resizeEdgeAt, type ResizeStart } from './cardResize';

describe('resizeEdgeAt', () => {
  it.each([
    [10, 10, 'nw'],
    [290, 10, 'ne'],
    [10, 190, 'sw'],
    [290, 190, 'se'],
    [150, 5, 'n'],
    [150, 195, 's'],
    [5, 100, 'w'],
    [295, 100, 'e'],
    [150, 100, null],
  ])('(%d, %d) on a 300 x 200 card is %s', (x, y, edge) => {
    expect(resizeEdgeAt(x, y, 300, 200)).toBe(edge);
  });
  it('finds nothing on a card without size', () => {
    expect(resizeEdgeAt(0, 0, 0, 100)).toBeNull();
  });
  it.each([
    ['n', 'ns-resize'],
    ['e', 'ew-resize'],
    ['se', 'nwse-resize'],
    ['sw', 'nesw-resize'],
  ] as const)('cursor of %s', (edge, cursor) => {
    expect(resizeCursor(edge)).toBe(cursor);
  });
});

describe('resizedRect', () => {
  const start = (edge: ResizeStart['edge'], x = 100, width = 300, height = 200): ResizeStart => ({
    edge,
    x,
    y: 50,
    width,
    height,
    pointerX: 0,
    pointerY: 0,
  });
  const wide = { ...CARD_RESIZE_BOUNDS, maxWidth: 2000 };
  it.each([
    ['east edge at zoom 0.5 widens by twice the drag', start('e'), 100, 0, 0.5, wide, { x: 100, y: 50, width: 500, height: 200 }],
    ['west edge clamped keeps the east edge', start('w'), 200, 0, 1, CARD_RESIZE_BOUNDS, { x: 220, y: 50, width: 180, height: 200 }],
    ['a too small card stops at the minimum', start('se'), -1000, -1000, 1, CARD_RESIZE_BOUNDS, { x: 100, y: 50, width: 180, height: 100 }],
    ['a too large card stops at the maximum', start('se'), 1000, 1000, 1, CARD_RESIZE_BOUNDS, { x: 100, y: 50, width: 520, height: 720 }],
    ['north-west moves the top-left corner', start('nw'), -20, -10, 1, CARD_RESIZE_BOUNDS, { x: 80, y: 40, width: 320, height: 210 }],
  ])('%s', (_name, s, px, py, zoom, bounds, expected) => {
    expect(resizedRect(s, px, py, zoom, bounds)).toEqual(expected);
  });
});

describe('resize zones of small or zoomed-out cards', () => {
  // A 240 x 100 card at zoom 0.5 is 120 x 50 on screen: zones of 12 and 5 px.
  it.each([
    [60, 8, null],
    [60, 4, 'n'],
    [110, 25, 'e'],
    [107, 25, null],
    [5, 47, 'sw'],
  ])('(%d, %d) on a 120 x 50 box is %s', (x, y, edge) => {
    expect(resizeEdgeAt(x, y, 120, 50)).toBe(edge);
  });
});

describe('resizeChanged', () => {
  const start = { edge: 'e' as const, x: 10, y: 20, width: 200, height: 100, pointerX: 0, pointerY: 0 };
  it.each([
    ['the same rectangle', { x: 10, y: 20, width: 200, height: 100 }, false],
    ['a wider one', { x: 10, y: 20, width: 201, height: 100 }, true],
    ['a moved one', { x: 9, y: 20, width: 200, height: 100 }, true],
  ])('%s', (_name, rect, changed) => {
    expect(resizeChanged(start, rect)).toBe(changed);
  });
});
