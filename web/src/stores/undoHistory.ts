/**
 * Whole-project undo history. Steps are snapshots of the project taken before
 * an edit; edits within 700 ms of the step recorded last join that step. The
 * depth limit bounds `past` and `future` separately.
 *
 * Every edit builds a new project and leaves the old one untouched, so a
 * snapshot can share the project value instead of copying it: a step costs a
 * reference, not a deep copy of thousands of cards. Under the test runner each
 * snapshot is deep-frozen, so an action that changed a project in place would
 * fail its tests instead of silently rewriting history.
 */
import type { Project } from '@/lib/model';

export interface UndoSnapshot {
  project: Project;
  currentFlowId: string | null;
}

export interface UndoHistory {
  past: UndoSnapshot[];
  future: UndoSnapshot[];
  /** Edits before this moment (ms since the epoch) join the step recorded last. */
  batchUntil: number;
  /** While above 0 nothing is recorded. */
  paused: number;
}

export const UNDO_BATCH_WINDOW_MS = 700;
export const DEFAULT_UNDO_LIMIT = 50;
export const MAX_UNDO_LIMIT = 256;

export function createUndoHistory(): UndoHistory {
  return { past: [], future: [], batchUntil: 0, paused: 0 };
}

/** The setting `flow.undoHistoryLimit` made usable: 1..256, 50 when not a finite number. */
export function clampUndoLimit(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_UNDO_LIMIT;
  return Math.min(MAX_UNDO_LIMIT, Math.max(1, Math.round(value)));
}

export function trimUndoHistory(history: UndoHistory, limit: number): void {
  const max = clampUndoLimit(limit);
  if (history.past.length > max) history.past.splice(0, history.past.length - max);
  if (history.future.length > max) history.future.splice(0, history.future.length - max);
}

/**
 * Offers a step before an edit. `makeSnapshot` runs only when a step is
 * actually recorded, so an edit merged into the last step costs no copy.
 * Returns whether a step was recorded.
 */
export function recordUndoStep(
  history: UndoHistory,
  makeSnapshot: () => UndoSnapshot,
  limit: number,
  options: { batch?: boolean } = {},
): boolean {
  if (history.paused > 0) return false;
  const now = Date.now();
  if (options.batch === false) {
    history.batchUntil = 0;
  } else if (now < history.batchUntil) {
    return false;
  }
  history.past.push(makeSnapshot());
  trimUndoHistory(history, limit);
  history.future.length = 0;
  history.batchUntil = now + UNDO_BATCH_WINDOW_MS;
  return true;
}

export function takeUndoStep(
  history: UndoHistory,
  current: UndoSnapshot,
  limit: number,
): UndoSnapshot | undefined {
  const taken = history.past.pop();
  if (!taken) return undefined;
  history.future.push(current);
  trimUndoHistory(history, limit);
  history.batchUntil = 0;
  return taken;
}

export function takeRedoStep(
  history: UndoHistory,
  current: UndoSnapshot,
  limit: number,
): UndoSnapshot | undefined {
  const taken = history.future.pop();
  if (!taken) return undefined;
  history.past.push(current);
  trimUndoHistory(history, limit);
  history.batchUntil = 0;
  return taken;
}

export function clearUndoHistory(history: UndoHistory): void {
  history.past.length = 0;
  history.future.length = 0;
  history.batchUntil = 0;
}

let freezeSnapshots = typeof process !== 'undefined' && Boolean(process.env?.VITEST);

/** Benchmarks turn the test-time freezing off to measure what the app does. */
export function setUndoSnapshotFreezing(on: boolean): void {
  freezeSnapshots = on;
}

function deepFreeze(value: unknown, seen: Set<object>): void {
  if (value === null || typeof value !== 'object' || seen.has(value)) return;
  seen.add(value);
  if (ArrayBuffer.isView(value)) return;
  for (const key of Reflect.ownKeys(value)) deepFreeze((value as Record<PropertyKey, unknown>)[key], seen);
  Object.freeze(value);
}

/** A snapshot of the project as it stands; later edits build new values and never change it. */
export function makeUndoSnapshot(project: Project, currentFlowId: string | null): UndoSnapshot {
  if (freezeSnapshots) deepFreeze(project, new Set());
  return { project, currentFlowId };
}
