/** The variables view: variable sets, the filtered table of variables, usage and duplicate marks. */
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useVirtualizer } from '@tanstack/react-virtual';
import { AlertTriangle, Layers, Plus, Trash2, Variable as VariableIcon } from 'lucide-react';
import { EmptyStatePanel } from '@/components/EmptyStatePanel';
import { LazySelect } from '@/components/LazySelect';
import { LiveNumberInput, LiveTextInput } from '@/components/LiveTextInput';
import { RowReorderHandle, rowReorderDropTarget } from '@/components/RowReorder';
import { UsageBadge } from '@/components/UsageBadge';
import { wholeListMove } from '@/lib/reorder';
import type { Variable, VariableSet, VariableSourceKind, VariableType } from '@/lib/model/types';
import { duplicateQualifiedNames, duplicateSetNames, qualifiedVariableNames, variableSourceKind } from '@/lib/model/variables';
import {
  cardLabelIndex,
  countVariableUsage,
  filterVariables,
  inventoryItemChoices,
  NO_VARIABLE_FILTERS,
  SOURCE_LABEL_KEYS,
  VARIABLE_PAGE_TYPES,
  VARIABLE_SOURCE_KINDS,
  type VariableFilters,
} from '@/lib/variables/variablesView';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import './variables.css';

const store = () => useProjectStore.getState();
const EMPTY_VARIABLES: Variable[] = [];
const EMPTY_SETS: VariableSet[] = [];

