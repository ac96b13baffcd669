/** The open sketch's layers, top first: show, lock, rename, restack, fade, delete, choose where to draw. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronUp, Eye, EyeOff, Image as ImageIcon, Lock, LockOpen, Plus, Trash2 } from 'lucide-react';
import type { Sketch, SketchLayer } from '@/lib/model/types';
import { sortedLayers } from '@/lib/sketch/sketches';
import { useProjectStore } from '@/stores/projectStore';

export interface SketchLayersPanelProps {
  sketch: Sketch;
  activeLayerId: string;
  onChooseLayer(layerId: string): void;
  onAddReferenceImage(): void;
}

function LayerNameField({ sketch, layer, onFocus }: { sketch: Sketch; layer: SketchLayer; onFocus(): void }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type="text"
      className="qm-sketch-layer-name"
      aria-label={t('sketches.layers.rename')}
      value={draft ?? layer.name}
      onFocus={() => {
        setDraft(layer.name);
        onFocus();
      }}
      onChange={(event) => {
        setDraft(event.target.value);
        useProjectStore.getState().updateSketchLayer(sketch.id, layer.id, { name: event.target.value });
      }}
      onBlur={() => setDraft(null)}
    />
  );
}

export function SketchLayersPanel({ sketch, activeLayerId, onChooseLayer, onAddReferenceImage }: SketchLayersPanelProps) {
  const { t } = useTranslation();
  const layers = sortedLayers(sketch.layers).reverse();
  const store = () => useProjectStore.getState();

  const addLayer = () => {
    const id = store().addSketchLayer(sketch.id, t('sketches.layers.defaultName'));
    if (id) onChooseLayer(id);
  };

  const deleteLayer = (layer: SketchLayer) => {
    if (!window.confirm(t('sketches.layers.deleteConfirm'))) return;
    store().deleteSketchLayer(sketch.id, layer.id);
    if (layer.id !== activeLayerId) return;
    const after = store().currentProject?.data.sketches[sketch.id];
    const top = after ? sortedLayers(after.layers).at(-1) : undefined;
    if (top && top.id !== layer.id) onChooseLayer(top.id);
  };

  return (
    <section className="qm-sketch-layers" aria-label={t('sketches.layers.title')}>
      <header>
        <span>{t('sketches.layers.title')}</span>
        <span className="qm-sketch-head-actions">
          <button type="button" className="qm-sketch-icon-button" title={t('sketches.layers.addReferenceImage')} aria-label={t('sketches.layers.addReferenceImage')} onClick={onAddReferenceImage}>
            <ImageIcon size={14} aria-hidden />
          </button>
          <button type="button" className="qm-sketch-icon-button" title={t('sketches.layers.add')} aria-label={t('sketches.layers.add')} onClick={addLayer}>
            <Plus size={14} aria-hidden />
          </button>
        </span>
      </header>
      <ul>
        {layers.map((layer, index) => {
          const active = layer.id === activeLayerId;
          const visibility = layer.visible ? t('sketches.layers.hide') : t('sketches.layers.show');
          const lock = layer.locked ? t('sketches.layers.unlock') : t('sketches.layers.lock');
          return (
            <li key={layer.id} className={active ? 'is-active' : undefined} data-layer-id={layer.id}>
              <div className="qm-sketch-layer-line">
                <button
                  type="button"
                  className="qm-sketch-icon-button"
                  title={visibility}
                  aria-label={visibility}
                  onClick={() => store().updateSketchLayer(sketch.id, layer.id, { visible: !layer.visible })}
                >
                  {layer.visible ? <Eye size={14} aria-hidden /> : <EyeOff size={14} aria-hidden />}
                </button>
                <button
                  type="button"
                  className={`qm-sketch-icon-button${layer.locked ? ' is-locked' : ''}`}
                  title={lock}
                  aria-label={lock}
                  onClick={() => store().updateSketchLayer(sketch.id, layer.id, { locked: !layer.locked })}
                >
                  {layer.locked ? <Lock size={14} aria-hidden /> : <LockOpen size={14} aria-hidden />}
                </button>
                <LayerNameField sketch={sketch} layer={layer} onFocus={() => onChooseLayer(layer.id)} />
                <button
                  type="button"
                  className="qm-sketch-icon-button"
                  title={t('sketches.layers.moveUp')}
                  aria-label={t('sketches.layers.moveUp')}
                  disabled={index === 0}
                  onClick={() => store().moveSketchLayer(sketch.id, layer.id, 'up')}
                >
                  <ChevronUp size={14} aria-hidden />
                </button>
                <button
                  type="button"
                  className="qm-sketch-icon-button"
                  title={t('sketches.layers.moveDown')}
                  aria-label={t('sketches.layers.moveDown')}
                  disabled={index === layers.length - 1}
                  onClick={() => store().moveSketchLayer(sketch.id, layer.id, 'down')}
                >
                  <ChevronDown size={14} aria-hidden />
                </button>
                <button
                  type="button"
                  className="qm-sketch-icon-button"
                  title={t('sketches.layers.delete')}
                  aria-label={t('sketches.layers.delete')}
                  disabled={layers.length <= 1}
                  onClick={() => deleteLayer(layer)}
                >
                  <Trash2 size={14} aria-hidden />
                </button>
              </div>
              <div className="qm-sketch-layer-line">
                <button type="button" className={`qm-sketch-draw-here${active ? ' is-active' : ''}`} onClick={() => onChooseLayer(layer.id)}>
                  {active ? t('sketches.layers.active') : t('sketches.layers.setActive')}
                </button>
                <input
                  type="range"
                  min={0}
                  max={100}
                  value={Math.round(layer.opacity * 100)}
                  title={t('sketches.layers.opacity')}
                  aria-label={t('sketches.layers.opacity')}
                  onChange={(event) => store().updateSketchLayer(sketch.id, layer.id, { opacity: Number(event.target.value) / 100 })}
                />
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
