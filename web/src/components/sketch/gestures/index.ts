/** The canvas's gestures, one small object each. */
export { EndpointGesture } from './endpoint';
export { EraseGesture } from './erase';
export { MarqueeGesture } from './marquee';
export { MoveGesture } from './move';
export { PanGesture } from './pan';
export { ResizeGesture } from './resize';
export { ScatterGesture } from './scatter';
export { ShapeGesture } from './shape';
export { StampGesture } from './stamp';
export { StrokeGesture } from './stroke';
export { GRID_STEP, usableLayerId, type GestureContext, type GestureSettings, type SketchGesture } from './context';

import type { EndpointGesture } from './endpoint';
import type { EraseGesture } from './erase';
import type { MarqueeGesture } from './marquee';
import type { MoveGesture } from './move';
import type { PanGesture } from './pan';
import type { ResizeGesture } from './resize';
import type { ScatterGesture } from './scatter';
import type { ShapeGesture } from './shape';
import type { StampGesture } from './stamp';
import type { StrokeGesture } from './stroke';

/** Any one gesture; its `kind` tells which preview the canvas draws. */
export type Gesture =
  | PanGesture
  | StrokeGesture
  | EraseGesture
  | ShapeGesture
  | StampGesture
  | ScatterGesture
  | MoveGesture
  | MarqueeGesture
  | ResizeGesture
  | EndpointGesture;
