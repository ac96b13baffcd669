/**
 * What the canvas draws of the stored connections (note links normalised,
 * collapsed-group mapping, automatic sides) and the signature that tells the
 * canvas when to rebuild its cards and connections.
 */
import type { FlowEdge, FlowGraph, FlowNode } from '@/lib/model/types';
import { autoEdgeSides, isContainerOutHandle, isGroupPortHandle } from './edgeSides';
import { orderParentsFirst } from './groupFrames';
import { mapEdgeToGroupPorts } from './groupPorts';

export { mapEdgeToGroupPorts };

/** A connection touching a note is a note link with the note handles. */
export function normalizeNoteLink(edge: FlowEdge, byId: ReadonlyMap<string, FlowNode>): FlowEdge {
  const fromNote = byId.get(edge.source)?.kind === 'note';
  const toNote = byId.get(edge.target)?.kind === 'note';
  if (!fromNote && !toNote) return edge;
  if (
    edge.kind === 'annotation' &&
    edge.autoRoute === false &&
    (!fromNote || edge.sourceHandle === 'annotation-out') &&
    (!toNote || edge.targetHandle === 'annotation-in')
  ) {
    return edge;
  }
  const next: FlowEdge = { ...edge, kind: 'annotation', autoRoute: false };
  if (fromNote) next.sourceHandle = 'annotation-out';
  if (toNote) next.targetHandle = 'annotation-in';
  return next;
}

function lookup(flow: Pick<FlowGraph, 'nodes'>, byId?: ReadonlyMap<string, FlowNode>): ReadonlyMap<string, FlowNode> {
  return byId ?? new Map(flow.nodes.map((n) => [n.id, n]));
}

export function withAutomaticSides(flow: Pick<FlowGraph, 'nodes'>, edge: FlowEdge, byId?: ReadonlyMap<string, FlowNode>): FlowEdge {
  if (edge.kind === 'annotation') return edge;
  if (isGroupPortHandle(edge.sourceHandle) || isGroupPortHandle(edge.targetHandle)) return edge;
  if (isContainerOutHandle(edge.sourceHandle) || isContainerOutHandle(edge.targetHandle)) return edge;
  const cards = lookup(flow, byId);
  const source = cards.get(edge.source);
  const target = cards.get(edge.target);
  if (!source || !target) return edge;
  if (source.kind === 'group' || target.kind === 'group' || source.kind === 'note' || target.kind === 'note') return edge;
  const sides = autoEdgeSides(flow, edge, cards);
  const sourceHandle = sides.sourceHandle ?? edge.sourceHandle;
  const targetHandle = sides.targetHandle ?? edge.targetHandle;
  if (sourceHandle === edge.sourceHandle && targetHandle === edge.targetHandle) return edge;
  return { ...edge, sourceHandle, targetHandle };
}

export function shownEdge(flow: Pick<FlowGraph, 'nodes'>, edge: FlowEdge, byId?: ReadonlyMap<string, FlowNode>): FlowEdge | null {
  const cards = lookup(flow, byId);
  const mapped = mapEdgeToGroupPorts(flow, edge, cards);
  if (!mapped) return null;
  const source = cards.get(mapped.source);
  const target = cards.get(mapped.target);
  const sourceGroup = source?.data?.parentGroupId;
  if (
    source &&
    target &&
    typeof sourceGroup === 'string' &&
    sourceGroup === target.data?.parentGroupId &&
    cards.get(sourceGroup)?.data?.groupCollapsed !== true
  ) {
    return mapped;
  }
  return withAutomaticSides(flow, mapped, cards);
}

/** The connections the canvas draws, in stored order, hidden ones left out. */
export function shownEdges(flow: Pick<FlowGraph, 'nodes' | 'edges'>): FlowEdge[] {
  const byId = new Map(flow.nodes.map((n) => [n.id, n]));
  const out: FlowEdge[] = [];
  for (const edge of flow.edges) {
    const shown = shownEdge(flow, normalizeNoteLink(edge, byId), byId);
    if (shown) out.push(shown);
  }
  return out;
}

const SIGNATURE_DATA_KEYS = [
  'parentGroupId',
  'groupCollapsed',
  'groupSize',
  'groupManualSize',
  'cardSize',
  'groupIo',
  'color',
  'label',
  'childFlowId',
  'content',
  'imageAssetId',
  'voiceAssetId',
  'voiceFileName',
  'voiceDirection',
  'speakerEntityId',
  'speakerEntityIds',
  'puzzle',
  'trigger',
  'inventory',
  'timer',
  'audio',
  'instruction',
  'condition',
  'noteVisibility',
] as const;

/** The text that changes exactly when the canvas must rebuild its cards and connections. */
export function flowViewSignature(flow: Pick<FlowGraph, 'nodes' | 'edges'> | null | undefined): string {
  if (!flow) return '';
  const nodes = orderParentsFirst(flow.nodes).map((n) => {
    const data: Record<string, unknown> = {};
    for (const key of SIGNATURE_DATA_KEYS) if (n.data?.[key] !== undefined) data[key] = n.data[key];
    return { id: n.id, kind: n.kind, position: n.position, data };
  });
  const edges = flow.edges.map((e) => ({
    id: e.id,
    source: e.source,
    target: e.target,
    sourceHandle: e.sourceHandle,
    targetHandle: e.targetHandle,
    label: e.label,
    kind: e.kind,
  }));
  return JSON.stringify({ nodes, edges });
}
