/**
 * Removing cards and what hangs on them: their connections, the parent
 * card's connections through removed output pins, and inner flows nobody
 * opens any more. Also the split of a connection when a card is dropped on it.
 */
import { makeId } from '@/lib/model/ids';
import type { FlowEdge, FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { oppositeHandle } from './handles';

/** The flow without those cards and without every connection that touches one of them. */
export function removeCards(flow: FlowGraph, cardIds: Iterable<string>): FlowGraph {
  const ids = new Set(cardIds);
  const nodes = flow.nodes.filter((n) => !ids.has(n.id));
  const edges = flow.edges.filter((e) => !ids.has(e.source) && !ids.has(e.target));
  if (nodes.length === flow.nodes.length && edges.length === flow.edges.length) return flow;
  return { ...flow, nodes, edges };
}

export function childFlowIdsOf(cards: readonly FlowNode[]): Set<string> {
  const ids = new Set<string>();
  for (const card of cards) {
    const child = card.data?.childFlowId;
    if (typeof child === 'string' && child !== '') ids.add(child);
  }
  return ids;
}

/**
 * The project without each given flow that is neither the root nor the inner
 * flow of any card. Flows nested below a removed flow are not followed.
 */
export function pruneOrphanFlows(project: Project, flowIds: Iterable<string>): Project {
  const kept = new Set<string>([project.data.rootFlowId]);
  for (const flow of Object.values(project.data.flows)) for (const id of childFlowIdsOf(flow.nodes)) kept.add(id);
  const flows = { ...project.data.flows };
  let changed = false;
  for (const id of flowIds) {
    if (!kept.has(id) && Object.hasOwn(flows, id)) {
      delete flows[id];
      changed = true;
    }
  }
  return changed ? { ...project, data: { ...project.data, flows } } : project;
}

/**
 * The project without the connections that leave the enterable card owning
 * this flow (in its parent flow) through a removed output pin.
 */
export function removeOutputPinEdges(project: Project, flowId: string, removedPinIds: Iterable<string>): Project {
  const handles = new Set([...removedPinIds].map((id) => `container-out:${id}`));
  if (handles.size === 0 || !Object.hasOwn(project.data.flows, flowId)) return project;
  const parentId = project.data.flows[flowId].parentFlowId;
  if (!parentId || !Object.hasOwn(project.data.flows, parentId)) return project;
  const parent = project.data.flows[parentId];
  const owners = new Set(parent.nodes.filter((n) => n.data?.childFlowId === flowId).map((n) => n.id));
  const edges = parent.edges.filter(
    (e) => !(owners.has(e.source) && typeof e.sourceHandle === 'string' && handles.has(e.sourceHandle)),
  );
  if (edges.length === parent.edges.length) return project;
  return { ...project, data: { ...project.data, flows: { ...project.data.flows, [parentId]: { ...parent, edges } } } };
}

/** The two connections that replace one when a card is dropped on it. */
export function splitEdgeAtCard(edge: FlowEdge, cardId: string): [FlowEdge, FlowEdge] {
  const targetHandle = oppositeHandle(edge.sourceHandle) ?? 'left';
  const sourceHandle = oppositeHandle(targetHandle) ?? 'right';
  const first: FlowEdge = { id: makeId('edge'), source: edge.source, target: cardId, targetHandle };
  if (edge.sourceHandle !== undefined) first.sourceHandle = edge.sourceHandle;
  for (const key of ['label', 'condition', 'visibilityMode', 'instruction', 'voiceAssetId'] as const) {
    if (edge[key] !== undefined) (first as Record<string, unknown>)[key] = structuredClone(edge[key]);
  }
  const second: FlowEdge = { id: makeId('edge'), source: cardId, target: edge.target, sourceHandle };
  if (edge.targetHandle !== undefined) second.targetHandle = edge.targetHandle;
  if (edge.label !== undefined) second.label = edge.label;
  return [first, second];
}
