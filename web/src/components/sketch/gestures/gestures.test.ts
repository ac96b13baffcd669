import { describe, expect, it, vi } from 'vitest';
import type { Sketch, SketchElement, SketchShapeElement } from '@/lib/model/types';
import type { SnapGuide } from '@/lib/sketch/geometry';
import type { StampSource } from '@/lib/sketch/stamps';
import type { GestureContext, GesturePointer, GestureSettings, GestureStore } from './context';
import {
  EndpointGesture,
  EraseGesture,
  MarqueeGesture,
  MoveGesture,
  PanGesture,
  ResizeGesture,
  ScatterGesture,
  ShapeGesture,
  StampGesture,
  StrokeGesture,
  type SketchGesture,
} from './index';

const rect = (id: string, x: number, y: number, w = 10, h = 10, layerId = 'L1'): SketchShapeElement => ({
  id,
  layerId,
  order: 0,
  kind: 'shape',
  shape: 'rect',
  color: '#000',
  strokeWidth: 2,
  x,
  y,
  w,
  h,
});
const line: SketchShapeElement = { ...rect('line', 0, 0, 40, 0), shape: 'line' };

function sketchOf(elements: SketchElement[], activeLocked = false): Sketch {
  return {
    id: 'sk',
    name: 'Harbour',
    layers: [
      { id: 'L1', name: 'Ink', order: 0, visible: true, locked: activeLocked, opacity: 1 },
      { id: 'L2', name: 'Notes', order: 1, visible: true, locked: false, opacity: 1 },
    ],
    elements,
  };
}

/** A canvas at zoom 1 with its origin at the window's: window and sketch positions agree. */
function canvas(elements: SketchElement[] = [], overrides: Partial<GestureSettings> = {}, selected: string[] = []) {
  const store = {
    addSketchElement: vi.fn(),
    addSketchElements: vi.fn(),
    deleteSketchElements: vi.fn(),
    moveSketchElements: vi.fn(),
    scaleSketchElements: vi.fn(),
    setSketchShapeEndpoint: vi.fn(),
  } satisfies Record<keyof GestureStore, unknown>;
  const state = {
    selection: selected,
    guides: [] as SnapGuide[],
    settings: {
      sketch: sketchOf(elements),
      color: '#d33',
      size: 4,
      fill: null,
      opacity: 1,
      sides: 5,
      stamp: null,
      scatterSpacing: 1,
      scatterSizeJitter: 0,
      scatterRotationJitter: 0,
      snapToGridEnabled: false,
      activeLayerId: 'L1',
      viewport: { x: 0, y: 0, zoom: 1 },
      onViewportChange: vi.fn(),
      ...overrides,
    } as GestureSettings,
  };
  const ctx: GestureContext = {
    settings: () => state.settings,
    worldPoint: (p) => ({ x: p.clientX, y: p.clientY }),
    selection: () => state.selection,
    setSelection: (ids) => {
      state.selection = ids;
    },
    setGuides: (guides) => {
      state.guides = guides;
    },
    store: () => store as unknown as GestureStore,
  };
  return { ctx, store, state };
}

const at = (x: number, y: number, extra: Partial<GesturePointer> = {}): GesturePointer => ({
  clientX: x,
  clientY: y,
  pointerType: 'mouse',
  pointerId: 1,
  ...extra,
});

/** Store calls a gesture made: none means the project is as it was. */
const calls = (store: ReturnType<typeof canvas>['store']) =>
  Object.entries(store).flatMap(([name, fn]) => (fn.mock.calls.length ? [[name, fn.mock.calls.length]] : []));

const STAMP: StampSource = { kind: 'symbol', id: 'tree' };

