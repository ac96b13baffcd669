/** The expanded entity: id, portrait, card colour, one input per field and the sketches it is stamped on. */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Check, Copy, ImageIcon, PenTool } from 'lucide-react';
import { AssetPickerDialog } from '@/components/assets/AssetPickerDialog';
import { useAssetUrl } from '@/components/assets/useAssetUrl';
import { LiveNumberInput, LiveTextArea, LiveTextInput } from '@/components/LiveTextInput';
import { colorSwatchPalette } from '@/lib/colorSwatchPalette';
import { parseRichTextRuns, richTextStyles, wrapRichTextSelection, type RichTextRun } from '@/lib/entities/richText';
import { entitySketchAppearances } from '@/lib/entities/usage';
import { entityDisplayName } from '@/lib/model/entities';
import type { Entity, EntityField, EntityTemplate, EntityValue } from '@/lib/model/types';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';

const store = () => useProjectStore.getState();

export function EntityEditor({ entity, template, templates }: { entity: Entity; template: EntityTemplate; templates: readonly EntityTemplate[] }) {
  const { t } = useTranslation();
  return (
    <div className="qm-entity-editor" data-entity-editor={entity.id}>
      <div className="qm-entity-editor-top">
        <EntityIdCopyBox id={entity.id} />
        <EntityPortrait entity={entity} template={template} />
        <div className="qm-entity-color">
          <span className="qm-entity-caption">{t('entities.color')}</span>
          <EntityColorPicker color={entity.color} onPick={(c) => store().updateEntityColor(entity.id, c ?? '')} />
          <small>{t('entities.colorHint')}</small>
        </div>
      </div>
      <div className="qm-entity-fields-grid">
        {template.fields.map((field) => (
          <label key={field.key} className={`qm-entity-field-cell is-${field.type}`} data-entity-input={field.key}>
            <span className="qm-entity-caption">{field.label || field.key}</span>
            <EntityFieldInput
              field={field}
              value={Object.hasOwn(entity.data, field.key) ? entity.data[field.key] : ''}
              templates={templates}
              onValue={(v) => store().updateEntityField(entity.id, field.key, v)}
            />
          </label>
        ))}
      </div>
      <EntitySketchLinks entityId={entity.id} />
    </div>
  );
}

export function EntityIdCopyBox({ id }: { id: string }) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1600);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <div className="qm-entity-id">
      <span className="qm-entity-caption">{t('entities.idLabel')}</span>
      <div className="qm-entity-id-line">
        <code title={id}>{id}</code>
        <button
          type="button"
          className="qm-button"
          title={t('entities.copyId')}
          data-entity-copy-id
          onClick={() => {
            void navigator.clipboard?.writeText(id).then(
              () => setCopied(true),
              () => undefined,
            );
          }}
        >
          {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
          {copied ? t('entities.copied') : t('entities.copyId')}
        </button>
      </div>
      <small>{t('entities.idHint')}</small>
    </div>
  );
}

function EntityPortrait({ entity, template }: { entity: Entity; template: EntityTemplate }) {
  const { t } = useTranslation();
  const [picking, setPicking] = useState(false);
  const asset = useProjectStore((s) => {
    const id = entity.imageAssetId;
    const found = id ? s.currentProject?.data.assets.find((a) => a.id === id) : undefined;
    return found && found.kind === 'image' ? found : null;
  });
  const url = useAssetUrl(asset);
  return (
    <div className="qm-entity-portrait">
      <button type="button" className="qm-entity-portrait-button" title={t('entities.portraitHint')} data-entity-portrait onClick={() => setPicking(true)}>
        {url ? <img src={url} alt={entityDisplayName(entity, template)} /> : <ImageIcon size={24} aria-hidden />}
      </button>
      <div>
        <span className="qm-entity-caption">{t('entities.portrait')}</span>
        <small>{t('entities.portraitHint')}</small>
        {entity.imageAssetId && (
          <button type="button" className="qm-link-button" data-entity-portrait-remove onClick={() => store().updateEntityImage(entity.id, '')}>
            {t('entities.removePortrait')}
          </button>
        )}
      </div>
      {picking && (
        <AssetPickerDialog
          selectedAssetId={entity.imageAssetId ?? null}
          pickAssetKind="image"
          onSelect={(a) => store().updateEntityImage(entity.id, a.id)}
          onClear={() => store().updateEntityImage(entity.id, '')}
          onClose={() => setPicking(false)}
        />
      )}
    </div>
  );
}

