/**
 * Editors of what a condition tests and what an instruction changes: a
 * variable, a task card's state or whether a clue card was collected. The
 * condition and instruction cards use them, and so do a choice connection's
 * requirement and effect.
 */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import { useProjectStore } from '@/stores/projectStore';
import { TASK_STATES } from '@/lib/model/defaults';
import { qualifiedVariableName } from '@/lib/model/variables';
import { VARIABLE_TYPES, type ConditionData, type FlowNodeData, type InstructionData, type Variable, type VariableType } from '@/lib/model/types';
import {
  conditionForSource,
  conditionOperators,
  editedCondition,
  editedInstruction,
  instructionForSource,
  instructionOperations,
  isInventoryLinked,
  numberFieldValue,
  offeredVariables,
  selectedSource,
  sourceMode,
  taskAndClueCards,
  type TaskAndClueCards,
} from '@/lib/flow/stateRefs';
import { cardInFlow } from '../cardShared';

export const NO_DRAG = 'nodrag nopan nowheel';
const NO_VARIABLES: Variable[] = [];
const NO_CARDS: TaskAndClueCards = { tasks: [], clues: [] };
const NEW_VARIABLE = '\u0000new';

/** Every task and clue card of the project, shared by all editors and rebuilt once per change of the flows. */
export function useTaskAndClueCards(): TaskAndClueCards {
  return useProjectStore((s) => (s.currentProject ? taskAndClueCards(s.currentProject.data.flows) : NO_CARDS));
}

function useVariables(): Variable[] {
  return useProjectStore((s) => s.currentProject?.data.variables ?? NO_VARIABLES);
}

/** The options of the source drop-down, built once per change of what they list. */
function useSourceOptions(forInstruction: boolean, full: boolean) {
  const { t } = useTranslation();
  const variables = useVariables();
  const sets = useProjectStore((s) => s.currentProject?.data.variableSets);
  const cards = useTaskAndClueCards();
  return useMemo(() => {
    if (!full) return null;
    const offered = offeredVariables(variables);
    return (
      <>
        {offered.length > 0 ? (
          <optgroup label={t('flow.condition.groupVariables')}>
            {offered.map((v) => (
              <option key={v.id} value={v.id}>
                {`${qualifiedVariableName(v, sets ?? [])} (${v.type})`}
                {forInstruction && isInventoryLinked(v) ? ` - ${t('flow.instruction.inventoryLinkedReadOnly')}` : ''}
              </option>
            ))}
          </optgroup>
        ) : null}
        {cards.tasks.length > 0 ? (
          <optgroup label={t('flow.condition.groupTasks')}>
            {cards.tasks.map((c) => (
              <option key={c.nodeId} value={`task:${c.nodeId}`}>
                {c.label || t('flow.kinds.task')}
              </option>
            ))}
          </optgroup>
        ) : null}
        {cards.clues.length > 0 ? (
          <optgroup label={t('flow.condition.groupClues')}>
            {cards.clues.map((c) => (
              <option key={c.nodeId} value={`clue:${c.nodeId}`}>
                {c.label || t('flow.kinds.clue')}
              </option>
            ))}
          </optgroup>
        ) : null}
        <option value={NEW_VARIABLE}>{`+ ${t('flow.condition.newVariable')}`}</option>
      </>
    );
  }, [t, variables, sets, cards, forInstruction, full]);
}

export function VariableValueInput({ variable, value, onChange }: { variable: Variable; value: unknown; onChange(value: boolean | number | string): void }) {
  const { t } = useTranslation();
  if (variable.type === 'boolean') {
    return (
      <select className={NO_DRAG} aria-label={t('variables.columns.defaultValue')} value={value === true ? 'true' : 'false'} onChange={(e) => onChange(e.target.value === 'true')}>
        <option value="true">true</option>
        <option value="false">false</option>
      </select>
    );
  }
  if (variable.type === 'integer' || variable.type === 'float') return <NumberValueInput value={value} onChange={onChange} />;
  return (
    <input
      className={NO_DRAG}
      aria-label={t('variables.columns.defaultValue')}
      value={typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value)}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

/**
 * A number field that keeps what is being typed ("", "-", "2.") while the
 * stored value follows it; the text is replaced only when the stored value
 * changes to something the typed text does not mean (undo, another view).
 */
export function NumberField({
  value,
  parse,
  onChange,
  ...props
}: { value: number; parse(text: string): number; onChange(value: number): void } & Omit<React.InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'>) {
  const [text, setText] = useState(String(value));
  useEffect(() => {
    setText((typed) => (parse(typed) === value ? typed : String(value)));
    // `parse` is a fixed rule of each field.
  }, [value]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <input
      {...props}
      type="number"
      className={`${props.className ?? ''} ${NO_DRAG}`.trim()}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onChange(parse(e.target.value));
      }}
    />
  );
}

