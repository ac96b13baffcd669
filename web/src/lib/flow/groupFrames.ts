/** Group membership on the canvas: parents before members, absolute card places. */
import { makeId } from '@/lib/model/ids';
import type { FlowGraph, FlowNode, FlowPosition } from '@/lib/model/types';
import { estimateCardSize } from './placement';

/** Each card once, its parent group (when in the list) placed before it. */
export function orderParentsFirst<T extends Pick<FlowNode, 'id' | 'data'>>(cards: readonly T[]): T[] {
  const byId = new Map<string, T>();
  for (const card of cards) if (!byId.has(card.id)) byId.set(card.id, card);
  const placed = new Set<string>();
  const visiting = new Set<string>();
  const out: T[] = [];
  const place = (card: T) => {
    if (placed.has(card.id) || visiting.has(card.id)) return;
    visiting.add(card.id);
    const parentId = card.data?.parentGroupId;
    if (typeof parentId === 'string' && parentId !== card.id) {
      const parent = byId.get(parentId);
      if (parent) place(parent);
    }
    visiting.delete(card.id);
    if (placed.has(card.id)) return;
    placed.add(card.id);
    out.push(card);
  };
  for (const card of cards) place(card);
  return out;
}

/** The card's canvas position: its own plus those of its enclosing groups. */
export function absoluteCardPosition(card: FlowNode, flow: Pick<FlowGraph, 'nodes'>): FlowPosition {
  let x = card.position.x;
  let y = card.position.y;
  const seen = new Set<string>([card.id]);
  let current = card;
  while (typeof current.data?.parentGroupId === 'string') {
    const parentId = current.data.parentGroupId;
    if (seen.has(parentId)) break;
    const parent = flow.nodes.find((n) => n.id === parentId);
    if (!parent) break;
    seen.add(parentId);
    x += parent.position.x;
    y += parent.position.y;
    current = parent;
  }
  return { x, y };
}

export interface FrameBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Room around the members: 16 at the left and top, 40 more for the header, and space to grab the frame right and below. */
const FRAME_LEFT = 16;
const FRAME_TOP = 16 + 40;
const FRAME_EXTRA_WIDTH = 32 + 40;
const FRAME_EXTRA_HEIGHT = 32 + 40 + 28 + 40;

/** The frame around the given cards (canvas positions); 320 × 240 at the origin around none. */
export function groupFrameBounds(flow: Pick<FlowGraph, 'nodes'>, ids: ReadonlySet<string>): FrameBounds {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const card of flow.nodes) {
    if (!ids.has(card.id)) continue;
    const { x, y } = absoluteCardPosition(card, flow);
    const size = estimateCardSize(card);
    left = Math.min(left, x);
    top = Math.min(top, y);
    right = Math.max(right, x + size.width);
    bottom = Math.max(bottom, y + size.height);
  }
  if (left === Infinity) return { x: 0, y: 0, width: 320, height: 240 };
  return { x: left - FRAME_LEFT, y: top - FRAME_TOP, width: right - left + FRAME_EXTRA_WIDTH, height: bottom - top + FRAME_EXTRA_HEIGHT };
}

/** The flow without group cards that no card names as its parent (and without connections to them). */
export function dropEmptyGroups(flow: FlowGraph): FlowGraph {
  const parents = new Set<string>();
  for (const card of flow.nodes) {
    const parent = card.data?.parentGroupId;
    if (typeof parent === 'string' && parent !== card.id) parents.add(parent);
  }
  const empty = new Set(flow.nodes.filter((n) => n.kind === 'group' && !parents.has(n.id)).map((n) => n.id));
  if (empty.size === 0) return flow;
  return {
    ...flow,
    nodes: flow.nodes.filter((n) => !empty.has(n.id)),
    edges: flow.edges.filter((e) => !empty.has(e.source) && !empty.has(e.target)),
  };
}

/**
 * A new group framing the given cards (never group cards); none for fewer
 * than two. Members keep their place on the canvas; groups their members
 * all left are removed.
 */
export function createGroupFromCards(flow: FlowGraph, cardIds: Iterable<string>, label = 'Group'): { flow: FlowGraph; groupId: string } | null {
  const wanted = new Set(cardIds);
  if (wanted.size < 2) return null;
  const chosen = flow.nodes.filter((n) => wanted.has(n.id) && n.kind !== 'group');
  if (chosen.length < 2) return null;
  const chosenIds = new Set(chosen.map((n) => n.id));
  const frame = groupFrameBounds(flow, chosenIds);
  const groupId = makeId('node');
  const members = chosen.map((card): FlowNode => {
    const at = absoluteCardPosition(card, flow);
    return { ...card, position: { x: at.x - frame.x, y: at.y - frame.y }, data: { ...card.data, parentGroupId: groupId } };
  });
  const group: FlowNode = {
    id: groupId,
    kind: 'group',
    position: { x: frame.x, y: frame.y },
    data: { label, groupCollapsed: false, groupSize: { width: frame.width, height: frame.height } },
  };
  const rest = flow.nodes.filter((n) => !chosenIds.has(n.id));
  const nodes = orderParentsFirst([...rest, group, ...members]);
  return { flow: dropEmptyGroups({ ...flow, nodes }), groupId };
}

