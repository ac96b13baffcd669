/**
 * Group ports on the canvas: a collapsed group shows the connections that
 * cross its boundary on ports of its own card, and a connection drawn onto
 * such a port is stored between the real cards it stands for.
 */
import type { FlowEdge, FlowGraph, FlowNode, GroupIoPort } from '@/lib/model/types';
import { parseGroupHandle } from './handles';

export const groupInHandle = (portId: string): string => `group-in:${portId}`;
export const groupOutHandle = (portId: string): string => `group-out:${portId}`;

type Cards = Pick<FlowGraph, 'nodes'>;

function cardById(flow: Cards, id: string, byId?: ReadonlyMap<string, FlowNode>): FlowNode | undefined {
  return byId ? byId.get(id) : flow.nodes.find((n) => n.id === id);
}

/** The direct members of a group: cards whose parent is that group, never the group itself. */
export function groupMemberIds(flow: Cards, groupId: string): Set<string> {
  const ids = new Set<string>();
  for (const node of flow.nodes) if (node.id !== groupId && node.data?.parentGroupId === groupId) ids.add(node.id);
  return ids;
}

/** The card's own parent group, when that names a group card of the flow. */
export function parentGroupOf(flow: Cards, cardId: string, byId?: ReadonlyMap<string, FlowNode>): string | undefined {
  const parentId = cardById(flow, cardId, byId)?.data?.parentGroupId;
  if (typeof parentId !== 'string' || parentId === cardId) return undefined;
  return cardById(flow, parentId, byId)?.kind === 'group' ? parentId : undefined;
}

export function isGroupCollapsed(flow: Cards, groupId: string, byId?: ReadonlyMap<string, FlowNode>): boolean {
  const group = cardById(flow, groupId, byId);
  return group?.kind === 'group' && group.data?.groupCollapsed === true;
}

export function findGroupPort(group: Pick<FlowNode, 'data'> | undefined, direction: 'in' | 'out', portId: string): GroupIoPort | undefined {
  const io = group?.data?.groupIo;
  const list = direction === 'in' ? io?.inputs : io?.outputs;
  return Array.isArray(list) ? list.find((port) => port.id === portId) : undefined;
}

export interface ConnectionEnds {
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

/** A drawn connection with its group-port ends replaced by the member card and handle each port names. */
export function resolveGroupPortConnection<C extends ConnectionEnds>(flow: Cards, connection: C): C {
  let next = connection;
  const target = cardById(flow, connection.target);
  const inPort = parseGroupHandle(connection.targetHandle);
  if (target?.kind === 'group' && inPort?.direction === 'in') {
    const port = findGroupPort(target, 'in', inPort.portId);
    if (port) next = { ...next, target: port.nodeId, targetHandle: port.handle };
  }
  const source = cardById(flow, connection.source);
  const outPort = parseGroupHandle(connection.sourceHandle);
  if (source?.kind === 'group' && outPort?.direction === 'out') {
    const port = findGroupPort(source, 'out', outPort.portId);
    if (port) next = { ...next, source: port.nodeId, sourceHandle: port.handle };
  }
  return next;
}

/**
 * Whether a resolved connection may be stored: both ends are cards of the
 * flow other than group frames, and neither end is still a port (an unknown
 * port id would leave an end in the flow file that no card can draw).
 */
export function isStorableConnection(flow: Cards, connection: ConnectionEnds): boolean {
  if (parseGroupHandle(connection.sourceHandle) || parseGroupHandle(connection.targetHandle)) return false;
  const ids = new Set([connection.source, connection.target]);
  let found = 0;
  for (const node of flow.nodes) {
    if (!ids.has(node.id)) continue;
    if (node.kind === 'group') return false;
    found += 1;
  }
  return found === ids.size;
}

/** The stored connection as the canvas shows it while groups are collapsed; null when it is hidden. */
export function mapEdgeToGroupPorts(flow: Cards, edge: FlowEdge, byId?: ReadonlyMap<string, FlowNode>): FlowEdge | null {
  const s = parentGroupOf(flow, edge.source, byId);
  const t = parentGroupOf(flow, edge.target, byId);
  if (s === undefined && t === undefined) return edge;
  if (s !== undefined && s === t) return isGroupCollapsed(flow, s, byId) ? null : edge;
  let next = edge;
  if (s !== undefined && isGroupCollapsed(flow, s, byId)) {
    const handle = edge.sourceHandle ?? 'right';
    const port = outputPortFor(cardById(flow, s, byId), edge.source, handle);
    if (!port) return null;
    next = { ...next, source: s, sourceHandle: groupOutHandle(port.id) };
  }
  if (t !== undefined && isGroupCollapsed(flow, t, byId)) {
    const handle = edge.targetHandle ?? 'left';
    const port = inputPortFor(cardById(flow, t, byId), edge.target, handle);
    if (!port) return null;
    next = { ...next, target: t, targetHandle: groupInHandle(port.id) };
  }
  return next;
}

function portFor(list: unknown, nodeId: string, handle: string): GroupIoPort | undefined {
  return Array.isArray(list) ? (list as GroupIoPort[]).find((p) => p.nodeId === nodeId && p.handle === handle) : undefined;
}
const inputPortFor = (group: FlowNode | undefined, nodeId: string, handle: string) => portFor(group?.data?.groupIo?.inputs, nodeId, handle);
const outputPortFor = (group: FlowNode | undefined, nodeId: string, handle: string) => portFor(group?.data?.groupIo?.outputs, nodeId, handle);
