/**
 * A stamp dragged open from its corner (a click places it at its default
 * size), snapping like a shape; Shift keeps it square.
 */
import type { SketchElement } from '@/lib/model/types';
import { snapTargets } from '@/lib/sketch/elements';
import { orderAbove } from '@/lib/sketch/elementOps';
import { snapBoxToTargets, type SketchBox, type SketchPoint } from '@/lib/sketch/geometry';
import { createStampElement, stampRect, type StampSource } from '@/lib/sketch/stamps';
import {
  gridded,
  previewLayerId,
  SNAP_THRESHOLD_PX,
  squareFrom,
  stampStyle,
  unit,
  usableLayerId,
  type GestureContext,
  type GesturePointer,
  type SketchGesture,
} from './context';

export class StampGesture implements SketchGesture {
  readonly kind = 'stamp';
  private readonly start: SketchPoint;
  private readonly targets: SketchBox[];
  element: SketchElement;

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    pointer: GesturePointer,
    private readonly source: StampSource,
  ) {
    const s = ctx.settings();
    this.start = gridded(s, ctx.worldPoint(pointer));
    this.targets = snapTargets(s.sketch);
    this.element = createStampElement(source, stampRect(this.start, this.start), stampStyle(s, previewLayerId(s), 0));
  }

  move(pointer: GesturePointer): boolean {
    const s = this.ctx.settings();
    let point = gridded(s, this.ctx.worldPoint(pointer));
    const snap = snapBoxToTargets({ x: point.x, y: point.y, w: 0, h: 0 }, this.targets, unit(s, SNAP_THRESHOLD_PX));
    point = { x: point.x + snap.dx, y: point.y + snap.dy };
    this.ctx.setGuides(snap.guides);
    if (pointer.shiftKey) point = squareFrom(this.start, point);
    this.element = createStampElement(this.source, stampRect(this.start, point), stampStyle(s, this.element.layerId, 0));
    return true;
  }

  end(): void {
    const s = this.ctx.settings();
    const active = usableLayerId(s.sketch, s.activeLayerId);
    if (active) this.ctx.store().addSketchElement(s.sketch.id, { ...this.element, layerId: active, order: orderAbove(s.sketch.elements) });
  }

  cancel(): void {}
}
