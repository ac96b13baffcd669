import { describe, expect, it } from 'vitest';
import type { Box } from '@/lib/flow/edgeRoutes';
import { areaFromKey, areaKey, clipArea, cullArea, StoryBoardIndex, type BoardLine } from './viewCulling';

const box = (x: number, y: number, width = 300, height = 120): Box => ({ x, y, width, height });

describe('cullArea', () => {
  it('covers the view with its margin and asks nothing new for a small pan', () => {
    const a = cullArea([0, 0, 1], 1280, 800)!;
    expect(a.x).toBeLessThanOrEqual(-96);
    expect(a.y).toBeLessThanOrEqual(-96);
    expect(a.x + a.width).toBeGreaterThanOrEqual(1280 + 96);
    expect(a.y + a.height).toBeGreaterThanOrEqual(800 + 96);
    expect(areaKey(cullArea([-5, 3, 1], 1280, 800))).toBe(areaKey(a));
    expect(areaKey(cullArea([-400, 0, 1], 1280, 800))).not.toBe(areaKey(a));
  });

  it('keeps a zoomed-out view covered: the area is in flow units', () => {
    const a = cullArea([100, 50, 0.25], 1000, 600)!;
    // Flow x of the pane's left and right edges: -400 and 3600.
    expect(a.x).toBeLessThanOrEqual(-400 - 96 * 4);
    expect(a.x + a.width).toBeGreaterThanOrEqual(3600 + 96 * 4);
  });

  it('has no area before the pane has a size, and reads back its key', () => {
    expect(cullArea([0, 0, 1], 0, 0)).toBeNull();
    expect(areaFromKey('')).toBeNull();
    const a = cullArea([10, 20, 0.5], 800, 600);
    expect(areaFromKey(areaKey(a))).toEqual(a);
  });
});

describe('clipArea', () => {
  it.each([
    ['inside', box(10, 10, 20, 20), box(10, 10, 20, 20)],
    ['overlapping', box(-100, 50, 200, 1e6), box(0, 50, 100, 50)],
    ['apart', box(500, 500, 10, 10), null],
  ])('%s', (_, area, expected) => {
    expect(clipArea(area, box(0, 0, 100, 100))).toEqual(expected);
  });
  it('has nothing to clip without an area or bounds', () => {
    expect(clipArea(null, box(0, 0))).toBeNull();
    expect(clipArea(box(0, 0), null)).toBeNull();
  });
});

describe('StoryBoardIndex', () => {
  const view: Box = { x: 0, y: 0, width: 1000, height: 1000 };
  const cards = new Map<string, Box>([
    ['in', box(100, 100)],
    ['far', box(5000, 5000)],
    ['left', box(-3000, 400)],
    ['right', box(3000, 400)],
    ['alone', box(9000, 9000)],
  ]);
  const lines: BoardLine[] = [
    // Crosses the view while both its cards lie outside it.
    { id: 'across', source: 'left', target: 'right' },
    { id: 'out', source: 'in', target: 'far' },
  ];

  it('hands the cards in view, both ends of the lines that cross it, and kept cards', () => {
    const index = new StoryBoardIndex();
    index.sync(cards, lines);
    const { cards: handed, lines: shown } = index.handed(view);
    expect([...handed].sort()).toEqual(['far', 'in', 'left', 'right']);
    expect([...shown].sort()).toEqual(['across', 'out']);
    expect(index.handed(view, ['alone', 'gone']).cards.has('alone')).toBe(true);
    expect(index.handed(view, ['gone']).cards.has('gone')).toBe(false);
    expect(index.handed(null).cards.size).toBe(0);
    // A view zoomed out over the whole plane hands every card (and walks only the board's cells).
    expect(index.handed({ x: -1e9, y: -1e9, width: 2e9, height: 2e9 }).cards.size).toBe(5);
  });

  it('follows moves, removals and changed ends, including a line whose card moved', () => {
    const index = new StoryBoardIndex();
    index.sync(cards, lines);
    const moved = new Map(cards);
    moved.set('right', box(3000, 3000));
    moved.set('left', box(-3000, 3000));
    moved.delete('far');
    index.sync(moved, [lines[0], { id: 'out', source: 'in', target: 'alone' }]);
    const { cards: handed, lines: shown } = index.handed(view);
    expect([...handed].sort()).toEqual(['alone', 'in']);
    expect([...shown]).toEqual(['out']);
    // A line with a missing end is left out rather than drawn to nowhere.
    index.sync(moved, [{ id: 'broken', source: 'in', target: 'far' }]);
    expect([...index.handed(view).lines]).toEqual([]);
  });

  it('keeps the lines of a kept card whose other end is handed', () => {
    const index = new StoryBoardIndex();
    index.sync(
      new Map([
        ['a', box(8000, 8000)],
        ['b', box(8400, 8000)],
      ]),
      [{ id: 'ab', source: 'a', target: 'b' }],
    );
    expect([...index.handed(view, ['a']).lines]).toEqual([]);
    expect([...index.handed(view, ['a', 'b']).lines]).toEqual(['ab']);
  });
});
