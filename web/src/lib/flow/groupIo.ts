/** Ports of group cards, recomputed from the connections that cross a group's boundary. */
import { makeId } from '@/lib/model/ids';
import type { FlowGraph, GroupIo, GroupIoPort } from '@/lib/model/types';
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

/** Duplicate connections removed, then every group's ports rebuilt, in card order. */
export function refreshFlowConnections(flow: FlowGraph): FlowGraph {
  const edges = dedupeFlowEdges(flow.edges);
  let next = edges === flow.edges ? flow : { ...flow, edges };
  for (const node of flow.nodes) {
    if (node.kind === 'group') next = rebuildGroupIo(next, node.id);
  }
  return next;
}
