/**
 * Which connection a dropped card or a released connection lands on, and where
 * a card inserted into a connection goes.
 */
import type { FlowPosition } from '@/lib/model/types';
import { defaultCardSize, defaultHandleAnchor, edgeHitDistance } from './placement';

export interface EdgeDropTarget {
  edgeId: string;
  flowCenter: FlowPosition;
}

export interface EdgeEnds {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

export type PositionLookup = ReadonlyMap<string, FlowPosition>;

export function segmentProjection(p: FlowPosition, a: FlowPosition, b: FlowPosition): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return 0;
  return ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
}

export function pointSegmentDistance(p: FlowPosition, a: FlowPosition, b: FlowPosition): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  if (dx === 0 && dy === 0) return Math.hypot(p.x - a.x, p.y - a.y);
  const t = Math.min(1, Math.max(0, segmentProjection(p, a, b)));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

export function nearestEdgeToPoint(
  point: FlowPosition,
  edges: readonly EdgeEnds[],
  positions: PositionLookup,
  excludedCard?: string | null,
): string | null {
  let best: string | null = null;
  let bestDistance = Number.POSITIVE_INFINITY;
  for (const edge of edges) {
    if (excludedCard && (edge.source === excludedCard || edge.target === excludedCard)) continue;
    const sp = positions.get(edge.source);
    const tp = positions.get(edge.target);
    if (!sp || !tp) continue;
    const a = defaultHandleAnchor(sp, edge.sourceHandle);
    const b = defaultHandleAnchor(tp, edge.targetHandle);
    const distance = pointSegmentDistance(point, a, b);
    const along = segmentProjection(point, a, b);
    if (distance <= edgeHitDistance && along >= 0.08 && along <= 0.92 && distance < bestDistance) {
      best = edge.id;
      bestDistance = distance;
    }
  }
  return best;
}

export function edgeInsertCenter(
  sourcePosition: FlowPosition,
  targetPosition: FlowPosition,
  sourceHandle?: string | null,
  targetHandle?: string | null,
): FlowPosition {
  const a = defaultHandleAnchor(sourcePosition, sourceHandle);
  const b = defaultHandleAnchor(targetPosition, targetHandle);
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

/** A default-size card centred on the connection's midpoint. */
export function edgeInsertPosition(
  sourcePosition: FlowPosition,
  targetPosition: FlowPosition,
  sourceHandle?: string | null,
  targetHandle?: string | null,
): FlowPosition {
  const c = edgeInsertCenter(sourcePosition, targetPosition, sourceHandle, targetHandle);
  return { x: c.x - defaultCardSize.width / 2, y: c.y - defaultCardSize.height / 2 };
}

export interface EdgeDropOptions {
  preferredEdgeId?: string | null;
  excludeNodeId?: string | null;
  allowDomPreferred?: boolean;
}

export function findEdgeDropTarget(
  point: FlowPosition,
  edges: readonly EdgeEnds[],
  positions: PositionLookup,
  options: EdgeDropOptions = {},
): EdgeDropTarget | null {
  let id = nearestEdgeToPoint(point, edges, positions, options.excludeNodeId);
  if (!id && options.allowDomPreferred && options.preferredEdgeId) {
    const preferred = edges.find((e) => e.id === options.preferredEdgeId);
    if (preferred && preferred.source !== options.excludeNodeId && preferred.target !== options.excludeNodeId) id = preferred.id;
  }
  if (!id) return null;
  const edge = edges.find((e) => e.id === id);
  if (!edge) return null;
  const sp = positions.get(edge.source);
  const tp = positions.get(edge.target);
  if (!sp || !tp) return null;
  return { edgeId: id, flowCenter: edgeInsertCenter(sp, tp, edge.sourceHandle, edge.targetHandle) };
}
