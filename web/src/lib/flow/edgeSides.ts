/**
 * Automatic connection sides: unless the writer fixed its ends, a connection
 * leaves and enters the cards on the sides that face each other.
 */
import type { FlowEdge, FlowGraph, FlowNode, FlowPosition } from '@/lib/model/types';
import { estimateCardSize, handleAnchor, type Size } from './placement';

export type Side = 'top' | 'right' | 'bottom' | 'left';

export const BRANCH_HANDLES: readonly string[] = ['true', 'false', 'solved', 'failed', 'locked', 'next', 'timeout'];
const SIDE_PAIRS: readonly [Side, Side][] = [
  ['right', 'left'],
  ['left', 'right'],
  ['bottom', 'top'],
  ['top', 'bottom'],
];

export const isContainerOutHandle = (h: unknown): h is string => typeof h === 'string' && h.startsWith('container-out:');
export const isGroupPortHandle = (h: unknown): h is string =>
  typeof h === 'string' && (h.startsWith('group-in:') || h.startsWith('group-out:'));

export interface EdgeSides {
  sourceHandle?: string;
  targetHandle?: string;
}

export function targetSideToward(point: FlowPosition, targetPosition: FlowPosition, targetSize: Size): Side {
  const dx = targetPosition.x + targetSize.width / 2 - point.x;
  const dy = targetPosition.y + targetSize.height / 2 - point.y;
  if (Math.abs(dy) > 2.5 * Math.abs(dx)) return dy > 0 ? 'top' : 'bottom';
  return dx >= 0 ? 'left' : 'right';
}

export function closestSidePair(
  sourcePosition: FlowPosition,
  sourceSize: Size,
  targetPosition: FlowPosition,
  targetSize: Size,
): { sourceHandle: Side; targetHandle: Side } {
  let best = SIDE_PAIRS[0];
  let bestDistance = Number.POSITIVE_INFINITY;
  for (const pair of SIDE_PAIRS) {
    const a = handleAnchor(sourcePosition, sourceSize, pair[0]);
    const b = handleAnchor(targetPosition, targetSize, pair[1]);
    const distance = Math.hypot(a.x - b.x, a.y - b.y);
    if (distance < bestDistance) {
      best = pair;
      bestDistance = distance;
    }
  }
  return { sourceHandle: best[0], targetHandle: best[1] };
}

export function chooseEdgeSides(
  sourcePosition: FlowPosition,
  sourceSize: Size,
  targetPosition: FlowPosition,
  targetSize: Size,
  sourceHandle: string | undefined,
): { sourceHandle: string; targetHandle: string } {
  if (sourceHandle !== undefined && (BRANCH_HANDLES.includes(sourceHandle) || isContainerOutHandle(sourceHandle))) {
    const from = handleAnchor(sourcePosition, sourceSize, sourceHandle);
    return { sourceHandle, targetHandle: targetSideToward(from, targetPosition, targetSize) };
  }
  return closestSidePair(sourcePosition, sourceSize, targetPosition, targetSize);
}

/** The sides a connection gets automatically; absent sides keep the stored handles. */
export function autoEdgeSides(flow: Pick<FlowGraph, 'nodes'>, edge: FlowEdge, byId?: ReadonlyMap<string, FlowNode>): EdgeSides {
  const stored = { sourceHandle: edge.sourceHandle, targetHandle: edge.targetHandle };
  if (edge.autoRoute === false || edge.kind === 'annotation') return stored;
  const find = (id: string) => (byId ? byId.get(id) : flow.nodes.find((n) => n.id === id));
  const source = find(edge.source);
  const target = find(edge.target);
  if (!source || !target || source.kind === 'group' || target.kind === 'group') return {};
  if (isGroupPortHandle(edge.sourceHandle) || isGroupPortHandle(edge.targetHandle)) return stored;
  return chooseEdgeSides(
    source.position,
    estimateCardSize(source),
    target.position,
    estimateCardSize(target),
    edge.sourceHandle,
  );
}

/** Every connection gets its automatic sides; unchanged connections stay the same objects. */
export function normalizeEdgeHandles(flow: FlowGraph): FlowGraph {
  const byId = new Map(flow.nodes.map((n) => [n.id, n]));
  let changed = false;
  const edges = flow.edges.map((edge) => {
    const sides = autoEdgeSides(flow, edge, byId);
    const sourceHandle = sides.sourceHandle ?? edge.sourceHandle;
    const targetHandle = sides.targetHandle ?? edge.targetHandle;
    if (sourceHandle === edge.sourceHandle && targetHandle === edge.targetHandle) return edge;
    changed = true;
    const next = { ...edge };
    if (sourceHandle === undefined) delete next.sourceHandle;
    else next.sourceHandle = sourceHandle;
    if (targetHandle === undefined) delete next.targetHandle;
    else next.targetHandle = targetHandle;
    return next;
  });
  return changed ? { ...flow, edges } : flow;
}
