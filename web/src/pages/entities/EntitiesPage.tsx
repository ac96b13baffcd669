/** The entities view: templates in a sidebar, the active template's fields, filters and its virtualised entity list. */
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useVirtualizer } from '@tanstack/react-virtual';
import { FileDown, FileUp, Plus, Sparkles, Trash2, Users } from 'lucide-react';
import { EmptyStatePanel } from '@/components/EmptyStatePanel';
import { LazySelect, type LazyOption } from '@/components/LazySelect';
import { RowReorderHandle, rowReorderDropTarget } from '@/components/RowReorder';
import { UsageBadge } from '@/components/UsageBadge';
import { countEntityUsage } from '@/lib/entities/usage';
import { distinctFieldValues, entityDisplayName, entityMatchesFilters } from '@/lib/model/entities';
import { setOwn } from '@/lib/model/records';
import type { Entity, EntityField, EntityTemplate } from '@/lib/model/types';
import { wholeListMove } from '@/lib/reorder';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { EntityCsvImportDialog } from './EntityCsvImportDialog';
import { createTemplate, revealEntityEditor, saveEntityCsvSample, showEntity } from './entityPageActions';
import { EntityEditor } from './EntityEditor';
import { EntityGeneratorDialog } from './EntityGeneratorDialog';
import { TemplateSection } from './TemplateSection';
import './entities.css';

const store = () => useProjectStore.getState();
const ui = () => useUiStore.getState();
const EMPTY_TEMPLATES: EntityTemplate[] = [];
const EMPTY_ENTITIES: Entity[] = [];
type Filters = Record<string, string>;

