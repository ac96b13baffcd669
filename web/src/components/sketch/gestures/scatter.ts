/** Scatter: stamps strewn along the pointer's path with a seeded jitter; on release the whole row in one call. */
import type { SketchElement } from '@/lib/model/types';
import { orderAbove } from '@/lib/sketch/elementOps';
import type { SketchPoint } from '@/lib/sketch/geometry';
import { coalescedEvents } from '@/lib/sketch/penInput';
import {
  createStampElement,
  DEFAULT_STAMP_SIZE,
  scatterAlongPath,
  scatterSpacingUnits,
  scatterStampRect,
  seededRandom,
  type StampSource,
} from '@/lib/sketch/stamps';
import { previewLayerId, stampStyle, usableLayerId, type GestureContext, type GesturePointer, type SketchGesture } from './context';

export class ScatterGesture implements SketchGesture {
  readonly kind = 'scatter';
  private readonly path: SketchPoint[];
  elements: SketchElement[];

  constructor(
    private readonly ctx: GestureContext,
    readonly pointerId: number,
    pointer: GesturePointer,
    private readonly source: StampSource,
    private readonly seed: number,
  ) {
    this.path = [ctx.worldPoint(pointer)];
    this.elements = this.strewn();
  }

  private strewn(): SketchElement[] {
    const s = this.ctx.settings();
    const layerId = previewLayerId(s);
    const stamps = scatterAlongPath(this.path, {
      spacing: scatterSpacingUnits(DEFAULT_STAMP_SIZE, s.scatterSpacing),
      size: DEFAULT_STAMP_SIZE,
      sizeJitter: s.scatterSizeJitter,
      rotationJitter: s.scatterRotationJitter,
      random: seededRandom(this.seed),
    });
    return stamps.map((stamp, index) => createStampElement(this.source, scatterStampRect(stamp), stampStyle(s, layerId, index, stamp.rotation)));
  }

  move(pointer: GesturePointer): boolean {
    for (const sample of coalescedEvents(pointer)) this.path.push(this.ctx.worldPoint(sample as GesturePointer));
    this.elements = this.strewn();
    return true;
  }

  end(): void {
    const s = this.ctx.settings();
    const active = usableLayerId(s.sketch, s.activeLayerId);
    if (!active || this.elements.length === 0) return;
    const base = orderAbove(s.sketch.elements);
    this.ctx.store().addSketchElements(
      s.sketch.id,
      this.elements.map((element, index) => ({ ...element, layerId: active, order: base + index })),
    );
  }

  cancel(): void {
    this.elements = [];
  }
}
