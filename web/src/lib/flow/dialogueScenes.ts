/**
 * Dialogue scene rules: scenes and lines, the cast, the chain of lines, the
 * next speaker and where the next line goes, and what a new scene flow
 * starts with.
 */
import { entityDisplayName } from '@/lib/model/entities';
import { makeId } from '@/lib/model/ids';
import type { Entity, FlowEdge, FlowGraph, FlowNode, FlowNodeData, Project } from '@/lib/model/types';
import { cardGap, defaultCardSize, findFreeSlot } from './placement';

export { isSceneDialogue } from './placement';

export const LINE_STEP = defaultCardSize.width + cardGap;

export function sceneCast(data: Partial<FlowNodeData> | undefined): string[] {
  if (!data) return [];
  if (Array.isArray(data.speakerEntityIds) && data.speakerEntityIds.length > 0) return [...data.speakerEntityIds];
  return typeof data.speakerEntityId === 'string' && data.speakerEntityId !== '' ? [data.speakerEntityId] : [];
}

/** The first dialogue card of the parent flow whose inner flow is this one. */
export function owningSceneCard(project: Project, flowId: string): FlowNode | undefined {
  const flow = Object.hasOwn(project.data.flows, flowId) ? project.data.flows[flowId] : undefined;
  const parentId = flow?.parentFlowId;
  if (!parentId || !Object.hasOwn(project.data.flows, parentId)) return undefined;
  return project.data.flows[parentId].nodes.find((n) => n.kind === 'dialogue' && n.data.childFlowId === flowId);
}

export function isSceneFlow(project: Project, flowId: string): boolean {
  return owningSceneCard(project, flowId) !== undefined;
}

function entityOf(project: Project, id: string | undefined): Entity | undefined {
  return id ? project.data.entities.find((e) => e.id === id) : undefined;
}

export function speakerName(project: Project, id: string | undefined): string | undefined {
  const entity = entityOf(project, id);
  if (!entity) return undefined;
  return entityDisplayName(entity, project.data.entityTemplates.find((t) => t.id === entity.templateId));
}

const byPosition = (a: FlowNode, b: FlowNode) => a.position.x - b.position.x || a.position.y - b.position.y;

const flowOf = (project: Project, flowId: string | undefined): FlowGraph | undefined =>
  flowId && Object.hasOwn(project.data.flows, flowId) ? project.data.flows[flowId] : undefined;

/** Dialogue cards inside a scene's flow; 0 for a card without one or a flow that is gone. */
export function sceneLineCount(project: Project, flowId: string | undefined): number {
  const flow = flowOf(project, flowId);
  if (!flow) return 0;
  let count = 0;
  for (const n of flow.nodes) if (n.kind === 'dialogue') count += 1;
  return count;
}

export interface LineInfo {
  speakerName?: string;
  text: string;
  voiceAssetId?: string;
  sortX: number;
  sortY: number;
}

export function lineInfo(project: Project, card: FlowNode): LineInfo {
  const info: LineInfo = {
    text: typeof card.data.content === 'string' ? card.data.content.trim() : '',
    sortX: card.position.x,
    sortY: card.position.y,
  };
  const name = speakerName(project, typeof card.data.speakerEntityId === 'string' ? card.data.speakerEntityId : undefined);
  if (name !== undefined) info.speakerName = name;
  if (typeof card.data.voiceAssetId === 'string' && card.data.voiceAssetId !== '') info.voiceAssetId = card.data.voiceAssetId;
  return info;
}

export interface ConversationEntry {
  speakerName?: string;
  text: string;
}

const entryOf = (info: LineInfo): ConversationEntry => (info.speakerName === undefined ? { text: info.text } : { speakerName: info.speakerName, text: info.text });

/**
 * What was said before a line: the lines reached walking connections
 * backwards, nearest first. A first line has no past of its own, so it gets
 * the scene's other lines from left to right instead.
 */
