/**
 * What the build window calls outside itself: the two plan requests, the
 * time limit and the store's apply. Tests swap single members for scripted
 * stand-ins; the window always reads the members at call time.
 */
import type { AiProviderConfig } from '@/lib/ai/gateway';
import type { ToolLoopCallbacks } from '@/lib/ai/toolCalling';
import type { McpServerSettings } from '@/lib/settings/types';
import type { Project } from '@/lib/model/types';
import type { DiagnosticIssue } from '@/components/diagnostics/DiagnosticsList';

export interface AiFlowPreviewLine {
  kind: string;
  label: string;
  detail: string;
}

export interface AiFlowPreviewNode extends AiFlowPreviewLine {
  ref: string;
  nestedLines?: readonly AiFlowPreviewLine[];
}

export interface AiFlowPreviewEdge {
  from: string;
  to: string;
  handle?: string | null;
  label?: string | null;
}

export interface AiFlowResourceRow {
  kind: 'variable' | 'entity' | string;
  label: string;
  detail?: string | null;
}

/** The review's plan: what the resolver made of the answer and what the checks found. */
export interface AiFlowPlanResultView {
  nodes: readonly AiFlowPreviewNode[];
  edges: readonly AiFlowPreviewEdge[];
  warnings: readonly DiagnosticIssue[];
  resourceCreates?: readonly AiFlowResourceRow[];
  validated: unknown;
  structureIssues: readonly DiagnosticIssue[];
  simulationIssues: readonly DiagnosticIssue[];
}

export interface AiFlowRequestOptions {
  allowCreateResources: boolean;
  smartCardLayout: boolean;
  projectPath?: string;
  mcpProfiles?: McpServerSettings[];
  mcpCallbacks?: ToolLoopCallbacks;
}

export interface AiFlowInsertOptions {
  removeDirectEdgeBetween?: { sourceId: string; targetId: string };
}

export interface AiFlowServices {
  requestBuild(config: AiProviderConfig, project: Project, flowId: string, pinned: string[], text: string, options: AiFlowRequestOptions): Promise<AiFlowPlanResultView>;
  requestBranch(config: AiProviderConfig, project: Project, flowId: string, sourceId: string, targetId: string, text: string | null, options: AiFlowRequestOptions): Promise<AiFlowPlanResultView>;
  withTimeout<T>(run: Promise<T>): Promise<T>;
  /** Inserts the plan into the open flow as one recorded edit. */
  apply(validated: unknown, insert?: AiFlowInsertOptions): void;
}
