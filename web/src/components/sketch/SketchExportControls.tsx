/**
 * The export buttons of the sketch name row, the layer choice for the export
 * and the failure line under the row. The layer choice and the last error
 * belong to the page and end with it.
 */
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Download, Images, Layers } from 'lucide-react';
import type { Sketch } from '@/lib/model/types';
import { assetDataUrl } from '@/lib/persistence/assetFiles';
import { saveBinaryFileAs, saveTextFileAs } from '@/lib/persistence/fileDialogs';
import { SKETCH_EXPORT_MIME, type SketchExportFormat } from '@/lib/sketch/export';
import { rasterizeSvgToPng } from '@/lib/sketch/exportPng';
import { runSketchExport, type SketchExportTarget } from '@/lib/sketch/exportSketch';
import { sortedLayers } from '@/lib/sketch/sketches';
import { projectGeneration, useProjectStore } from '@/stores/projectStore';

export interface SketchExportState {
  running: boolean;
  error: string | null;
  leftOut: readonly string[];
  setLeftOut(next: readonly string[]): void;
  exportSketch(sketch: Sketch, format: SketchExportFormat, target: SketchExportTarget): Promise<void>;
}

function openProjectKey(): string | null {
  const { currentProject, projectPath } = useProjectStore.getState();
  return currentProject ? `${projectPath ?? ''}\u0000${currentProject.meta.id}\u0000${projectGeneration()}` : null;
}

export function useSketchExport(): SketchExportState {
  const { t } = useTranslation();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [leftOut, setLeftOut] = useState<readonly string[]>([]);
  // The flag is read synchronously so a second press while the first still runs is a no-op.
  const runningRef = useRef(false);

  const exportSketch = useCallback(
    async (sketch: Sketch, format: SketchExportFormat, target: SketchExportTarget) => {
      if (runningRef.current) return;
      const started = openProjectKey();
      if (started === null) return;
      const root = useProjectStore.getState().projectPath;
      runningRef.current = true;
      setRunning(true);
      setError(null);
      try {
        const outcome = await runSketchExport(
          { sketch, leftOut, format, target },
          {
            project: () => useProjectStore.getState().currentProject?.data ?? null,
            stillOpen: () => openProjectKey() === started,
            readPicture: (asset) => assetDataUrl(asset, root),
            rasterize: (svg) => rasterizeSvgToPng(svg, 2),
            saveFile: (fileName, contents, fmt) => {
              const filters = [{ name: fmt.toUpperCase(), extensions: [fmt] }];
              const title = t('sketches.export.saveTitle');
              return typeof contents === 'string'
                ? saveTextFileAs(title, fileName, contents, filters, SKETCH_EXPORT_MIME[fmt])
                : saveBinaryFileAs(title, fileName, contents, filters, SKETCH_EXPORT_MIME[fmt]);
            },
            importAsset: (folderId, file) => useProjectStore.getState().importAsset(folderId, file),
            defaultName: t('sketches.defaultName'),
          },
        );
        if (outcome.status === 'failed') setError(outcome.error);
      } finally {
        runningRef.current = false;
        setRunning(false);
      }
    },
    [leftOut, t],
  );

  return { running, error, leftOut, setLeftOut, exportSketch };
}

export function SketchExportControls({ sketch, state }: { sketch: Sketch; state: SketchExportState }) {
  const { t } = useTranslation();
  const [menuOpen, setMenuOpen] = useState(false);
  const left = new Set(state.leftOut);
  const chosen = sketch.layers.filter((layer) => !left.has(layer.id)).length;
  const toggle = (id: string, ticked: boolean) =>
    state.setLeftOut(ticked ? state.leftOut.filter((other) => other !== id) : [...state.leftOut.filter((other) => other !== id), id]);
  return (
    <div className="qm-sketch-export">
      <button type="button" className="qm-sketch-export-button" title={t('sketches.export.hint')} disabled={state.running} onClick={() => void state.exportSketch(sketch, 'svg', 'file')}>
        <Download size={14} aria-hidden />
        {t('sketches.export.svg')}
      </button>
      <button type="button" className="qm-sketch-export-button" title={t('sketches.export.hint')} disabled={state.running} onClick={() => void state.exportSketch(sketch, 'png', 'file')}>
        <Download size={14} aria-hidden />
        {t('sketches.export.png')}
      </button>
      <div className="qm-sketch-export-layers">
        <button
          type="button"
          className="qm-sketch-export-button"
          title={t('sketches.export.layersHint')}
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((open) => !open)}
        >
          <Layers size={14} aria-hidden />
          {`${chosen}/${sketch.layers.length}`}
        </button>
        {menuOpen ? (
          <div className="qm-sketch-export-menu" role="group" aria-label={t('sketches.export.layersTitle')}>
            <div className="qm-sketch-export-menu-title">{t('sketches.export.layersTitle')}</div>
            {sortedLayers(sketch.layers)
              .reverse()
              .map((layer) => (
                <label key={layer.id} className="qm-sketch-export-menu-row">
                  <input type="checkbox" checked={!left.has(layer.id)} onChange={(event) => toggle(layer.id, event.target.checked)} />
                  <span>{layer.name}</span>
                </label>
              ))}
          </div>
        ) : null}
      </div>
      <button type="button" className="qm-sketch-export-button" title={t('sketches.export.assetsHint')} disabled={state.running} onClick={() => void state.exportSketch(sketch, 'png', 'assets')}>
        <Images size={14} aria-hidden />
        {t('sketches.export.toAssets')}
      </button>
    </div>
  );
}

export function SketchExportError({ state }: { state: SketchExportState }) {
  const { t } = useTranslation();
  if (!state.error) return null;
  return (
    <div className="qm-sketch-export-error" role="alert">
      {t('sketches.export.failed', { error: state.error })}
    </div>
  );
}
