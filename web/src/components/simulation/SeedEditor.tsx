/** Start values for the simulation: one row per referenced variable, empty fields meaning "default". */
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { FlowValue } from '@/lib/model/types';
import { parseInventoryOverride, simulationText, type SeedRow } from '@/lib/simulation';

export interface SeedEditorProps {
  rows: readonly SeedRow[];
  variableOverrides: ReadonlyMap<string, FlowValue>;
  inventoryOverrides: ReadonlyMap<string, number>;
  /** null removes the override. */
  onVariable(variableId: string, value: FlowValue | null): void;
  onInventory(entityId: string, count: number | null): void;
  onReset(): void;
}

export function SeedEditor({ rows, variableOverrides, inventoryOverrides, onVariable, onInventory, onReset }: SeedEditorProps) {
  const { t } = useTranslation();
  return (
    <section className="qm-sim-section qm-sim-seed" data-testid="simulation-seed">
      <div className="qm-sim-row qm-sim-row-between">
        <h3 className="qm-sim-heading">{t('ai.simulatedPlayer.seedTitle')}</h3>
        <button type="button" className="qm-sim-link" onClick={onReset}>
          {t('ai.simulatedPlayer.seedReset')}
        </button>
      </div>
      <p className="qm-sim-muted">{t('ai.simulatedPlayer.seedHint')}</p>
      <div className="qm-sim-seed-grid">
        {rows.map((row) => {
          const id = `qm-seed-${row.group}-${row.variable.id}`;
          if (row.group === 'inventory') {
            return (
              <SeedField key={id} id={id} label={`${row.label} (${t('ai.simulatedPlayer.seedInventory')})`}>
                <DraftInput
                  id={id}
                  type="number"
                  min={0}
                  step={1}
                  initial={inventoryOverrides.has(row.entityId) ? String(inventoryOverrides.get(row.entityId)) : ''}
                  onText={(text) => onInventory(row.entityId, parseInventoryOverride(text))}
                />
              </SeedField>
            );
          }
          if (row.group === 'clue' || row.input === 'boolean') {
            const current = variableOverrides.get(row.variable.id);
            const value = current === true ? 'true' : current === false ? 'false' : '';
            return (
              <SeedField key={id} id={id} label={row.label}>
                <select
                  id={id}
                  value={value}
                  onChange={(e) => onVariable(row.variable.id, e.target.value === '' ? null : e.target.value === 'true')}
                >
                  <option value="">
                    {t('ai.simulatedPlayer.seedAuto')} ({simulationText(row.variable.defaultValue)})
                  </option>
                  <option value="true">true</option>
                  <option value="false">false</option>
                </select>
              </SeedField>
            );
          }
          const current = variableOverrides.get(row.variable.id);
          return (
            <SeedField key={id} id={id} label={row.label}>
              <DraftInput
                id={id}
                type={row.input === 'number' ? 'number' : 'text'}
                initial={current === undefined ? '' : simulationText(current)}
                onText={(text) => {
                  if (row.input === 'text') onVariable(row.variable.id, text === '' ? null : text);
                  else if (text.trim() === '') onVariable(row.variable.id, null);
                  else if (Number.isFinite(Number(text))) onVariable(row.variable.id, Number(text));
                }}
              />
            </SeedField>
          );
        })}
      </div>
    </section>
  );
}

function SeedField({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <>
      <label htmlFor={id} className="qm-sim-seed-label">
        {label}
      </label>
      {children}
    </>
  );
}

/**
 * A field that keeps what is typed (a half-typed "1." stays on screen) and
 * reports each change; the editor remounts it when the seed is reset.
 */
function DraftInput({
  id,
  type,
  initial,
  onText,
  min,
  step,
}: {
  id: string;
  type: 'number' | 'text';
  initial: string;
  onText(text: string): void;
  min?: number;
  step?: number;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState(initial);
  return (
    <input
      id={id}
      type={type}
      min={min}
      step={step ?? (type === 'number' ? 'any' : undefined)}
      value={text}
      placeholder={t('ai.simulatedPlayer.seedAuto')}
      onChange={(e) => {
        setText(e.target.value);
        onText(e.target.value);
      }}
    />
  );
}
