/**
 * The built-in sketch symbols: ten categories of kinds, each kind drawn in
 * two styles — a line outline fitted into the element's box, and a colour
 * icon shown as an image — and the reading of an SVG file into a custom
 * symbol (outlines only).
 */
import type { SketchSymbol } from '@/lib/model/types';
import type { SketchBox } from './sketchBox';
import { SYMBOL_OUTLINE_SOURCE } from './symbolOutlines';

import { symbolCategories, isSymbolKind, type SymbolCategory } from './symbolKinds';

export { symbolCategories, symbolKinds, isSymbolKind, type SymbolCategory } from './symbolKinds';

// ---------------------------------------------------------------------------
// Line style

export type OutlineItem = string | number;

const ARITY: Readonly<Record<string, number>> = { M: 2, L: 2, Q: 4, C: 6, Z: 0 };
const outlineCache = new Map<string, readonly OutlineItem[]>();

/** The kind's outline as a flat list of command letters and numbers; empty for other values. */
export function symbolOutlineItems(kind: string): readonly OutlineItem[] {
  const cached = outlineCache.get(kind);
  if (cached) return cached;
  if (!isSymbolKind(kind) || !Object.hasOwn(SYMBOL_OUTLINE_SOURCE, kind)) return [];
  const items = SYMBOL_OUTLINE_SOURCE[kind]
    .trim()
    .split(/\s+/)
    .map((token) => (token in ARITY ? token : Number(token)));
  outlineCache.set(kind, items);
  return items;
}

export const OUTLINE_COMMAND_ARITY = ARITY;

const round2 = (value: number): number => {
  if (!Number.isFinite(value)) return 0;
  const rounded = Math.round(value * 100) / 100;
  return Object.is(rounded, -0) ? 0 : rounded;
};

/** The kind's outline fitted into a (normalised) box. */
export function symbolOutlinePath(kind: string, box: SketchBox): string {
  let out = '';
  let index = 0;
  for (const item of symbolOutlineItems(kind)) {
    if (typeof item === 'string') {
      out += item;
      index = 0;
      continue;
    }
    const isX = index % 2 === 0;
    const value = round2(isX ? box.x + item * box.w : box.y + item * box.h);
    if (index > 0) out += isX ? ' ' : ',';
    out += String(value);
    index += 1;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Colour style

const ICON_FILES = import.meta.glob<string>('./sketchIcons/*.svg', { query: '?raw', import: 'default', eager: true });

/** Kind → icon document, keyed by the file name without folder and extension. */
export const sketchIconDocuments: Readonly<Record<string, string>> = (() => {
  const table: Record<string, string> = {};
  for (const [path, text] of Object.entries(ICON_FILES)) {
    const name = path.slice(path.lastIndexOf('/') + 1).replace(/\.svg$/, '');
    Object.defineProperty(table, name, { value: text, enumerable: true });
  }
  return table;
})();

export function hasSketchIcon(kind: unknown): boolean {
  return typeof kind === 'string' && Object.hasOwn(sketchIconDocuments, kind);
}

export const iconCategories: readonly SymbolCategory[] = symbolCategories
  .map((category) => ({ id: category.id, kinds: category.kinds.filter(hasSketchIcon) }))
  .filter((category) => category.kinds.length > 0);

const iconUrls = new Map<string, string>();

/** The kind's colour icon as a data address, built once per kind; undefined without an icon. */
export function sketchIconDataUrl(kind: unknown): string | undefined {
  if (!hasSketchIcon(kind)) return undefined;
  const key = kind as string;
  let url = iconUrls.get(key);
  if (url === undefined) {
    url = `data:image/svg+xml,${encodeURIComponent(sketchIconDocuments[key].trim())}`;
    iconUrls.set(key, url);
  }
  return url;
}

// ---------------------------------------------------------------------------
// Custom symbols

const MAX_SYMBOL_PATHS = 60;
const MAX_PATH_LENGTH = 20000;
// Every pattern below is linear: no nested or overlapping quantifiers, so a
// large or hostile file costs one pass.
const PATH_DATA = /^[0-9\s,.+\-eEMmLlHhVvCcSsQqTtAaZz]*$/;
const COMMAND_LETTER = /[MmLlHhVvCcSsQqTtAaZz]/;

/** The value of the first attribute of that name (any case), single- or double-quoted. */
function firstAttribute(text: string, name: string): string | undefined {
  const pattern = new RegExp(`(?:^|[\\s"'])${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'i');
  const match = pattern.exec(text);
  return match ? (match[1] ?? match[2]) : undefined;
}

function leadingNumber(value: string | undefined): number {
  if (value === undefined) return Number.NaN;
  const match = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)/.exec(value);
  return match ? Number(match[1]) : Number.NaN;
}

export function parseSvgSymbol(text: unknown): SketchSymbol | undefined {
  try {
    if (typeof text !== 'string' || !text.includes('<svg')) return undefined;
    let viewBox: [number, number, number, number] | undefined;
    const viewBoxText = firstAttribute(text, 'viewBox');
    if (viewBoxText !== undefined) {
      const numbers = viewBoxText
        .split(/[\s,]+/)
        .filter((part) => part !== '')
        .map(Number)
        .filter((value) => Number.isFinite(value));
      if (numbers.length === 4 && numbers[2] > 0 && numbers[3] > 0) viewBox = [numbers[0], numbers[1], numbers[2], numbers[3]];
    }
    if (!viewBox) {
      const width = leadingNumber(firstAttribute(text, 'width'));
      const height = leadingNumber(firstAttribute(text, 'height'));
      if (Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0) viewBox = [0, 0, width, height];
    }
    if (!viewBox) return undefined;

    const paths: string[] = [];
    const startTag = /<path\b[^>]*>/gi;
    for (let match = startTag.exec(text); match && paths.length < MAX_SYMBOL_PATHS; match = startTag.exec(text)) {
      const data = /\sd\s*=\s*(?:"([^"]*)"|'([^']*)')/i.exec(match[0]);
      if (!data) continue;
      const value = (data[1] ?? data[2]).trim();
      if (value.length > MAX_PATH_LENGTH || !PATH_DATA.test(value) || !COMMAND_LETTER.test(value)) continue;
      paths.push(value);
    }
    return paths.length > 0 ? { viewBox, paths } : undefined;
  } catch {
    return undefined;
  }
}

const round4 = (value: number): string => {
  const rounded = Math.round(value * 10000) / 10000;
  return String(Object.is(rounded, -0) ? 0 : rounded);
};

/** Stretches a custom symbol's drawing to fill the box. */
export function customSymbolTransform(symbol: SketchSymbol, box: SketchBox): string {
  const [vx, vy, vw, vh] = symbol.viewBox;
  const sx = vw > 0 ? box.w / vw : 0;
  const sy = vh > 0 ? box.h / vh : 0;
  return `translate(${round4(box.x)},${round4(box.y)}) scale(${round4(sx)},${round4(sy)}) translate(${round4(-vx)},${round4(-vy)})`;
}
