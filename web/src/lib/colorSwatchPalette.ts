/** The six swatch colours every colour picker offers (entities, cards, story threads, sketches), in this order. */
export const colorSwatchPalette = ['#ef4444', '#f97316', '#eab308', '#22c55e', '#3b82f6', '#a855f7'] as const;
