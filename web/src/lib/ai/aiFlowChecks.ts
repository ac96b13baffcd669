/**
 * Checks of a resolved plan the way the simulated player would see it, the
 * texts of the corrective second request, and the context step before the
 * first request.
 */
import type { FlowGraph, Project } from '@/lib/model/types';
import type { FlowStructureIssue } from '@/lib/simulation/structureChecks';
import { simulateFlow, type SimulationIssue } from '@/lib/simulation/simulateFlow';
import { traceAiFlow, type AiProviderConfig } from './gateway';
import { gatherFlowBuildContext, looksLikeFileRequest } from './toolCalling';
import { appendExternalContext, appendReferencedFiles, needsExternalContext, readReferencedProjectFiles } from './mentions';
import { insertAiFlowPlan } from './aiFlowApply';
import type { McpServerSettings } from '@/lib/settings/types';
import type { ToolLoopCallbacks } from './toolCalling';
import type { AiPlanWarning } from './aiFlowPlan';
import type { AiFlowPlanPreview, AiPlanInsertOptions, ValidatedAiFlowPlan } from './aiFlowApply';

export interface PlanCheckBaseline {
  structureIssues: FlowStructureIssue[];
  simulationIssues: SimulationIssue[];
}

export interface PlanCheckResult extends PlanCheckBaseline {
  hasBlockingIssues: boolean;
}

export const blockingPlanWarningKinds: readonly string[] = [
  'instruction_missing_object',
  'condition_missing_object',
  'instruction_no_operation_configured',
  'condition_no_test_configured',
  'skipped_edge_missing_card',
  'skipped_edge_wrong_branch_card',
  'no_edge_to_target_card',
  'no_edge_from_source_card',
];

export const planCorrectionSentence =
  'Return a corrected plan with valid node kinds, unique refs, edges connecting every card, full condition/instruction objects on every condition and instruction card, and correct sourceHandle on condition (true/false) and puzzle (solved/failed/locked) edges.';

export function baselineFlowChecks(project: Project, flow: FlowGraph): PlanCheckBaseline {
  const result = simulateFlow(project, flow);
  return { structureIssues: result.structureIssues, simulationIssues: result.issues };
}

const structureKey = (issue: FlowStructureIssue) => `${issue.severity}|${issue.message}`;
const simulationKey = (issue: SimulationIssue) => [issue.severity, issue.kind, issue.nodeId ?? '', issue.message].join('|');
/** A branch the simulation never takes is worth a note, not a retry. */
const softenBranches = (issue: SimulationIssue): SimulationIssue =>
  issue.kind === 'branch_never_true' || issue.kind === 'branch_never_false' ? { ...issue, severity: 'info' } : issue;

export function checkMaterializedPlan(
  project: Project,
  flow: FlowGraph,
  plan: ValidatedAiFlowPlan,
  baseline: PlanCheckBaseline,
  options?: AiPlanInsertOptions | null,
): PlanCheckResult {
  const inserted = insertAiFlowPlan(flow, plan, options);
  const flows: Record<string, FlowGraph> = { ...project.data.flows };
  for (const child of plan.newChildFlows ?? []) flows[child.id] = child;
  flows[flow.id] = inserted;
  const copy: Project = { ...project, data: { ...project.data, flows } };
  const result = simulateFlow(copy, inserted);
  const knownStructure = new Set(baseline.structureIssues.map(structureKey));
  const knownSimulation = new Set(baseline.simulationIssues.map(simulationKey));
  const structureIssues = result.structureIssues.filter((i) => !knownStructure.has(structureKey(i)));
  const simulationIssues = result.issues.filter((i) => !knownSimulation.has(simulationKey(i))).map(softenBranches);
  for (const child of plan.newChildFlows ?? []) {
    if (child.nodes.length === 0) continue;
    const inner = simulateFlow(copy, child);
    const prefix = `[${child.name}] `;
    for (const issue of inner.structureIssues) structureIssues.push({ ...issue, message: prefix + issue.message });
    for (const issue of inner.issues) simulationIssues.push({ ...softenBranches(issue), message: prefix + issue.message });
  }
  const hasBlockingIssues =
    structureIssues.some((i) => i.severity !== 'info') || simulationIssues.some((i) => i.severity !== 'info');
  return { structureIssues, simulationIssues, hasBlockingIssues };
}

export function hasBlockingPlanWarnings(warnings: readonly AiPlanWarning[]): boolean {
  return warnings.some((w) => blockingPlanWarningKinds.includes(w.kind));
}

export function formatPlanCheckFeedback(checks: PlanCheckResult, warnings?: readonly AiPlanWarning[] | null): string {
  let text = '';
  const issues = [...checks.structureIssues, ...checks.simulationIssues].map((i) => `- [${i.severity}] ${i.message}`);
  if (issues.length > 0) {
    text += `\n\nAutomated structure/simulation checks found these problems with your plan — fix them:\n${issues.join('\n')}`;
  }
  const unresolved = (warnings ?? []).filter((w) => w.kind.endsWith('_not_found'));
  if (unresolved.length > 0) {
    text +=
      '\n\nThese references could not be resolved against the project — use an EXACT existing name/label, or declare missing variables/items via "newResources" if allowed:\n' +
      unresolved.map((w) => `- ${w.message}`).join('\n');
  }
  return text;
}

export function tracePlanCheck(label: string, attempt: number, preview: AiFlowPlanPreview, checks: PlanCheckResult): void {
  traceAiFlow(`${label} materialized plan`, {
    attempt,
    nodes: preview.validated.nodes.map(({ ref, node }) => ({
      ref,
      id: node.id,
      kind: node.kind,
      label: node.data.label,
      condition: node.data.condition,
      instruction: node.data.instruction,
    })),
    newVariables: preview.validated.newVariables,
    warnings: preview.warnings,
    structureIssues: checks.structureIssues,
    simulationIssues: checks.simulationIssues,
  });
}

export interface FlowBuildContextOptions {
  projectPath?: string | null;
  mcpProfiles?: readonly McpServerSettings[];
  mcpCallbacks?: ToolLoopCallbacks;
}

/** Dependencies of the context step, replaceable in tests. */
export interface FlowBuildContextDeps {
  readReferencedProjectFiles: typeof readReferencedProjectFiles;
  gatherFlowBuildContext: typeof gatherFlowBuildContext;
}

const defaultContextDeps: FlowBuildContextDeps = { readReferencedProjectFiles, gatherFlowBuildContext };

export async function addFlowBuildContext(
  config: AiProviderConfig,
  message: string,
  request: string,
  project: Project,
  flow: FlowGraph,
  options: FlowBuildContextOptions = {},
  deps: FlowBuildContextDeps = defaultContextDeps,
): Promise<string> {
  const files = options.projectPath ? await deps.readReferencedProjectFiles(project, flow, request, options.projectPath) : null;
  let text = appendReferencedFiles(message, files);
  const readFiles = (files ?? '').trim() !== '';
  const servers = options.mcpProfiles ?? [];
  if (servers.length > 0 && options.mcpCallbacks) {
    const wanted = needsExternalContext(project, flow, request, options.projectPath) || (looksLikeFileRequest(request) && !readFiles);
    if (wanted) {
      const context = await deps.gatherFlowBuildContext(config, request, servers, options.mcpCallbacks, {
        projectPath: options.projectPath ?? null,
        project,
        flow,
        skipFileReadCheck: readFiles,
      });
      text = appendExternalContext(text, context);
    }
  }
  return text;
}