export function EntitiesPage() {
  const { t } = useTranslation();
  const project = useProjectStore((s) => s.currentProject);
  const templates = project?.data.entityTemplates ?? EMPTY_TEMPLATES;
  const entities = project?.data.entities ?? EMPTY_ENTITIES;
  const storedTemplateId = useUiStore((s) => s.selectedEntityTemplateId);
  const expandedId = useUiStore((s) => s.selectedEntityId);
  const active = templates.find((tm) => tm.id === storedTemplateId) ?? templates[0];
  const activeId = active?.id ?? null;
  const [filters, setFilters] = useState<Filters>({});
  const [unusedOnly, setUnusedOnly] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  // The generator keeps the template it was opened for, whichever becomes active meanwhile.
  const [generatorFor, setGeneratorFor] = useState<string | null>(null);
  const generatorTemplate = generatorFor ? templates.find((tm) => tm.id === generatorFor) : undefined;

  useEffect(() => {
    if (activeId && activeId !== storedTemplateId) ui().setSelectedEntityTemplateId(activeId);
  }, [activeId, storedTemplateId]);
  useEffect(() => setFilters({}), [activeId]);
  useEffect(() => {
    if (generatorFor && !generatorTemplate) setGeneratorFor(null);
  }, [generatorFor, generatorTemplate]);

  const usage = useMemo(() => (project ? countEntityUsage(project) : new Map<string, number>()), [project]);
  const counts = useMemo(() => {
    const map = new Map<string, number>();
    for (const e of entities) map.set(e.templateId, (map.get(e.templateId) ?? 0) + 1);
    return map;
  }, [entities]);
  const own = useMemo(() => entities.filter((e) => e.templateId === activeId), [entities, activeId]);
  const shown = useMemo(
    () => own.filter((e) => entityMatchesFilters(e, active, filters) && (!unusedOnly || (usage.get(e.id) ?? 0) === 0)),
    [own, active, filters, unusedOnly, usage],
  );
  const filtering = unusedOnly || Object.values(filters).some((v) => v !== '');

  if (!project) return null;
  if (templates.length === 0) {
    return (
      <div className="qm-entities-page is-empty" data-entities-page>
        <EmptyStatePanel
          icon={<Users size={28} />}
          title={t('entities.empty.title')}
          description={t('entities.empty.description')}
          action={
            <button type="button" className="qm-button qm-button-primary" data-entity-template-add onClick={() => createTemplate(t('entities.newTemplate'))}>
              <Plus size={16} aria-hidden />
              {t('entities.addTemplate')}
            </button>
          }
        />
      </div>
    );
  }

  return (
    <div className="qm-entities-page" data-entities-page>
      <header className="qm-entities-head">
        <div>
          <h2>{t('entities.title')}</h2>
          <p>{t('entities.subtitle')}</p>
        </div>
        <div className="qm-entities-toolbar">
          <button type="button" className="qm-button" data-entity-template-add onClick={() => createTemplate(t('entities.newTemplate'))}>
            <Plus size={16} aria-hidden />
            {t('entities.addTemplate')}
          </button>
          <button type="button" className="qm-button" disabled={!active} data-entity-generate-open onClick={() => active && setGeneratorFor(active.id)}>
            <Sparkles size={16} aria-hidden />
            {t('entities.generator.open')}
          </button>
          <button
            type="button"
            className="qm-button"
            disabled={!active}
            data-entity-sample-csv
            onClick={() => active && saveEntityCsvSample(active, t('entities.bulkImport.downloadSampleTitle'))}
          >
            <FileDown size={16} aria-hidden />
            {t('entities.bulkImport.sampleCsv')}
          </button>
          <button type="button" className="qm-button" disabled={!active} data-entity-import-csv onClick={() => setImportOpen(true)}>
            <FileUp size={16} aria-hidden />
            {t('entities.bulkImport.importCsv')}
          </button>
          <button
            type="button"
            className="qm-button qm-button-primary"
            disabled={!active}
            data-entity-add
            onClick={() => {
              if (!active) return;
              const id = store().addEntity(active.id);
              if (id) {
                showEntity(active.id, id);
                revealEntityEditor(id);
              }
            }}
          >
            <Plus size={16} aria-hidden />
            {t('entities.addEntity')}
          </button>
        </div>
      </header>

      <div className="qm-entities-body">
        <nav className="qm-entity-templates" aria-label={t('entities.templates')}>
          <h3>{t('entities.templates')}</h3>
          <ul>
            {templates.map((tm, index) => (
              <li
                key={tm.id}
                className={tm.id === activeId ? 'is-active' : undefined}
                data-entity-template-item={tm.id}
                {...rowReorderDropTarget('entity-templates', index, (from, to) => store().reorderEntityTemplates(from, to))}
              >
                <RowReorderHandle list="entity-templates" position={index} />
                <button type="button" className="qm-entity-template-choose" onClick={() => showEntity(tm.id, null)}>
                  <Users size={14} aria-hidden />
                  <span className="qm-entity-template-name">{tm.name}</span>
                  <span className="qm-entity-template-count">{counts.get(tm.id) ?? 0}</span>
                </button>
              </li>
            ))}
          </ul>
        </nav>

        {active && (
          <main className="qm-entities-main">
            <TemplateSection key={active.id} template={active} templates={templates} />
            {active.fields.length > 0 && (
              <FilterPanel
                template={active}
                entities={own}
                filters={filters}
                filtering={filtering}
                onChange={(key, value) =>
                  setFilters((f) => {
                    const next = { ...f };
                    setOwn(next, key, value);
                    return next;
                  })
                }
                onClear={() => {
                  setFilters({});
                  setUnusedOnly(false);
                }}
              />
            )}
            <section className="qm-entity-instances" data-entity-instances>
              <header>
                <h3>{t('entities.instances')}</h3>
                {filtering && (
                  <span className="qm-entity-shown" data-entity-shown-count>
                    {t('entities.filters.shownCount', { shown: shown.length, total: own.length })}
                  </span>
                )}
                <label className="qm-switch">
                  <input type="checkbox" checked={unusedOnly} data-entity-unused-only onChange={(e) => setUnusedOnly(e.target.checked)} />
                  {t('usage.showUnusedOnly')}
                </label>
              </header>
              {shown.length === 0 ? (
                <p className="qm-entity-none">{filtering ? t('entities.noEntitiesMatchFilters') : t('entities.noEntitiesInTemplate')}</p>
              ) : (
                <EntityList template={active} templates={templates} own={own} shown={shown} usage={usage} expandedId={expandedId} />
              )}
            </section>
          </main>
        )}
      </div>

      {generatorTemplate && (
        <EntityGeneratorDialog
          template={generatorTemplate}
          onClose={() => setGeneratorFor(null)}
          onCreated={(entityId) => showEntity(generatorTemplate.id, entityId)}
        />
      )}
      {importOpen && active && (
        <EntityCsvImportDialog
          template={active}
          onClose={() => setImportOpen(false)}
          onImported={(firstId) => showEntity(active.id, firstId)}
        />
      )}
    </div>
  );
}

const SEARCH_TYPES = new Set(['text', 'richText', 'gameplayTagList']);

function FilterPanel({
  template,
  entities,
  filters,
  filtering,
  onChange,
  onClear,
}: {
  template: EntityTemplate;
  entities: readonly Entity[];
  filters: Filters;
  filtering: boolean;
  onChange(key: string, value: string): void;
  onClear(): void;
}) {
  const { t } = useTranslation();
  return (
    <section className="qm-entity-filters" data-entity-filters>
      <header>
        <div>
          <h3>{t('entities.filters.title')}</h3>
          <p>{t('entities.filters.hint')}</p>
        </div>
        {filtering && (
          <button type="button" className="qm-link-button" data-entity-filters-clear onClick={onClear}>
            {t('entities.filters.clear')}
          </button>
        )}
      </header>
      <div className="qm-entity-filter-grid">
        {template.fields.map((field) => (
          <label key={field.key} className="qm-entity-filter">
            <span>{field.label || field.key}</span>
            <FieldFilter field={field} entities={entities} value={Object.hasOwn(filters, field.key) ? filters[field.key] : ''} onChange={(v) => onChange(field.key, v)} />
          </label>
        ))}
      </div>
    </section>
  );
}

