/** Eraser sweep: every element it passes over is marked; on release all of them go in one deletion. */
import { topmostElementAt } from '@/lib/sketch/elements';
import { coalescedEvents } from '@/lib/sketch/penInput';
import { HIT_TOLERANCE_PX, unit, type GestureContext, type GesturePointer, type SketchGesture } from './context';

export class EraseGesture implements SketchGesture {
  readonly kind = 'erase';
  /** Grows in place; the canvas dims what it holds. */
  readonly marked = new Set<string>();

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    start: GesturePointer,
  ) {
    this.mark(start);
  }

  private mark(pointer: GesturePointer): boolean {
    const s = this.ctx.settings();
    const hit = topmostElementAt(s.sketch, this.ctx.worldPoint(pointer), unit(s, HIT_TOLERANCE_PX));
    if (!hit || this.marked.has(hit.id)) return false;
    this.marked.add(hit.id);
    return true;
  }

  move(pointer: GesturePointer): boolean {
    let changed = false;
    for (const sample of coalescedEvents(pointer)) if (this.mark(sample as GesturePointer)) changed = true;
    return changed;
  }

  end(): void {
    if (this.marked.size === 0) return;
    this.ctx.store().deleteSketchElements(this.ctx.settings().sketch.id, [...this.marked]);
  }

  cancel(): void {
    this.marked.clear();
  }
}
