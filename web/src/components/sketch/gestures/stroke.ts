/**
 * Freehand stroke: every coalesced sample with its own position and
 * pressure; on release one stroke element on the active layer.
 */
import { createStrokeElement } from '@/lib/sketch/elements';
import { orderAbove } from '@/lib/sketch/elementOps';
import { coalescedEvents, fillMissingPressure, penPressure } from '@/lib/sketch/penInput';
import type { StrokePoint } from '@/lib/sketch/strokePoints';
import { usableLayerId, type GestureContext, type GesturePointer, type SketchGesture } from './context';

export class StrokeGesture implements SketchGesture {
  readonly kind = 'stroke';
  readonly samples: StrokePoint[] = [];

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    start: GesturePointer,
  ) {
    this.samples.push(this.sample(start));
  }

  private sample(pointer: GesturePointer): StrokePoint {
    const position = this.ctx.worldPoint(pointer);
    const pressure = penPressure(pointer);
    return pressure === undefined ? { x: position.x, y: position.y } : { x: position.x, y: position.y, pressure };
  }

  move(pointer: GesturePointer): boolean {
    for (const sample of coalescedEvents(pointer)) this.samples.push(this.sample(sample as GesturePointer));
    return true;
  }

  end(): void {
    const s = this.ctx.settings();
    const active = usableLayerId(s.sketch, s.activeLayerId);
    if (!active) return;
    const element = createStrokeElement(fillMissingPressure(this.samples), {
      layerId: active,
      order: orderAbove(s.sketch.elements),
      color: s.color,
      size: s.size,
      opacity: s.opacity,
    });
    this.ctx.store().addSketchElement(s.sketch.id, element);
  }

  cancel(): void {}
}
