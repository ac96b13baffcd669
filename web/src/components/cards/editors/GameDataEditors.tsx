/** The game data of puzzle, game event, inventory and timer cards, edited on the card. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Plus, X } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { defaultInventoryChangeData, defaultTimerData, defaultTriggerData, PUZZLE_TYPES } from '@/lib/model/defaults';
import { entityDisplayName } from '@/lib/model/entities';
import {
  choiceLimitSeconds,
  inventoryItemTemplateId,
  inventoryQuantity,
  itemEntities,
  requirementQuantity,
  storedPuzzle,
  TIMED_CHOICE_DEFAULT_SECONDS,
  timerDuration,
  withRequirement,
} from '@/lib/flow/gameDataEdits';
import type { Entity, EntityTemplate, FlowNodeData, InventoryChangeData, PuzzleData, TimerData, TimerUnit, TriggerData } from '@/lib/model/types';
import { cardInFlow } from '../cardShared';
import { EntityPicker } from '../pickers/EntityPicker';
import { NO_DRAG, NumberField, useLazyOptions, useTaskAndClueCards } from './StateRefEditors';

const NO_ENTITIES: Entity[] = [];
const NO_TEMPLATES: EntityTemplate[] = [];
const store = () => useProjectStore.getState();

function useCardRecord<K extends keyof FlowNodeData>(cardId: string, key: K): FlowNodeData[K] | undefined {
  return useProjectStore((s) => {
    const flow = s.currentFlowId && s.currentProject ? s.currentProject.data.flows[s.currentFlowId] : undefined;
    return cardInFlow(flow, cardId)?.data[key];
  });
}

const useEntities = () => useProjectStore((s) => s.currentProject?.data.entities ?? NO_ENTITIES);
const useTemplates = () => useProjectStore((s) => s.currentProject?.data.entityTemplates ?? NO_TEMPLATES);
const templateOf = (templates: readonly EntityTemplate[], entity: Entity) => templates.find((t) => t.id === entity.templateId);

/** A text area that grows with its text without measuring itself. */
function GrowingText({ value, rows, placeholder, label, onChange }: { value: string; rows: number; placeholder: string; label: string; onChange(text: string): void }) {
  return (
    <div className="flow-node-card-text-wrap flow-editor-text" data-text={`${value} `}>
      <textarea className={`flow-node-card-text ${NO_DRAG}`} rows={rows} value={value} placeholder={placeholder} aria-label={label} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

export function PuzzleDetails({
  description,
  solution,
  onDescriptionChange,
  onSolutionChange,
}: {
  description: string;
  solution: string;
  onDescriptionChange(text: string): void;
  onSolutionChange(text: string): void;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const filled = description.trim() !== '' || solution.trim() !== '';
  return (
    <div className="flow-puzzle-details">
      <button type="button" className={`flow-editor-fold ${NO_DRAG}`} aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        <span>{open ? '▾' : '▸'}</span> {t('flow.puzzle.details')}
        {!open && filled ? <span className="flow-editor-dot" title={t('flow.puzzle.detailsFilled')} aria-label={t('flow.puzzle.detailsFilled')} /> : null}
      </button>
      {open ? (
        <>
          <label className="flow-editor-label">{t('flow.puzzle.description')}</label>
          <GrowingText value={description} rows={2} placeholder={t('flow.puzzle.descriptionPlaceholder')} label={t('flow.puzzle.description')} onChange={onDescriptionChange} />
          <label className="flow-editor-label">{t('flow.puzzle.solution')}</label>
          <GrowingText value={solution} rows={1} placeholder={t('flow.puzzle.solutionPlaceholder')} label={t('flow.puzzle.solution')} onChange={onSolutionChange} />
        </>
      ) : null}
    </div>
  );
}

export function PuzzleEditor({ cardId }: { cardId: string }) {
  const { t } = useTranslation();
  const stored = useCardRecord(cardId, 'puzzle');
  const puzzle = storedPuzzle(stored);
  const cards = useTaskAndClueCards();
  const entities = useEntities();
  const templates = useTemplates();
  const items = itemEntities(entities, templates);
  const write = (next: PuzzleData) => store().updateFlowNodePuzzle(cardId, next);
  const lazy = useLazyOptions();
  const required = new Set(puzzle.requirements.map((r) => `${r.kind}:${r.id}`));
  const clueName = (id: string) => {
    const card = cards.clues.find((c) => c.nodeId === id);
    return card ? card.label || t('flow.kinds.clue') : id;
  };
  const itemName = (id: string) => {
    const entity = entities.find((e) => e.id === id && items.includes(e));
    return entity ? entityDisplayName(entity, templateOf(templates, entity)) : id;
  };
  return (
    <div className="flow-card-editor">
      <PuzzleDetails
        description={puzzle.description}
        solution={puzzle.solution}
        onDescriptionChange={(description) => write({ ...puzzle, description })}
        onSolutionChange={(solution) => write({ ...puzzle, solution })}
      />
      <label className="flow-editor-label">
        {t('flow.puzzle.puzzleType')}
        <select className={NO_DRAG} value={puzzle.puzzleType} onChange={(e) => write({ ...puzzle, puzzleType: e.target.value as PuzzleData['puzzleType'] })}>
          {PUZZLE_TYPES.map((type) => (
            <option key={type} value={type}>
              {t(`flow.puzzle.types.${type}`)}
            </option>
          ))}
        </select>
      </label>
      <label className="flow-editor-label">
        {t('flow.puzzle.addRequirement')}
        <select
          className={NO_DRAG}
          value=""
          {...lazy.handlers}
          onChange={(e) => {
            const [kind, ...rest] = e.target.value.split(':');
            const id = rest.join(':');
            if (kind === 'clue' || kind === 'entity') {
              const next = withRequirement(puzzle, kind, id);
              if (next !== puzzle) write(next);
            }
          }}
        >
          <option value="" disabled>
            {t('flow.puzzle.selectRequirement')}
          </option>
          {lazy.full && cards.clues.length > 0 ? (
            <optgroup label={t('flow.puzzle.groupClues')}>
              {cards.clues.map((c) => (
                <option key={c.nodeId} value={`clue:${c.nodeId}`} disabled={required.has(`clue:${c.nodeId}`)}>
                  {c.label || t('flow.kinds.clue')}
                </option>
              ))}
            </optgroup>
          ) : null}
          {lazy.full && items.length > 0 ? (
            <optgroup label={t('flow.puzzle.groupItems')}>
              {items.map((e) => (
                <option key={e.id} value={`entity:${e.id}`} disabled={required.has(`entity:${e.id}`)}>
                  {entityDisplayName(e, templateOf(templates, e))}
                </option>
              ))}
            </optgroup>
          ) : null}
        </select>
      </label>
      {puzzle.requirements.length === 0 ? (
        <p className="flow-editor-empty">{t('flow.puzzle.noRequirements')}</p>
      ) : (
        <ul className="flow-editor-list">
          {puzzle.requirements.map((r, index) => (
            <li key={`${r.kind}:${r.id}:${index}`} className="flow-editor-row">
              <span className="flow-editor-row-name">
                {r.kind === 'clue' ? `${t('flow.puzzle.groupClues')}: ${clueName(r.id)}` : `${t('flow.puzzle.groupItems')}: ${itemName(r.id)}`}
              </span>
              {r.kind === 'entity' ? (
                <label className="flow-editor-qty">
                  {t('flow.puzzle.quantity')}
                  <NumberField
                    min={1}
                    value={r.quantity ?? 1}
                    parse={requirementQuantity}
                    onChange={(quantity) => {
                      write({ ...puzzle, requirements: puzzle.requirements.map((x, i) => (i === index ? { ...x, quantity } : x)) });
                    }}
                  />
                </label>
              ) : null}
              <button
                type="button"
                className={`flow-editor-remove ${NO_DRAG}`}
                title={t('flow.puzzle.removeRequirement')}
                aria-label={t('flow.puzzle.removeRequirement')}
                onClick={() => write({ ...puzzle, requirements: puzzle.requirements.filter((_, i) => i !== index) })}
              >
                <X size={12} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function TriggerEditor({ cardId }: { cardId: string }) {
  const { t } = useTranslation();
  const stored = useCardRecord(cardId, 'trigger');
  const trigger: TriggerData = stored && typeof stored === 'object' ? { ...defaultTriggerData(), ...stored } : defaultTriggerData();
  const parameters = Array.isArray(trigger.parameters) ? trigger.parameters : [];
  const write = (next: TriggerData) => store().updateFlowNodeTrigger(cardId, next);
  return (
    <div className="flow-card-editor">
      <label className="flow-editor-label">
        {t('flow.trigger.eventName')}
        <input className={NO_DRAG} value={trigger.eventName} placeholder={t('flow.trigger.eventNamePlaceholder')} onChange={(e) => write({ ...trigger, eventName: e.target.value })} />
      </label>
      <div className="flow-editor-heading">
        <span className="flow-editor-label">{t('flow.trigger.parameters')}</span>
        <button type="button" className={`flow-editor-link ${NO_DRAG}`} onClick={() => write({ ...trigger, parameters: [...parameters, { key: '', value: '' }] })}>
          <Plus size={12} /> {t('flow.trigger.addParameter')}
        </button>
      </div>
      {parameters.length === 0 ? (
        <p className="flow-editor-empty">{t('flow.trigger.noParameters')}</p>
      ) : (
        <ul className="flow-editor-list">
          {parameters.map((p, index) => (
            <li key={index} className="flow-editor-row">
              <input
                className={`flow-editor-key ${NO_DRAG}`}
                value={p.key}
                placeholder={t('flow.trigger.keyPlaceholder')}
                aria-label={t('flow.trigger.keyPlaceholder')}
                onChange={(e) => write({ ...trigger, parameters: parameters.map((x, i) => (i === index ? { ...x, key: e.target.value } : x)) })}
              />
              <input
                className={`flow-editor-value ${NO_DRAG}`}
                value={p.value}
                placeholder={t('flow.trigger.valuePlaceholder')}
                aria-label={t('flow.trigger.valuePlaceholder')}
                onChange={(e) => write({ ...trigger, parameters: parameters.map((x, i) => (i === index ? { ...x, value: e.target.value } : x)) })}
              />
              <button
                type="button"
                className={`flow-editor-remove ${NO_DRAG}`}
                title={t('flow.trigger.removeParameter')}
                aria-label={t('flow.trigger.removeParameter')}
                onClick={() => write({ ...trigger, parameters: parameters.filter((_, i) => i !== index) })}
              >
                <X size={12} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function InventoryEditor({ cardId }: { cardId: string }) {
  const { t } = useTranslation();
  const stored = useCardRecord(cardId, 'inventory');
  const change: InventoryChangeData = stored && typeof stored === 'object' ? stored : defaultInventoryChangeData();
  const entities = useEntities();
  const templates = useTemplates();
  const [picking, setPicking] = useState(false);
  const write = (next: InventoryChangeData) => store().updateFlowNodeInventory(cardId, next);
  const entity = change.entityId ? entities.find((e) => e.id === change.entityId) : undefined;
  return (
    <div className="flow-card-editor">
      <label className="flow-editor-label">
        {t('flow.inventory.operation')}
        <select className={NO_DRAG} value={change.operation} onChange={(e) => write({ ...change, operation: e.target.value === 'take' ? 'take' : 'give' })}>
          <option value="give">{t('flow.inventory.operations.give')}</option>
          <option value="take">{t('flow.inventory.operations.take')}</option>
        </select>
      </label>
      <label className="flow-editor-label">
        {t('flow.inventory.item')}
        <button type="button" className={`flow-editor-pick ${NO_DRAG}`} onClick={() => setPicking(true)}>
          {entity ? entityDisplayName(entity, templateOf(templates, entity)) : t('flow.inventory.selectItem')}
        </button>
      </label>
      <label className="flow-editor-label">
        {t('flow.inventory.quantity')}
        <NumberField min={1} value={change.quantity} parse={inventoryQuantity} onChange={(quantity) => write({ ...change, quantity })} />
      </label>
      {picking ? (
        <EntityPicker
          selectedEntityId={change.entityId}
          templateId={inventoryItemTemplateId(templates)}
          onSelect={(picked) => write({ ...change, entityId: picked.id })}
          onClear={() => write({ ...change, entityId: null })}
          onClose={() => setPicking(false)}
        />
      ) : null}
    </div>
  );
}

export function TimerEditor({ cardId }: { cardId: string }) {
  const { t } = useTranslation();
  const stored = useCardRecord(cardId, 'timer');
  const timer: TimerData = stored && typeof stored === 'object' ? stored : defaultTimerData();
  const write = (next: TimerData) => store().updateFlowNodeTimer(cardId, next);
  const timed = timer.timedChoiceSeconds > 0;
  return (
    <div className="flow-card-editor">
      <label className="flow-editor-label">{t('flow.timer.duration')}</label>
      <div className="flow-editor-row">
        <NumberField
          min={0}
          step={timer.unit === 'seconds' ? 0.1 : 1}
          aria-label={t('flow.timer.duration')}
          value={timer.duration}
          parse={timerDuration}
          onChange={(duration) => write({ ...timer, duration })}
        />
        <select className={NO_DRAG} aria-label={t('flow.timer.duration')} value={timer.unit} onChange={(e) => write({ ...timer, unit: e.target.value as TimerUnit })}>
          {(['seconds', 'turns', 'days'] as const).map((u) => (
            <option key={u} value={u}>
              {t(`flow.timer.unitsShort.${u}`)}
            </option>
          ))}
        </select>
      </div>
      <label className="flow-editor-check">
        <input
          type="checkbox"
          className={NO_DRAG}
          checked={timed}
          onChange={(e) => write({ ...timer, timedChoiceSeconds: e.target.checked ? TIMED_CHOICE_DEFAULT_SECONDS : 0 })}
        />
        {t('flow.timer.timedChoice')}
      </label>
      {timed ? (
        <>
          <label className="flow-editor-label">
            {t('flow.timer.choiceLimit')}
            <NumberField
              min={1}
              value={timer.timedChoiceSeconds}
              parse={choiceLimitSeconds}
              onChange={(timedChoiceSeconds) => write({ ...timer, timedChoiceSeconds })}
            />
          </label>
          <p className="flow-editor-hint">{t('flow.timer.timedChoiceHint')}</p>
        </>
      ) : null}
    </div>
  );
}
