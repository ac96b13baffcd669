/**
 * A shape drawn from corner to corner. The starting corner snaps to the grid
 * only; the moving corner also snaps to other elements (with guides), Shift
 * makes lines keep 15° steps and fillable shapes square. On release a shape
 * smaller than one unit both ways is dropped.
 */
import type { SketchShapeElement } from '@/lib/model/types';
import { createShapeElement, snapTargets } from '@/lib/sketch/elements';
import { orderAbove } from '@/lib/sketch/elementOps';
import { isFillableShape, isLineShape, snapAngle, snapBoxToTargets, type SketchBox, type SketchPoint } from '@/lib/sketch/geometry';
import {
  gridded,
  previewLayerId,
  SNAP_THRESHOLD_PX,
  squareFrom,
  strokeWidth,
  unit,
  usableLayerId,
  type GestureContext,
  type GesturePointer,
  type SketchGesture,
} from './context';

export class ShapeGesture implements SketchGesture {
  readonly kind = 'shape';
  private readonly start: SketchPoint;
  private readonly targets: SketchBox[];
  element: SketchShapeElement;

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    pointer: GesturePointer,
    shape: SketchShapeElement['shape'],
  ) {
    const s = ctx.settings();
    this.start = gridded(s, ctx.worldPoint(pointer));
    this.targets = snapTargets(s.sketch);
    this.element = createShapeElement(shape, { x: this.start.x, y: this.start.y, w: 0, h: 0 }, {
      layerId: previewLayerId(s),
      order: 0,
      color: s.color,
      strokeWidth: strokeWidth(s),
      fill: s.fill ?? undefined,
      opacity: s.opacity,
      sides: s.sides,
    });
  }

  move(pointer: GesturePointer): boolean {
    const s = this.ctx.settings();
    let point = gridded(s, this.ctx.worldPoint(pointer));
    const shape = this.element.shape;
    if (pointer.shiftKey && isLineShape(shape)) {
      point = snapAngle(this.start, point, 15);
      this.ctx.setGuides([]);
    } else {
      const snap = snapBoxToTargets({ x: point.x, y: point.y, w: 0, h: 0 }, this.targets, unit(s, SNAP_THRESHOLD_PX));
      point = { x: point.x + snap.dx, y: point.y + snap.dy };
      this.ctx.setGuides(snap.guides);
      if (pointer.shiftKey && isFillableShape(shape)) point = squareFrom(this.start, point);
    }
    this.element = { ...this.element, w: point.x - this.start.x, h: point.y - this.start.y };
    return true;
  }

  end(): void {
    const { element } = this;
    if (Math.abs(element.w) < 1 && Math.abs(element.h) < 1) return;
    const s = this.ctx.settings();
    const active = usableLayerId(s.sketch, s.activeLayerId);
    if (active) this.ctx.store().addSketchElement(s.sketch.id, { ...element, layerId: active, order: orderAbove(s.sketch.elements) });
  }

  cancel(): void {}
}