const isGroupCard = (card: FlowNode | undefined): card is FlowNode => card?.kind === 'group';

/**
 * The group moved and sized around its members, which stay where they are on
 * the canvas. Nothing for a collapsed group, a frame sized by hand or one
 * without members.
 */
export function fitGroupToCards(flow: FlowGraph, groupId: string): FlowGraph {
  const index = flow.nodes.findIndex((n) => n.id === groupId);
  const group = flow.nodes[index];
  if (!isGroupCard(group) || group.data.groupCollapsed === true || group.data.groupManualSize === true) return flow;
  const members = new Set(flow.nodes.filter((n) => n.id !== groupId && n.data?.parentGroupId === groupId).map((n) => n.id));
  if (members.size === 0) return flow;
  const frame = groupFrameBounds(flow, members);
  const dx = frame.x - group.position.x;
  const dy = frame.y - group.position.y;
  const size = group.data.groupSize;
  if (dx === 0 && dy === 0 && size?.width === frame.width && size?.height === frame.height && group.data.groupManualSize === false) return flow;
  const nodes = flow.nodes.map((n) => {
    if (n.id === groupId) {
      return { ...n, position: { x: frame.x, y: frame.y }, data: { ...n.data, groupSize: { width: frame.width, height: frame.height }, groupManualSize: false } };
    }
    if (members.has(n.id) && (dx !== 0 || dy !== 0)) return { ...n, position: { x: n.position.x - dx, y: n.position.y - dy } };
    return n;
  });
  return { ...flow, nodes };
}

export function toggleGroupCollapsed(flow: FlowGraph, groupId: string): FlowGraph {
  if (!flow.nodes.some((n) => n.id === groupId && n.kind === 'group')) return flow;
  return {
    ...flow,
    nodes: flow.nodes.map((n) => (n.id === groupId ? { ...n, data: { ...n.data, groupCollapsed: n.data.groupCollapsed !== true } } : n)),
  };
}

/** The group card removed; its members back on the canvas where they were. Connections stay as they are. */
export function ungroupCards(flow: FlowGraph, groupId: string): FlowGraph {
  const group = flow.nodes.find((n) => n.id === groupId);
  if (!isGroupCard(group)) return flow;
  const nodes: FlowNode[] = [];
  for (const n of flow.nodes) {
    if (n.id === groupId) continue;
    if (n.data?.parentGroupId === groupId) {
      const data = { ...n.data };
      delete data.parentGroupId;
      nodes.push({ ...n, position: { x: group.position.x + n.position.x, y: group.position.y + n.position.y }, data });
    } else {
      nodes.push(n);
    }
  }
  // Stored connections join real cards; one that names the frame itself would be left without an end.
  const edges = flow.edges.some((e) => e.source === groupId || e.target === groupId)
    ? flow.edges.filter((e) => e.source !== groupId && e.target !== groupId)
    : flow.edges;
  return { ...flow, nodes, edges };
}

/** The ids of group cards of the flow, and the rest, each in the given order. */
export function splitGroupIds(flow: Pick<FlowGraph, 'nodes'>, cardIds: Iterable<string>): { groupIds: string[]; otherIds: string[] } {
  const groups = new Set(flow.nodes.filter((n) => n.kind === 'group').map((n) => n.id));
  const groupIds: string[] = [];
  const otherIds: string[] = [];
  for (const id of new Set(cardIds)) (groups.has(id) ? groupIds : otherIds).push(id);
  return { groupIds, otherIds };
}

export type GroupDeleteMode = 'frameOnly' | 'withChildren';

/** Which groups to dissolve and which cards to delete for a deletion that includes groups. */
export function planGroupDelete(
  flow: Pick<FlowGraph, 'nodes'>,
  groupIds: readonly string[],
  otherIds: readonly string[],
  mode: GroupDeleteMode | string,
): { ungroupIds: string[]; deleteIds: string[] } {
  if (mode === 'frameOnly') return { ungroupIds: [...groupIds], deleteIds: [...otherIds] };
  const groups = new Set(groupIds);
  const deleteIds = new Set<string>([...groupIds, ...otherIds]);
  for (const n of flow.nodes) {
    const parent = n.data?.parentGroupId;
    if (typeof parent === 'string' && groups.has(parent)) deleteIds.add(n.id);
  }
  return { ungroupIds: [], deleteIds: [...deleteIds] };
}
