/** The sketch tools, their shortcut letters and the drawing settings the page keeps. */
import { colorSwatchPalette } from '@/lib/colorSwatchPalette';
import type { StampSource } from '@/lib/sketch/stamps';

export type SketchTool = 'select' | 'pen' | 'eraser' | 'rect' | 'ellipse' | 'line' | 'arrow' | 'polygon' | 'text' | 'stamp' | 'scatter';

/** Toolbar order with each tool's letter. */
export const toolShortcuts: readonly { tool: SketchTool; key: string }[] = [
  { tool: 'select', key: 'V' },
  { tool: 'pen', key: 'P' },
  { tool: 'eraser', key: 'E' },
  { tool: 'rect', key: 'R' },
  { tool: 'ellipse', key: 'O' },
  { tool: 'line', key: 'L' },
  { tool: 'arrow', key: 'A' },
  { tool: 'polygon', key: 'G' },
  { tool: 'text', key: 'T' },
  { tool: 'stamp', key: 'S' },
  { tool: 'scatter', key: 'B' },
];

export function toolForKey(key: string): SketchTool | undefined {
  const letter = typeof key === 'string' ? key.toUpperCase() : '';
  return toolShortcuts.find((entry) => entry.key === letter)?.tool;
}

const SHAPE_TOOLS: Partial<Record<SketchTool, string>> = { rect: 'rect', ellipse: 'ellipse', line: 'line', arrow: 'arrow', polygon: 'polygon' };

export function toolShape(tool: SketchTool): string | undefined {
  return SHAPE_TOOLS[tool];
}

/** True while the key press comes from somewhere the user types. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== 'function') return false;
  const element = target as HTMLElement;
  if (element.isContentEditable) return true;
  return !!element.closest('input, textarea, select, [contenteditable="true"], [contenteditable=""]');
}

export interface SketchDrawingSettings {
  tool: SketchTool;
  color: string | null;
  size: number;
  fill: string | null;
  opacity: number;
  sides: number;
  stamp: StampSource;
  scatterSpacing: number;
  scatterSizeJitter: number;
  scatterRotationJitter: number;
  snapToGrid: boolean;
}

export const defaultDrawingSettings = (): SketchDrawingSettings => ({
  tool: 'pen',
  color: null,
  size: 4,
  fill: null,
  opacity: 1,
  sides: 3,
  stamp: { kind: 'symbol', id: 'tree' },
  scatterSpacing: 100,
  scatterSizeJitter: 0.3,
  scatterRotationJitter: 15,
  snapToGrid: true,
});

/** Ink and fill swatches: the two theme inks, the default grey, then the shared six. */
export const sketchPalette: readonly string[] = ['#ffffff', '#000000', '#71717a', ...colorSwatchPalette];
