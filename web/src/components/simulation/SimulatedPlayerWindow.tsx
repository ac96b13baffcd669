/**
 * The simulated player: the open flow's checks, its automatic simulation with
 * sample paths and debug export, and an interactive run that selects the
 * current card on the canvas. Read-only towards the project.
 *
 * The window body is keyed by the flow id, so opening the window or changing
 * the flow starts every field from its reset value.
 */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { FlowGraph, FlowValue, Project } from '@/lib/model/types';
import {
  buildSimulationSeed,
  chooseRunOption,
  formatSimulationPath,
  referencedVariables,
  seedRows,
  simulateFlow,
  simulationExportText,
  startSimulationRun,
  type FlowSimulation,
  type SimulationRun,
} from '@/lib/simulation';
import { saveTextFileAs, simulationExportFileName } from '@/lib/persistence/fileDialogs';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { Modal } from '@/components/Modal';
import { DiagnosticsList } from '@/components/diagnostics/DiagnosticsList';
import { SeedEditor } from './SeedEditor';
import { RunPanel } from './RunPanel';
import { choiceText } from './choiceText';
import { useSimulationSummary } from './useSimulationSummary';
import './simulation.css';

export function SimulatedPlayerWindow() {
  const open = useUiStore((s) => s.simulatedPlayerModalOpen);
  const project = useProjectStore((s) => s.currentProject);
  const flowId = useProjectStore((s) => s.currentFlowId);
  if (!open || !project || !flowId) return null;
  return <PlayerBody key={flowId} project={project} flowId={flowId} />;
}

const EMPTY_FLOW = (id: string): FlowGraph => ({ id, name: '', nodes: [], edges: [] });

