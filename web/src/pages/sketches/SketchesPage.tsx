/**
 * The Sketches page: the list of sketches and, around the open one, the
 * toolbar, the canvas, the inspector, the layers and what links to it. The
 * page keeps only view state; every edit goes through the project store.
 */
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen, PenLine, Plus, Trash2 } from 'lucide-react';
import { EmptyStatePanel } from '@/components/EmptyStatePanel';
import { AssetPickerDialog } from '@/components/assets/AssetPickerDialog';
import { EntityPicker } from '@/components/cards/pickers/EntityPicker';
import { SketchCanvas } from '@/components/sketch/SketchCanvas';
import { sketchViewStats } from '@/components/sketch/SketchElementView';
import { SketchExportControls, SketchExportError, useSketchExport } from '@/components/sketch/SketchExportControls';
import { SketchSymbolPicker, importSketchSymbol } from '@/components/sketch/SketchSymbolPicker';
import { readAssetText } from '@/lib/persistence/assetFiles';
import { SketchInspector } from '@/components/sketch/SketchInspector';
import { SketchLayersPanel } from '@/components/sketch/SketchLayersPanel';
import { SketchToolbar, type SketchSettingChange } from '@/components/sketch/SketchToolbar';
import { defaultDrawingSettings, isTypingTarget, toolForKey, type SketchDrawingSettings } from '@/components/sketch/sketchTools';
import { useResolvedTheme } from '@/stores/resolvedTheme';
import type { Asset, Sketch } from '@/lib/model/types';
import { defaultInkColor } from '@/lib/sketch/elements';
import { clampZoom, isFillableShape, zoomViewportAt, type SketchViewport } from '@/lib/sketch/geometry';
import { sortedLayers } from '@/lib/sketch/sketches';
import type { StampSource } from '@/lib/sketch/stamps';
import { projectGeneration, useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { SketchUsagePanel } from './SketchUsagePanel';
import './sketches.css';

// Test builds count element-view renders here, so the page benchmark can
// check that strokes, pans and previews redraw no element view.
if (import.meta.env.VITE_QM_TEST === '1') (window as unknown as { __qmSketchPage?: unknown }).__qmSketchPage = { stats: sketchViewStats };

const RESET_VIEW: SketchViewport = { x: 0, y: 0, zoom: 1 };
const collator = new Intl.Collator(undefined);
type OpenPicker = 'none' | 'symbol' | 'symbolImport' | 'entity' | 'image';

/** The layer new drawing lands on: the chosen one, else the top visible unlocked one, else the top one. */
export function effectiveActiveLayerId(sketch: Sketch, chosen: string | null): string {
  if (chosen && sketch.layers.some((layer) => layer.id === chosen)) return chosen;
  const topFirst = sortedLayers(sketch.layers).reverse();
  return (topFirst.find((layer) => layer.visible && !layer.locked) ?? topFirst[0])?.id ?? '';
}

function SketchNameField({ sketch }: { sketch: Sketch }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      className="qm-sketch-name"
      type="text"
      value={draft ?? sketch.name}
      placeholder={t('sketches.namePlaceholder')}
      aria-label={t('sketches.rename')}
      onFocus={() => setDraft(sketch.name)}
      onChange={(event) => {
        setDraft(event.target.value);
        useProjectStore.getState().renameSketch(sketch.id, event.target.value);
      }}
      onBlur={() => setDraft(null)}
    />
  );
}

