/** Ports of group cards, recomputed from the connections that cross a group's boundary. */
import { makeId } from '@/lib/model/ids';
import type { FlowEdge, FlowGraph, FlowNode, GroupIo, GroupIoPort } from '@/lib/model/types';
import { dedupeFlowEdges } from './edges';

function samePorts(a: readonly GroupIoPort[] | undefined, b: readonly GroupIoPort[]): boolean {
  if (!Array.isArray(a) || a.length !== b.length) return false;
  return a.every(
    (port, i) =>
      port.id === b[i].id && port.label === b[i].label && port.nodeId === b[i].nodeId && port.handle === b[i].handle,
  );
}

/** The flow with that group card's `groupIo` recomputed; the same flow when nothing changes. */
export function rebuildGroupIo(flow: FlowGraph, groupId: string): FlowGraph {
  const index = flow.nodes.findIndex((node) => node.id === groupId && node.kind === 'group');
  if (index < 0) return flow;
  const group = flow.nodes[index];
  const members = new Set<string>();
  const labels = new Map<string, string>();
  for (const node of flow.nodes) {
    if (!labels.has(node.id) && typeof node.data?.label === 'string') labels.set(node.id, node.data.label);
    if (node.id !== groupId && node.data?.parentGroupId === groupId) members.add(node.id);
  }
  const previous = group.data.groupIo as GroupIo | undefined;
  const previousInputs = Array.isArray(previous?.inputs) ? previous.inputs : [];
  const previousOutputs = Array.isArray(previous?.outputs) ? previous.outputs : [];
  const inputs: GroupIoPort[] = [];
  const outputs: GroupIoPort[] = [];
  const seenIn = new Set<string>();
  const seenOut = new Set<string>();

  const makePort = (
    prior: readonly GroupIoPort[],
    nodeId: string,
    handle: string,
    edgeHasLabel: boolean,
    edgeLabel: unknown,
    fallback: string,
  ): GroupIoPort => {
    const existing = prior.find((port) => port.nodeId === nodeId && port.handle === handle);
    let label: string;
    if (edgeHasLabel && typeof edgeLabel === 'string') label = edgeLabel;
    else if (labels.has(nodeId)) label = labels.get(nodeId) as string;
    else label = fallback;
    return { id: existing?.id ?? makeId('gio'), label, nodeId, handle };
  };

  for (const edge of flow.edges) {
    const sourceIn = members.has(edge.source);
    const targetIn = members.has(edge.target);
    const hasLabel = Object.prototype.hasOwnProperty.call(edge, 'label');
    if (targetIn && !sourceIn) {
      const handle = edge.targetHandle ?? 'left';
      const key = `${edge.target}\u0000${handle}`;
      if (!seenIn.has(key)) {
        seenIn.add(key);
        inputs.push(makePort(previousInputs, edge.target, handle, hasLabel, edge.label, 'Input'));
      }
    } else if (sourceIn && !targetIn) {
      const handle = edge.sourceHandle ?? 'right';
      const key = `${edge.source}\u0000${handle}`;
      if (!seenOut.has(key)) {
        seenOut.add(key);
        outputs.push(makePort(previousOutputs, edge.source, handle, hasLabel, edge.label, 'Output'));
      }
    }
  }

  if (previous && samePorts(previous.inputs, inputs) && samePorts(previous.outputs, outputs)) return flow;
  const nodes = flow.nodes.slice();
  nodes[index] = { ...group, data: { ...group.data, groupIo: { inputs, outputs } } };
  return { ...flow, nodes };
}

/**
 * Duplicate connections removed, then every group's ports rebuilt, in card
 * order. One walk over the connections serves every group: each connection
 * crosses at most the boundary of its source's group and of its target's.
 */
export function refreshFlowConnections(flow: FlowGraph): FlowGraph {
  const edges = dedupeFlowEdges(flow.edges);
  const groups = new Map<string, { index: number; inputs: GroupIoPort[]; outputs: GroupIoPort[]; seen: Set<string> }>();
  flow.nodes.forEach((node, index) => {
    if (node.kind === 'group' && !groups.has(node.id)) groups.set(node.id, { index, inputs: [], outputs: [], seen: new Set() });
  });
  const base = edges === flow.edges ? flow : { ...flow, edges };
  if (groups.size === 0) return base;
  const parentOf = new Map<string, string>();
  const labels = new Map<string, string>();
  for (const node of flow.nodes) {
    if (!labels.has(node.id) && typeof node.data?.label === 'string') labels.set(node.id, node.data.label);
    const parent = node.data?.parentGroupId;
    if (typeof parent === 'string' && parent !== node.id && groups.has(parent) && !parentOf.has(node.id)) parentOf.set(node.id, parent);
  }
  const previousPorts = (groupId: string, direction: 'inputs' | 'outputs'): GroupIoPort[] => {
    const io = flow.nodes[groups.get(groupId)!.index].data.groupIo as GroupIo | undefined;
    const list = io?.[direction];
    return Array.isArray(list) ? list : [];
  };
  const port = (groupId: string, direction: 'inputs' | 'outputs', nodeId: string, handle: string, edge: FlowEdge) => {
    const entry = groups.get(groupId)!;
    const key = `${direction}\u0000${nodeId}\u0000${handle}`;
    if (entry.seen.has(key)) return;
    entry.seen.add(key);
    const existing = previousPorts(groupId, direction).find((p) => p.nodeId === nodeId && p.handle === handle);
    let label: string;
    if (Object.prototype.hasOwnProperty.call(edge, 'label') && typeof edge.label === 'string') label = edge.label;
    else if (labels.has(nodeId)) label = labels.get(nodeId) as string;
    else label = direction === 'inputs' ? 'Input' : 'Output';
    entry[direction].push({ id: existing?.id ?? makeId('gio'), label, nodeId, handle });
  };
  for (const edge of edges) {
    const s = parentOf.get(edge.source);
    const t = parentOf.get(edge.target);
    if (s === t) continue;
    if (t !== undefined) port(t, 'inputs', edge.target, edge.targetHandle ?? 'left', edge);
    if (s !== undefined) port(s, 'outputs', edge.source, edge.sourceHandle ?? 'right', edge);
  }
  let nodes: FlowNode[] | null = null;
  for (const [, entry] of groups) {
    const group = flow.nodes[entry.index];
    const previous = group.data.groupIo as GroupIo | undefined;
    if (previous && samePorts(previous.inputs, entry.inputs) && samePorts(previous.outputs, entry.outputs)) continue;
    nodes ??= flow.nodes.slice();
    nodes[entry.index] = { ...group, data: { ...group.data, groupIo: { inputs: entry.inputs, outputs: entry.outputs } } };
  }
  return nodes ? { ...base, nodes } : base;
}
