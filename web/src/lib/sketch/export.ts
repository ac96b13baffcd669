/**
 * A sketch written out as a stand-alone SVG document (and, through a canvas,
 * as PNG bytes). The document is built from the same path functions the
 * canvas draws with, so the file shows what the writer sees.
 */
import type { Sketch, SketchElement, SketchSymbol } from '@/lib/model/types';
import { strokeElementOutline, visibleLayerStacks } from './strokeOutline';
import { elementBounds } from './elementOps';
import { arrowHeadPath, isFillableShape, lineEndpoints, normalizeRect, shapePath, type SketchBox } from './geometry';
import { customSymbolTransform, sketchIconDataUrl } from './symbols';

export type SketchExportFormat = 'svg' | 'png';

export const SKETCH_EXPORT_MIME: Record<SketchExportFormat, string> = { svg: 'image/svg+xml', png: 'image/png' };
const SVG_NS = 'http://www.w3.org/2000/svg';
const EXPORT_MARGIN = 24;

export interface SketchSvgOptions {
  /** Pictures already read, as data addresses, by asset id. */
  pictures?: ReadonlyMap<string, string>;
  /** The portrait asset of an entity, if it has one. */
  entityPortrait?: (entityId: string) => string | undefined;
  /** The own symbol stored on an asset, if any. */
  symbolOf?: (assetId: string) => SketchSymbol | undefined;
  /** A colour painted under the whole export box (PNG gets white). */
  background?: string;
}

/** Two decimals, halves towards +∞, no negative zero, shortest form. */
export function roundExportNumber(value: number): number {
  if (!Number.isFinite(value)) return 0;
  const rounded = Math.floor(value * 100 + 0.5) / 100;
  return Object.is(rounded, -0) ? 0 : rounded;
}

const n = (value: number) => String(roundExportNumber(value));

