/** The drawing toolbar: tools, ink, width, fill, sides, stamp, scatter, opacity, grid and zoom. */
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ArrowUpRight,
  Boxes,
  Circle,
  Eraser,
  Grid3x3,
  Image as ImageIcon,
  Maximize,
  Minus,
  MousePointer2,
  Pen,
  Plus,
  Slash,
  Sprout,
  Square,
  Stamp,
  Trees,
  Triangle,
  Type,
} from 'lucide-react';
import type { Asset } from '@/lib/model/types';
import { entityDisplayName } from '@/lib/model/entities';
import { clampZoom } from '@/lib/sketch/geometry';
import type { StampSource } from '@/lib/sketch/stamps';
import { isSymbolKind, sketchIconDataUrl, symbolOutlinePath } from '@/lib/sketch/symbols';
import { useAssetUrl } from '@/components/assets/useAssetUrl';
import { useProjectStore } from '@/stores/projectStore';
import { sketchPalette, toolShortcuts, type SketchDrawingSettings, type SketchTool } from './sketchTools';

export type SketchSettingChange = Partial<Omit<SketchDrawingSettings, 'color'>> & { color?: string };
export type SketchPickerKind = 'symbol' | 'entity' | 'image';

const TOOL_ICONS: Record<SketchTool, ReactNode> = {
  select: <MousePointer2 size={16} />,
  pen: <Pen size={16} />,
  eraser: <Eraser size={16} />,
  rect: <Square size={16} />,
  ellipse: <Circle size={16} />,
  line: <Slash size={16} />,
  arrow: <ArrowUpRight size={16} />,
  polygon: <Triangle size={16} />,
  text: <Type size={16} />,
  stamp: <Stamp size={16} />,
  scatter: <Sprout size={16} />,
};

export interface SketchToolbarProps {
  settings: SketchDrawingSettings;
  /** The ink in use: the chosen colour or the theme's. */
  color: string;
  zoom: number;
  fillApplies: boolean;
  sidesApply: boolean;
  onChange(change: SketchSettingChange): void;
  onOpenPicker(which: SketchPickerKind): void;
  onZoomIn(): void;
  onZoomOut(): void;
  onResetView(): void;
}

/** The stamp's name, or null when what it names is gone. */
export function useStampLabel(stamp: StampSource): string | null {
  const { t } = useTranslation();
  const data = useProjectStore((s) => s.currentProject?.data);
  if (stamp.kind === 'symbol' || stamp.kind === 'icon') return isSymbolKind(stamp.id) ? t(`sketches.symbols.kinds.${stamp.id}`) : null;
  if (stamp.kind === 'entity') {
    const entity = data?.entities.find((e) => e.id === stamp.id);
    if (!entity) return null;
    return entityDisplayName(entity, data?.entityTemplates.find((tmpl) => tmpl.id === entity.templateId));
  }
  return data?.assets.find((a) => a.id === stamp.id)?.name ?? null;
}

function PictureSquare({ asset }: { asset: Asset | undefined }) {
  const url = useAssetUrl(asset);
  if (!asset || !url) return null;
  return <img className="qm-stamp-preview-picture" src={url} alt="" />;
}

export function StampSourcePreview({ stamp }: { stamp: StampSource }) {
  const data = useProjectStore((s) => s.currentProject?.data);
  let content: ReactNode = null;
  if (stamp.kind === 'symbol' && isSymbolKind(stamp.id)) {
    content = (
      <svg viewBox="0 0 1 1" width={20} height={20}>
        <path d={symbolOutlinePath(stamp.id, { x: 0, y: 0, w: 1, h: 1 })} fill="none" stroke="currentColor" strokeWidth={0.08} strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    );
  } else if (stamp.kind === 'icon') {
    const url = sketchIconDataUrl(stamp.id);
    content = url ? <img src={url} alt="" width={20} height={20} /> : null;
  } else if (stamp.kind === 'customSymbol') {
    const symbol = data?.assets.find((a) => a.id === stamp.id)?.sketchSymbol;
    content = symbol ? (
      <svg viewBox={symbol.viewBox.join(' ')} width={20} height={20}>
        {symbol.paths.map((d, i) => (
          <path key={i} d={d} fill="none" stroke="currentColor" strokeWidth={1.5} vectorEffect="non-scaling-stroke" strokeLinecap="round" strokeLinejoin="round" />
        ))}
      </svg>
    ) : null;
  } else if (stamp.kind === 'asset') {
    content = <PictureSquare asset={data?.assets.find((a) => a.id === stamp.id)} />;
  } else if (stamp.kind === 'entity') {
    const entity = data?.entities.find((e) => e.id === stamp.id);
    content = <PictureSquare asset={entity?.imageAssetId ? data?.assets.find((a) => a.id === entity.imageAssetId) : undefined} />;
  }
  return (
    <span className="qm-stamp-preview" aria-hidden>
      {content}
    </span>
  );
}

