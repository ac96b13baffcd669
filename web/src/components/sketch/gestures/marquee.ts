/** Box selection: on release every element inside the box joins the selection (a box of 2 units or less selects nothing). */
import { elementsInRect } from '@/lib/sketch/elements';
import type { SketchBox, SketchPoint } from '@/lib/sketch/geometry';
import { rectFrom, type GestureContext, type GesturePointer, type SketchGesture } from './context';

export class MarqueeGesture implements SketchGesture {
  readonly kind = 'marquee';
  private readonly start: SketchPoint;
  rect: SketchBox;

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    pointer: GesturePointer,
  ) {
    this.start = ctx.worldPoint(pointer);
    this.rect = { x: this.start.x, y: this.start.y, w: 0, h: 0 };
  }

  move(pointer: GesturePointer): boolean {
    this.rect = rectFrom(this.start, this.ctx.worldPoint(pointer));
    return true;
  }

  end(): void {
    const { rect } = this;
    if (rect.w <= 2 && rect.h <= 2) return;
    const inside = elementsInRect(this.ctx.settings().sketch, rect).map((e) => e.id);
    const next = [...this.ctx.selection()];
    for (const id of inside) if (!next.includes(id)) next.push(id);
    this.ctx.setSelection(next);
  }

  cancel(): void {}
}
