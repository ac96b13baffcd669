/**
 * The two requests of the AI flow build window (build and branch), each with
 * one corrective second attempt, and their three-minute limit.
 */
import type { Project } from '@/lib/model/types';
import type { FlowStructureIssue } from '@/lib/simulation/structureChecks';
import type { SimulationIssue } from '@/lib/simulation/simulateFlow';
import type { McpServerSettings } from '@/lib/settings/types';
import type { FlowGraph } from '@/lib/model/types';
import { AiServiceError, requestModelJson, type AiProviderConfig } from './gateway';
import type { ToolLoopCallbacks } from './toolCalling';
import { resolveAiFlowPlan, type AiFlowPlanPreview, type AiPlanInsertOptions, type AiPlanResolveOptions } from './aiFlowApply';
import { parseAiFlowPlan } from './aiFlowPlan';
import {
  addFlowBuildContext,
  baselineFlowChecks,
  checkMaterializedPlan,
  formatPlanCheckFeedback,
  hasBlockingPlanWarnings,
  planCorrectionSentence,
  tracePlanCheck,
  type PlanCheckBaseline,
} from './aiFlowChecks';
import { buildBranchSystemPrompt, buildBranchUserMessage, buildFlowBuildSystemPrompt, buildFlowBuildUserMessage } from './aiFlowPrompts';

export const AI_FLOW_TIMEOUT_MS = 180_000;

export interface AiFlowPlanResult extends AiFlowPlanPreview {
  structureIssues: FlowStructureIssue[];
  simulationIssues: SimulationIssue[];
}

export interface AiFlowRequestOptions {
  allowCreateResources?: boolean;
  smartCardLayout?: boolean;
  projectPath?: string | null;
  mcpProfiles?: readonly McpServerSettings[];
  mcpCallbacks?: ToolLoopCallbacks;
}

export const BRANCH_CONTEXT_QUESTION = 'Connect the two selected cards with a logical branch.';

function flowOf(project: Project, flowId: string | null | undefined): FlowGraph | undefined {
  return typeof flowId === 'string' && Object.hasOwn(project.data.flows, flowId) ? project.data.flows[flowId] : undefined;
}

interface AttemptSetup {
  config: AiProviderConfig;
  project: Project;
  flow: FlowGraph;
  systemPrompt: string;
  userMessage: string;
  /** The text between the user message and the feedback in the second request. */
  retryText: string;
  resolveOptions: AiPlanResolveOptions;
  insertOptions?: AiPlanInsertOptions;
  baseline: PlanCheckBaseline;
  traceLabel: 'flowBuild' | 'flowBranch';
}

/** At most two plan attempts; the second carries the correction and, when there is one, the first plan's feedback. */
async function runPlanAttempts(setup: AttemptSetup): Promise<AiFlowPlanResult> {
  let feedback = '';
  for (let attempt = 1; attempt <= 2; attempt++) {
    const message = attempt === 1 ? setup.userMessage : `${setup.userMessage}\n\n${setup.retryText}${feedback}`;
    const answer = await requestModelJson(setup.config, setup.systemPrompt, message);
    let result: AiFlowPlanResult;
    let blocking: boolean;
    try {
      const preview = resolveAiFlowPlan(setup.project, setup.flow, parseAiFlowPlan(answer), setup.resolveOptions);
      const checks = checkMaterializedPlan(setup.project, setup.flow, preview.validated, setup.baseline, setup.insertOptions);
      tracePlanCheck(setup.traceLabel, attempt, preview, checks);
      result = { ...preview, structureIssues: checks.structureIssues, simulationIssues: checks.simulationIssues };
      blocking = hasBlockingPlanWarnings(preview.warnings) || checks.hasBlockingIssues;
      if (attempt === 1 && blocking) feedback = formatPlanCheckFeedback(checks, preview.warnings);
    } catch (error) {
      const code = error instanceof Error ? error.message : '';
      if (attempt === 1 && (code === 'EMPTY_PLAN' || code === 'INVALID_PLAN')) {
        feedback = '';
        continue;
      }
      throw new AiServiceError('AI_INVALID_PLAN');
    }
    if (attempt === 1 && blocking) continue;
    return result;
  }
  throw new AiServiceError('AI_INVALID_PLAN');
}

