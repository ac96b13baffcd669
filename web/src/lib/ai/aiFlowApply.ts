/**
 * Turning a read plan into ready cards, connections, variables, items and
 * nested flows (nothing reaches the store until Apply), and inserting the
 * result into a flow.
 */
import type { Entity, FlowEdge, FlowGraph, FlowNode, Project, Variable } from '@/lib/model/types';
import type { AiFlowPlan, AiPlanWarning, BranchEndpoints, PlanEdge, ResourceCreatePreview } from './aiFlowPlan';

export interface AiPlanResolveOptions {
  allowCreateResources?: boolean;
  smartCardLayout?: boolean;
  contextAnchorNodeId?: string;
  branchEndpoints?: BranchEndpoints;
}

export interface ValidatedAiFlowNode {
  ref: string;
  node: FlowNode;
}

export interface ValidatedAiFlowPlan {
  /** The flow the plan was resolved against; Apply inserts into no other. */
  flowId: string;
  nodes: ValidatedAiFlowNode[];
  edges: PlanEdge[];
  warnings: AiPlanWarning[];
  newVariables?: Variable[];
  newEntities?: Entity[];
  newChildFlows?: FlowGraph[];
}

export interface AiPlanPreviewLine {
  kind: string;
  label: string;
  detail: string;
}

export interface AiPlanPreviewNode extends AiPlanPreviewLine {
  ref: string;
  nestedLines?: AiPlanPreviewLine[];
}

export interface AiPlanPreviewEdge {
  from: string;
  to: string;
  handle: string;
  label?: string;
}

export interface AiFlowPlanPreview {
  nodes: AiPlanPreviewNode[];
  edges: AiPlanPreviewEdge[];
  warnings: AiPlanWarning[];
  resourceCreates?: ResourceCreatePreview[];
  validated: ValidatedAiFlowPlan;
}

export interface AiPlanInsertOptions {
  removeDirectEdgeBetween?: BranchEndpoints;
}

export function resolveAiFlowPlan(
  _project: Project,
  _flow: FlowGraph,
  _plan: AiFlowPlan,
  _options: AiPlanResolveOptions = {},
): AiFlowPlanPreview {
  throw new Error('not built yet');
}

export function aiPlanEdgesToFlowEdges(_plan: ValidatedAiFlowPlan): FlowEdge[] {
  throw new Error('not built yet');
}

export function insertAiFlowPlan(_flow: FlowGraph, _plan: ValidatedAiFlowPlan, _options?: AiPlanInsertOptions | null): FlowGraph {
  throw new Error('not built yet');
}