export function conversationSoFar(project: Project, flowId: string, cardId: string): ConversationEntry[] {
  const flow = flowOf(project, flowId);
  if (!flow) return [];
  const nodes = new Map(flow.nodes.map((n) => [n.id, n]));
  const incoming = new Map<string, string[]>();
  for (const edge of flow.edges) {
    const list = incoming.get(edge.target);
    if (list) list.push(edge.source);
    else incoming.set(edge.target, [edge.source]);
  }
  const seen = new Set<string>();
  const found: ConversationEntry[] = [];
  // Depth first with an explicit stack: long scenes must not exhaust the call stack.
  const stack: { sources: string[]; next: number }[] = [{ sources: incoming.get(cardId) ?? [], next: 0 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    if (top.next >= top.sources.length) {
      stack.pop();
      continue;
    }
    const source = top.sources[top.next++];
    if (seen.has(source)) continue;
    seen.add(source);
    const node = nodes.get(source);
    if (node && node.kind === 'dialogue') {
      const info = lineInfo(project, node);
      if (info.text !== '') found.push(entryOf(info));
    }
    stack.push({ sources: incoming.get(source) ?? [], next: 0 });
  }
  if (found.length > 0) return found;
  return flow.nodes
    .filter((n) => n.kind === 'dialogue' && n.id !== cardId)
    .map((n) => lineInfo(project, n))
    .filter((info) => info.text !== '')
    .sort((a, b) => a.sortX - b.sortX || a.sortY - b.sortY)
    .map(entryOf);
}

export function sceneCastOrder(project: Project, flowId: string): string[] {
  const result: string[] = [];
  const add = (id: unknown) => {
    if (typeof id === 'string' && id !== '' && !result.includes(id)) result.push(id);
  };
  sceneCast(owningSceneCard(project, flowId)?.data).forEach(add);
  const flow = Object.hasOwn(project.data.flows, flowId) ? project.data.flows[flowId] : undefined;
  flow?.nodes
    .filter((n) => n.kind === 'dialogue' && typeof n.data.speakerEntityId === 'string')
    .sort(byPosition)
    .forEach((n) => add(n.data.speakerEntityId));
  return result;
}

/** The scene's speakers with their names; an entity that is gone shows its id. */
export function sceneCastNames(project: Project, flowId: string): { entityId: string; name: string }[] {
  return sceneCastOrder(project, flowId).map((entityId) => ({ entityId, name: speakerName(project, entityId) ?? entityId }));
}

function previousLine(flow: FlowGraph, cardId: string): FlowNode | undefined {
  let best: FlowNode | undefined;
  for (const edge of flow.edges) {
    if (edge.target !== cardId) continue;
    const source = flow.nodes.find((n) => n.id === edge.source);
    if (source && source.kind === 'dialogue' && (!best || source.position.x > best.position.x)) best = source;
  }
  return best;
}

const nextLineIndex = new WeakMap<FlowGraph, Map<string, FlowNode>>();

/**
 * For each card, the target of its outgoing connections that lies furthest
 * right (the first such in connection order), worked out once per flow: every
 * line card of a long scene asks for its chain's end on each draw.
 */
function nextLines(flow: FlowGraph): Map<string, FlowNode> {
  let index = nextLineIndex.get(flow);
  if (index) return index;
  const byId = new Map(flow.nodes.map((n) => [n.id, n]));
  index = new Map();
  for (const edge of flow.edges) {
    const target = byId.get(edge.target);
    if (!target) continue;
    const next = index.get(edge.source);
    if (!next || target.position.x > next.position.x) index.set(edge.source, target);
  }
  nextLineIndex.set(flow, index);
  return index;
}

export function lineChainEnd(flow: FlowGraph, cardId: string): string {
  const index = nextLines(flow);
  const seen = new Set<string>();
  let current = cardId;
  for (;;) {
    if (seen.has(current)) return current;
    seen.add(current);
    const next = index.get(current);
    if (!next) return current;
    current = next.id;
  }
}

export function suggestNextSpeaker(project: Project, flowId: string, cardId: string): string | undefined {
  if (!Object.hasOwn(project.data.flows, flowId)) return undefined;
  const flow = project.data.flows[flowId];
  const end = flow.nodes.find((n) => n.id === lineChainEnd(flow, cardId));
  const current = end?.data.speakerEntityId;
  const previous = end ? previousLine(flow, end.id) : undefined;
  const previousSpeaker = previous?.data.speakerEntityId;
  if (typeof previousSpeaker === 'string' && previousSpeaker !== '' && previousSpeaker !== current) return previousSpeaker;
  const fromCast = sceneCast(owningSceneCard(project, flowId)?.data).find((id) => id !== current);
  if (fromCast) return fromCast;
  return sceneCastOrder(project, flowId).find((id) => id !== current);
}

function lineCard(project: Project, speakerId: string | undefined, position: { x: number; y: number }): FlowNode {
  const data: FlowNodeData = { label: speakerName(project, speakerId) ?? '', content: '' };
  if (speakerId) data.speakerEntityId = speakerId;
  const color = entityOf(project, speakerId)?.color;
  if (color) data.color = color;
  return { id: makeId('node'), kind: 'dialogue', position, data };
}

export function nextDialogueLine(
  project: Project,
  flowId: string,
  cardId: string,
  speakerId?: string,
): { node: FlowNode; edge: FlowEdge; newNodeId: string } | null {
  if (!Object.hasOwn(project.data.flows, flowId) || !isSceneFlow(project, flowId)) return null;
  const flow = project.data.flows[flowId];
  const card = flow.nodes.find((n) => n.id === cardId);
  if (!card || card.kind !== 'dialogue') return null;
  const end = flow.nodes.find((n) => n.id === lineChainEnd(flow, cardId));
  if (!end) return null;
  const speaker = speakerId ?? suggestNextSpeaker(project, flowId, cardId);
  const position = findFreeSlot(flow.nodes, { x: end.position.x + LINE_STEP, y: end.position.y });
  const node = lineCard(project, speaker, position);
  const edge: FlowEdge = { id: makeId('edge'), source: end.id, target: node.id, sourceHandle: 'right', targetHandle: 'left' };
  return { node, edge, newNodeId: node.id };
}

/** One line card for each cast member who has none yet; the same flow when nobody is missing. */
export function seedSceneCast(project: Project, flow: FlowGraph, cast: readonly string[]): FlowGraph {
  if (cast.length === 0) return flow;
  const present = new Set(
    flow.nodes.filter((n) => n.kind === 'dialogue').map((n) => n.data.speakerEntityId).filter((id) => typeof id === 'string'),
  );
  const added: FlowNode[] = [];
  for (const speaker of cast) {
    if (present.has(speaker)) continue;
    present.add(speaker);
    const k = added.length;
    const position = findFreeSlot([...flow.nodes, ...added], { x: 40 + k * LINE_STEP, y: 40 });
    added.push(lineCard(project, speaker, position));
  }
  return added.length === 0 ? flow : { ...flow, nodes: [...flow.nodes, ...added] };
}

export function seedSceneFlow(project: Project, flow: FlowGraph, sceneCard: FlowNode): FlowGraph {
  const data = sceneCard.data;
  const content = typeof data.content === 'string' ? data.content : '';
  if (content.trim() === '') return seedSceneCast(project, flow, sceneCast(data));
  const lineData: FlowNodeData = { label: typeof data.label === 'string' ? data.label : '', content };
  for (const key of ['speakerEntityId', 'color', 'voiceAssetId', 'voiceFileName', 'voiceDirection'] as const) {
    const value = data[key];
    if (value !== undefined && value !== '') lineData[key] = value;
  }
  return { ...flow, nodes: [...flow.nodes, { id: makeId('node'), kind: 'dialogue', position: { x: 0, y: 0 }, data: lineData }] };
}