export async function requestAiFlowBuild(
  config: AiProviderConfig,
  project: Project,
  currentFlowId: string | null | undefined,
  pinnedCardIds: readonly string[],
  request: string,
  options: AiFlowRequestOptions = {},
): Promise<AiFlowPlanResult> {
  const text = String(request ?? '').trim();
  if (text === '') throw new AiServiceError('AI_EMPTY_PROMPT');
  const flow = flowOf(project, currentFlowId);
  if (!flow) throw new AiServiceError('AI_FLOW_MISSING');
  const allow = options.allowCreateResources === true;
  const systemPrompt = buildFlowBuildSystemPrompt(project, flow, pinnedCardIds, allow);
  const userMessage = await addFlowBuildContext(
    config,
    buildFlowBuildUserMessage(request, project, flow, options.projectPath),
    request,
    project,
    flow,
    { projectPath: options.projectPath, mcpProfiles: options.mcpProfiles, mcpCallbacks: options.mcpCallbacks },
  );
  return runPlanAttempts({
    config,
    project,
    flow,
    systemPrompt,
    userMessage,
    retryText: `The previous JSON plan was invalid or incomplete. ${planCorrectionSentence}`,
    resolveOptions: {
      allowCreateResources: allow,
      smartCardLayout: options.smartCardLayout,
      contextAnchorNodeId: pinnedCardIds[0],
    },
    baseline: baselineFlowChecks(project, flow),
    traceLabel: 'flowBuild',
  });
}

export async function requestAiFlowBranch(
  config: AiProviderConfig,
  project: Project,
  currentFlowId: string | null | undefined,
  sourceId: string,
  targetId: string,
  request: string | null | undefined,
  options: AiFlowRequestOptions = {},
): Promise<AiFlowPlanResult> {
  const flow = flowOf(project, currentFlowId);
  if (!flow) throw new AiServiceError('AI_FLOW_MISSING');
  if (sourceId === targetId) throw new AiServiceError('AI_BRANCH_SAME_ENDPOINT');
  if (!flow.nodes.some((n) => n.id === sourceId) || !flow.nodes.some((n) => n.id === targetId)) {
    throw new AiServiceError('AI_BRANCH_ENDPOINTS_MISSING');
  }
  const allow = options.allowCreateResources === true;
  let systemPrompt: string;
  try {
    systemPrompt = buildBranchSystemPrompt(project, flow, sourceId, targetId, allow);
  } catch {
    throw new AiServiceError('AI_BRANCH_ENDPOINTS_MISSING');
  }
  const trimmed = String(request ?? '').trim();
  const userMessage = await addFlowBuildContext(
    config,
    buildBranchUserMessage(sourceId, targetId, trimmed, project, options.projectPath),
    trimmed === '' ? BRANCH_CONTEXT_QUESTION : trimmed,
    project,
    flow,
    { projectPath: options.projectPath, mcpProfiles: options.mcpProfiles, mcpCallbacks: options.mcpCallbacks },
  );
  const branchEndpoints = { sourceId, targetId };
  const retryText = [
    'The previous JSON plan was invalid or did not connect sourceId to targetId. Return a corrected plan with:',
    `- edges using EXACT sourceId (${sourceId}) and targetId (${targetId}) — no invented node_ ids for new cards`,
    '- short refs (a, b, c) for new cards only',
    '- full condition/instruction objects on every condition and instruction card',
    `- anchor.existingNodeId = ${sourceId} and terminal edges to ${targetId}`,
  ].join('\n');
  return runPlanAttempts({
    config,
    project,
    flow,
    systemPrompt,
    userMessage,
    retryText,
    resolveOptions: { branchEndpoints, allowCreateResources: allow, smartCardLayout: options.smartCardLayout },
    insertOptions: { removeDirectEdgeBetween: branchEndpoints },
    baseline: baselineFlowChecks(project, flow),
    traceLabel: 'flowBranch',
  });
}

/** The request's result, or AI_TIMEOUT after three minutes; whichever settles first decides. */
export function withAiFlowTimeout<T>(request: Promise<T>, ms: number = AI_FLOW_TIMEOUT_MS): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(new AiServiceError('AI_TIMEOUT'));
    }, ms);
    request.then(
      (value) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