function PlayerBody({ project, flowId }: { project: Project; flowId: string }) {
  const { t } = useTranslation();
  const close = useUiStore((s) => s.closeSimulatedPlayerModal);
  const storedFlow = Object.hasOwn(project.data.flows, flowId) ? project.data.flows[flowId] : undefined;
  const flow = useMemo(() => storedFlow ?? EMPTY_FLOW(flowId), [storedFlow, flowId]);

  const [variableOverrides, setVariableOverrides] = useState<Map<string, FlowValue>>(() => new Map());
  const [inventoryOverrides, setInventoryOverrides] = useState<Map<string, number>>(() => new Map());
  const [seedGeneration, setSeedGeneration] = useState(0);
  const [tab, setTab] = useState<'analysis' | 'interactive'>('analysis');
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(() => new Set([0]));
  const [copied, setCopied] = useState(false);

  const seed = useMemo(() => buildSimulationSeed(variableOverrides, inventoryOverrides), [variableOverrides, inventoryOverrides]);
  // What the simulation reads of the project; a save that only refreshes the
  // save time or the asset list changes none of it and restarts nothing.
  const { flows, variables, variableSets } = project.data;
  const simulation = useMemo(() => simulateFlow(project, flow, seed), [flows, variables, flow, seed]);
  const referenced = useMemo(() => referencedVariables(project, flow), [variables, flow]);
  const rows = useMemo(() => seedRows(project, referenced), [referenced, variableSets]);

  const [runs, setRuns] = useState<{ run: SimulationRun; history: SimulationRun[] }>(() => ({
    run: startSimulationRun(project, flow, seed),
    history: [],
  }));
  const [runBasis, setRunBasis] = useState(simulation);
  if (runBasis !== simulation) {
    // Any change the simulation follows restarts the run from the entry card.
    setRunBasis(simulation);
    setRuns({ run: startSimulationRun(project, flow, seed), history: [] });
  }

  const currentNodeId = runs.run.currentStep?.nodeId ?? null;
  useEffect(() => {
    if (tab !== 'interactive' || currentNodeId === null) return;
    const ui = useUiStore.getState();
    ui.setSelectedFlowNodeId(currentNodeId);
    ui.setFocusFlowNodeId(currentNodeId);
  }, [tab, currentNodeId]);

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), 1600);
    return () => clearTimeout(timer);
  }, [copied]);

  const summary = useSimulationSummary(project, flow, simulation);

  const flowName = flow.name || flowId;
  const exportText = () => simulationExportText(project, flow, seed, simulation);
  const copyJson = () => {
    navigator.clipboard?.writeText(exportText()).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  const exportJson = () => {
    void saveTextFileAs(t('ai.simulatedPlayer.exportJson'), simulationExportFileName(project.meta.name, flowName), exportText(), undefined, 'application/json');
  };

  return (
    <Modal
      title={t('ai.simulatedPlayer.title')}
      onClose={close}
      wide
      movable
      footer={
        <>
          <button type="button" className="qm-button" onClick={close}>
            {t('common.cancel')}
          </button>
          <button
            type="button"
            className="qm-button qm-button-primary"
            data-testid="ai-summary"
            disabled={!summary.configured || summary.busy}
            title={summary.configured ? undefined : t('ai.simulatedPlayer.aiNotConfigured')}
            onClick={summary.request}
          >
            {summary.busy ? t('common.working') : t('ai.simulatedPlayer.aiSummary')}
          </button>
        </>
      }
    >
      <div className="qm-sim" data-testid="simulated-player">
        <p className="qm-sim-hint">{t('ai.simulatedPlayer.hint')}</p>
        <div className="qm-sim-box">
          <div className="qm-sim-flow">{t('ai.simulatedPlayer.analyzedFlow', { name: flowName, id: flowId })}</div>
          <div className="qm-sim-muted">{t('ai.simulatedPlayer.deterministicLabel')}</div>
        </div>
        <div className="qm-sim-tabs" role="tablist">
          {(['analysis', 'interactive'] as const).map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              className={`qm-sim-tab${tab === name ? ' is-active' : ''}`}
              onClick={() => setTab(name)}
            >
              {t(`ai.simulatedPlayer.tabs.${name}`)}
            </button>
          ))}
        </div>
        {tab === 'analysis' ? (
          <section className="qm-sim-section">
            <h3 className="qm-sim-heading">{t('ai.simulatedPlayer.jsonToolsTitle')}</h3>
            <div className="qm-sim-row">
              <button type="button" className="qm-button" onClick={copyJson}>
                {copied ? t('ai.simulatedPlayer.copyJsonCopied') : t('ai.simulatedPlayer.copyJson')}
              </button>
              <button type="button" className="qm-button" onClick={exportJson}>
                {t('ai.simulatedPlayer.exportJson')}
              </button>
            </div>
          </section>
        ) : null}
        {rows.length > 0 ? (
          <SeedEditor
            key={seedGeneration}
            rows={rows}
            variableOverrides={variableOverrides}
            inventoryOverrides={inventoryOverrides}
            onVariable={(id, value) =>
              setVariableOverrides((prev) => {
                const next = new Map(prev);
                if (value === null) next.delete(id);
                else next.set(id, value);
                return next;
              })
            }
            onInventory={(entityId, count) =>
              setInventoryOverrides((prev) => {
                const next = new Map(prev);
                if (count === null) next.delete(entityId);
                else next.set(entityId, count);
                return next;
              })
            }
            onReset={() => {
              setVariableOverrides(new Map());
              setInventoryOverrides(new Map());
              setSeedGeneration((n) => n + 1);
            }}
          />
        ) : null}
        {tab === 'interactive' ? (
          <RunPanel
            run={runs.run}
            canGoBack={runs.history.length > 0}
            variables={referenced}
            project={project}
            onChoose={(edgeId) =>
              setRuns(({ run, history }) => ({ run: chooseRunOption(project, flow, run, edgeId), history: [...history, run] }))
            }
            onBack={() =>
              setRuns(({ run, history }) => (history.length === 0 ? { run, history } : { run: history[history.length - 1], history: history.slice(0, -1) }))
            }
            onReset={() => setRuns({ run: startSimulationRun(project, flow, seed), history: [] })}
          />
        ) : (
          <Analysis simulation={simulation} project={project} expanded={expanded} onToggle={(i) => setExpanded((prev) => toggled(prev, i))} />
        )}
        {tab === 'analysis' && summary.report !== null ? (
          <section className="qm-sim-section" data-testid="ai-report">
            <h3 className="qm-sim-heading">{t('ai.simulatedPlayer.aiReportTitle')}</h3>
            <div className="qm-sim-report">{summary.report}</div>
          </section>
        ) : null}
        {summary.error !== null ? (
          <p className="qm-sim-error" role="alert" data-testid="ai-error">
            {summary.error}
          </p>
        ) : null}
      </div>
    </Modal>
  );
}

