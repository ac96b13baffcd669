/**
 * Copy, cut and paste of cards between flows. A copy takes the chosen cards,
 * the members of chosen groups, the connections among them and every inner
 * flow below them; a paste inserts a fresh copy with new ids and moves every
 * reference among the copied things to the new ids.
 */
import { makeId } from '@/lib/model/ids';
import type { ConditionData, FlowEdge, FlowGraph, FlowNode, FlowNodeData, FlowPosition, InstructionData, Project } from '@/lib/model/types';
import { refreshFlowConnections } from './groupIo';
import { containerOutHandle, parseContainerOutHandle } from './handles';

export interface FlowClipboard {
  /** The flow the selection came from ("canvas_package" for a package import). */
  sourceFlowId: string;
  mode: 'copy' | 'cut';
  nodes: FlowNode[];
  edges: FlowEdge[];
  nestedFlows: Record<string, FlowGraph>;
}

export const PASTE_OFFSET_STEP = 24;

export const boundaryWarning = (count: number) => `Skipped ${count} connection(s) that crossed the selection boundary.`;
export const NOTHING_TO_PASTE = 'Nothing to paste.';
export const TARGET_FLOW_NOT_FOUND = 'Target flow not found.';

/** The ids with every member of a group among them added, also members of groups inside groups. */
export function expandWithGroupMembers(flow: Pick<FlowGraph, 'nodes'>, cardIds: Iterable<string>): Set<string> {
  const ids = new Set(cardIds);
  const groups = new Set(flow.nodes.filter((n) => n.kind === 'group' && ids.has(n.id)).map((n) => n.id));
  let added = true;
  while (added) {
    added = false;
    for (const n of flow.nodes) {
      const parent = n.data?.parentGroupId;
      if (ids.has(n.id) || typeof parent !== 'string' || !groups.has(parent)) continue;
      ids.add(n.id);
      if (n.kind === 'group') groups.add(n.id);
      added = true;
    }
  }
  return ids;
}

/** The flow and every flow reached from it through its cards' inner flows, each once. */
export function collectNestedFlowIds(project: Project, flowId: string): Set<string> {
  const out = new Set<string>();
  const stack = [flowId];
  while (stack.length > 0) {
    const id = stack.pop() as string;
    if (out.has(id) || !Object.hasOwn(project.data.flows, id)) continue;
    out.add(id);
    for (const card of project.data.flows[id].nodes) {
      const child = card.data?.childFlowId;
      if (typeof child === 'string' && child !== '' && !out.has(child)) stack.push(child);
    }
  }
  return out;
}

/** Deep copies of the inner flows of the cards and of every flow nested below them. */
export function cloneNestedFlows(project: Project, cards: readonly FlowNode[]): Record<string, FlowGraph> {
  const ids = new Set<string>();
  for (const card of cards) {
    const child = card.data?.childFlowId;
    if (typeof child !== 'string' || child === '' || ids.has(child)) continue;
    for (const id of collectNestedFlowIds(project, child)) ids.add(id);
  }
  const out: Record<string, FlowGraph> = {};
  for (const id of ids) out[id] = structuredClone(project.data.flows[id]);
  return out;
}

export function buildFlowClipboard(
  project: Project,
  flowId: string,
  cardIds: readonly string[],
  mode: 'copy' | 'cut',
): { clipboard: FlowClipboard | null; warnings: string[] } {
  if (!Object.hasOwn(project.data.flows, flowId) || !Array.isArray(cardIds) || cardIds.length === 0) return { clipboard: null, warnings: [] };
  const flow = project.data.flows[flowId];
  const ids = expandWithGroupMembers(flow, cardIds);
  const taken = flow.nodes.filter((n) => ids.has(n.id));
  if (taken.length === 0) return { clipboard: null, warnings: [] };
  const takenIds = new Set(taken.map((n) => n.id));
  const edges: FlowEdge[] = [];
  let crossing = 0;
  for (const e of flow.edges) {
    const s = takenIds.has(e.source);
    const t = takenIds.has(e.target);
    if (s && t) edges.push(structuredClone(e));
    else if (s || t) crossing += 1;
  }
  return {
    clipboard: { sourceFlowId: flowId, mode, nodes: structuredClone(taken), edges, nestedFlows: cloneNestedFlows(project, taken) },
    warnings: crossing > 0 ? [boundaryWarning(crossing)] : [],
  };
}

