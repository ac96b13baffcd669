/**
 * The AI build and branch window: the writer describes what the open nested
 * flow should gain (or what goes between two cards), a model proposes a plan,
 * and the review shows the cards, connections, new resources and the checks
 * before Apply inserts it as one recorded edit.
 *
 * Each opening of the window is its own body (keyed by the modal state the
 * canvas set), so a run that is still going when the window closes, or when
 * Swap reopens it, settles into nothing: its result or error only ever lands
 * in the opening that started it. The window belongs to the flow it opened
 * on; when the open flow changes under it (an undo that switches flows, a
 * reload) it closes without touching the project.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ArrowLeftRight, X } from 'lucide-react';
import type { FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { AiServiceError } from '@/lib/ai/gateway';
import { useFeatureAiConfig } from '@/components/ai/useModels';
import { addPromptHistory } from '@/lib/ai/promptHistory';
import { buildMentionAppendix, buildMentionCandidates, listDiskDocumentMentions, mergeMentionCandidates, type PromptMention } from '@/lib/ai/mentions';
import type { ToolApprovalRequest, ToolLoopCallbacks } from '@/lib/ai/toolCalling';
import { serversForFeature } from '@/lib/mcp/mcpUse';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore, type AiFlowBuildModalState } from '@/stores/uiStore';
import { Modal } from '@/components/Modal';
import { MentionTextarea } from '@/components/ai/MentionTextarea';
import { PromptHistoryButton } from '@/components/ai/PromptHistoryButton';
import { ToolApprovalDialog } from '@/components/ai/ToolApprovalDialog';
import { DiagnosticsList } from '@/components/diagnostics/DiagnosticsList';
import { kindVisual } from '@/components/cards/cardShared';
import { aiFlowServices } from './aiFlowRuntime';
import type { AiFlowPlanResultView, AiFlowPreviewLine, AiFlowRequestOptions } from './aiFlowServices';
import { aiErrorView, type AiErrorView } from '@/lib/ai/simulationAnalysis';
import { AiErrorMessage } from '@/components/ai/AiErrorMessage';
import './aiFlow.css';

/** The flow each opening belongs to, kept beside the modal state so a remount of the canvas does not forget it. */
const openingFlows = new WeakMap<AiFlowBuildModalState, string>();
let openingCounter = 0;
const openingKeys = new WeakMap<AiFlowBuildModalState, number>();
const openingKey = (modal: AiFlowBuildModalState) => {
  let key = openingKeys.get(modal);
  if (key === undefined) openingKeys.set(modal, (key = ++openingCounter));
  return key;
};

export function AiFlowBuildModal() {
  const modal = useUiStore((s) => s.aiFlowBuildModal);
  const project = useProjectStore((s) => s.currentProject);
  const flowId = useProjectStore((s) => s.currentFlowId);
  if (!modal || !project || !flowId) return null;
  if (!openingFlows.has(modal)) openingFlows.set(modal, flowId);
  return <WindowBody key={openingKey(modal)} modal={modal} project={project} flowId={openingFlows.get(modal)!} currentFlowId={flowId} />;
}

const asPreview = (value: unknown): AiFlowPlanResultView | null => {
  if (!value || typeof value !== 'object') return null;
  const v = value as Partial<AiFlowPlanResultView>;
  if (!Array.isArray(v.nodes)) return null;
  return { edges: [], warnings: [], structureIssues: [], simulationIssues: [], ...v } as AiFlowPlanResultView;
};

const cardName = (node: FlowNode | undefined, t: (key: string) => string) => {
  if (!node) return '';
  const label = typeof node.data?.label === 'string' ? node.data.label.trim() : '';
  return label !== '' ? label : t(`flow.kinds.${node.kind}`);
};

interface PendingApproval {
  request: ToolApprovalRequest;
  answer(choice: 'allow' | 'deny'): void;
}

/** A shown plan with what it was made from. */
interface ShownPlan {
  result: AiFlowPlanResultView;
  /** The flow the request read; Apply inserts nowhere else. */
  flowId: string;
  projectId: string;
}

