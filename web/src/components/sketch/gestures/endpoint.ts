/** Dragging one end of a selected line or arrow; Shift keeps 15° steps around the other end. */
import type { SketchShapeElement } from '@/lib/model/types';
import { lineEndpoints, setLineEndpoint, snapAngle } from '@/lib/sketch/geometry';
import { gridded, type GestureContext, type GesturePointer, type SketchGesture } from './context';

export class EndpointGesture implements SketchGesture {
  readonly kind = 'endpoint';
  /** The line as it will be: the stored one with the dragged end moved. */
  copy: SketchShapeElement;

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    readonly line: SketchShapeElement,
    private readonly which: 'from' | 'to',
  ) {
    this.copy = line;
  }

  move(pointer: GesturePointer): boolean {
    let point = gridded(this.ctx.settings(), this.ctx.worldPoint(pointer));
    if (pointer.shiftKey) {
      const ends = lineEndpoints(this.line);
      point = snapAngle(this.which === 'from' ? ends.to : ends.from, point, 15);
    }
    this.copy = setLineEndpoint(this.line, this.which, point);
    return true;
  }

  end(): void {
    const { line, copy, which } = this;
    if (copy.x === line.x && copy.y === line.y && copy.w === line.w && copy.h === line.h) return;
    const ends = lineEndpoints(copy);
    this.ctx.store().setSketchShapeEndpoint(this.ctx.settings().sketch.id, line.id, which, which === 'from' ? ends.from : ends.to);
  }

  cancel(): void {
    this.copy = this.line;
  }
}