/** A condition or instruction whose task or clue reference follows the card map; null when that card was not pasted. */
export function remapStateRef<T extends ConditionData | InstructionData>(record: T, cardIdMap: ReadonlyMap<string, string>): T {
  if (!record || typeof record !== 'object' || !record.ref || typeof record.ref !== 'object') return record;
  const mapped = cardIdMap.get(record.ref.nodeId);
  return { ...record, ref: mapped ? { ...record.ref, nodeId: mapped } : null };
}

function remapPinHandle(handle: unknown, cardIdMap: ReadonlyMap<string, string>): unknown {
  const pin = parseContainerOutHandle(handle);
  if (!pin) return handle;
  const mapped = cardIdMap.get(pin.pinNodeId);
  return mapped ? containerOutHandle(mapped) : handle;
}

/** A deep copy of card data with its references moved to the pasted cards and flows. */
export function remapCardData(data: FlowNodeData, cardIdMap: ReadonlyMap<string, string>, flowIdMap: ReadonlyMap<string, string>): FlowNodeData {
  const next = structuredClone(data) as FlowNodeData;
  if (typeof next.parentGroupId === 'string') {
    const mapped = cardIdMap.get(next.parentGroupId);
    if (mapped) next.parentGroupId = mapped;
    else delete next.parentGroupId;
  }
  if (typeof next.childFlowId === 'string') {
    const mapped = flowIdMap.get(next.childFlowId);
    if (mapped) next.childFlowId = mapped;
    else delete next.childFlowId;
  }
  if (next.condition) next.condition = remapStateRef(next.condition, cardIdMap);
  if (next.instruction) next.instruction = remapStateRef(next.instruction, cardIdMap);
  const io = next.groupIo;
  if (io && typeof io === 'object') {
    for (const list of [io.inputs, io.outputs]) {
      if (!Array.isArray(list)) continue;
      for (const port of list) {
        if (!port || typeof port !== 'object') continue;
        port.nodeId = cardIdMap.get(port.nodeId) ?? port.nodeId;
        port.handle = remapPinHandle(port.handle, cardIdMap) as string;
      }
    }
  }
  const requirements = next.puzzle?.requirements;
  if (Array.isArray(requirements)) {
    for (const req of requirements) {
      if (req && req.kind === 'clue' && typeof req.id === 'string') req.id = cardIdMap.get(req.id) ?? req.id;
    }
  }
  return next;
}

function remapEdge(edge: FlowEdge, cardIdMap: ReadonlyMap<string, string>): FlowEdge {
  const next = structuredClone(edge);
  next.id = makeId('edge');
  next.source = cardIdMap.get(edge.source) ?? edge.source;
  next.target = cardIdMap.get(edge.target) ?? edge.target;
  if (next.condition) next.condition = remapStateRef(next.condition, cardIdMap);
  if (next.instruction) next.instruction = remapStateRef(next.instruction, cardIdMap);
  if (next.sourceHandle !== undefined) next.sourceHandle = remapPinHandle(next.sourceHandle, cardIdMap) as string;
  if (next.targetHandle !== undefined) next.targetHandle = remapPinHandle(next.targetHandle, cardIdMap) as string;
  return next;
}

/** A copy of an inner flow under its new id, with its cards and connections remapped. */
export function cloneFlowWithIds(
  flow: FlowGraph,
  cardIdMap: ReadonlyMap<string, string>,
  flowIdMap: ReadonlyMap<string, string>,
  targetFlowId: string,
): FlowGraph {
  const parent = typeof flow.parentFlowId === 'string' ? flowIdMap.get(flow.parentFlowId) : undefined;
  // Cards and connections are copied one by one below; the flow's other fields are plain values.
  const next: FlowGraph = { ...flow, id: flowIdMap.get(flow.id) ?? flow.id, parentFlowId: parent ?? targetFlowId, nodes: [], edges: [] };
  next.nodes = flow.nodes.map((card) => ({
    id: cardIdMap.get(card.id) ?? card.id,
    kind: card.kind,
    position: { ...card.position },
    data: remapCardData(card.data, cardIdMap, flowIdMap),
  }));
  next.edges = flow.edges.map((e) => remapEdge(e, cardIdMap));
  return next;
}

