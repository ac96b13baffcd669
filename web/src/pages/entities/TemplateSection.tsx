/** The active template's name and field table: keys, labels, types, options and targets. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Plus, Trash2 } from 'lucide-react';
import { RowReorderHandle, rowReorderDropTarget } from '@/components/RowReorder';
import { ENTITY_FIELD_TYPE_ORDER, fieldTypeChange } from '@/lib/entities/fields';
import { formatTagList, parseTagList } from '@/lib/model/entities';
import type { EntityField, EntityFieldType, EntityTemplate } from '@/lib/model/types';
import { useProjectStore } from '@/stores/projectStore';

const store = () => useProjectStore.getState();

export function TemplateSection({ template, templates }: { template: EntityTemplate; templates: readonly EntityTemplate[] }) {
  const { t } = useTranslation();
  return (
    <section className="qm-entity-template-section" data-entity-template-section>
      <header>
        <div className="qm-entity-template-title">
          <EntityTemplateNameInput template={template} />
          <p>{t('entities.templateFieldsHint')}</p>
        </div>
        <button
          type="button"
          className="qm-icon-button"
          title={t('entities.deleteTemplate')}
          aria-label={t('entities.deleteTemplate')}
          data-entity-template-delete
          onClick={() => store().removeEntityTemplate(template.id)}
        >
          <Trash2 size={16} aria-hidden />
        </button>
      </header>
      <div className="qm-entity-fields" role="table">
        <div className="qm-entity-field-row qm-entity-fields-header" role="row">
          <span role="columnheader" />
          <span role="columnheader">{t('entities.columns.key')}</span>
          <span role="columnheader">{t('entities.columns.label')}</span>
          <span role="columnheader">{t('entities.columns.type')}</span>
          <span role="columnheader">{t('entities.columns.options')}</span>
          <span role="columnheader" />
        </div>
        {template.fields.map((field, index) => (
          <EntityFieldRow key={`${index}:${field.key}`} field={field} position={index} template={template} templates={templates} />
        ))}
      </div>
      <button type="button" className="qm-link-button" data-entity-field-add onClick={() => store().addEntityTemplateField(template.id, 'string')}>
        <Plus size={14} aria-hidden />
        {t('entities.addField')}
      </button>
    </section>
  );
}

function EntityTemplateNameInput({ template }: { template: EntityTemplate }) {
  const { t } = useTranslation();
  const [text, setText] = useState(template.name);
  useEffect(() => setText(template.name), [template.id, template.name]);
  return (
    <input
      className="qm-entity-template-name-input"
      value={text}
      aria-label={t('entities.templateName')}
      data-entity-template-name
      onChange={(e) => {
        setText(e.target.value);
        store().updateEntityTemplateName(template.id, e.target.value);
      }}
      onBlur={() => {
        const name = text.trim() || t('entities.newTemplate');
        setText(name);
        if (name !== template.name) store().updateEntityTemplateName(template.id, name);
      }}
    />
  );
}

function EntityFieldRow({ field, position, template, templates }: { field: EntityField; position: number; template: EntityTemplate; templates: readonly EntityTemplate[] }) {
  const { t } = useTranslation();
  const [key, setKey] = useState(field.key);
  useEffect(() => setKey(field.key), [field.key]);
  const commitKey = () => {
    const next = key.trim();
    if (next === '' || next === field.key) {
      setKey(field.key);
      return;
    }
    store().updateEntityTemplateField(template.id, field.key, { key: next });
    // The box shows what the store now holds at this position (the old key when refused).
    const stored = store().currentProject?.data.entityTemplates.find((tm) => tm.id === template.id)?.fields[position]?.key;
    setKey(stored ?? field.key);
  };
  const update = (change: Partial<EntityField>) => store().updateEntityTemplateField(template.id, field.key, change);
  return (
    <div
      className="qm-entity-field-row"
      role="row"
      data-entity-field={field.key}
      {...rowReorderDropTarget(`entity-fields:${template.id}`, position, (from, to) => store().reorderEntityTemplateFields(template.id, from, to))}
    >
      <span role="cell">
        <RowReorderHandle list={`entity-fields:${template.id}`} position={position} />
      </span>
      <span role="cell">
        <input
          className="qm-entity-field-key"
          value={key}
          aria-label={t('entities.columns.key')}
          data-entity-field-key
          onChange={(e) => setKey(e.target.value)}
          onBlur={commitKey}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
          }}
        />
      </span>
      <span role="cell">
        <input value={field.label} aria-label={t('entities.columns.label')} data-entity-field-label onChange={(e) => update({ label: e.target.value })} />
      </span>
      <span role="cell">
        <select
          value={field.type}
          aria-label={t('entities.columns.type')}
          data-entity-field-type
          onChange={(e) => update(fieldTypeChange(template, templates, field, e.target.value as EntityFieldType))}
        >
          {ENTITY_FIELD_TYPE_ORDER.map((type) => (
            <option key={type} value={type}>
              {t(`entities.fieldTypes.${type}`)}
            </option>
          ))}
        </select>
      </span>
      <span role="cell">
        {field.type === 'enum' ? (
          <OptionListInput options={field.options ?? []} onOptions={(options) => update({ options })} />
        ) : field.type === 'entityReferenceList' ? (
          <select
            value={field.targetTemplateId ?? ''}
            aria-label={t('entities.targetTemplate')}
            data-entity-field-target
            onChange={(e) => update({ targetTemplateId: e.target.value || undefined })}
          >
            <option value="">{t('entities.allTemplates')}</option>
            {templates.map((tm) => (
              <option key={tm.id} value={tm.id}>
                {tm.name}
              </option>
            ))}
          </select>
        ) : (
          <span className="qm-entity-field-none">—</span>
        )}
      </span>
      <span role="cell">
        <button
          type="button"
          className="qm-icon-button"
          aria-label={t('entities.deleteField')}
          title={t('entities.deleteField')}
          data-entity-field-delete
          onClick={() => store().removeEntityTemplateField(template.id, field.key)}
        >
          <Trash2 size={14} aria-hidden />
        </button>
      </span>
    </div>
  );
}

/** Options typed freely, split at commas and semicolons when the box is left. */
export function OptionListInput({ options, onOptions }: { options: readonly string[]; onOptions(options: string[]): void }) {
  const { t } = useTranslation();
  const stored = formatTagList(options);
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  return (
    <input
      value={text}
      placeholder={t('entities.enumOptionsPlaceholder')}
      aria-label={t('entities.columns.options')}
      data-entity-field-options
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        const next = parseTagList(text);
        setText(formatTagList(next));
        onOptions(next);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
      }}
    />
  );
}
