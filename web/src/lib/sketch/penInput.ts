/**
 * Pen input for the sketch canvas: which pens are down (to reject a palm
 * resting on the screen), the eraser end, pressure, and the samples a
 * platform coalesces into one move event.
 */
import type { StrokePoint } from './strokePoints';

export interface PenTracker {
  activePenIds: Set<number>;
  lastPenEventAt: number;
}

export interface PenEventLike {
  pointerType: string;
  pointerId: number;
  type?: string;
  button?: number;
  buttons?: number;
  pressure?: number;
  getCoalescedEvents?: () => PenEventLike[];
}

export const PALM_REJECTION_MS = 1000;

export function createPenTracker(): PenTracker {
  return { activePenIds: new Set(), lastPenEventAt: Number.NEGATIVE_INFINITY };
}

export function trackPenEvent(tracker: PenTracker, event: PenEventLike, now: number): void {
  if (event.pointerType !== 'pen') return;
  if (event.type === 'pointerdown') tracker.activePenIds.add(event.pointerId);
  else if (event.type === 'pointerup' || event.type === 'pointercancel') tracker.activePenIds.delete(event.pointerId);
  else return;
  tracker.lastPenEventAt = now;
}

export function isPalmTouch(event: PenEventLike, tracker: PenTracker, now: number): boolean {
  if (event.pointerType !== 'touch') return false;
  return tracker.activePenIds.size > 0 || now - tracker.lastPenEventAt < PALM_REJECTION_MS;
}

export function isPenEraser(event: PenEventLike): boolean {
  return event.pointerType === 'pen' && (event.button === 5 || ((event.buttons ?? 0) & 32) !== 0);
}

export function coalescedEvents<T extends PenEventLike>(event: T): T[] {
  if (typeof event.getCoalescedEvents !== 'function') return [event];
  const samples = event.getCoalescedEvents() as T[];
  return samples.length > 0 ? samples : [event];
}

export function penPressure(event: PenEventLike): number | undefined {
  return event.pointerType === 'pen' && typeof event.pressure === 'number' && Number.isFinite(event.pressure) ? event.pressure : undefined;
}

/** Zero pressures take the stroke's first positive pressure, else 0.5; samples without one stay without. */
export function fillMissingPressure<T extends StrokePoint>(samples: readonly T[]): T[] {
  const first = samples.find((s) => typeof s.pressure === 'number' && s.pressure > 0)?.pressure ?? 0.5;
  return samples.map((s) => (s.pressure === 0 ? { ...s, pressure: first } : s));
}
