/**
 * Checks of a resolved plan the way the simulated player would see it, the
 * texts of the corrective second request, and the context step before the
 * first request.
 */
import type { FlowGraph, Project } from '@/lib/model/types';
import type { FlowStructureIssue } from '@/lib/simulation/structureChecks';
import type { SimulationIssue } from '@/lib/simulation/simulateFlow';
import type { AiProviderConfig } from './gateway';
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

export function baselineFlowChecks(_project: Project, _flow: FlowGraph): PlanCheckBaseline {
  throw new Error('not built yet');
}

export function checkMaterializedPlan(
  _project: Project,
  _flow: FlowGraph,
  _plan: ValidatedAiFlowPlan,
  _baseline: PlanCheckBaseline,
  _options?: AiPlanInsertOptions | null,
): PlanCheckResult {
  throw new Error('not built yet');
}

export function hasBlockingPlanWarnings(_warnings: readonly AiPlanWarning[]): boolean {
  throw new Error('not built yet');
}

export function formatPlanCheckFeedback(_checks: PlanCheckResult, _warnings?: readonly AiPlanWarning[] | null): string {
  throw new Error('not built yet');
}

export function tracePlanCheck(_label: string, _attempt: number, _preview: AiFlowPlanPreview, _checks: PlanCheckResult): void {
  throw new Error('not built yet');
}

export interface FlowBuildContextOptions {
  projectPath?: string | null;
  mcpProfiles?: readonly McpServerSettings[];
  mcpCallbacks?: ToolLoopCallbacks;
}

export async function addFlowBuildContext(
  _config: AiProviderConfig,
  _message: string,
  _request: string,
  _project: Project,
  _flow: FlowGraph,
  _options: FlowBuildContextOptions = {},
): Promise<string> {
  throw new Error('not built yet');
}
