import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clampUndoLimit,
  clearUndoHistory,
  createUndoHistory,
  recordUndoStep,
  takeRedoStep,
  takeUndoStep,
  trimUndoHistory,
  type UndoSnapshot,
} from './undoHistory';
import type { Project } from '@/lib/model';

function snap(label: string, flow: string | null = 'flow_a'): UndoSnapshot {
  return { project: { schemaVersion: 1, meta: { id: label } } as unknown as Project, currentFlowId: flow };
}
const label = (s: UndoSnapshot | undefined) => (s ? s.project.meta.id : undefined);

describe('undo history', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it('starts the 700 ms window at the recorded step and does not extend it', () => {
    const h = createUndoHistory();
    const recorded: number[] = [];
    for (const t of [0, 300, 600, 900]) {
      vi.setSystemTime(1_000_000 + t);
      if (recordUndoStep(h, () => snap(`before-${t}`), 50)) recorded.push(t);
    }
    expect(recorded).toEqual([0, 900]);
    expect(h.past.map(label)).toEqual(['before-0', 'before-900']);
  });

  it('ten keystrokes within 700 ms make one step and copy once', () => {
    const h = createUndoHistory();
    const maker = vi.fn(() => snap('x'));
    for (let i = 0; i < 10; i++) {
      vi.setSystemTime(1_000_000 + i * 69);
      recordUndoStep(h, maker, 50);
    }
    expect(h.past).toHaveLength(1);
    expect(maker).toHaveBeenCalledTimes(1);
  });

  it('batch false always records, and a paused history records nothing', () => {
    const h = createUndoHistory();
    recordUndoStep(h, () => snap('a'), 50, { batch: false });
    recordUndoStep(h, () => snap('b'), 50, { batch: false });
    h.paused = 1;
    recordUndoStep(h, () => snap('c'), 50, { batch: false });
    expect(h.past.map(label)).toEqual(['a', 'b']);
  });

  it.each([
    [0, 1],
    [1000, 256],
    [undefined, 50],
    [Number.NaN, 50],
    ['7', 50],
    [2.6, 3],
    [-5, 1],
  ])('clamps the limit %s to %s', (value, expected) => {
    expect(clampUndoLimit(value)).toBe(expected);
  });

  it('with limit 1 keeps only the latest step', () => {
    const h = createUndoHistory();
    recordUndoStep(h, () => snap('s0'), 1, { batch: false });
    recordUndoStep(h, () => snap('s1'), 1, { batch: false });
    expect(h.past.map(label)).toEqual(['s1']);
    expect(label(takeUndoStep(h, snap('s2'), 1))).toBe('s1');
    expect(takeUndoStep(h, snap('s1'), 1)).toBeUndefined();
  });

  it('trimming to a lower limit drops the oldest steps at once', () => {
    const h = createUndoHistory();
    for (let i = 0; i < 30; i++) recordUndoStep(h, () => snap(`s${i}`), 50, { batch: false });
    trimUndoHistory(h, 10);
    expect(h.past).toHaveLength(10);
    expect(label(h.past[0])).toBe('s20');
  });

  it('undo, undo, redo; a new edit empties the future', () => {
    const h = createUndoHistory();
    recordUndoStep(h, () => snap('p0', 'f0'), 50, { batch: false });
    recordUndoStep(h, () => snap('p1', 'f1'), 50, { batch: false });
    const u1 = takeUndoStep(h, snap('p2', 'f2'), 50);
    expect(label(u1)).toBe('p1');
    const u2 = takeUndoStep(h, u1!, 50);
    expect(label(u2)).toBe('p0');
    const r = takeRedoStep(h, u2!, 50);
    expect(label(r)).toBe('p1');
    expect(r!.currentFlowId).toBe('f1');
    expect(h.batchUntil).toBe(0);
    // the next edit after undo/redo starts a new step, even within 700 ms
    expect(recordUndoStep(h, () => snap('p1b'), 50)).toBe(true);
    expect(h.future).toHaveLength(0);
  });

  it('clear forgets every step but keeps the pause count', () => {
    const h = createUndoHistory();
    recordUndoStep(h, () => snap('a'), 50);
    h.paused = 2;
    clearUndoHistory(h);
    expect(h).toEqual({ past: [], future: [], batchUntil: 0, paused: 2 });
  });
});
