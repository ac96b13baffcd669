/**
 * The two requests of the AI flow build window (build and branch), each with
 * one corrective second attempt, and their three-minute limit.
 */
import type { Project } from '@/lib/model/types';
import type { FlowStructureIssue } from '@/lib/simulation/structureChecks';
import type { SimulationIssue } from '@/lib/simulation/simulateFlow';
import type { McpServerSettings } from '@/lib/settings/types';
import type { AiProviderConfig } from './gateway';
import type { ToolLoopCallbacks } from './toolCalling';
import type { AiFlowPlanPreview } from './aiFlowApply';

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

export async function requestAiFlowBuild(
  _config: AiProviderConfig,
  _project: Project,
  _currentFlowId: string | null | undefined,
  _pinnedCardIds: readonly string[],
  _request: string,
  _options: AiFlowRequestOptions = {},
): Promise<AiFlowPlanResult> {
  throw new Error('not built yet');
}

export async function requestAiFlowBranch(
  _config: AiProviderConfig,
  _project: Project,
  _currentFlowId: string | null | undefined,
  _sourceId: string,
  _targetId: string,
  _request: string | null | undefined,
  _options: AiFlowRequestOptions = {},
): Promise<AiFlowPlanResult> {
  throw new Error('not built yet');
}

/** The request's result, or AI_TIMEOUT after three minutes; a late result is ignored. */
export function withAiFlowTimeout<T>(_request: Promise<T>, _ms: number = AI_FLOW_TIMEOUT_MS): Promise<T> {
  throw new Error('not built yet');
}
