/** A box in sketch units: its top left corner, width and height. */
export interface SketchBox {
  x: number;
  y: number;
  w: number;
  h: number;
}
