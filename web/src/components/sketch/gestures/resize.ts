/** Resizing the selection by one of its eight handles; on release the selection is scaled from its old box to the new one. */
import { resizeBox, type ResizeHandle } from '@/lib/sketch/elements';
import type { SketchBox, SketchPoint } from '@/lib/sketch/geometry';
import { gridded, type GestureContext, type GesturePointer, type SketchGesture } from './context';

export class ResizeGesture implements SketchGesture {
  readonly kind = 'resize';
  private readonly start: SketchPoint;
  box: SketchBox;

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    pointer: GesturePointer,
    private readonly handle: ResizeHandle,
    /** The selection's box when the gesture started. */
    readonly from: SketchBox,
  ) {
    this.start = ctx.worldPoint(pointer);
    this.box = from;
  }

  move(pointer: GesturePointer): boolean {
    const point = gridded(this.ctx.settings(), this.ctx.worldPoint(pointer));
    this.box = resizeBox(this.from, this.handle, point.x - this.start.x, point.y - this.start.y);
    return true;
  }

  end(): void {
    const { from, box } = this;
    if (box.x === from.x && box.y === from.y && box.w === from.w && box.h === from.h) return;
    this.ctx.store().scaleSketchElements(this.ctx.settings().sketch.id, [...this.ctx.selection()], from, box);
  }

  cancel(): void {
    this.box = this.from;
  }
}