const HEX = /^#[0-9a-f]{6}$/i;

export function EntityColorPicker({ color, onPick }: { color?: string; onPick(color: string | null): void }) {
  const { t } = useTranslation();
  return (
    <div className="qm-entity-color-picker">
      {colorSwatchPalette.map((c) => (
        <button
          key={c}
          type="button"
          className={`qm-entity-swatch${color === c ? ' is-current' : ''}`}
          style={{ background: c }}
          aria-label={c}
          title={c}
          onClick={() => onPick(c)}
        />
      ))}
      <label className="qm-entity-swatch qm-entity-swatch-custom" title={t('flow.toolbar.customColor')}>
        <input type="color" aria-label={t('flow.toolbar.customColor')} value={color && HEX.test(color) ? color : '#3b82f6'} onChange={(e) => onPick(e.target.value)} />
      </label>
      {color && (
        <button type="button" className="qm-link-button" onClick={() => onPick(null)}>
          {t('flow.toolbar.resetColor')}
        </button>
      )}
    </div>
  );
}

function asText(value: EntityValue): string {
  return Array.isArray(value) ? value.join(', ') : String(value ?? '');
}

export function EntityFieldInput({
  field,
  value,
  templates,
  onValue,
}: {
  field: EntityField;
  value: EntityValue;
  templates: readonly EntityTemplate[];
  onValue(value: EntityValue): void;
}) {
  const { t } = useTranslation();
  switch (field.type) {
    case 'boolean':
      return (
        <select value={value === true ? 'true' : 'false'} onChange={(e) => onValue(e.target.value === 'true')}>
          <option value="true">{t('entities.values.true')}</option>
          <option value="false">{t('entities.values.false')}</option>
        </select>
      );
    case 'integer':
    case 'float':
      return <LiveNumberInput value={typeof value === 'number' ? value : Number(value) || 0} onNumber={onValue} />;
    case 'enum':
      return (
        <select value={asText(value)} onChange={(e) => onValue(e.target.value)}>
          {(field.options ?? []).map((o, i) => (
            <option key={`${i}:${o}`} value={o}>
              {o}
            </option>
          ))}
        </select>
      );
    case 'text':
      return <LiveTextArea rows={3} value={asText(value)} onText={onValue} />;
    case 'richText':
      return <RichTextInput value={asText(value)} onValue={onValue} />;
    case 'gameplayTagList':
      return <LiveTextArea rows={2} className="is-mono" placeholder="Item.Weapon, Item.Quest" value={asText(value)} onText={onValue} />;
    case 'entityReferenceList':
      return <ReferenceChecklist field={field} value={Array.isArray(value) ? value : []} templates={templates} onValue={onValue} />;
    default:
      return <LiveTextInput value={asText(value)} onText={onValue} />;
  }
}

const STYLE_TINTS: Partial<Record<string, string>> = {
  Red: '#ef4444',
  Orange: '#f97316',
  Yellow: '#eab308',
  Green: '#22c55e',
  Blue: '#3b82f6',
  Purple: '#a855f7',
  Important: '#f59e0b',
};