const toggled = (set: ReadonlySet<number>, i: number): ReadonlySet<number> => {
  const next = new Set(set);
  if (next.has(i)) next.delete(i);
  else next.add(i);
  return next;
};

const SHOWN_PATHS = 10;

export function Analysis({
  simulation,
  project,
  expanded,
  onToggle,
}: {
  simulation: FlowSimulation;
  project?: Project | null;
  expanded: ReadonlySet<number>;
  onToggle(index: number): void;
}) {
  const { t } = useTranslation();
  const shown = simulation.paths.slice(0, SHOWN_PATHS);
  return (
    <>
      <section className="qm-sim-section">
        <h3 className="qm-sim-heading">{t('ai.simulatedPlayer.structureTitle')}</h3>
        <DiagnosticsList issues={simulation.structureIssues} emptyText={t('ai.simulatedPlayer.noStructureIssues')} namespace="structure" />
      </section>
      <section className="qm-sim-section" data-testid="simulation-issues">
        <h3 className="qm-sim-heading">{t('ai.simulatedPlayer.simulationTitle')}</h3>
        <div className="qm-sim-muted">
          {t('ai.simulatedPlayer.pathCount', { count: simulation.paths.length })}
          {' · '}
          {t('ai.simulatedPlayer.issueCount', { count: simulation.issues.length })}
          {simulation.truncated ? (
            <>
              {' · '}
              {t('ai.simulatedPlayer.pathsTruncated')}
            </>
          ) : null}
        </div>
        <DiagnosticsList issues={simulation.issues} emptyText={t('ai.simulatedPlayer.noSimulationIssues')} namespace="simulation" />
      </section>
      {shown.length > 0 ? (
        <section className="qm-sim-section" data-testid="sample-paths">
          <h3 className="qm-sim-heading">{t('ai.simulatedPlayer.pathsTitle')}</h3>
          <ul className="qm-sim-paths">
            {shown.map((path, i) => {
              const open = expanded.has(i);
              return (
                <li key={i} className="qm-sim-path">
                  <button type="button" className="qm-sim-path-row" aria-expanded={open} onClick={() => onToggle(i)}>
                    <span className="qm-sim-path-name">{t('ai.simulatedPlayer.pathLabel', { index: i + 1 })}</span>
                    {path.endReason !== 'dead_end' ? (
                      <span className="qm-sim-warning"> ({t(`ai.simulatedPlayer.endReason.${path.endReason}`)})</span>
                    ) : null}
                    {!open ? <span className="qm-sim-path-summary">{formatLabels(path.steps)}</span> : null}
                  </button>
                  {open ? <SimulationPathSteps steps={path.steps} project={project} /> : null}
                </li>
              );
            })}
          </ul>
          {simulation.paths.length > SHOWN_PATHS ? (
            <div className="qm-sim-muted">{t('ai.simulatedPlayer.morePaths', { count: simulation.paths.length - SHOWN_PATHS })}</div>
          ) : null}
        </section>
      ) : null}
    </>
  );
}

const formatLabels = (steps: readonly { label: string }[]) => steps.map((s) => s.label).join(' → ');

export function SimulationPathSteps({ steps, project }: { steps: FlowSimulation['paths'][number]['steps']; project?: Project | null }) {
  const { t } = useTranslation();
  const shown = steps.map((step) => (step.enteredVia === undefined ? step : { ...step, enteredVia: choiceText(project, step.enteredVia, t) }));
  return (
    <div className="qm-sim-path-steps" title={formatSimulationPath({ steps: shown })}>
      {shown.map((step, i) => (
        <span key={i}>
          {i > 0 ? ' → ' : null}
          <strong>{step.label}</strong>
          {i > 0 && step.enteredVia !== undefined ? <span className="qm-sim-via"> ({step.enteredVia})</span> : null}
        </span>
      ))}
    </div>
  );
}
