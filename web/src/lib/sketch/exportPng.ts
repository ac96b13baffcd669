/**
 * SVG text to PNG bytes through an image and a 2D surface. The object address
 * is released however the step ends.
 */

/** Larger surfaces are refused before they are made: engines fail or stall on them, some take the web view down. */
export const MAX_PNG_SIDE = 16384;
export const MAX_PNG_PIXELS = 64 * 1024 * 1024;

export interface PngEnvironment {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  loadImage(url: string): Promise<{ width: number; height: number; source: CanvasImageSource }>;
  createSurface(width: number, height: number): {
    context: CanvasRenderingContext2D | null;
    encode(type: string): Promise<Blob | null>;
  };
}

const browserEnvironment = (): PngEnvironment => ({
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  loadImage: (url) =>
    new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve({ width: image.naturalWidth || image.width, height: image.naturalHeight || image.height, source: image });
      image.onerror = () => reject(new Error('load'));
      image.src = url;
    }),
  createSurface: (width, height) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    let context: CanvasRenderingContext2D | null = null;
    try {
      context = canvas.getContext('2d');
    } catch {
      context = null;
    }
    return {
      context,
      encode: (type) =>
        new Promise((resolve) => {
          try {
            canvas.toBlob((blob) => resolve(blob), type);
          } catch {
            resolve(null);
          }
        }),
    };
  },
});

/**
 * The document's own width and height (sketch units, two decimals). Engines
 * report an SVG image's size in whole pixels, which would squeeze a box of
 * 369.25 units into 738 pixels instead of 739.
 */
export function svgDocumentSize(svg: string): { width: number; height: number } | null {
  const root = /^\s*<svg\b[^>]*>/.exec(svg)?.[0];
  if (!root) return null;
  const width = Number(/\swidth="([0-9.]+)"/.exec(root)?.[1]);
  const height = Number(/\sheight="([0-9.]+)"/.exec(root)?.[1]);
  return width > 0 && height > 0 && Number.isFinite(width) && Number.isFinite(height) ? { width, height } : null;
}

/**
 * The document at the surface's size, stretched to fill it exactly. Engines
 * differ in how they scale an SVG image onto a larger surface (some draw it at
 * its own size and enlarge the pixels), so the image is made the surface's size.
 */
function atSurfaceSize(svg: string, width: number, height: number): string {
  return svg.replace(/^(\s*<svg\b)([^>]*)>/, (_all, open: string, attrs: string) => {
    const rest = attrs
      .replace(/\s(width|height|preserveAspectRatio)="[^"]*"/g, '')
      .trimEnd();
    return `${open} width="${width}" height="${height}" preserveAspectRatio="none"${rest}>`;
  });
}

const checkedSize = (width: number, height: number) => {
  if (!Number.isFinite(width) || !Number.isFinite(height) || width > MAX_PNG_SIDE || height > MAX_PNG_SIDE || width * height > MAX_PNG_PIXELS) {
    throw new Error('PNG_CONTEXT_UNAVAILABLE');
  }
};

export async function rasterizeSvgToPng(svg: string, scale = 2, env: PngEnvironment = browserEnvironment()): Promise<Uint8Array> {
  const doc = svgDocumentSize(svg);
  // Known sizes are checked before the engine is asked to lay the document out.
  const target = doc && { width: Math.max(1, Math.round(doc.width * scale)), height: Math.max(1, Math.round(doc.height * scale)) };
  if (target) checkedSize(target.width, target.height);
  const url = env.createObjectURL(new Blob([target ? atSurfaceSize(svg, target.width, target.height) : svg], { type: 'image/svg+xml;charset=utf-8' }));
  try {
    let image: Awaited<ReturnType<PngEnvironment['loadImage']>>;
    try {
      image = await env.loadImage(url);
    } catch {
      throw new Error('PNG_SOURCE_UNREADABLE');
    }
    const width = target?.width ?? Math.max(1, Math.round(image.width * scale));
    const height = target?.height ?? Math.max(1, Math.round(image.height * scale));
    checkedSize(width, height);
    const surface = env.createSurface(width, height);
    if (!surface.context) throw new Error('PNG_CONTEXT_UNAVAILABLE');
    surface.context.drawImage(image.source, 0, 0, width, height);
    const blob = await surface.encode('image/png');
    if (!blob || blob.size === 0) throw new Error('PNG_ENCODE_FAILED');
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    env.revokeObjectURL(url);
  }
}
