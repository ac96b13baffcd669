import { describe, expect, it } from 'vitest';
import { createStampElement, scatterAlongPath, scatterSpacingUnits, scatterStampRect, seededRandom, stampRect } from './stamps';
import { createPenTracker, fillMissingPressure, isPalmTouch, isPenEraser, penPressure, coalescedEvents, trackPenEvent } from './penInput';

describe('stamps', () => {
  it.each([
    ['a click', { x: 10, y: 10 }, { x: 10, y: 10 }, { x: -22, y: -22, w: 64, h: 64 }],
    ['a 3 × 3 drag', { x: 10, y: 10 }, { x: 13, y: 13 }, { x: -22, y: -22, w: 64, h: 64 }],
    ['a 10 × 2 drag', { x: 10, y: 10 }, { x: 20, y: 12 }, { x: 10, y: 10, w: 10, h: 2 }],
    ['dragged up and left', { x: 0, y: 0 }, { x: -30, y: -30 }, { x: -30, y: -30, w: 30, h: 30 }],
  ])('stampRect: %s', (_name, start, end, expected) => {
    expect(stampRect(start, end)).toEqual(expected);
  });

  it('line symbols take the ink; colour icons keep their colours; opacity only below 1', () => {
    const box = { x: 0, y: 0, w: 64, h: 64 };
    const style = { layerId: 'L', order: 2, color: '#ff0000', strokeWidth: 3, fill: '#00ff00', opacity: 1, rotation: 15 };
    expect(createStampElement({ kind: 'symbol', id: 'tree' }, box, style)).toMatchObject({ kind: 'shape', shape: 'tree', color: '#ff0000', strokeWidth: 3, fill: '#00ff00', rotation: 15 });
    const icon = createStampElement({ kind: 'icon', id: 'tree' }, box, style);
    expect(icon).toMatchObject({ kind: 'icon', icon: 'tree', rotation: 15 });
    expect(icon).not.toHaveProperty('color');
    expect(icon).not.toHaveProperty('opacity');
    expect(createStampElement({ kind: 'asset', id: 'img' }, box, { ...style, opacity: 0.4 })).toMatchObject({ kind: 'image', assetId: 'img', opacity: 0.4 });
    expect(createStampElement({ kind: 'customSymbol', id: 'asset_1' }, box, style)).toMatchObject({ shape: 'custom', symbolAssetId: 'asset_1' });
    expect(createStampElement({ kind: 'entity', id: 'e1' }, box, style)).toMatchObject({ kind: 'entity', entityId: 'e1' });
  });
});

describe('scatter', () => {
  const straight = [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 300, y: 0 }];
  it.each([
    [100, [0, 64, 128, 192, 256]],
    [50, Array.from({ length: 10 }, (_, i) => i * 32)],
  ])('spacing %s %% along a straight 300-unit drag', (percent, expected) => {
    const stamps = scatterAlongPath(straight, { spacing: scatterSpacingUnits(64, percent), size: 64, random: seededRandom(1) });
    expect(stamps.map((s) => Math.round(s.x * 1000) / 1000)).toEqual(expected);
  });

  it('spacing 0 % is 1 unit; a long drag stops at 500 stamps', () => {
    expect(scatterSpacingUnits(64, 0)).toBe(1);
    expect(scatterSpacingUnits(64, Number.NaN)).toBe(64);
    expect(scatterAlongPath([{ x: 0, y: 0 }, { x: 10000, y: 0 }], { spacing: 1, size: 64 })).toHaveLength(500);
  });

  it('jitter stays within its range; no rotation without rotation jitter', () => {
    const stamps = scatterAlongPath([{ x: 0, y: 0 }, { x: 5000, y: 0 }], { spacing: 10, size: 64, sizeJitter: 0.3, random: seededRandom(7) });
    expect(stamps.every((s) => s.size >= 54.4 && s.size <= 73.6 && s.rotation === 0)).toBe(true);
    expect(scatterStampRect({ x: 10, y: 10, size: 0.2, rotation: 0 })).toEqual({ x: 9.5, y: 9.5, w: 1, h: 1 });
  });

  it('one seed keeps the first stamps unchanged as the path grows', () => {
    const opts = () => ({ spacing: 20, size: 64, sizeJitter: 0.5, rotationJitter: 30, random: seededRandom(123456) });
    const short = scatterAlongPath([{ x: 0, y: 0 }, { x: 100, y: 30 }], opts());
    const long = scatterAlongPath([{ x: 0, y: 0 }, { x: 100, y: 30 }, { x: 200, y: -40 }], opts());
    expect(long.slice(0, short.length)).toEqual(short);
    expect(long.length).toBeGreaterThan(short.length);
  });

  it('Mulberry32 gives the known first values for seed 1', () => {
    const r = seededRandom(1);
    expect([r(), r()].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([0.627073941, 0.002735721]);
  });
});

describe('pen input', () => {
  const pen = (type: string, extra = {}) => ({ pointerType: 'pen', pointerId: 7, type, ...extra });
  const touch = { pointerType: 'touch', pointerId: 2, type: 'pointerdown' };
  it('rejects a palm while a pen is down and for 1,000 ms after', () => {
    const t = createPenTracker();
    expect(isPalmTouch(touch, t, 0)).toBe(false);
    trackPenEvent(t, pen('pointerdown'), 100);
    expect(isPalmTouch(touch, t, 5000)).toBe(true);
    trackPenEvent(t, pen('pointerup'), 200);
    expect([isPalmTouch(touch, t, 1199), isPalmTouch(touch, t, 1200)]).toEqual([true, false]);
    trackPenEvent(t, { pointerType: 'mouse', pointerId: 1, type: 'pointerdown' }, 5000);
    expect(t.lastPenEventAt).toBe(200);
    expect(isPalmTouch({ ...touch, pointerType: 'mouse' }, t, 300)).toBe(false);
  });

  it('eraser, pressure, coalesced samples and missing pressure', () => {
    expect([isPenEraser(pen('pointerdown', { button: 5 })), isPenEraser(pen('pointermove', { buttons: 33 })), isPenEraser(pen('pointerdown', { button: 0, buttons: 1 })), isPenEraser({ pointerType: 'mouse', pointerId: 1, button: 5 })]).toEqual([true, true, false, false]);
    expect([penPressure(pen('x', { pressure: 0.3 })), penPressure({ pointerType: 'mouse', pointerId: 1, pressure: 0.5 })]).toEqual([0.3, undefined]);
    const a = pen('pointermove', { pressure: 0.1 });
    const b = pen('pointermove', { pressure: 0.2 });
    expect(coalescedEvents({ ...a, getCoalescedEvents: () => [a, b] })).toEqual([a, b]);
    expect(coalescedEvents({ ...a, getCoalescedEvents: () => [] }).length).toBe(1);
    expect(fillMissingPressure([{ x: 0, y: 0, pressure: 0 }, { x: 1, y: 1, pressure: 0.6 }, { x: 2, y: 2 }])).toEqual([{ x: 0, y: 0, pressure: 0.6 }, { x: 1, y: 1, pressure: 0.6 }, { x: 2, y: 2 }]);
    expect(fillMissingPressure([{ x: 0, y: 0, pressure: 0 }])).toEqual([{ x: 0, y: 0, pressure: 0.5 }]);
  });
});