function WindowBody({ modal, project, flowId, currentFlowId }: { modal: AiFlowBuildModalState; project: Project; flowId: string; currentFlowId: string }) {
  const { t, i18n } = useTranslation();
  const ns = modal.mode === 'branch' ? 'ai.flowBranch' : 'ai.flowBuild';
  const scope = modal.mode === 'branch' ? 'flowBranch' : 'flowBuild';
  const close = useUiStore((s) => s.closeAiFlowBuildModal);
  const pinned = useUiStore((s) => s.aiChatContextNodeIds);
  const ai = useSettingsStore((s) => s.settings.ai);
  const smartCardLayout = useSettingsStore((s) => s.settings.flow.smartCardLayout);
  const projectPath = useProjectStore((s) => s.projectPath);
  const config = useFeatureAiConfig('flowBuild');

  const flow: FlowGraph | undefined = Object.hasOwn(project.data.flows, flowId) ? project.data.flows[flowId] : undefined;
  const initialPrompt = modal.initialPrompt ?? '';
  const initialPlan = useMemo(() => asPreview(modal.preview), [modal.preview]);

  const [text, setText] = useState(initialPrompt);
  const [submitted, setSubmitted] = useState<string | null>(initialPlan && initialPrompt.trim() !== '' ? initialPrompt : null);
  const [allowCreate, setAllowCreate] = useState(false);
  const [planAllowCreate, setPlanAllowCreate] = useState(false);
  const [shown, setShown] = useState<ShownPlan | null>(initialPlan ? { result: initialPlan, flowId, projectId: project.meta.id } : null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<AiErrorView | null>(null);
  const [mcpStatus, setMcpStatus] = useState<string | null>(null);
  const [approval, setApproval] = useState<PendingApproval | null>(null);
  const [diskDocs, setDiskDocs] = useState<PromptMention[]>([]);

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  /** Whether a settling run may still write into this opening. */
  const isOpening = useCallback(() => live.current && useUiStore.getState().aiFlowBuildModal === modal, [modal]);

  // The window belongs to its flow and project: anything else open now means the plan has no place.
  const projectId = project.meta.id;
  const openedProject = useRef(projectId);
  useEffect(() => {
    if (currentFlowId !== flowId || projectId !== openedProject.current || !flow) close();
  }, [currentFlowId, flowId, projectId, flow, close]);

  // ---- documents on disk for mentions ----
  useEffect(() => {
    if (!projectPath) {
      setDiskDocs([]);
      return undefined;
    }
    let cancelled = false;
    const folder = projectPath;
    const store = useProjectStore.getState();
    const id = store.currentProject?.meta.id;
    void (async () => {
      try {
        await store.syncAssetsFromDisk();
        const s = useProjectStore.getState();
        if (cancelled || !s.currentProject || s.currentProject.meta.id !== id || s.projectPath !== folder) return;
        const docs = await listDiskDocumentMentions(folder, s.currentProject);
        if (!cancelled && useProjectStore.getState().currentProject?.meta.id === id) setDiskDocs(docs);
      } catch {
        // Without a listing the mentions offer the project's own resources only.
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [projectPath, projectId]);

  const candidates = useMemo(() => mergeMentionCandidates(buildMentionCandidates(project, flow), diskDocs), [project, flow, diskDocs]);

  // ---- endpoints and anchors ----
  const cardsById = useMemo(() => new Map((flow?.nodes ?? []).map((n) => [n.id, n])), [flow]);
  const sourceId = modal.branchSourceId ?? '';
  const targetId = modal.branchTargetId ?? '';
  const sourceCard = modal.mode === 'branch' ? cardsById.get(sourceId) : undefined;
  const targetCard = modal.mode === 'branch' ? cardsById.get(targetId) : undefined;
  const endpointsPresent = sourceCard !== undefined && targetCard !== undefined;
  const directEdge = endpointsPresent && (flow?.edges ?? []).some((e) => e.source === sourceId && e.target === targetId);
  const anchored = modal.mode === 'build' ? pinned.map((id) => cardsById.get(id)).filter((n): n is FlowNode => n !== undefined) : [];

  const mcpServers = useMemo(() => serversForFeature(ai.mcpServers ?? [], ai.features.flowBuild?.mcpServerIds), [ai]);

  const errorText = useCallback(
    (err: unknown): AiErrorView => {
      if (err instanceof AiServiceError) {
        const key = `${ns}.errors.${err.code}`;
        if (err.code === 'AI_REQUEST_FAILED' && err.message !== err.code) {
          // A provider's answer: its own words, the raw body under Details.
          return aiErrorView((k) => (i18n.exists(k) ? t(k) : null), `${ns}.errors.`, err);
        }
        if (!i18n.exists(key)) return { text: err.message };
        return { text: err.code === 'MCP_FILE_NOT_FOUND' || err.code === 'MCP_FILE_READ_FAILED' ? t(key, { path: err.message }) : t(key) };
      }
      return { text: t(`${ns}.errors.AI_UNKNOWN`) };
    },
    [ns, t, i18n],
  );

  const generate = (from: string) => {
    if (!config || busy) return;
    const trimmed = from.trim();
    if (modal.mode === 'build' && trimmed === '') return;
    const state = useProjectStore.getState();
    const runProject = state.currentProject;
    const runFlowId = state.currentFlowId;
    if (!runProject || runFlowId !== flowId) return;
    addPromptHistory(scope, from);
    setBusy(true);
    setError(null);
    const allowed = allowCreate;
    const options: AiFlowRequestOptions = { allowCreateResources: allowed, smartCardLayout: smartCardLayout !== false };
    if (state.projectPath) options.projectPath = state.projectPath;
    if (mcpServers.length > 0) {
      const callbacks: ToolLoopCallbacks = {
        onToolsRegistered: ({ toolNames }) => {
          if (isOpening()) setMcpStatus(t('ai.flowBuild.mcpToolsReady', { count: toolNames.length, tools: toolNames.slice(0, 4).join(', ') }));
        },
        onToolStart: ({ serverLabel, toolName }) => {
          if (isOpening()) setMcpStatus(t('ai.flowBuild.toolRunning', { server: serverLabel, tool: toolName }));
        },
        onToolEnd: () => {
          if (isOpening()) setMcpStatus(null);
        },
        requestToolApproval: (request) =>
          new Promise((resolve) => {
            // A closed opening cannot ask: the tool is denied and the run ends on its own.
            if (!isOpening()) {
              resolve('deny');
              return;
            }
            setApproval({
              request,
              answer: (choice) => {
                setApproval(null);
                resolve(choice);
              },
            });
          }),
      };
      options.mcpProfiles = mcpServers;
      options.mcpCallbacks = callbacks;
    }
    const services = aiFlowServices();
    const run =
      modal.mode === 'branch'
        ? services.requestBranch(config, runProject, runFlowId, sourceId, targetId, trimmed === '' ? null : trimmed, options)
        : services.requestBuild(config, runProject, runFlowId, [...useUiStore.getState().aiChatContextNodeIds], trimmed, options);
    services.withTimeout(run).then(
      (result) => {
        if (!isOpening()) return;
        setShown({ result, flowId: runFlowId, projectId: runProject.meta.id });
        setSubmitted(trimmed === '' ? null : trimmed);
        setPlanAllowCreate(allowed);
      },
      (err: unknown) => {
        if (isOpening()) setError(errorText(err));
      },
    ).finally(() => {
      if (!isOpening()) return;
      setBusy(false);
      setMcpStatus(null);
      setApproval(null);
    });
  };

  const apply = () => {
    if (!shown) return;
    const state = useProjectStore.getState();
    // The plan was made for one flow: with another one open (or another project) it has nowhere to go.
    if (state.currentFlowId === shown.flowId && state.currentProject?.meta.id === shown.projectId) {
      const current = state.currentProject.data.flows[shown.flowId];
      const both = modal.mode === 'branch' && current?.nodes.some((n) => n.id === sourceId) && current.nodes.some((n) => n.id === targetId);
      aiFlowServices().apply(shown.result.validated, both ? { removeDirectEdgeBetween: { sourceId, targetId } } : undefined);
    }
    close();
  };

  const editRequest = () => {
    setShown(null);
    setSubmitted(null);
    setPlanAllowCreate(false);
  };

  const swap = () => {
    useUiStore.getState().openAiFlowBranchModal(targetId, sourceId, { initialPrompt: text });
  };

  const review = shown !== null;
  const plan = shown?.result;

  // ---- pieces ----
  const endpointsPanel =
    modal.mode === 'branch' && endpointsPresent ? (
      <section className="qm-aiflow-box" data-testid="aiflow-endpoints">
        <div className="qm-aiflow-box-head">
          <h3>{t('ai.flowBranch.endpointsTitle')}</h3>
          {!review ? (
            <button type="button" className="qm-button qm-aiflow-small" onClick={swap} disabled={busy}>
              <ArrowLeftRight size={13} /> {t('ai.flowBranch.swapEndpoints')}
            </button>
          ) : null}
        </div>
        <div data-testid="aiflow-source">
          {t('ai.flowBranch.source')}: {cardName(sourceCard, t)}
        </div>
        <div data-testid="aiflow-target">
          {t('ai.flowBranch.target')}: {cardName(targetCard, t)}
        </div>
        {directEdge ? <p className="qm-aiflow-note" data-testid="aiflow-direct-note">{t('ai.flowBranch.replacesDirectEdge')}</p> : null}
      </section>
    ) : null;

  const optionsBlock = (
    <section className="qm-aiflow-options">
      <label className="qm-aiflow-check">
        <input type="checkbox" checked={allowCreate} disabled={busy} onChange={(e) => setAllowCreate(e.target.checked)} />
        {t('ai.flowBuild.allowCreateResources')}
      </label>
      {review ? (
        <div className="qm-aiflow-regenerate">
          {allowCreate !== planAllowCreate ? <p className="qm-aiflow-note" data-testid="aiflow-regenerate-hint">{t('ai.flowBuild.regenerateHint')}</p> : null}
          <button type="button" className="qm-button" disabled={busy || submitted === null} onClick={() => submitted !== null && generate(submitted)}>
            {busy ? t('common.working') : t('ai.flowBuild.regenerate')}
          </button>
        </div>
      ) : null}
    </section>
  );

  const lineRow = (line: AiFlowPreviewLine, key: string | number, nested = false) => {
    const v = kindVisual(line.kind);
    const Icon = v.icon;
    return (
      <li key={key} className={`qm-aiflow-card${nested ? ' is-nested' : ''}`} data-kind={line.kind}>
        <Icon size={14} style={{ color: v.dot }} className="qm-aiflow-card-icon" />
        <span className="qm-aiflow-card-label">{line.label}</span>
        <span className="qm-aiflow-card-kind">{i18n.exists(`flow.kinds.${line.kind}`) ? t(`flow.kinds.${line.kind}`) : line.kind}</span>
        {line.detail ? <span className="qm-aiflow-card-detail">{line.detail}</span> : null}
      </li>
    );
  };

  const mentionRows = useMemo(() => {
    if (!review || submitted === null) return [];
    try {
      return buildMentionAppendix(project, flow, submitted, candidates, { projectPath }).resolved;
    } catch {
      return [];
    }
  }, [review, submitted, project, flow, candidates, projectPath]);

  const promptStep = (
    <>
      {endpointsPanel}
      {modal.mode === 'build' && anchored.length > 0 ? (
        <section className="qm-aiflow-box" data-testid="aiflow-anchored">
          <h3>{t('ai.flowBuild.anchoredTitle')}</h3>
          <ul className="qm-aiflow-anchors">
            {anchored.map((card) => (
              <li key={card.id}>
                <span>{cardName(card, t)}</span>
                <button
                  type="button"
                  className="qm-icon-button"
                  title={t('ai.flowBuild.unanchor')}
                  aria-label={t('ai.flowBuild.unanchor')}
                  onClick={() => useUiStore.getState().removeAiChatContextNode(card.id)}
                >
                  <X size={13} />
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <div className="qm-aiflow-hints">
        <div>
          <p>{t(`${ns}.promptHint`)}</p>
          <p className="qm-aiflow-muted">{t('ai.flowBuild.mentionHint')}</p>
        </div>
        <PromptHistoryButton scope={scope} onSelect={setText} />
      </div>
      {optionsBlock}
      <MentionTextarea
        value={text}
        onChange={setText}
        mentions={candidates}
        rows={5}
        placeholder={t(`${ns}.promptPlaceholder`)}
        disabled={busy}
        className="qm-aiflow-textarea"
      />
    </>
  );

  const reviewStep = plan ? (
    <>
      {endpointsPanel}
      <section className="qm-aiflow-box" data-testid="aiflow-request">
        <h3>{t(`${ns}.requestTitle`)}</h3>
        <p className="qm-aiflow-request">{submitted ?? (modal.mode === 'branch' ? t('ai.flowBranch.defaultRequest') : '')}</p>
      </section>
      {mentionRows.length > 0 ? (
        <section className="qm-aiflow-box" data-testid="aiflow-mentions">
          <h3>{t('ai.flowBuild.referencedMentions')}</h3>
          <ul className="qm-aiflow-plain">
            {mentionRows.map((m) => (
              <li key={m.handle}>
                @{m.handle}
                {m.detail ? ` — ${m.detail}` : ''}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {optionsBlock}
      <p className="qm-aiflow-summary" data-testid="aiflow-summary">{t(`${ns}.previewSummary`, { count: plan.nodes.length })}</p>
      {plan.resourceCreates && plan.resourceCreates.length > 0 ? (
        <section className="qm-aiflow-box" data-testid="aiflow-resources">
          <h3>{t('ai.flowBuild.newResourcesTitle')}</h3>
          <ul className="qm-aiflow-plain">
            {plan.resourceCreates.map((row, i) => (
              <li key={i}>
                {row.label} — {t(row.kind === 'variable' ? 'ai.flowBuild.resourceKind.variable' : 'ai.flowBuild.resourceKind.entity')}
                {row.detail ? ` (${row.detail})` : ''}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <ul className="qm-aiflow-cards" data-testid="aiflow-cards">
        {plan.nodes.map((node, i) => (
          <li key={`${node.ref}:${i}`} className="qm-aiflow-card-group">
            <ul className="qm-aiflow-plain">{lineRow(node, 'self')}</ul>
            {node.nestedLines ? (
              <div className="qm-aiflow-nested" data-testid="aiflow-nested">
                <h4>{t('ai.flowBuild.nestedSceneTitle')}</h4>
                <ul className="qm-aiflow-plain">{node.nestedLines.map((line, j) => lineRow(line, j, true))}</ul>
              </div>
            ) : null}
          </li>
        ))}
      </ul>
      {plan.edges.length > 0 ? (
        <section className="qm-aiflow-box" data-testid="aiflow-connections">
          <h3>{t(`${ns}.connections`)}</h3>
          <ul className="qm-aiflow-plain">
            {plan.edges.map((edge, i) => (
              <li key={i}>
                {edge.from} → {edge.to}
                {edge.handle && edge.handle !== edge.to && edge.handle !== edge.label?.trim() ? ` (${edge.handle})` : ''}
                {edge.label ? ` — ${edge.label}` : ''}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {plan.warnings.length > 0 ? (
        <section className="qm-aiflow-box" data-testid="aiflow-warnings">
          <h3>{t(`${ns}.warnings`)}</h3>
          <DiagnosticsList issues={plan.warnings} emptyText={t(`${ns}.noNewIssues`)} namespace="warnings" />
        </section>
      ) : null}
      <section data-testid="aiflow-structure">
        <h3 className="qm-aiflow-heading">{t(`${ns}.structureIssuesTitle`)}</h3>
        <DiagnosticsList issues={plan.structureIssues} emptyText={t(`${ns}.noNewIssues`)} namespace="structure" />
      </section>
      <section data-testid="aiflow-simulation">
        <h3 className="qm-aiflow-heading">{t(`${ns}.simulationIssuesTitle`)}</h3>
        <DiagnosticsList issues={plan.simulationIssues} emptyText={t(`${ns}.noNewIssues`)} namespace="simulation" />
      </section>
    </>
  ) : null;

  const canGenerate = !busy && config !== null && (modal.mode === 'branch' || text.trim() !== '');
  const footer = review ? (
    <>
      <button type="button" className="qm-button" onClick={editRequest} disabled={busy}>
        {t(`${ns}.editRequest`)}
      </button>
      <button type="button" className="qm-button" onClick={close}>
        {t('common.cancel')}
      </button>
      <button type="button" className="qm-button qm-button-primary" onClick={apply}>
        {t(`${ns}.apply`)}
      </button>
    </>
  ) : (
    <>
      <button type="button" className="qm-button" onClick={close}>
        {t('common.cancel')}
      </button>
      <button type="button" className="qm-button qm-button-primary" disabled={!canGenerate} onClick={() => generate(text)}>
        {busy ? t('common.working') : t(`${ns}.generate`)}
      </button>
    </>
  );

  return (
    <Modal title={t(review ? `${ns}.previewTitle` : `${ns}.promptTitle`)} onClose={close} wide footer={footer}>
      <div className="qm-aiflow" data-testid="aiflow-window" data-mode={modal.mode} data-step={review ? 'preview' : 'prompt'}>
        {review ? reviewStep : promptStep}
        {error ? (
          <p className="qm-aiflow-error" role="alert" data-testid="aiflow-error">
            <AiErrorMessage error={error} />
          </p>
        ) : null}
        {mcpStatus ? <p className="qm-aiflow-muted" data-testid="aiflow-mcp-status">{mcpStatus}</p> : null}
        {mcpServers.length > 0 ? <p className="qm-aiflow-muted" data-testid="aiflow-mcp">{t('ai.flowBuild.mcpServersConnected', { count: mcpServers.length })}</p> : null}
      </div>
      <ToolApprovalDialog pending={approval?.request} onAllow={() => approval?.answer('allow')} onDeny={() => approval?.answer('deny')} />
    </Modal>
  );
}
