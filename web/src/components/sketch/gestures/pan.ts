/** Pan: the view follows the pointer; nothing reaches the project. */
import { panViewport } from '@/lib/sketch/geometry';
import type { GestureContext, GesturePointer, SketchGesture } from './context';

export class PanGesture implements SketchGesture {
  readonly kind = 'pan';
  private last: { x: number; y: number };

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    start: GesturePointer,
  ) {
    this.last = { x: start.clientX, y: start.clientY };
  }

  move(pointer: GesturePointer): boolean {
    const dx = pointer.clientX - this.last.x;
    const dy = pointer.clientY - this.last.y;
    this.last = { x: pointer.clientX, y: pointer.clientY };
    const s = this.ctx.settings();
    s.onViewportChange(panViewport(s.viewport, dx, dy));
    return false;
  }

  end(): void {}

  cancel(): void {}
}