function NumberValueInput({ value, onChange }: { value: unknown; onChange(value: number): void }) {
  const { t } = useTranslation();
  const stored = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return <NumberField aria-label={t('variables.columns.defaultValue')} value={stored} parse={numberFieldValue} onChange={onChange} />;
}

function TaskStateValue({ value, onChange }: { value: unknown; onChange(value: string): void }) {
  const { t } = useTranslation();
  return (
    <select className={NO_DRAG} aria-label={t('flow.condition.groupTasks')} value={typeof value === 'string' ? value : ''} onChange={(e) => onChange(e.target.value)}>
      {TASK_STATES.map((s) => (
        <option key={s} value={s}>
          {t(`flow.taskStates.${s}`)}
        </option>
      ))}
    </select>
  );
}

function ClueValue({ value, onChange }: { value: unknown; onChange(value: boolean): void }) {
  const { t } = useTranslation();
  return (
    <select className={NO_DRAG} aria-label={t('flow.condition.groupClues')} value={value === true ? 'true' : 'false'} onChange={(e) => onChange(e.target.value === 'true')}>
      <option value="true">{t('flow.condition.collected')}</option>
      <option value="false">{t('flow.condition.notCollected')}</option>
    </select>
  );
}

/**
 * The option list is put in only once the writer reaches for the drop-down
 * (pointer over it, focus, a press): a flow of hundreds of editor cards in a
 * project of thousands of task and clue cards would otherwise hold a copy of
 * every list in every card. Until then the drop-down holds the chosen entry.
 */
export function useLazyOptions() {
  const [full, setFull] = useState(false);
  const reach = () => setFull(true);
  return { full, handlers: { onPointerEnter: reach, onFocus: reach, onMouseDown: reach, onKeyDown: reach, onTouchStart: reach } };
}

function SourceSelect({ value, placeholder, forInstruction, onPick, onNew }: { value: string; placeholder: string; forInstruction: boolean; onPick(source: string): void; onNew(): void }) {
  const { t } = useTranslation();
  const lazy = useLazyOptions();
  const options = useSourceOptions(forInstruction, lazy.full);
  const current = useSourceLabel(value, !lazy.full);
  return (
    <select
      className={`flow-ref-source ${NO_DRAG}`}
      aria-label={placeholder}
      value={value}
      {...lazy.handlers}
      onChange={(e) => {
        if (e.target.value === NEW_VARIABLE) onNew();
        else onPick(e.target.value);
      }}
    >
      <option value="" disabled>
        {placeholder}
      </option>
      {lazy.full ? options : current !== null ? <option value={value}>{current || (value.startsWith('task:') ? t('flow.kinds.task') : t('flow.kinds.clue'))}</option> : null}
    </select>
  );
}

/** The text of the chosen entry alone; null when it names nothing that exists. */
function useSourceLabel(value: string, active: boolean): string | null {
  return useProjectStore((s) => {
    const p = s.currentProject;
    if (!active || !p || value === '') return null;
    if (value.startsWith('task:') || value.startsWith('clue:')) {
      const cards = taskAndClueCards(p.data.flows);
      const id = value.slice(5);
      const found = (value.startsWith('task:') ? cards.tasks : cards.clues).find((c) => c.nodeId === id);
      return found ? found.label : null;
    }
    const v = p.data.variables.find((x) => x.id === value);
    return v ? `${qualifiedVariableName(v, p.data.variableSets)} (${v.type})` : null;
  });
}

export function ConditionEditor({ value, onChange }: { value: ConditionData | undefined | null; onChange(value: ConditionData): void }) {
  const { t } = useTranslation();
  const variables = useVariables();
  const [creating, setCreating] = useState(false);
  const record = editedCondition(value);
  const mode = sourceMode(record, variables);
  const pick = (source: string, list: readonly Variable[] = variables) => {
    const next = conditionForSource(source, list);
    if (next) onChange(next);
  };
  return (
    <div className="flow-ref-editor">
      <SourceSelect value={selectedSource(record, variables)} placeholder={t('flow.condition.selectSource')} forInstruction={false} onPick={pick} onNew={() => setCreating(true)} />
      {mode.mode !== 'none' ? (
        <div className="flow-ref-row">
          <select className={`flow-ref-operator ${NO_DRAG}`} aria-label={t('flow.kinds.condition')} value={record.operator} onChange={(e) => onChange({ ...record, operator: e.target.value })}>
            {conditionOperators(mode).map((op) => (
              <option key={op} value={op}>
                {op}
              </option>
            ))}
          </select>
          {mode.mode === 'variable' ? <VariableValueInput variable={mode.variable} value={record.value} onChange={(v) => onChange({ ...record, value: v })} /> : null}
          {mode.mode === 'task' ? <TaskStateValue value={record.value} onChange={(v) => onChange({ ...record, value: v })} /> : null}
          {mode.mode === 'clue' ? <ClueValue value={record.value} onChange={(v) => onChange({ ...record, value: v })} /> : null}
        </div>
      ) : null}
      {creating ? (
        <NewVariableDialog
          onClose={() => setCreating(false)}
          onCreated={(id) => pick(id, useProjectStore.getState().currentProject?.data.variables ?? [])}
        />
      ) : null}
    </div>
  );
}

