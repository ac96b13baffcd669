/** The interactive run: the current card, its options, Back and Reset, the path so far and the tracked state. */
import { useTranslation } from 'react-i18next';
import type { Project, Variable } from '@/lib/model/types';
import { runtimeValueText, variableLabel, type SimulationRun } from '@/lib/simulation';
import { choiceText } from './choiceText';

export interface RunPanelProps {
  run: SimulationRun;
  canGoBack: boolean;
  variables: readonly Variable[];
  project: Project;
  onChoose(edgeId: string): void;
  onBack(): void;
  onReset(): void;
}

export function RunPanel({ run, canGoBack, variables, project, onChoose, onBack, onReset }: RunPanelProps) {
  const { t } = useTranslation();
  const step = run.currentStep;
  // The tested branch of a condition is marked; plain choices, all open alike, are not.
  const several = run.options.length > 1 && run.options.some((option) => !option.active);
  const optionText = (option: SimulationRun['options'][number]) => {
    if (run.options.length === 1 && option.sourceHandle === 'right') return t('ai.simulatedPlayer.next');
    const text = choiceText(project, option.label, t);
    return several && option.active ? `${text} (${t('ai.simulatedPlayer.activeBranch')})` : text;
  };
  return (
    <section className="qm-sim-section" data-testid="simulation-run">
      <h3 className="qm-sim-heading">{t('ai.simulatedPlayer.interactiveTitle')}</h3>
      <div className="qm-sim-run">
        <div className="qm-sim-panel" data-testid="run-current">
          <div className="qm-sim-caption">{t('ai.simulatedPlayer.currentCard')}</div>
          {step ? (
            <>
              <div className="qm-sim-current">{step.label}</div>
              <div className="qm-sim-muted">
                {t(`flow.kinds.${step.kind}`)}
                {step.enteredVia !== undefined ? ` · ${choiceText(project, step.enteredVia, t)}` : ''}
              </div>
            </>
          ) : (
            <div className="qm-sim-muted">{t('ai.simulatedPlayer.noCurrentCard')}</div>
          )}
          <div className="qm-sim-row qm-sim-options" data-testid="run-options">
            {run.options.map((option) => (
              <button
                key={option.edgeId}
                type="button"
                className={`qm-button${option.active ? ' qm-button-primary' : ''}`}
                onClick={() => onChoose(option.edgeId)}
              >
                {optionText(option)}
              </button>
            ))}
          </div>
          <div className="qm-sim-row">
            <button type="button" className="qm-button" disabled={!canGoBack} onClick={onBack}>
              {t('ai.simulatedPlayer.back')}
            </button>
            <button type="button" className="qm-button" onClick={onReset}>
              {t('ai.simulatedPlayer.resetRun')}
            </button>
          </div>
          {run.options.length === 0 ? (
            <div className="qm-sim-warning" data-testid="run-end">
              {t('ai.simulatedPlayer.endOfRun', { reason: t(`ai.simulatedPlayer.endReason.${run.endReason ?? 'open'}`) })}
            </div>
          ) : null}
          <div className="qm-sim-caption">{t('ai.simulatedPlayer.pathSoFar')}</div>
          <div className="qm-sim-path-so-far" data-testid="run-path">
            {run.steps.length > 0 ? run.steps.map((s) => s.label).join(' → ') : t('ai.simulatedPlayer.noCurrentCard')}
          </div>
        </div>
        <div className="qm-sim-panel" data-testid="run-state">
          <div className="qm-sim-caption">{t('ai.simulatedPlayer.runtimeState')}</div>
          {variables.length === 0 ? (
            <div className="qm-sim-muted">{t('ai.simulatedPlayer.noRuntimeState')}</div>
          ) : (
            <table className="qm-sim-state">
              <tbody>
                {variables.map((variable) => (
                  <tr key={variable.id}>
                    <th scope="row">{variableLabel(project, variable)}</th>
                    <td>{runtimeValueText(variable, run.state)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      </div>
    </section>
  );
}
