/**
 * The export behind the page's three buttons: one at a time, on the sketch and
 * layer choice as they were when the button was pressed, and never filing its
 * result into a project opened while it ran.
 */
import type { Asset, Entity, Sketch, SketchSymbol } from '@/lib/model/types';
import { SKETCH_EXPORT_MIME, sketchExportFileName, sketchPictureAssetIds, sketchToSvg, sketchWithLayers, type SketchExportFormat } from './export';

export type SketchExportTarget = 'file' | 'assets';

export interface SketchExportProject {
  assets: readonly Asset[];
  entities: readonly Entity[];
  assetFolders: readonly { id: string }[];
}

export interface SketchExportDeps {
  project(): SketchExportProject | null;
  /** False once another project (or another opening of it) has replaced the one the export began in. */
  stillOpen(): boolean;
  readPicture(asset: Asset): Promise<string | null>;
  rasterize(svg: string): Promise<Uint8Array>;
  /**
   * True when written, false when the writer cancelled the dialog. An SVG
   * comes as its text: a drawing of long strokes runs to tens of megabytes,
   * and text crosses to the desktop side as it is, bytes only as a list.
   */
  saveFile(fileName: string, contents: string | Uint8Array, format: SketchExportFormat): Promise<boolean>;
  importAsset(folderId: string, file: { name: string; kind: string; mimeType: string; fileName: string; bytes: Uint8Array }): Promise<string>;
  defaultName: string;
}

export interface SketchExportRequest {
  sketch: Sketch;
  leftOut: readonly string[];
  format: SketchExportFormat;
  target: SketchExportTarget;
}

export type SketchExportOutcome = { status: 'done' } | { status: 'cancelled' } | { status: 'dropped' } | { status: 'failed'; error: string };

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error ?? ''));

export async function runSketchExport(request: SketchExportRequest, deps: SketchExportDeps): Promise<SketchExportOutcome> {
  const project = deps.project();
  if (!project) return { status: 'dropped' };
  const folderId = project.assetFolders[0]?.id;
  if (request.target === 'assets' && !folderId) return { status: 'dropped' };
  const format: SketchExportFormat = request.target === 'assets' ? 'png' : request.format;
  try {
    const sketch = sketchWithLayers(request.sketch, request.leftOut);
    const assets = new Map(project.assets.map((asset) => [asset.id, asset]));
    const entities = new Map(project.entities.map((entity) => [entity.id, entity]));
    const entityPortrait = (id: string) => entities.get(id)?.imageAssetId ?? undefined;
    const pictures = new Map<string, string>();
    for (const id of sketchPictureAssetIds(sketch, entityPortrait)) {
      const asset = assets.get(id);
      if (!asset) continue;
      const url = await deps.readPicture(asset).catch(() => null);
      if (!deps.stillOpen()) return { status: 'dropped' };
      if (url) pictures.set(id, url);
    }
    const symbolOf = (id: string): SketchSymbol | undefined => assets.get(id)?.sketchSymbol ?? undefined;
    const svg = sketchToSvg(sketch, { pictures, entityPortrait, symbolOf, background: format === 'png' ? '#ffffff' : undefined });
    const contents = format === 'png' ? await deps.rasterize(svg) : svg;
    if (!deps.stillOpen()) return { status: 'dropped' };
    const fileName = sketchExportFileName(request.sketch, format);
    if (request.target === 'assets') {
      const name = request.sketch.name.trim() || deps.defaultName;
      const id = await deps.importAsset(folderId!, { name, kind: 'image', mimeType: SKETCH_EXPORT_MIME.png, fileName, bytes: contents as Uint8Array });
      if (id === '') return { status: 'failed', error: 'IMPORT_FAILED' };
      return { status: 'done' };
    }
    return (await deps.saveFile(fileName, contents, format)) ? { status: 'done' } : { status: 'cancelled' };
  } catch (error) {
    if (!deps.stillOpen()) return { status: 'dropped' };
    return { status: 'failed', error: messageOf(error) };
  }
}