function FieldFilter({ field, entities, value, onChange }: { field: EntityField; entities: readonly Entity[]; value: string; onChange(v: string): void }) {
  const { t } = useTranslation();
  // The distinct values of thousands of entities are listed only once the choice is opened.
  const options = useCallback((): LazyOption[] => {
    if (field.type === 'enum') return (field.options ?? []).map((o) => ({ value: o, label: o }));
    if (field.type === 'boolean')
      return [
        { value: 'true', label: t('entities.values.true') },
        { value: 'false', label: t('entities.values.false') },
      ];
    return distinctFieldValues(entities, field.key).map((v) => ({ value: v, label: v }));
  }, [field, entities, t]);
  if (SEARCH_TYPES.has(field.type)) {
    return (
      <input type="search" value={value} placeholder={t('entities.filters.searchPlaceholder')} data-entity-filter={field.key} onChange={(e) => onChange(e.target.value)} />
    );
  }
  return (
    <LazySelect
      value={value}
      currentLabel={field.type === 'boolean' ? t(value === 'true' ? 'entities.values.true' : 'entities.values.false') : value}
      leading={[{ value: '', label: t('entities.filters.all') }]} options={options}
      data-entity-filter={field.key}
      onValue={onChange}
    />
  );
}

interface ListProps {
  template: EntityTemplate;
  templates: readonly EntityTemplate[];
  own: readonly Entity[];
  shown: readonly Entity[];
  usage: ReadonlyMap<string, number>;
  expandedId: string | null;
}

/** Only the rows in view and 8 on each side are built, however many entities the template has. */
function EntityList({ template, templates, own, shown, usage, expandedId }: ListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (index) => (shown[index]?.id === expandedId ? 420 : 52),
    overscan: 8,
    getItemKey: (index) => shown[index].id,
  });
  const lists = useRef({ shown, own });
  lists.current = { shown, own };
  const templateId = template.id;
  const onReorder = useCallback(
    (from: number, to: number) => {
      const move = wholeListMove(lists.current.shown, lists.current.own, from, to);
      if (move) store().reorderEntitiesInTemplate(templateId, move.from, move.to);
    },
    [templateId],
  );
  useEffect(() => {
    if (!expandedId) return;
    const index = lists.current.shown.findIndex((e) => e.id === expandedId);
    if (index >= 0) virtualizer.scrollToIndex(index, { align: 'start' });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [expandedId]);

  return (
    <div className="qm-entity-list" ref={scrollRef} data-entity-list>
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {virtualizer.getVirtualItems().map((item) => {
          const entity = shown[item.index];
          return (
            <div key={item.key} data-index={item.index} ref={virtualizer.measureElement} className="qm-entity-slot" style={{ transform: `translateY(${item.start}px)` }}>
              <EntityListRow
                entity={entity}
                template={template}
                templates={templates}
                position={item.index}
                usageCount={usage.get(entity.id) ?? 0}
                expanded={entity.id === expandedId}
                onReorder={onReorder}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}

const EntityListRow = memo(function EntityListRow({
  entity,
  template,
  templates,
  position,
  usageCount,
  expanded,
  onReorder,
}: {
  entity: Entity;
  template: EntityTemplate;
  templates: readonly EntityTemplate[];
  position: number;
  usageCount: number;
  expanded: boolean;
  onReorder(from: number, to: number): void;
}) {
  const { t } = useTranslation();
  return (
    <div className={`qm-entity-row${expanded ? ' is-expanded' : ''}`} data-entity-row={entity.id}>
      <div className="qm-entity-row-line" {...rowReorderDropTarget('entities', position, onReorder)}>
        <RowReorderHandle list="entities" position={position} />
        <button type="button" className="qm-entity-row-choose" data-entity-choose onClick={() => showEntity(entity.templateId, entity.id)}>
          {entity.color ? <span className="qm-entity-dot" style={{ background: entity.color }} aria-hidden /> : <Users size={14} aria-hidden />}
          <span className="qm-entity-row-name" data-entity-name>
            {entityDisplayName(entity, template)}
          </span>
          <UsageBadge count={usageCount} />
          <code className="qm-entity-row-id">{entity.id}</code>
        </button>
        <button
          type="button"
          className="qm-icon-button"
          title={t('entities.deleteEntity')}
          aria-label={t('entities.deleteEntity')}
          data-entity-delete
          onClick={() => {
            store().removeEntity(entity.id);
            if (ui().selectedEntityId === entity.id) ui().setSelectedEntityId(null);
          }}
        >
          <Trash2 size={14} aria-hidden />
        </button>
      </div>
      {expanded && <EntityEditor entity={entity} template={template} templates={templates} />}
    </div>
  );
});
