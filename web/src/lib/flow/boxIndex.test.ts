import { describe, expect, it } from 'vitest';
import { BoxIndex, routeArea } from './boxIndex';

const box = (x: number, y: number, width = 100, height = 50) => ({ x, y, width, height });

function fixture() {
  const index = new BoxIndex(100);
  index.update([
    ['a', box(0, 0)],
    ['b', box(250, 0)],
    ['far', box(5000, 5000)],
    ['wide', box(-300, 400, 1000, 20)],
  ]);
  return index;
}

describe('BoxIndex', () => {
  it.each([
    ['an area holding one box', box(-10, -10, 50, 50), ['a']],
    ['an area spanning two', box(0, 0, 300, 10), ['a', 'b']],
    ['a box reaching over many cells is found once', box(-300, 380, 2000, 100), ['wide']],
    ['an empty area', box(1000, 1000, 50, 50), []],
    ['a touching edge counts', box(100, 50, 10, 10), ['a']],
    ['negative coordinates', box(-250, 390, 20, 20), ['wide']],
  ])('%s', (_name, area, ids) => {
    expect(fixture().query(area).map(([id]) => id).sort()).toEqual([...ids].sort());
  });

  it('moves and removes boxes', () => {
    const index = fixture();
    index.update([['a', box(5000, 5100)], ['b', null]]);
    expect(index.query(box(0, 0, 400, 60))).toEqual([]);
    expect(index.query(box(4990, 4990, 200, 200)).map(([id]) => id).sort()).toEqual(['a', 'far']);
    expect(index.size).toBe(3);
  });

  it('tells only the readers of the cells a change touches, once per update', () => {
    const index = fixture();
    const heard = { near: 0, far: 0 };
    index.subscribe(box(0, 0, 150, 60), () => (heard.near += 1));
    index.subscribe(box(4900, 4900, 300, 300), () => (heard.far += 1));
    const before = index.versionOf(box(0, 0, 150, 60));
    index.update([['a', box(10, 0)], ['new', box(20, 20)]]);
    expect(heard).toEqual({ near: 1, far: 0 });
    expect(index.versionOf(box(0, 0, 150, 60))).not.toBe(before);
    index.update([['a', box(10, 0)]]);
    expect(heard).toEqual({ near: 1, far: 0 });
  });

  it('a box moving out of an area still tells that area', () => {
    const index = fixture();
    let heard = 0;
    index.subscribe(box(0, 0, 50, 50), () => (heard += 1));
    index.update([['a', box(3000, 0)]]);
    expect(heard).toBe(1);
  });

  it('a reader of the whole index hears of each update that changed a box, once, and of no other', () => {
    const index = fixture();
    let calls = 0;
    const stop = index.subscribeAll(() => calls++);
    index.update([['a', box(0, 0)], ['missing', null]]);
    expect(calls).toBe(0);
    index.update([['a', box(10, 0)], ['b', null]]);
    expect(calls).toBe(1);
    stop();
    index.update([['a', box(20, 0)]]);
    expect(calls).toBe(1);
  });

  it('routeArea widens the ends box on every side', () => {
    expect(routeArea({ x: 100, y: 50 }, { x: 0, y: 150 }, 10)).toEqual({ x: -10, y: 40, width: 120, height: 120 });
  });
});
