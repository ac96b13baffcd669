/**
 * Builds a custom value field by field: pickers for references, inputs for
 * texts and numbers, Yes/No for flags, and lists with Add item / Remove.
 * Every change hands the whole new root upward; nothing is changed in place.
 */
import { useTranslation } from 'react-i18next';
import {
  appendAtStructuredPath,
  fieldLabel,
  newListItem,
  referenceOptions,
  removeAtStructuredPath,
  setAtStructuredPath,
  type MergePlan,
  type StructuredPath,
} from '@/lib/merge';
import { isPlainObject } from '@/lib/model/records';

export interface StructuredValueEditorProps {
  plan: MergePlan;
  root: unknown;
  path: StructuredPath;
  fieldKey?: string;
  /** the caption in place of the field key's (a record's name at the top) */
  caption?: string;
  busy: boolean;
  onChange(root: unknown): void;
}

function valueAt(root: unknown, path: StructuredPath): unknown {
  let value = root;
  for (const key of path) {
    if (Array.isArray(value)) value = value[Number(key)];
    else if (isPlainObject(value) && Object.prototype.hasOwnProperty.call(value, String(key))) value = value[String(key)];
    else return undefined;
  }
  return value;
}

export function StructuredValueEditor({ plan, root, path, fieldKey = 'value', caption, busy, onChange }: StructuredValueEditorProps) {
  const { t } = useTranslation();
  const tr = t as unknown as (key: string, options?: Record<string, unknown>) => string;
  const value = valueAt(root, path);
  const label = caption ?? fieldLabel(fieldKey, tr);
  const set = (next: unknown) => onChange(setAtStructuredPath(root, path, next));

  if (typeof value === 'string' || value === null) {
    const options = referenceOptions(plan, fieldKey, value);
    if (options.length > 0) {
      return (
        <label className="qm-merge-field">
          <span className="qm-cloud-label">{label}</span>
          <select className="qm-cloud-input" disabled={busy} value={value ?? ''} onChange={(e) => set(e.target.value === '' ? null : e.target.value)}>
            <option value="">{t('git.merge.nullValue')}</option>
            {options.map((option) => (
              <option key={option.id} value={option.id}>
                {option.label || option.id}
              </option>
            ))}
          </select>
        </label>
      );
    }
  }
  if (typeof value === 'string' || typeof value === 'number') {
    return (
      <label className="qm-merge-field">
        <span className="qm-cloud-label">{label}</span>
        <input
          className="qm-cloud-input"
          type={typeof value === 'number' ? 'number' : 'text'}
          disabled={busy}
          value={String(value)}
          onChange={(e) => set(typeof value === 'number' ? (e.target.value === '' ? 0 : Number(e.target.value)) : e.target.value)}
        />
      </label>
    );
  }
  if (typeof value === 'boolean') {
    return (
      <label className="qm-merge-field">
        <span className="qm-cloud-label">{label}</span>
        <select className="qm-cloud-input" disabled={busy} value={String(value)} onChange={(e) => set(e.target.value === 'true')}>
          <option value="true">{t('git.merge.boolean.true')}</option>
          <option value="false">{t('git.merge.boolean.false')}</option>
        </select>
      </label>
    );
  }
  if (value === null || value === undefined) {
    return (
      <p className="qm-merge-field">
        {label}: {t('git.merge.nullValue')}
      </p>
    );
  }
  if (Array.isArray(value)) {
    return (
      <fieldset className="qm-merge-group" disabled={busy}>
        <legend>{label}</legend>
        {value.map((_, index) => (
          <div className="qm-merge-item" key={index}>
            <StructuredValueEditor plan={plan} root={root} path={[...path, index]} fieldKey={fieldKey} busy={busy} onChange={onChange} />
            <button type="button" className="qm-button qm-button-small" onClick={() => onChange(removeAtStructuredPath(root, [...path, index]))}>
              {t('git.merge.removeItem')}
            </button>
          </div>
        ))}
        <button type="button" className="qm-button qm-button-small" onClick={() => onChange(appendAtStructuredPath(root, path, newListItem(plan, value, fieldKey)))}>
          {t('git.merge.addItem')}
        </button>
      </fieldset>
    );
  }
  const record = value as Record<string, unknown>;
  return (
    <fieldset className="qm-merge-group" disabled={busy}>
      <legend>{label}</legend>
      {Object.keys(record).map((key) => (
        <StructuredValueEditor key={key} plan={plan} root={root} path={[...path, key]} fieldKey={key} busy={busy} onChange={onChange} />
      ))}
    </fieldset>
  );
}
