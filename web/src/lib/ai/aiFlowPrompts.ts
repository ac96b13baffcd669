/**
 * The system prompts and user messages of AI flow building and AI branch
 * building, with the JSON plan contract they state.
 */
import type { FlowGraph, Project } from '@/lib/model/types';

export function buildFlowBuildSystemPrompt(
  _project: Project,
  _flow: FlowGraph,
  _pinnedCardIds: readonly string[],
  _allowCreateResources: boolean,
): string {
  throw new Error('not built yet');
}

export function buildFlowBuildUserMessage(_request: string, _project: Project, _flow: FlowGraph, _projectPath?: string | null): string {
  throw new Error('not built yet');
}

export function buildBranchSystemPrompt(
  _project: Project,
  _flow: FlowGraph,
  _sourceId: string,
  _targetId: string,
  _allowCreateResources: boolean,
): string {
  throw new Error('not built yet');
}

export function buildBranchUserMessage(
  _sourceId: string,
  _targetId: string,
  _request: string | null | undefined,
  _project: Project,
  _projectPath?: string | null,
): string {
  throw new Error('not built yet');
}