export function escapeXmlText(text: unknown): string {
  return String(text ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&apos;');
}

// eslint-disable-next-line no-control-regex
const UNSAFE_NAME_CHARACTERS = /[<>:"/\\|?*\u0000-\u001f]/g;

export function sketchExportFileName(sketch: Pick<Sketch, 'name'>, format: SketchExportFormat): string {
  const cleaned = String(sketch.name ?? '')
    .trim()
    .replace(UNSAFE_NAME_CHARACTERS, '_');
  // Cut by code points so a name never ends in half a surrogate pair.
  const stem = [...cleaned].slice(0, 60).join('');
  return `${stem === '' ? 'sketch' : stem}.${format}`;
}

/** The sketch reduced to the chosen layers (the sketch itself when none is left out). */
export function sketchWithLayers(sketch: Sketch, leftOut: Iterable<string>): Sketch {
  const excluded = new Set(leftOut);
  if (!sketch.layers.some((layer) => excluded.has(layer.id))) return sketch;
  const layers = sketch.layers.filter((layer) => !excluded.has(layer.id));
  const kept = new Set(layers.map((layer) => layer.id));
  return { ...sketch, layers, elements: sketch.elements.filter((element) => kept.has(element.layerId)) };
}

export function sketchExportBounds(sketch: Sketch): SketchBox {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const { elements } of visibleLayerStacks(sketch)) {
    for (const element of elements) {
      const b = elementBounds(element);
      if (b.x === 0 && b.y === 0 && b.w === 0 && b.h === 0) continue;
      if (![b.x, b.y, b.w, b.h].every(Number.isFinite)) continue;
      left = Math.min(left, b.x);
      top = Math.min(top, b.y);
      right = Math.max(right, b.x + b.w);
      bottom = Math.max(bottom, b.y + b.h);
    }
  }
  if (left === Infinity) return { x: 0, y: 0, w: 100, h: 100 };
  return { x: left - EXPORT_MARGIN, y: top - EXPORT_MARGIN, w: right - left + 2 * EXPORT_MARGIN, h: bottom - top + 2 * EXPORT_MARGIN };
}

const boxOf = (e: { x: number; y: number; w: number; h: number }) => normalizeRect({ x: e.x, y: e.y, w: e.w, h: e.h });
const opacityAttr = (e: SketchElement) => (typeof e.opacity === 'number' && e.opacity !== 1 ? ` opacity="${n(e.opacity)}"` : '');
const rotationAttr = (box: SketchBox, rotation: number | undefined) =>
  rotation ? ` transform="rotate(${n(rotation)} ${n(box.x + box.w / 2)} ${n(box.y + box.h / 2)})"` : '';

// Stored symbols are never changed in place (an edit makes a new object), so
// their texts are kept per object: a second export, and every stamp of one
// own symbol in the same style, reuse them. Stroke outlines are kept the same
// way, shared with the canvas.
const symbolTexts = new WeakMap<object, Map<string, string>>();

function symbolPathsOf(symbol: SketchSymbol, fill: string, color: string, strokeWidth: number): string {
  let styles = symbolTexts.get(symbol);
  if (!styles) symbolTexts.set(symbol, (styles = new Map()));
  const key = JSON.stringify([fill, color, strokeWidth]);
  let text = styles.get(key);
  if (text === undefined) {
    text = symbol.paths
      .map(
        (d) =>
          `<path d="${escapeXmlText(d)}" fill="${escapeXmlText(fill)}" stroke="${escapeXmlText(color)}"` +
          ` stroke-width="${n(strokeWidth)}" vector-effect="non-scaling-stroke" stroke-linecap="round" stroke-linejoin="round"/>`,
      )
      .join('');
    styles.set(key, text);
  }
  return text;
}

/** A picture element (an image, an icon, an entity's portrait) at the element's box. */
export function sketchImageToSvg(
  element: Extract<SketchElement, { kind: 'image' | 'icon' | 'entity' }>,
  href: string,
): string {
  const box = boxOf(element);
  const image =
    `<image href="${escapeXmlText(href)}" x="${n(box.x)}" y="${n(box.y)}" width="${n(box.w)}" height="${n(box.h)}"` +
    ` preserveAspectRatio="xMidYMid meet"${opacityAttr(element)}/>`;
  return element.rotation ? `<g${rotationAttr(box, element.rotation)}>${image}</g>` : image;
}

export function sketchElementToSvg(element: SketchElement, options: SketchSvgOptions = {}): string {
  switch (element.kind) {
    case 'stroke': {
      const d = strokeElementOutline(element);
      if (d === '') return '';
      return `<path d="${escapeXmlText(d)}" fill="${escapeXmlText(element.color)}" fill-rule="nonzero"${opacityAttr(element)}/>`;
    }
    case 'shape': {
      const box = boxOf(element);
      const outer = `<g${opacityAttr(element)}${rotationAttr(box, element.rotation)}>`;
      if (element.shape === 'custom') {
        const symbol = element.symbolAssetId ? options.symbolOf?.(element.symbolAssetId) : undefined;
        if (!symbol || !Array.isArray(symbol.paths) || symbol.paths.length === 0) return '';
        const paths = symbolPathsOf(symbol, element.fill ?? 'none', element.color, element.strokeWidth);
        return `${outer}<g transform="${escapeXmlText(customSymbolTransform(symbol, box))}">${paths}</g></g>`;
      }
      const d = shapePath(element);
      if (d === undefined) return '';
      const fill = isFillableShape(element.shape) && element.fill ? element.fill : 'none';
      let body =
        `<path d="${escapeXmlText(d)}" fill="${escapeXmlText(fill)}" stroke="${escapeXmlText(element.color)}"` +
        ` stroke-width="${n(element.strokeWidth)}" stroke-linecap="round" stroke-linejoin="round"/>`;
      if (element.shape === 'arrow') {
        const ends = lineEndpoints(element);
        body += `<path d="${escapeXmlText(arrowHeadPath(ends.from, ends.to, element.strokeWidth * 5))}" fill="${escapeXmlText(element.color)}"/>`;
      }
      return `${outer}${body}</g>`;
    }
    case 'text':
      return (
        `<text x="${n(element.x)}" y="${n(element.y)}" fill="${escapeXmlText(element.color)}" font-size="${n(element.fontSize)}"` +
        ` font-family="system-ui, sans-serif"${opacityAttr(element)}>${escapeXmlText(element.text)}</text>`
      );
    case 'icon': {
      const href = sketchIconDataUrl(element.icon);
      return href ? sketchImageToSvg(element, href) : '';
    }
    case 'entity': {
      const assetId = options.entityPortrait?.(element.entityId);
      const href = assetId ? options.pictures?.get(assetId) : undefined;
      return href ? sketchImageToSvg(element, href) : '';
    }
    case 'image': {
      const href = options.pictures?.get(element.assetId);
      return href ? sketchImageToSvg(element, href) : '';
    }
    default:
      return '';
  }
}

/** The whole sketch as one line of SVG (no XML declaration). */
export function sketchToSvg(sketch: Sketch, options: SketchSvgOptions = {}): string {
  const box = sketchExportBounds(sketch);
  let out = `<svg xmlns="${SVG_NS}" width="${n(box.w)}" height="${n(box.h)}" viewBox="${n(box.x)} ${n(box.y)} ${n(box.w)} ${n(box.h)}">`;
  if (options.background) {
    out += `<rect x="${n(box.x)}" y="${n(box.y)}" width="${n(box.w)}" height="${n(box.h)}" fill="${escapeXmlText(options.background)}"/>`;
  }
  for (const { layer, elements } of visibleLayerStacks(sketch)) {
    const content = elements.map((element) => sketchElementToSvg(element, options)).join('');
    if (content === '') continue;
    const opacity = typeof layer.opacity === 'number' && layer.opacity !== 1 ? ` opacity="${n(layer.opacity)}"` : '';
    out += `<g${opacity}>${content}</g>`;
  }
  return `${out}</svg>`;
}

/** The asset ids of every picture the sketch shows (images and entity portraits), each once. */
export function sketchPictureAssetIds(sketch: Sketch, entityPortrait: (entityId: string) => string | undefined): string[] {
  const ids = new Set<string>();
  for (const element of sketch.elements) {
    if (element.kind === 'image' && element.assetId) ids.add(element.assetId);
    if (element.kind === 'entity') {
      const portrait = entityPortrait(element.entityId);
      if (portrait) ids.add(portrait);
    }
  }
  return [...ids];
}
