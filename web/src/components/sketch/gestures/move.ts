/**
 * Moving the selection: the offset follows the pointer on the grid and
 * snaps the selection's box to the other elements. A press on one member of
 * a multiple selection that never moves selects that member alone.
 */
import { snapTargets } from '@/lib/sketch/elements';
import { snapBoxToTargets, snapValue, type SketchBox, type SketchPoint } from '@/lib/sketch/geometry';
import { GRID_STEP, SNAP_THRESHOLD_PX, unit, type GestureContext, type GesturePointer, type SketchGesture } from './context';

export class MoveGesture implements SketchGesture {
  readonly kind = 'move';
  private readonly start: SketchPoint;
  private readonly targets: SketchBox[];
  offset: SketchPoint = { x: 0, y: 0 };

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    pointer: GesturePointer,
    /** The selection's box when the gesture started. */
    private readonly box: SketchBox,
    /** Pressed on one member of a multiple selection: a click without a drag selects it alone. */
    private readonly narrowTo?: string,
  ) {
    this.start = ctx.worldPoint(pointer);
    this.targets = snapTargets(ctx.settings().sketch, [...ctx.selection()]);
  }

  move(pointer: GesturePointer): boolean {
    const s = this.ctx.settings();
    const position = this.ctx.worldPoint(pointer);
    let d = { x: position.x - this.start.x, y: position.y - this.start.y };
    if (s.snapToGridEnabled) d = { x: snapValue(d.x, GRID_STEP), y: snapValue(d.y, GRID_STEP) };
    const snap = snapBoxToTargets({ ...this.box, x: this.box.x + d.x, y: this.box.y + d.y }, this.targets, unit(s, SNAP_THRESHOLD_PX));
    this.offset = { x: d.x + snap.dx, y: d.y + snap.dy };
    this.ctx.setGuides(snap.guides);
    return true;
  }

  end(): void {
    const { offset } = this;
    if (offset.x !== 0 || offset.y !== 0) {
      this.ctx.store().moveSketchElements(this.ctx.settings().sketch.id, [...this.ctx.selection()], offset.x, offset.y);
    } else if (this.narrowTo) this.ctx.setSelection([this.narrowTo]);
  }

  cancel(): void {
    this.offset = { x: 0, y: 0 };
  }
}
