/**
 * Card order shared by the story graph, the start-card rule and the project
 * tree: kind rank, then x, then y; equal cards keep their stored order.
 */
import type { FlowGraph, FlowNode, FlowNodeKind } from '@/lib/model';

const KIND_RANK: Partial<Record<FlowNodeKind, number>> = {
  flow: 0,
  group: 1,
  note: 1,
  dialogue: 2,
  task: 2,
  trigger: 2,
  inventory: 2,
  timer: 2,
  audio: 2,
};

export function cardKindRank(kind: FlowNodeKind | string): number {
  return KIND_RANK[kind as FlowNodeKind] ?? 4;
}

const coordinate = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** Comparator of two cards (Array.prototype.sort is stable, so ties keep stored order). */
export function flowCardOrder(a: FlowNode, b: FlowNode): number {
  const rank = cardKindRank(a.kind) - cardKindRank(b.kind);
  if (rank !== 0) return rank;
  const dx = coordinate(a.position?.x) - coordinate(b.position?.x);
  if (dx !== 0) return dx;
  return coordinate(a.position?.y) - coordinate(b.position?.y);
}

/** The cards directly inside a group (null: the cards outside every group), in card order. */
export function cardsInGroup(flow: Pick<FlowGraph, 'nodes'>, groupId: string | null | undefined): FlowNode[] {
  const want = groupId ?? undefined;
  return flow.nodes
    .filter((node) => {
      const parent = typeof node.data?.parentGroupId === 'string' && node.data.parentGroupId !== '' ? node.data.parentGroupId : undefined;
      return parent === want;
    })
    .sort(flowCardOrder);
}

/**
 * The entry card of a flow: among the cards that are neither groups nor notes,
 * the single one no connection leads into (annotation links don't count);
 * several such cards → the first in card order; none (a loop) → the first of
 * all candidates in card order. Null when the flow has no candidate.
 */
export function storyStartNode(flow: Pick<FlowGraph, 'nodes' | 'edges'>): string | null {
  const candidates = flow.nodes.filter((node) => node.kind !== 'group' && node.kind !== 'note');
  if (candidates.length === 0) return null;
  const reached = new Set<string>();
  for (const edge of flow.edges) {
    if (edge.kind !== 'annotation') reached.add(edge.target);
  }
  const free = candidates.filter((node) => !reached.has(node.id));
  const pool = free.length > 0 ? free : candidates;
  return [...pool].sort(flowCardOrder)[0].id;
}