export function SketchesPage() {
  const { t } = useTranslation();
  const sketches = useProjectStore((s) => s.currentProject?.data.sketches);
  const selectedSketchId = useUiStore((s) => s.selectedSketchId);
  const theme = useResolvedTheme();
  const [openId, setOpenId] = useState<string | null>(null);
  const [settings, setSettings] = useState<SketchDrawingSettings>(defaultDrawingSettings);
  const [chosenLayerId, setChosenLayerId] = useState<string | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const [viewport, setViewport] = useState<SketchViewport>(RESET_VIEW);
  const [picker, setPicker] = useState<OpenPicker>('none');
  const [referencePickerOpen, setReferencePickerOpen] = useState(false);
  // The sketch list and the side panels fold away to give the drawing room.
  const [listOpen, setListOpen] = useState(true);
  const [sideOpen, setSideOpen] = useState(true);
  const exporter = useSketchExport();
  const [importError, setImportError] = useState(false);

  const list = useMemo(() => Object.values(sketches ?? {}).sort((a, b) => collator.compare(a.name, b.name)), [sketches]);
  const sketch = openId && sketches && Object.hasOwn(sketches, openId) ? sketches[openId] : null;

  // Another screen asks for a sketch: open it at the reset view, then clear the request.
  useEffect(() => {
    if (!selectedSketchId) return;
    if (sketches && Object.hasOwn(sketches, selectedSketchId)) {
      setOpenId(selectedSketchId);
      setViewport(RESET_VIEW);
    }
    useUiStore.getState().setSelectedSketchId(null);
  }, [selectedSketchId, sketches]);

  // Tool letters, unless typing or with a command modifier held.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented) return;
      if (isTypingTarget(event.target)) return;
      const tool = event.key.length === 1 ? toolForKey(event.key) : undefined;
      if (tool) setSettings((s) => ({ ...s, tool }));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const create = () => {
    const id = useProjectStore.getState().createSketch(t('sketches.defaultName'));
    if (!id) return;
    setOpenId(id);
    setViewport(RESET_VIEW);
  };

  const remove = (target: Sketch) => {
    if (!window.confirm(t('sketches.deleteConfirm', { name: target.name }))) return;
    useProjectStore.getState().deleteSketch(target.id);
    if (target.id === openId) setOpenId(null);
  };

  const activeLayerId = sketch ? effectiveActiveLayerId(sketch, chosenLayerId) : '';
  const color = settings.color ?? defaultInkColor(theme);
  const selectedElements = useMemo(() => {
    if (!sketch || selection.length === 0) return [];
    const ids = new Set(selection);
    return sketch.elements.filter((element) => ids.has(element.id));
  }, [sketch, selection]);
  const fillApplies =
    isFillableShape(settings.tool) ||
    ((settings.tool === 'stamp' || settings.tool === 'scatter') && (settings.stamp.kind === 'symbol' || settings.stamp.kind === 'customSymbol')) ||
    selectedElements.some((element) => element.kind === 'shape' && isFillableShape(element.shape));
  const sidesApply = settings.tool === 'polygon' || selectedElements.some((element) => element.kind === 'shape' && element.shape === 'polygon');

  const change = useCallback(
    (patch: SketchSettingChange) => {
      setSettings((s) => ({ ...s, ...patch }));
      if (!sketch || selection.length === 0) return;
      const restyle = (style: Parameters<ReturnType<typeof useProjectStore.getState>['restyleSketchElements']>[2]) =>
        useProjectStore.getState().restyleSketchElements(sketch.id, selection, style);
      if ('color' in patch && patch.color) restyle({ color: patch.color });
      if ('size' in patch && typeof patch.size === 'number') restyle({ width: patch.size });
      if ('fill' in patch) restyle({ fill: patch.fill ?? null });
      if ('sides' in patch && typeof patch.sides === 'number') restyle({ sides: patch.sides });
      if ('opacity' in patch && typeof patch.opacity === 'number') restyle({ opacity: patch.opacity });
    },
    [sketch, selection],
  );

  const pickStamp = (stamp: StampSource) => {
    setSettings((s) => ({ ...s, stamp, tool: s.tool === 'scatter' ? 'scatter' : 'stamp' }));
    setPicker('none');
  };

  const importSymbolFrom = async (asset: Asset) => {
    const { currentProject, projectPath } = useProjectStore.getState();
    if (!currentProject) return;
    const started = `${projectPath ?? ''}\u0000${currentProject.meta.id}\u0000${projectGeneration()}`;
    const outcome = await importSketchSymbol(asset, {
      readText: (a) => readAssetText(a, projectPath),
      stillOpen: () => {
        const now = useProjectStore.getState();
        return !!now.currentProject && `${now.projectPath ?? ''}\u0000${now.currentProject.meta.id}\u0000${projectGeneration()}` === started;
      },
      store: (assetId, symbol) => useProjectStore.getState().setAssetSketchSymbol(assetId, symbol),
    });
    if (outcome === 'done') pickStamp({ kind: 'customSymbol', id: asset.id });
    if (outcome === 'failed') {
      setImportError(true);
      setPicker('symbol');
    }
  };

  const zoomBy = (factor: number) =>
    setViewport((v) => {
      const zoom = clampZoom(clampZoom(v.zoom) * factor);
      return zoomViewportAt(v, { x: 0, y: 0 }, zoom);
    });

  const header = (
    <header className="qm-sketches-header">
      <div>
        <h1>{t('sketches.title')}</h1>
        <p>{t('sketches.summary', { count: list.length })}</p>
      </div>
      <button type="button" className="qm-button qm-button-primary" onClick={create}>
        <Plus size={16} aria-hidden /> {t('sketches.create')}
      </button>
    </header>
  );

  if (list.length === 0) {
    return (
      <div className="qm-sketches-page">
        {header}
        <EmptyStatePanel icon={<PenLine size={28} />} title={t('sketches.empty.title')} description={t('sketches.empty.description')} />
      </div>
    );
  }

  return (
    <div className={`qm-sketches-page${listOpen ? '' : ' is-focused'}`}>
      {listOpen || !sketch ? header : null}
      <div className="qm-sketches-body">
        <nav className="qm-sketch-list" aria-label={t('sketches.title')} hidden={!listOpen && !!sketch}>
          <ul>
            {list.map((item) => (
              <li key={item.id} className={item.id === sketch?.id ? 'is-open' : undefined} data-sketch-id={item.id}>
                <button type="button" className="qm-sketch-list-name" onClick={() => setOpenId(item.id)} aria-current={item.id === sketch?.id ? 'true' : undefined}>
                  {item.name}
                </button>
                <button type="button" className="qm-sketch-icon-button qm-sketch-list-delete" title={t('sketches.delete')} aria-label={t('sketches.delete')} onClick={() => remove(item)}>
                  <Trash2 size={14} aria-hidden />
                </button>
              </li>
            ))}
          </ul>
        </nav>
        {!sketch ? (
          <EmptyStatePanel icon={<PenLine size={28} />} title={t('sketches.none.title')} description={t('sketches.none.description')} />
        ) : (
          <div className="qm-sketch-editor" key={sketch.id}>
            <div className="qm-sketch-editor-head">
              <button
                type="button"
                className="qm-sketch-icon-button"
                data-sketch-panels-toggle="list"
                aria-pressed={!listOpen}
                title={listOpen ? t('sketches.panels.hideList') : t('sketches.panels.showList')}
                aria-label={listOpen ? t('sketches.panels.hideList') : t('sketches.panels.showList')}
                onClick={() => setListOpen((v) => !v)}
              >
                {listOpen ? <PanelLeftClose size={16} aria-hidden /> : <PanelLeftOpen size={16} aria-hidden />}
              </button>
              <button
                type="button"
                className="qm-sketch-icon-button"
                data-sketch-panels-toggle="side"
                aria-pressed={!sideOpen}
                title={sideOpen ? t('sketches.panels.hideSide') : t('sketches.panels.showSide')}
                aria-label={sideOpen ? t('sketches.panels.hideSide') : t('sketches.panels.showSide')}
                onClick={() => setSideOpen((v) => !v)}
              >
                {sideOpen ? <PanelRightClose size={16} aria-hidden /> : <PanelRightOpen size={16} aria-hidden />}
              </button>
              <SketchNameField sketch={sketch} />
              <SketchExportControls sketch={sketch} state={exporter} />
            </div>
            <SketchExportError state={exporter} />
            {importError ? (
              <div className="qm-sketch-import-error" role="alert">
                {t('sketches.symbols.importFailed')}
              </div>
            ) : null}
            <SketchToolbar
              settings={settings}
              color={color}
              zoom={viewport.zoom}
              fillApplies={fillApplies}
              sidesApply={sidesApply}
              onChange={change}
              onOpenPicker={(which) => setPicker(which)}
              onZoomIn={() => zoomBy(1.25)}
              onZoomOut={() => zoomBy(1 / 1.25)}
              onResetView={() => setViewport(RESET_VIEW)}
            />
            <div className="qm-sketch-work">
              <SketchCanvas
                sketch={sketch}
                tool={settings.tool}
                color={color}
                size={settings.size}
                fill={settings.fill}
                opacity={settings.opacity}
                sides={settings.sides}
                stamp={settings.stamp}
                scatterSpacing={settings.scatterSpacing}
                scatterSizeJitter={settings.scatterSizeJitter}
                scatterRotationJitter={settings.scatterRotationJitter}
                snapToGridEnabled={settings.snapToGrid}
                activeLayerId={activeLayerId}
                viewport={viewport}
                onViewportChange={setViewport}
                onSelectionChange={setSelection}
              />
              <aside className="qm-sketch-side" hidden={!sideOpen}>
                <SketchInspector sketch={sketch} selection={selection} />
                <SketchLayersPanel
                  sketch={sketch}
                  activeLayerId={activeLayerId}
                  onChooseLayer={setChosenLayerId}
                  onAddReferenceImage={() => setReferencePickerOpen(true)}
                />
                <SketchUsagePanel sketchId={sketch.id} />
              </aside>
            </div>
          </div>
        )}
      </div>
      {picker === 'entity' ? (
        <EntityPicker
          selectedEntityId={settings.stamp.kind === 'entity' ? settings.stamp.id : null}
          hideClear
          onSelect={(entity) => pickStamp({ kind: 'entity', id: entity.id })}
          onClear={() => setPicker('none')}
          onClose={() => setPicker('none')}
        />
      ) : null}
      {picker === 'symbol' ? (
        <SketchSymbolPicker
          current={settings.stamp}
          onPick={pickStamp}
          onImport={() => {
            setImportError(false);
            setPicker('symbolImport');
          }}
          onClose={() => setPicker('none')}
        />
      ) : null}
      {picker === 'symbolImport' ? (
        <AssetPickerDialog
          pickAssetKind="image"
          title={t('sketches.symbols.import')}
          onSelect={(asset) => void importSymbolFrom(asset)}
          onClear={() => setPicker('none')}
          onClose={() => setPicker((p) => (p === 'symbolImport' ? 'none' : p))}
        />
      ) : null}
      {picker === 'image' ? (
        <AssetPickerDialog
          pickAssetKind="image"
          title={t('sketches.stamp.pickAsset')}
          onSelect={(asset) => pickStamp({ kind: 'asset', id: asset.id })}
          onClear={() => setPicker('none')}
          onClose={() => setPicker('none')}
        />
      ) : null}
      {referencePickerOpen && sketch ? (
        <AssetPickerDialog
          pickAssetKind="image"
          title={t('sketches.layers.addReferenceImage')}
          onSelect={(asset) => {
            useProjectStore.getState().addSketchReferenceImage(sketch.id, asset.id, t('sketches.layers.referenceName'));
            setReferencePickerOpen(false);
          }}
          onClear={() => setReferencePickerOpen(false)}
          onClose={() => setReferencePickerOpen(false)}
        />
      ) : null}
    </div>
  );
}