export function InstructionEditor({ value, onChange }: { value: InstructionData | undefined | null; onChange(value: InstructionData): void }) {
  const { t } = useTranslation();
  const variables = useVariables();
  const [creating, setCreating] = useState(false);
  const record = editedInstruction(value);
  const mode = sourceMode(record, variables);
  const pick = (source: string, list: readonly Variable[] = variables) => {
    const next = instructionForSource(source, list);
    if (next) onChange(next);
  };
  let second: React.ReactNode = null;
  if (mode.mode === 'variable' && isInventoryLinked(mode.variable)) {
    second = <p className="flow-ref-warning">{t('flow.instruction.inventoryLinkedNoWrite')}</p>;
  } else if (mode.mode === 'variable') {
    const operations = instructionOperations(mode.variable);
    second = (
      <div className="flow-ref-row">
        {operations.length > 1 ? (
          <select className={`flow-ref-operator ${NO_DRAG}`} aria-label={t('flow.kinds.instruction')} value={record.operation} onChange={(e) => onChange({ ...record, operation: e.target.value })}>
            {operations.map((op) => (
              <option key={op} value={op}>
                {t(`flow.instruction.operations.${op}`)}
              </option>
            ))}
          </select>
        ) : (
          <span className="flow-ref-caption">{t('flow.instruction.operations.set')}</span>
        )}
        <VariableValueInput variable={mode.variable} value={record.value} onChange={(v) => onChange({ ...record, value: v })} />
      </div>
    );
  } else if (mode.mode === 'task') {
    second = (
      <div className="flow-ref-row">
        <TaskStateValue value={record.value} onChange={(v) => onChange({ ...record, value: v })} />
      </div>
    );
  } else if (mode.mode === 'clue') {
    second = (
      <div className="flow-ref-row">
        <ClueValue value={record.value} onChange={(v) => onChange({ ...record, value: v })} />
      </div>
    );
  }
  return (
    <div className="flow-ref-editor">
      <SourceSelect value={selectedSource(record, variables)} placeholder={t('flow.instruction.selectTarget')} forInstruction onPick={pick} onNew={() => setCreating(true)} />
      {second}
      {creating ? (
        <NewVariableDialog
          onClose={() => setCreating(false)}
          onCreated={(id) => pick(id, useProjectStore.getState().currentProject?.data.variables ?? [])}
        />
      ) : null}
    </div>
  );
}

function useCardField<K extends keyof FlowNodeData>(cardId: string, key: K): FlowNodeData[K] | undefined {
  return useProjectStore((s) => {
    const flow = s.currentFlowId && s.currentProject ? s.currentProject.data.flows[s.currentFlowId] : undefined;
    return cardInFlow(flow, cardId)?.data[key];
  });
}

export function NodeConditionEditor({ cardId }: { cardId: string }) {
  const value = useCardField(cardId, 'condition');
  return <ConditionEditor value={value} onChange={(next) => useProjectStore.getState().updateFlowNodeCondition(cardId, next)} />;
}

export function NodeInstructionEditor({ cardId }: { cardId: string }) {
  const value = useCardField(cardId, 'instruction');
  return <InstructionEditor value={value} onChange={(next) => useProjectStore.getState().updateFlowNodeInstruction(cardId, next)} />;
}

export function NewVariableDialog({ onClose, onCreated }: { onClose(): void; onCreated(variableId: string): void }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [type, setType] = useState<VariableType>('boolean');
  const create = () => {
    if (name.trim() === '') return;
    const id = useProjectStore.getState().createVariable(name.trim(), type);
    if (id) onCreated(id);
    onClose();
  };
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  return (
    <Modal
      title={t('flow.condition.newVariable')}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="qm-button" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="qm-button qm-button-primary" disabled={name.trim() === ''} onClick={create}>
            {t('launcher.newDialog.create')}
          </button>
        </>
      }
    >
      <div className="flow-new-variable nodrag nopan nowheel" onPointerDown={stop} onMouseDown={stop} onDoubleClick={stop} onWheel={stop}>
        <label>
          <span>{t('variables.columns.name')}</span>
          <input
            autoFocus
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                create();
              }
            }}
          />
        </label>
        <label>
          <span>{t('variables.columns.type')}</span>
          <select value={type} onChange={(e) => setType(e.target.value as VariableType)}>
            {VARIABLE_TYPES.map((ty) => (
              <option key={ty} value={ty}>
                {t(`variables.types.${ty}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
    </Modal>
  );
}