function Swatch({ color, label, selected, onPick }: { color: string; label: string; selected: boolean; onPick(): void }) {
  return (
    <button
      type="button"
      className={`qm-sketch-swatch${selected ? ' is-selected' : ''}`}
      style={{ background: color }}
      aria-label={label}
      aria-pressed={selected}
      onClick={onPick}
    />
  );
}

export function SketchToolbar(props: SketchToolbarProps) {
  const { t } = useTranslation();
  const { settings, color, fillApplies, sidesApply, onChange } = props;
  const stampLabel = useStampLabel(settings.stamp);
  const stampTools = settings.tool === 'stamp' || settings.tool === 'scatter';
  const scatterOn = settings.tool === 'scatter';
  const currentStampPicker: SketchPickerKind = settings.stamp.kind === 'entity' ? 'entity' : settings.stamp.kind === 'asset' ? 'image' : 'symbol';
  return (
    <div className="qm-sketch-toolbar" role="toolbar" aria-label={t('sketches.title')}>
      <div className="qm-sketch-tools" role="group">
        {toolShortcuts.map(({ tool, key }) => {
          const label = `${t(`sketches.tools.${tool}`)} (${key})`;
          return (
            <button
              key={tool}
              type="button"
              data-tool={tool}
              className="qm-sketch-tool"
              aria-pressed={settings.tool === tool}
              aria-label={t(`sketches.tools.${tool}`)}
              title={label}
              onClick={() => onChange({ tool })}
            >
              {TOOL_ICONS[tool]}
            </button>
          );
        })}
      </div>

      <div className="qm-sketch-group" role="group" aria-label={t('sketches.color')}>
        <span className="qm-sketch-group-label">{t('sketches.color')}</span>
        {sketchPalette.map((swatch) => (
          <Swatch key={swatch} color={swatch} label={swatch} selected={swatch === color} onPick={() => onChange({ color: swatch })} />
        ))}
      </div>

      <label className="qm-sketch-group">
        <span className="qm-sketch-group-label">{t('sketches.size')}</span>
        <input
          type="range"
          min={1}
          max={32}
          value={settings.size}
          onChange={(event) => onChange({ size: Math.min(32, Math.max(1, Math.round(Number(event.target.value)))) })}
        />
        <span className="qm-sketch-value">{settings.size}</span>
      </label>

      <div className={`qm-sketch-group${fillApplies ? '' : ' is-dimmed'}`} role="group" aria-label={t('sketches.fill')} aria-disabled={!fillApplies}>
        <span className="qm-sketch-group-label">{t('sketches.fill')}</span>
        <button
          type="button"
          className={`qm-sketch-swatch qm-sketch-nofill${settings.fill === null ? ' is-selected' : ''}`}
          title={t('sketches.noFill')}
          aria-label={t('sketches.noFill')}
          aria-pressed={settings.fill === null}
          disabled={!fillApplies}
          onClick={() => onChange({ fill: null })}
        />
        {sketchPalette.map((swatch) => (
          <button
            key={swatch}
            type="button"
            className={`qm-sketch-swatch${settings.fill === swatch ? ' is-selected' : ''}`}
            style={{ background: swatch }}
            aria-label={`fill ${swatch}`}
            aria-pressed={settings.fill === swatch}
            disabled={!fillApplies}
            onClick={() => onChange({ fill: swatch })}
          />
        ))}
      </div>

      <label className={`qm-sketch-group${sidesApply ? '' : ' is-dimmed'}`}>
        <span className="qm-sketch-group-label">{t('sketches.sides')}</span>
        <input type="range" min={3} max={12} value={settings.sides} disabled={!sidesApply} onChange={(event) => onChange({ sides: Number(event.target.value) })} />
        <span className="qm-sketch-value">{settings.sides}</span>
      </label>

      <div className={`qm-sketch-group${stampTools ? '' : ' is-dimmed-soft'}`} role="group" aria-label={t('sketches.stamp.label')}>
        <span className="qm-sketch-group-label">{t('sketches.stamp.label')}</span>
        <button type="button" className="qm-sketch-icon-button" title={t('sketches.stamp.pickSymbol')} aria-label={t('sketches.stamp.pickSymbol')} onClick={() => props.onOpenPicker('symbol')}>
          <Trees size={16} aria-hidden />
        </button>
        <button
          type="button"
          className="qm-sketch-icon-button"
          title={t('sketches.stamp.pickEntity')}
          aria-label={t('sketches.stamp.pickEntity')}
          onClick={() => props.onOpenPicker('entity')}
        >
          <Boxes size={16} aria-hidden />
        </button>
        <button type="button" className="qm-sketch-icon-button" title={t('sketches.stamp.pickAsset')} aria-label={t('sketches.stamp.pickAsset')} onClick={() => props.onOpenPicker('image')}>
          <ImageIcon size={16} aria-hidden />
        </button>
        <button
          type="button"
          className={`qm-sketch-current-stamp${stampLabel ? '' : ' is-missing'}`}
          data-testid="current-stamp"
          title={t('sketches.stamp.change', { name: stampLabel ?? t('sketches.stamp.none') })}
          onClick={() => props.onOpenPicker(currentStampPicker)}
        >
          <StampSourcePreview stamp={settings.stamp} />
          <span className="qm-sketch-current-stamp-label">{stampLabel ?? t('sketches.stamp.none')}</span>
        </button>
      </div>

      <div className={`qm-sketch-group${scatterOn ? '' : ' is-dimmed'}`} role="group" aria-label={t('sketches.tools.scatter')}>
        <label className="qm-sketch-slider">
          <span className="qm-sketch-group-label">{t('sketches.scatter.spacing')}</span>
          <input type="range" min={25} max={300} value={settings.scatterSpacing} disabled={!scatterOn} onChange={(event) => onChange({ scatterSpacing: Number(event.target.value) })} />
          <span className="qm-sketch-value">{settings.scatterSpacing}%</span>
        </label>
        <label className="qm-sketch-slider">
          <span className="qm-sketch-group-label">{t('sketches.scatter.size')}</span>
          <input
            type="range"
            min={0}
            max={100}
            value={Math.round(settings.scatterSizeJitter * 100)}
            disabled={!scatterOn}
            onChange={(event) => onChange({ scatterSizeJitter: Number(event.target.value) / 100 })}
          />
          <span className="qm-sketch-value">{Math.round(settings.scatterSizeJitter * 100)}%</span>
        </label>
        <label className="qm-sketch-slider">
          <span className="qm-sketch-group-label">{t('sketches.scatter.rotation')}</span>
          <input
            type="range"
            min={0}
            max={180}
            value={settings.scatterRotationJitter}
            disabled={!scatterOn}
            onChange={(event) => onChange({ scatterRotationJitter: Number(event.target.value) })}
          />
          <span className="qm-sketch-value">{settings.scatterRotationJitter}°</span>
        </label>
      </div>

      <label className="qm-sketch-group">
        <span className="qm-sketch-group-label">{t('sketches.opacity')}</span>
        <input type="range" min={10} max={100} value={Math.round(settings.opacity * 100)} onChange={(event) => onChange({ opacity: Number(event.target.value) / 100 })} />
        <span className="qm-sketch-value">{Math.round(settings.opacity * 100)}%</span>
      </label>

      <button
        type="button"
        className="qm-sketch-toggle"
        aria-pressed={settings.snapToGrid}
        title={t('sketches.snapToGrid')}
        onClick={() => onChange({ snapToGrid: !settings.snapToGrid })}
      >
        <Grid3x3 size={16} aria-hidden /> {t('sketches.snapToGrid')}
      </button>

      <div className="qm-sketch-zoom" role="group">
        <button type="button" className="qm-sketch-icon-button" title={t('sketches.zoomOut')} aria-label={t('sketches.zoomOut')} onClick={props.onZoomOut}>
          <Minus size={16} aria-hidden />
        </button>
        <span className="qm-sketch-zoom-level" data-testid="sketch-zoom">
          {t('sketches.zoomLevel', { percent: Math.round(clampZoom(props.zoom) * 100) })}
        </span>
        <button type="button" className="qm-sketch-icon-button" title={t('sketches.zoomIn')} aria-label={t('sketches.zoomIn')} onClick={props.onZoomIn}>
          <Plus size={16} aria-hidden />
        </button>
        <button type="button" className="qm-sketch-icon-button" title={t('sketches.resetView')} aria-label={t('sketches.resetView')} onClick={props.onResetView}>
          <Maximize size={16} aria-hidden />
        </button>
      </div>
    </div>
  );
}