describe('sketch gestures', () => {
  it('a stroke keeps every coalesced sample with its pressure and lands as one element on the active layer', () => {
    const { ctx, store } = canvas();
    const g = new StrokeGesture(ctx, 1, at(0, 0, { pointerType: 'pen', pressure: 0.4 }));
    const coalesced = [at(2, 1, { pointerType: 'pen', pressure: 0.5 }), at(4, 2, { pointerType: 'pen', pressure: 0 })];
    expect(g.move({ ...at(4, 2), getCoalescedEvents: () => coalesced })).toBe(true);
    expect(g.samples).toEqual([
      { x: 0, y: 0, pressure: 0.4 },
      { x: 2, y: 1, pressure: 0.5 },
      { x: 4, y: 2, pressure: 0 },
    ]);
    g.end();
    expect(store.addSketchElement).toHaveBeenCalledTimes(1);
    const [sketchId, element] = store.addSketchElement.mock.calls[0]!;
    expect([sketchId, element.kind, element.layerId, element.color]).toEqual(['sk', 'stroke', 'L1', '#d33']);
  });

  it('an eraser sweep marks what it passes once and deletes it in one call', () => {
    const { ctx, store } = canvas([rect('a', 0, 0), rect('b', 50, 0)]);
    const g = new EraseGesture(ctx, 1, at(5, 5));
    expect(g.move(at(6, 5))).toBe(false);
    expect(g.move(at(55, 5))).toBe(true);
    expect([...g.marked]).toEqual(['a', 'b']);
    g.end();
    expect(store.deleteSketchElements.mock.calls).toEqual([['sk', ['a', 'b']]]);
  });

  it('a shape snaps its moving corner to other elements, Shift squares it, and a shape under one unit is dropped', () => {
    const { ctx, store, state } = canvas([rect('a', 100, 100)]);
    const g = new ShapeGesture(ctx, 1, at(0, 0), 'rect');
    g.move(at(98, 30));
    expect(g.element.w).toBe(100);
    expect(state.guides.length).toBeGreaterThan(0);
    g.move(at(40, 25, { shiftKey: true }));
    expect([g.element.w, g.element.h]).toEqual([40, 40]);
    g.end();
    expect(store.addSketchElement.mock.calls[0]![1]).toMatchObject({ kind: 'shape', shape: 'rect', x: 0, y: 0, w: 40, h: 40, layerId: 'L1' });

    const tiny = canvas();
    const dot = new ShapeGesture(tiny.ctx, 1, at(0, 0), 'ellipse');
    dot.move(at(0.5, 0.5));
    dot.end();
    expect(calls(tiny.store)).toEqual([]);
  });

  it('nothing is added on a hidden or locked active layer', () => {
    const locked = canvas([], { sketch: sketchOf([], true) });
    const shape = new ShapeGesture(locked.ctx, 1, at(0, 0), 'rect');
    shape.move(at(30, 30));
    shape.end();
    const stroke = new StrokeGesture(locked.ctx, 2, at(0, 0));
    stroke.move(at(9, 9));
    stroke.end();
    expect(calls(locked.store)).toEqual([]);
  });

  it('a stamp opens from its corner and a scatter row lands in one call with orders in a row', () => {
    const stamp = canvas([], { stamp: STAMP });
    const g = new StampGesture(stamp.ctx, 1, at(10, 10), STAMP);
    g.move(at(60, 40, { shiftKey: true }));
    g.end();
    expect(stamp.store.addSketchElement.mock.calls[0]![1]).toMatchObject({ x: 10, y: 10, w: 50, h: 50, layerId: 'L1' });

    const scatter = canvas([rect('a', 0, 0)], { stamp: STAMP });
    const row = new ScatterGesture(scatter.ctx, 1, at(0, 0), STAMP, 42);
    row.move(at(400, 0));
    expect(row.elements.length).toBeGreaterThan(1);
    row.end();
    const [, added] = scatter.store.addSketchElements.mock.calls[0]!;
    expect(added.map((e: SketchElement) => e.order)).toEqual(added.map((_: unknown, i: number) => 1 + i));
  });

  it('a move shifts the selection by the snapped offset; a click on one member of several narrows the selection', () => {
    const { ctx, store, state } = canvas([rect('a', 0, 0), rect('b', 20, 0), rect('c', 100, 0)], { snapToGridEnabled: true }, ['a', 'b']);
    const g = new MoveGesture(ctx, 1, at(5, 5), { x: 0, y: 0, w: 30, h: 10 }, 'b');
    g.move(at(9, 5));
    expect(g.offset).toEqual({ x: 0, y: 0 }); // 4 units is nearer the grid's 0 than its 16
    g.move(at(14, 5));
    expect(g.offset).toEqual({ x: 16, y: 0 });
    g.end();
    expect(store.moveSketchElements.mock.calls).toEqual([['sk', ['a', 'b'], 16, 0]]);

    const click = new MoveGesture(ctx, 2, at(25, 5), { x: 0, y: 0, w: 30, h: 10 }, 'b');
    click.end();
    expect(state.selection).toEqual(['b']);
    expect(store.moveSketchElements).toHaveBeenCalledTimes(1);
  });

  it('a marquee adds what lies inside to the selection; a box of 2 units or less selects nothing', () => {
    const { ctx, state } = canvas([rect('a', 0, 0), rect('b', 50, 50), rect('c', 200, 200)], {}, ['c']);
    const g = new MarqueeGesture(ctx, 1, at(-5, -5));
    g.move(at(70, 70));
    g.end();
    expect(state.selection).toEqual(['c', 'a', 'b']);
    const small = new MarqueeGesture(ctx, 2, at(0, 0));
    small.move(at(2, 2));
    small.end();
    expect(state.selection).toEqual(['c', 'a', 'b']);
  });

  it('a resize scales the selection from its old box to the new one; an endpoint drag keeps 15° steps with Shift', () => {
    const { ctx, store } = canvas([rect('a', 0, 0)], {}, ['a']);
    const g = new ResizeGesture(ctx, 1, at(10, 10), 'se', { x: 0, y: 0, w: 10, h: 10 });
    g.move(at(30, 20));
    g.end();
    expect(store.scaleSketchElements.mock.calls).toEqual([['sk', ['a'], { x: 0, y: 0, w: 10, h: 10 }, { x: 0, y: 0, w: 30, h: 20 }]]);

    const lines = canvas([line], {}, ['line']);
    const end = new EndpointGesture(lines.ctx, 1, line, 'to');
    end.move(at(40, 3, { shiftKey: true }));
    expect(end.copy.h).toBe(0);
    expect(end.copy.w).toBeCloseTo(Math.hypot(40, 3));
    end.move(at(30, 32, { shiftKey: true }));
    end.end();
    const [, id, which, point] = lines.store.setSketchShapeEndpoint.mock.calls[0]!;
    expect([id, which]).toEqual(['line', 'to']);
    expect(point.x).toBeCloseTo(point.y);
  });

  it('a pan moves the view by the pointer and never the project', () => {
    const { ctx, store, state } = canvas();
    const g = new PanGesture(ctx, 1, at(100, 100));
    g.move(at(130, 90));
    expect(state.settings.onViewportChange).toHaveBeenCalledWith({ x: 30, y: -10, zoom: 1 });
    g.end();
    expect(calls(store)).toEqual([]);
  });

  // A gesture that is cancelled, or released where it started, leaves the sketch as it was.
  it.each<[string, (ctx: GestureContext) => SketchGesture]>([
    ['stroke', (ctx) => new StrokeGesture(ctx, 1, at(0, 0))],
    ['erase', (ctx) => new EraseGesture(ctx, 1, at(5, 5))],
    ['shape', (ctx) => new ShapeGesture(ctx, 1, at(0, 0), 'rect')],
    ['stamp', (ctx) => new StampGesture(ctx, 1, at(0, 0), STAMP)],
    ['scatter', (ctx) => new ScatterGesture(ctx, 1, at(0, 0), STAMP, 7)],
    ['move', (ctx) => new MoveGesture(ctx, 1, at(5, 5), { x: 0, y: 0, w: 10, h: 10 })],
    ['marquee', (ctx) => new MarqueeGesture(ctx, 1, at(-5, -5))],
    ['resize', (ctx) => new ResizeGesture(ctx, 1, at(10, 10), 'se', { x: 0, y: 0, w: 10, h: 10 })],
    ['endpoint', (ctx) => new EndpointGesture(ctx, 1, line, 'to')],
    ['pan', (ctx) => new PanGesture(ctx, 1, at(0, 0))],
  ])('%s: cancel after moving changes nothing', (_, start) => {
    const { ctx, store, state } = canvas([rect('a', 0, 0), line], { stamp: STAMP }, ['a']);
    const g = start(ctx);
    g.move(at(60, 60));
    g.move(at(90, 70));
    g.cancel();
    expect(calls(store)).toEqual([]);
    expect(state.selection).toEqual(['a']);
  });
});