/** `absoluteCardPosition` over an id index, for pastes of thousands of cards. */
function absoluteAmong(card: FlowNode, byId: ReadonlyMap<string, FlowNode>): FlowPosition {
  let x = card.position.x;
  let y = card.position.y;
  const seen = new Set<string>([card.id]);
  let current = card;
  while (typeof current.data?.parentGroupId === 'string') {
    const parent = byId.get(current.data.parentGroupId);
    if (!parent || seen.has(parent.id)) break;
    seen.add(parent.id);
    x += parent.position.x;
    y += parent.position.y;
    current = parent;
  }
  return { x, y };
}

export interface PasteResult {
  pastedNodeIds: string[];
  warnings: string[];
}

/** The project with a fresh copy of the clipboard in the target flow, its top-left corner at the paste point. */
export function pasteFlowClipboard(
  project: Project,
  targetFlowId: string,
  clipboard: FlowClipboard,
  position: FlowPosition,
  pasteIndex: number,
): { project: Project; result: PasteResult } {
  if (!Object.hasOwn(project.data.flows, targetFlowId)) {
    return { project, result: { pastedNodeIds: [], warnings: [TARGET_FLOW_NOT_FOUND] } };
  }
  const cardIdMap = new Map<string, string>();
  for (const card of clipboard.nodes) if (!cardIdMap.has(card.id)) cardIdMap.set(card.id, makeId('node'));
  const nested = Object.values(clipboard.nestedFlows ?? {});
  for (const flow of nested) for (const card of flow.nodes) if (!cardIdMap.has(card.id)) cardIdMap.set(card.id, makeId('node'));
  const flowIdMap = new Map<string, string>();
  for (const flow of nested) flowIdMap.set(flow.id, makeId('flow'));

  const step = Number.isFinite(pasteIndex) ? pasteIndex * PASTE_OFFSET_STEP : 0;
  const point = { x: position.x + step, y: position.y + step };

  // Parent groups are looked up among the copied cards first, then in the source flow as it is now.
  const source = Object.hasOwn(project.data.flows, clipboard.sourceFlowId) ? project.data.flows[clipboard.sourceFlowId] : undefined;
  const copied = new Map(clipboard.nodes.map((n) => [n.id, n]));
  const byId = new Map<string, FlowNode>();
  for (const n of source?.nodes ?? []) if (!byId.has(n.id)) byId.set(n.id, n);
  for (const [id, n] of copied) byId.set(id, n);
  const absolute = new Map(clipboard.nodes.map((n) => [n.id, absoluteAmong(n, byId)]));
  let minX = 0;
  let minY = 0;
  if (clipboard.nodes.length > 0) {
    minX = Infinity;
    minY = Infinity;
    for (const p of absolute.values()) {
      minX = Math.min(minX, p.x);
      minY = Math.min(minY, p.y);
    }
  }

  const cards: FlowNode[] = clipboard.nodes.map((card) => {
    const at = absolute.get(card.id) as FlowPosition;
    const parent = typeof card.data?.parentGroupId === 'string' ? card.data.parentGroupId : undefined;
    let position: FlowPosition;
    if (parent !== undefined && copied.has(parent)) {
      const p = absolute.get(parent) as FlowPosition;
      position = { x: at.x - p.x, y: at.y - p.y };
    } else {
      position = { x: at.x - minX + point.x, y: at.y - minY + point.y };
    }
    return { id: cardIdMap.get(card.id) as string, kind: card.kind, position, data: remapCardData(card.data, cardIdMap, flowIdMap) };
  });
  const edges = clipboard.edges.map((e) => remapEdge(e, cardIdMap));

  const flows = { ...project.data.flows };
  for (const flow of nested) {
    const clone = cloneFlowWithIds(flow, cardIdMap, flowIdMap, targetFlowId);
    flows[clone.id] = clone;
  }
  const target = flows[targetFlowId];
  flows[targetFlowId] = refreshFlowConnections({ ...target, nodes: [...target.nodes, ...cards], edges: [...target.edges, ...edges] });
  return {
    project: { ...project, data: { ...project.data, flows } },
    result: { pastedNodeIds: cards.map((c) => c.id), warnings: [] },
  };
}
