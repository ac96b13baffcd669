/** Duplicate connections: same source, source handle, target and target handle. */
import type { FlowEdge } from '@/lib/model/types';

export function flowEdgeKey(edge: Pick<FlowEdge, 'source' | 'sourceHandle' | 'target' | 'targetHandle'>): string {
  return `${edge.source}|${edge.sourceHandle ?? ''}|${edge.target}|${edge.targetHandle ?? ''}`;
}

/** The list without later duplicates; the very same list when nothing was dropped. */
export function dedupeFlowEdges<T extends FlowEdge>(edges: T[]): T[] {
  const seen = new Set<string>();
  let kept: T[] | null = null;
  for (let i = 0; i < edges.length; i += 1) {
    const edge = edges[i];
    const key = flowEdgeKey(edge);
    if (seen.has(key)) {
      if (kept === null) kept = edges.slice(0, i);
      continue;
    }
    seen.add(key);
    if (kept !== null) kept.push(edge);
  }
  return kept ?? edges;
}