export function VariablesPage() {
  const { t } = useTranslation();
  const project = useProjectStore((s) => s.currentProject);
  const selectedVariableId = useUiStore((s) => s.selectedVariableId);
  const selectedSetId = useUiStore((s) => s.selectedVariableSetId);
  const [filters, setFilters] = useState<VariableFilters>(NO_VARIABLE_FILTERS);
  const [newVariableId, setNewVariableId] = useState<string | null>(null);

  const variables = project?.data.variables ?? EMPTY_VARIABLES;
  const sets = project?.data.variableSets ?? EMPTY_SETS;
  const flows = project?.data.flows;
  const templates = project?.data.entityTemplates;
  const entities = project?.data.entities;

  const usage = useMemo(() => countVariableUsage(flows ?? {}), [flows]);
  const cardLabels = useMemo(() => cardLabelIndex(flows ?? {}), [flows]);
  // Labelling thousands of entities is needed only when some variable is linked to an item.
  const anyInventoryLink = useMemo(() => variables.some((v) => v.source?.kind === 'inventory_link'), [variables]);
  const itemChoices = useMemo(
    () => (anyInventoryLink ? inventoryItemChoices(templates ?? [], entities ?? []) : []),
    [anyInventoryLink, templates, entities],
  );
  const qualified = useMemo(() => qualifiedVariableNames(variables, sets), [variables, sets]);
  const duplicates = useMemo(() => duplicateQualifiedNames(variables, sets), [variables, sets]);
  const duplicateSets = useMemo(() => duplicateSetNames(sets), [sets]);
  const shown = useMemo(() => filterVariables(variables, sets, usage, filters), [variables, sets, usage, filters]);

  const clearFlash = useCallback(() => setNewVariableId(null), []);

  if (!project) return null;
  const patch = (change: Partial<VariableFilters>) => setFilters((f) => ({ ...f, ...change }));

  return (
    <div className="qm-variables-page" data-variables-page>
      <header className="qm-variables-head">
        <div>
          <h2>{t('variables.title')}</h2>
          <p>{t('variables.summary', { count: variables.length })}</p>
        </div>
        <button
          type="button"
          className="qm-button qm-button-primary"
          data-variable-add
          onClick={() => {
            const id = store().addVariable();
            if (id) setNewVariableId(id);
          }}
        >
          <Plus size={16} aria-hidden />
          {t('variables.add')}
        </button>
      </header>

      <VariableSetsPanel sets={sets} duplicates={duplicateSets} selectedSetId={selectedSetId} />

      {(duplicates.size > 0 || duplicateSets.size > 0) && (
        <div className="qm-banner qm-banner-amber qm-variables-banner" role="status">
          <AlertTriangle size={16} className="qm-banner-icon" aria-hidden />
          <span className="qm-banner-text">{t('variables.duplicateBanner')}</span>
        </div>
      )}

      <div className="qm-variables-filters">
        <input
          type="search"
          value={filters.text}
          placeholder={t('variables.filterPlaceholder')}
          aria-label={t('variables.filterPlaceholder')}
          data-variable-filter="text"
          onChange={(e) => patch({ text: e.target.value })}
        />
        <select value={filters.setId} data-variable-filter="set" aria-label={t('variables.columns.set')} onChange={(e) => patch({ setId: e.target.value })}>
          <option value="">{t('variables.filters.allSets')}</option>
          {sets.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </select>
        <select value={filters.type} data-variable-filter="type" aria-label={t('variables.columns.type')} onChange={(e) => patch({ type: e.target.value })}>
          <option value="">{t('variables.filters.allTypes')}</option>
          {VARIABLE_PAGE_TYPES.map((type) => (
            <option key={type} value={type}>
              {t(`variables.types.${type}`)}
            </option>
          ))}
        </select>
        <select value={filters.source} data-variable-filter="source" aria-label={t('variables.columns.source')} onChange={(e) => patch({ source: e.target.value })}>
          <option value="">{t('variables.filters.allSources')}</option>
          {VARIABLE_SOURCE_KINDS.map((kind) => (
            <option key={kind} value={kind}>
              {t(SOURCE_LABEL_KEYS[kind])}
            </option>
          ))}
        </select>
        <label className="qm-switch">
          <input type="checkbox" checked={filters.unusedOnly} data-variable-filter="unused" onChange={(e) => patch({ unusedOnly: e.target.checked })} />
          {t('usage.showUnusedOnly')}
        </label>
      </div>

      {variables.length === 0 ? (
        <EmptyStatePanel icon={<VariableIcon size={28} />} title={t('variables.empty.title')} description={t('variables.empty.description')} />
      ) : (
        <VariableTable
          shown={shown}
          variables={variables}
          sets={sets}
          usage={usage}
          qualified={qualified}
          duplicates={duplicates}
          cardLabels={cardLabels}
          itemChoices={itemChoices}
          selectedId={selectedVariableId}
          newId={newVariableId}
          onFlashEnd={clearFlash}
        />
      )}
    </div>
  );
}

const VariableSetsPanel = memo(function VariableSetsPanel({
  sets,
  duplicates,
  selectedSetId,
}: {
  sets: readonly VariableSet[];
  duplicates: ReadonlySet<string>;
  selectedSetId: string | null;
}) {
  const { t } = useTranslation();
  return (
    <section className="qm-variable-sets" data-variable-sets>
      <header>
        <Layers size={16} aria-hidden />
        <h3>{t('variables.sets.title')}</h3>
        <button type="button" className="qm-button" data-variable-set-add onClick={() => store().addVariableSet()}>
          <Plus size={14} aria-hidden />
          {t('variables.addSet')}
        </button>
      </header>
      <ul>
        {sets.map((set, index) => {
          const duplicate = duplicates.has(set.id);
          return (
            <li
              key={set.id}
              className={`qm-variable-set-row${set.id === selectedSetId ? ' is-selected' : ''}`}
              data-variable-set-row={set.id}
              {...rowReorderDropTarget('variable-sets', index, (from, to) => store().reorderVariableSets(from, to))}
            >
              <RowReorderHandle list="variable-sets" position={index} />
              {duplicate && <AlertTriangle size={14} className="qm-variables-warn" aria-hidden />}
              <input
                className={`qm-variable-set-name${duplicate ? ' is-duplicate' : ''}`}
                value={set.name}
                placeholder={t('variables.sets.namePlaceholder')}
                aria-label={t('variables.sets.namePlaceholder')}
                title={duplicate ? t('variables.duplicateSet') : undefined}
                aria-invalid={duplicate || undefined}
                onChange={(e) => store().updateVariableSetName(set.id, e.target.value)}
              />
              <input
                className="qm-variable-set-description"
                value={set.description}
                placeholder={t('variables.sets.descriptionPlaceholder')}
                aria-label={t('variables.sets.descriptionPlaceholder')}
                onChange={(e) => store().updateVariableSetDescription(set.id, e.target.value)}
              />
              <button
                type="button"
                className="qm-icon-button"
                aria-label={t('variables.deleteSet')}
                title={t('variables.deleteSet')}
                disabled={sets.length <= 1}
                onClick={() => store().removeVariableSet(set.id)}
              >
                <Trash2 size={14} aria-hidden />
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
});

interface TableProps {
  shown: Variable[];
  variables: readonly Variable[];
  sets: readonly VariableSet[];
  usage: ReadonlyMap<string, number>;
  qualified: ReadonlyMap<string, string>;
  duplicates: ReadonlySet<string>;
  cardLabels: ReadonlyMap<string, string>;
  itemChoices: readonly { id: string; label: string }[];
  selectedId: string | null;
  newId: string | null;
  onFlashEnd(): void;
}

/**
 * Rows are virtualised: a table of thousands of variables costs only the rows
 * in view. Row elements are keyed by slot, so a filter keystroke updates the
 * rows in place instead of building new ones.
 */
function VariableTable({ shown, variables, sets, usage, qualified, duplicates, cardLabels, itemChoices, selectedId, newId, onFlashEnd }: TableProps) {
  const { t } = useTranslation();
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => 64,
    // Rows are tall and full of controls; a few beyond the edge keep scrolling smooth.
    overscan: 3,
  });
  // A variable opened from elsewhere is brought into view.
  useEffect(() => {
    if (!selectedId) return;
    const index = shown.findIndex((v) => v.id === selectedId);
    if (index >= 0) virtualizer.scrollToIndex(index, { align: 'center' });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedId]);
  useEffect(() => {
    if (newId) scrollRef.current?.scrollTo({ top: 0 });
  }, [newId]);
  const lists = useRef({ shown, variables });
  lists.current = { shown, variables };
  const onReorder = useCallback((from: number, to: number) => {
    const move = wholeListMove(lists.current.shown, lists.current.variables, from, to);
    if (move) store().reorderVariables(move.from, move.to);
  }, []);

  return (
    <div className="qm-variables-table" role="table" data-variables-table>
      <div className="qm-variables-scroll" ref={scrollRef}>
        <div className="qm-variables-row qm-variables-header" role="row">
          <span role="columnheader" />
          <span role="columnheader">{t('variables.columns.set')}</span>
          <span role="columnheader">{t('variables.columns.name')}</span>
          <span role="columnheader">{t('variables.columns.description')}</span>
          <span role="columnheader">{t('variables.columns.type')}</span>
          <span role="columnheader">{t('variables.columns.source')}</span>
          <span role="columnheader">{t('variables.columns.defaultValue')}</span>
          <span role="columnheader" />
        </div>
        {shown.length === 0 ? (
          <div className="qm-variables-nomatch" role="row">
            <span role="cell">{t('variables.noMatches')}</span>
          </div>
        ) : (
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {virtualizer.getVirtualItems().map((item) => {
              const variable = shown[item.index];
              return (
                <div
                  key={item.key}
                  data-index={item.index}
                  ref={virtualizer.measureElement}
                  className="qm-variables-slot"
                  style={{ transform: `translateY(${item.start}px)` }}
                >
                  <VariableRow
                    variable={variable}
                    position={item.index}
                    sets={sets}
                    usageCount={usage.get(variable.id) ?? 0}
                    qualifiedName={qualified.get(variable.id) ?? ''}
                    duplicate={duplicates.has(variable.id)}
                    cardLabel={cardLabelFor(variable, cardLabels)}
                    itemChoices={itemChoices}
                    selected={variable.id === selectedId}
                    isNew={variable.id === newId}
                    onReorder={onReorder}
                    onFlashEnd={onFlashEnd}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}

function cardLabelFor(variable: Variable, labels: ReadonlyMap<string, string>): string {
  const source = variable.source;
  return source && (source.kind === 'task_link' || source.kind === 'clue_link') ? (labels.get(source.nodeId) ?? '') : '';
}

interface RowProps {
  variable: Variable;
  position: number;
  sets: readonly VariableSet[];
  usageCount: number;
  qualifiedName: string;
  duplicate: boolean;
  cardLabel: string;
  itemChoices: readonly { id: string; label: string }[];
  selected: boolean;
  isNew: boolean;
  onReorder(from: number, to: number): void;
  onFlashEnd(): void;
}

const VariableRow = memo(function VariableRow({
  variable,
  position,
  sets,
  usageCount,
  qualifiedName,
  duplicate,
  cardLabel,
  itemChoices,
  selected,
  isNew,
  onReorder,
  onFlashEnd,
}: RowProps) {
  const { t } = useTranslation();
  const kind: VariableSourceKind = variableSourceKind(variable.source);
  const cardLinked = kind === 'task_link' || kind === 'clue_link';
  const linked = cardLinked || kind === 'inventory_link';
  const id = variable.id;
  const setOptions = useCallback(() => sets.map((s) => ({ value: s.id, label: s.name })), [sets]);
  const classes = ['qm-variables-row', selected && 'is-selected', isNew && 'variables-row-flash'].filter(Boolean).join(' ');
  return (
    <div
      className={classes}
      role="row"
      data-variable-row={id}
      onAnimationEnd={(e) => {
        if (e.target === e.currentTarget && isNew) onFlashEnd();
      }}
      {...rowReorderDropTarget('variables', position, onReorder)}
    >
      <span role="cell">
        <RowReorderHandle list="variables" position={position} />
      </span>
      <span role="cell">
        <LazySelect
          value={variable.setId}
          currentLabel={sets.find((s) => s.id === variable.setId)?.name ?? ''}
          disabled={cardLinked}
          aria-label={t('variables.columns.set')}
          data-variable-set
          options={setOptions}
          onValue={(setId) => store().assignVariableSet(id, setId)}
        />
      </span>
      <span role="cell" className="qm-variable-name-cell">
        <span className="qm-variable-name-line">
          {duplicate && <AlertTriangle size={14} className="qm-variables-danger" aria-hidden />}
          <input
            className={`qm-variable-name${duplicate ? ' is-duplicate' : ''}`}
            value={variable.name}
            readOnly={cardLinked}
            aria-label={t('variables.columns.name')}
            aria-invalid={duplicate || undefined}
            title={duplicate ? t('variables.duplicateVariable') : undefined}
            data-variable-name
            onChange={(e) => store().updateVariableName(id, e.target.value)}
          />
        </span>
        <span className="qm-variable-meta">
          <code className={duplicate ? 'is-duplicate' : undefined} title={t('variables.qualifiedNameHint')} data-variable-qualified>
            {qualifiedName}
          </code>
          <UsageBadge count={usageCount} />
        </span>
      </span>
      <span role="cell">
        <input
          value={variable.description}
          placeholder={t('variables.descriptionPlaceholder')}
          aria-label={t('variables.columns.description')}
          onChange={(e) => store().updateVariableDescription(id, e.target.value)}
        />
      </span>
      <span role="cell">
        <select
          value={variable.type}
          disabled={linked}
          aria-label={t('variables.columns.type')}
          data-variable-type
          onChange={(e) => store().changeVariableType(id, e.target.value as VariableType)}
        >
          {VARIABLE_PAGE_TYPES.map((type) => (
            <option key={type} value={type}>
              {t(`variables.types.${type}`)}
            </option>
          ))}
        </select>
      </span>
      <span role="cell" className="qm-variable-source">
        {cardLinked ? (
          <span>
            {t(SOURCE_LABEL_KEYS[kind])}
            {cardLabel && ` — ${cardLabel}`}
          </span>
        ) : (
          <>
            <select
              value={kind}
              aria-label={t('variables.columns.source')}
              onChange={(e) =>
                store().updateVariableSource(id, e.target.value === 'inventory_link' ? { kind: 'inventory_link', entityId: null } : { kind: 'stored' })
              }
            >
              <option value="stored">{t('variables.sources.stored')}</option>
              <option value="inventory_link">{t('variables.sources.inventoryLink')}</option>
            </select>
            {variable.source?.kind === 'inventory_link' && (
              <select
                value={variable.source.entityId ?? ''}
                aria-label={t('variables.inventoryLink.selectItem')}
                onChange={(e) => store().updateVariableSource(id, { kind: 'inventory_link', entityId: e.target.value || null })}
              >
                <option value="">{t('variables.inventoryLink.selectItem')}</option>
                {itemChoices.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.label}
                  </option>
                ))}
              </select>
            )}
          </>
        )}
      </span>
      <span role="cell">
        {/* Row elements are reused across variables; the editor's typed text belongs to one variable. */}
        <DefaultValueEditor key={id} variable={variable} />
      </span>
      <span role="cell">
        <button
          type="button"
          className="qm-icon-button"
          aria-label={t('variables.delete')}
          title={t('variables.delete')}
          disabled={cardLinked}
          data-variable-delete
          onClick={() => store().removeVariable(id)}
        >
          <Trash2 size={14} aria-hidden />
        </button>
      </span>
    </div>
  );
});

const TASK_STATES = new Set(['notStarted', 'active', 'completed', 'failed']);

export function DefaultValueEditor({ variable }: { variable: Variable }) {
  const { t } = useTranslation();
  const kind = variableSourceKind(variable.source);
  const value = variable.defaultValue;
  if (kind === 'task_link') {
    const state = typeof value === 'string' && TASK_STATES.has(value) ? value : 'notStarted';
    return (
      <span className="qm-variable-derived">
        {t(`flow.taskStates.${state}`)}
        <small>{t('variables.taskLink.derivedValue')}</small>
      </span>
    );
  }
  if (kind === 'clue_link') {
    return (
      <span className="qm-variable-derived">
        {value === true ? t('flow.condition.collected') : t('flow.condition.notCollected')}
        <small>{t('variables.clueLink.derivedValue')}</small>
      </span>
    );
  }
  if (kind === 'inventory_link') return <small className="qm-variable-derived">{t('variables.inventoryLink.derivedValue')}</small>;
  const set = (next: boolean | number | string) => store().updateVariableValue(variable.id, next);
  const label = t('variables.columns.defaultValue');
  if (variable.type === 'boolean') {
    return (
      <select value={value === true ? 'true' : 'false'} aria-label={label} data-variable-default onChange={(e) => set(e.target.value === 'true')}>
        <option value="true">true</option>
        <option value="false">false</option>
      </select>
    );
  }
  if (variable.type === 'integer' || variable.type === 'float') {
    return <LiveNumberInput value={typeof value === 'number' ? value : Number(value) || 0} step={variable.type === 'integer' ? 1 : 'any'} aria-label={label} data-variable-default onNumber={set} />;
  }
  return <LiveTextInput value={typeof value === 'string' ? value : String(value)} aria-label={label} data-variable-default onText={set} />;
}