function RichTextInput({ value, onValue }: { value: string; onValue(value: string): void }) {
  const area = useRef<HTMLTextAreaElement>(null);
  const runs = useMemo(() => parseRichTextRuns(value), [value]);
  return (
    <div className="qm-entity-richtext">
      <div className="qm-entity-richtext-buttons">
        {richTextStyles.map((style) => (
          <button
            key={style}
            type="button"
            className="qm-entity-style-button"
            style={STYLE_TINTS[style] ? { color: STYLE_TINTS[style], borderColor: STYLE_TINTS[style] } : undefined}
            data-rich-style={style}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              const el = area.current;
              const text = el ? el.value : value;
              const wrapped = wrapRichTextSelection(text, el?.selectionStart ?? text.length, el?.selectionEnd ?? text.length, style);
              onValue(wrapped.text);
              requestAnimationFrame(() => {
                if (!area.current) return;
                area.current.focus();
                area.current.setSelectionRange(wrapped.selectionStart, wrapped.selectionEnd);
              });
            }}
          >
            {style}
          </button>
        ))}
      </div>
      <textarea ref={area} rows={5} className="is-mono" placeholder="<Important>Important text</>" value={value} onChange={(e) => onValue(e.target.value)} />
      <div className="qm-entity-richtext-preview" data-rich-preview>
        {runs.map((run, i) => (
          <RichRun key={i} run={run} />
        ))}
      </div>
    </div>
  );
}

function RichRun({ run }: { run: RichTextRun }) {
  const style: React.CSSProperties = {};
  for (const s of run.styles) {
    if (s in STYLE_TINTS && s !== 'Important') style.color = STYLE_TINTS[s];
    if (s === 'Small') style.fontSize = '0.75em';
    if (s === 'Medium') style.fontSize = '1.1em';
    if (s === 'Large') style.fontSize = '1.4em';
    if (s === 'Bold') style.fontWeight = 700;
    if (s === 'Italic') style.fontStyle = 'italic';
    if (s === 'Important') {
      style.fontWeight = style.fontWeight ?? 600;
      style.color = STYLE_TINTS.Important;
    }
  }
  return <span style={style}>{run.text}</span>;
}

function ReferenceChecklist({
  field,
  value,
  templates,
  onValue,
}: {
  field: EntityField;
  value: readonly string[];
  templates: readonly EntityTemplate[];
  onValue(value: string[]): void;
}) {
  const { t } = useTranslation();
  const entities = useProjectStore((s) => s.currentProject?.data.entities);
  const candidates = useMemo(() => {
    const byId = new Map(templates.map((tm) => [tm.id, tm]));
    const pool = field.targetTemplateId ? (entities ?? []).filter((e) => e.templateId === field.targetTemplateId) : (entities ?? []);
    return pool.map((e) => ({ id: e.id, label: entityDisplayName(e, byId.get(e.templateId)) }));
  }, [entities, templates, field.targetTemplateId]);
  if (candidates.length === 0) return <p className="qm-entity-none">{t('entities.pickerEmpty')}</p>;
  const ticked = new Set(value);
  return (
    <ul className="qm-entity-checklist">
      {candidates.map((c) => (
        <li key={c.id}>
          <label>
            <input
              type="checkbox"
              checked={ticked.has(c.id)}
              onChange={(e) => onValue(e.target.checked ? [...value, c.id] : value.filter((id) => id !== c.id))}
            />
            {c.label}
          </label>
        </li>
      ))}
    </ul>
  );
}

function EntitySketchLinks({ entityId }: { entityId: string }) {
  const { t } = useTranslation();
  const sketches = useProjectStore((s) => s.currentProject?.data.sketches);
  const appearances = useMemo(
    () => (sketches ? entitySketchAppearances(sketches, entityId) : []),
    [sketches, entityId],
  );
  if (appearances.length === 0) return null;
  return (
    <div className="qm-entity-sketches">
      <span className="qm-entity-caption">{t('entities.sketches.title')}</span>
      <div>
        {appearances.map((a) => (
          <button
            key={a.sketchId}
            type="button"
            className="qm-button"
            title={t('entities.sketches.open', { name: a.name })}
            onClick={() => {
              useUiStore.getState().setSelectedSketchId(a.sketchId);
              useUiStore.getState().setActiveView('sketches');
            }}
          >
            <PenTool size={14} aria-hidden />
            <span className="qm-entity-sketch-name">{a.name}</span>
            {a.count > 1 && <span className="qm-entity-sketch-count">{a.count}</span>}
          </button>
        ))}
      </div>
    </div>
  );
}
