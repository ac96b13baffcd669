/**
 * What a canvas gesture needs of the canvas: the drawing settings and sketch
 * as they are now, screen-to-sketch positions, the selection, the snap
 * guides and the store actions a finished gesture calls. Each gesture is a
 * small object started on a pointer down; the canvas hands it the moves of
 * that pointer and ends or cancels it. A gesture previews in its own fields
 * and touches the project only in `end`.
 */
import type { Sketch } from '@/lib/model/types';
import { clampZoom, snapPoint, type SketchBox, type SketchPoint, type SketchViewport, type SnapGuide } from '@/lib/sketch/geometry';
import type { PenEventLike } from '@/lib/sketch/penInput';
import type { StampSource } from '@/lib/sketch/stamps';
import type { ProjectStore } from '@/stores/projectStore';

export const GRID_STEP = 16;
export const HIT_TOLERANCE_PX = 8;
export const SNAP_THRESHOLD_PX = 6;

/** The canvas inputs a gesture reads. */
export interface GestureSettings {
  sketch: Sketch;
  color: string;
  size: number;
  fill: string | null;
  opacity: number;
  sides: number;
  stamp: StampSource | null;
  scatterSpacing: number;
  scatterSizeJitter: number;
  scatterRotationJitter: number;
  snapToGridEnabled: boolean;
  activeLayerId: string;
  viewport: SketchViewport;
  onViewportChange(viewport: SketchViewport): void;
}

export type GestureStore = Pick<
  ProjectStore,
  | 'addSketchElement'
  | 'addSketchElements'
  | 'deleteSketchElements'
  | 'moveSketchElements'
  | 'scaleSketchElements'
  | 'setSketchShapeEndpoint'
>;

/** A pointer position as the window reports it, with what the gestures read of it. */
export type GesturePointer = PenEventLike & { clientX: number; clientY: number; shiftKey?: boolean };

export interface GestureContext {
  /** The canvas inputs as they are now. */
  settings(): GestureSettings;
  /** A window position in sketch units. */
  worldPoint(pointer: { clientX: number; clientY: number }): SketchPoint;
  selection(): readonly string[];
  setSelection(ids: string[]): void;
  setGuides(guides: SnapGuide[]): void;
  store(): GestureStore;
}

export interface SketchGesture {
  readonly kind: string;
  readonly pointerId: number;
  /** One move of the gesture's pointer; true when its preview changed. */
  move(pointer: GesturePointer): boolean;
  /** The release: the gesture's one store action, when it changed anything. */
  end(): void;
  /** Dropped (the canvas went away): nothing reaches the project. */
  cancel(): void;
}

/** The layer new elements go to, only when it exists, is shown and is unlocked. */
export function usableLayerId(sketch: Sketch, layerId: string): string | null {
  const layer = sketch.layers.find((l) => l.id === layerId);
  return layer && layer.visible && !layer.locked ? layer.id : null;
}

/** The layer a preview is drawn on: the usable one, else the chosen one. */
export const previewLayerId = (s: GestureSettings) => usableLayerId(s.sketch, s.activeLayerId) ?? s.activeLayerId;

/** A length in screen pixels, in sketch units at the current zoom. */
export const unit = (s: GestureSettings, px: number) => px / clampZoom(s.viewport.zoom);

/** A position on the grid when snapping to it is on. */
export const gridded = (s: GestureSettings, p: SketchPoint) => (s.snapToGridEnabled ? snapPoint(p, GRID_STEP) : p);

export const strokeWidth = (s: GestureSettings) => Math.max(1, Math.round(s.size / 2));

/** The style a new stamp or shape takes from the drawing settings. */
export const stampStyle = (s: GestureSettings, layerId: string, order: number, rotation?: number) => ({
  layerId,
  order,
  color: s.color,
  strokeWidth: strokeWidth(s),
  fill: s.fill ?? undefined,
  opacity: s.opacity,
  rotation,
});

export const rectFrom = (a: SketchPoint, b: SketchPoint): SketchBox => ({
  x: Math.min(a.x, b.x),
  y: Math.min(a.y, b.y),
  w: Math.abs(b.x - a.x),
  h: Math.abs(b.y - a.y),
});

/** Both offsets take the larger magnitude, each keeping its sign (zero counts as positive). */
export function squareFrom(start: SketchPoint, p: SketchPoint): SketchPoint {
  const dx = p.x - start.x;
  const dy = p.y - start.y;
  const side = Math.max(Math.abs(dx), Math.abs(dy));
  return { x: start.x + (dx < 0 ? -side : side), y: start.y + (dy < 0 ? -side : side) };
}

