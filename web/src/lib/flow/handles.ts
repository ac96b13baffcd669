/**
 * Connection points of card kinds and the rules that tie handle ids to kinds:
 * branch outputs, output pins of enterable cards, which connections the canvas
 * accepts, and which handle a dragged connection end finally gets.
 */
import type { FlowEdge, FlowGraph, FlowNode, FlowNodeData, FlowNodeKind, FlowPosition, Project } from '@/lib/model/types';
import { BRANCH_HANDLES } from './edgeSides';
import { chooseEdgeSides } from './edgeSides';
import { estimateCardSize } from './placement';

export const branchHandles = BRANCH_HANDLES;
export const ENTERABLE_CARD_KINDS: readonly FlowNodeKind[] = ['flow', 'dialogue', 'task'];
const CONTAINER_OUT = 'container-out:';

export const isEnterableKind = (kind: unknown): boolean => ENTERABLE_CARD_KINDS.includes(kind as FlowNodeKind);
export const isBranchingKind = (kind: unknown): boolean => kind === 'condition' || kind === 'puzzle';

export function branchHandlesOf(kind: unknown): readonly string[] {
  if (kind === 'condition') return ['true', 'false'];
  if (kind === 'puzzle') return ['solved', 'failed', 'locked'];
  return [];
}

export function defaultBranchHandle(kind: unknown): string | undefined {
  if (kind === 'condition') return 'true';
  if (kind === 'puzzle') return 'solved';
  return undefined;
}

export function remapBranchHandle(handle: string, from: FlowNodeKind, to: FlowNodeKind): string {
  if (from === 'condition' && to === 'puzzle') return handle === 'false' ? 'failed' : 'solved';
  if (from === 'puzzle' && to === 'condition') return handle === 'failed' || handle === 'locked' ? 'false' : 'true';
  return handle;
}

export const hasTimedChoice = (data: Pick<FlowNodeData, 'timer'> | undefined): boolean =>
  typeof data?.timer?.timedChoiceSeconds === 'number' && data.timer.timedChoiceSeconds > 0;

export const containerOutHandle = (pinId: string): string => `${CONTAINER_OUT}${pinId}`;

export function parseContainerOutHandle(handle: unknown): { kind: 'out'; pinNodeId: string } | null {
  if (typeof handle !== 'string' || !handle.startsWith(CONTAINER_OUT)) return null;
  const pinNodeId = handle.slice(CONTAINER_OUT.length);
  return pinNodeId === '' ? null : { kind: 'out', pinNodeId };
}

export function parseGroupHandle(handle: unknown): { direction: 'in' | 'out'; portId: string } | null {
  if (typeof handle !== 'string') return null;
  for (const direction of ['in', 'out'] as const) {
    const prefix = `group-${direction}:`;
    if (handle.startsWith(prefix) && handle.length > prefix.length) return { direction, portId: handle.slice(prefix.length) };
  }
  return null;
}

export const outputPinCards = (flow: Pick<FlowGraph, 'nodes'> | undefined): FlowNode[] =>
  flow ? flow.nodes.filter((n) => n.kind === 'outputPin') : [];

/** The output pins of the nested flow of an enterable card of that flow. */
export function enterableOutputPins(project: Project | null | undefined, flowId: string | null | undefined, cardId: string): FlowNode[] {
  if (!project || !flowId || !Object.hasOwn(project.data.flows, flowId)) return [];
  const card = project.data.flows[flowId].nodes.find((n) => n.id === cardId);
  if (!card || !isEnterableKind(card.kind)) return [];
  const child = card.data.childFlowId;
  if (typeof child !== 'string' || !Object.hasOwn(project.data.flows, child)) return [];
  return outputPinCards(project.data.flows[child]);
}

/** The first flow (project order) that holds an enterable card opening this flow. */
export function findEnteringCard(project: Project, flowId: string): { parentFlowId: string; enterableNodeId: string } | null {
  for (const [id, flow] of Object.entries(project.data.flows)) {
    const card = flow.nodes.find((n) => isEnterableKind(n.kind) && n.data.childFlowId === flowId);
    if (card) return { parentFlowId: id, enterableNodeId: card.id };
  }
  return null;
}

const OPPOSITE: Record<string, string> = { left: 'right', right: 'left', top: 'bottom', bottom: 'top' };

export function oppositeHandle(handle: unknown): string | undefined {
  if (typeof handle !== 'string') return undefined;
  if (OPPOSITE[handle]) return OPPOSITE[handle];
  if (handle.startsWith(CONTAINER_OUT) || branchHandles.includes(handle)) return 'left';
  return undefined;
}

/** A choice: leaves a dialogue card, or a timed-choice timer through anything but "timeout". */
export function isChoiceSource(source: Pick<FlowNode, 'kind' | 'data'> | undefined, sourceHandle: string | undefined): boolean {
  if (!source) return false;
  if (source.kind === 'dialogue') return true;
  return source.kind === 'timer' && hasTimedChoice(source.data) && sourceHandle !== 'timeout';
}

const nodeIndexes = new WeakMap<readonly FlowNode[], Map<string, FlowNode>>();

/** The cards of the list by id (the first of each id), built once per list. */
export function cardIndexOf(nodes: readonly FlowNode[]): ReadonlyMap<string, FlowNode> {
  let index = nodeIndexes.get(nodes);
  if (!index || index.size > nodes.length) {
    index = new Map();
    for (const n of nodes) if (!index.has(n.id)) index.set(n.id, n);
    nodeIndexes.set(nodes, index);
  }
  return index;
}

/**
 * Hands the index of `before` on to `after`, the same cards in the same
 * places but for those at `changedAt` (a keystroke in a card), instead of
 * building one over every card again. `before` is left without one.
 */
export function carryCardIndex(before: readonly FlowNode[], after: readonly FlowNode[], changedAt: readonly number[]): void {
  const index = nodeIndexes.get(before);
  if (before === after || nodeIndexes.has(after) || !index || index.size > before.length || before.length !== after.length) return;
  for (const i of changedAt) if (before[i]?.id !== after[i]?.id) return;
  nodeIndexes.delete(before);
  for (const i of changedAt) if (index.get(before[i].id) === before[i]) index.set(after[i].id, after[i]);
  nodeIndexes.set(after, index);
}

/** A card of the list by id (the first of that id), through an index built once per list. */
function cardOfList(nodes: readonly FlowNode[], id: string): FlowNode | undefined {
  const index = cardIndexOf(nodes);
  return index.get(id) ?? (index.size === nodes.length ? undefined : nodes.find((n) => n.id === id));
}

export function isChoiceEdge(flow: Pick<FlowGraph, 'nodes'>, edge: Pick<FlowEdge, 'source' | 'sourceHandle'>): boolean {
  return isChoiceSource(cardOfList(flow.nodes, edge.source), edge.sourceHandle);
}

/** Lock, bolt and speaker marks of a choice connection, followed by one space when any. */
export function choiceBadges(flow: Pick<FlowGraph, 'nodes'>, edge: FlowEdge): string {
  if (!isChoiceEdge(flow, edge)) return '';
  let out = '';
  if (edge.condition) out += '🔒';
  if (edge.instruction) out += '⚡';
  if (edge.voiceAssetId) out += '🔊';
  return out === '' ? '' : `${out} `;
}

export function edgeLabelText(flow: Pick<FlowGraph, 'nodes'>, edge: FlowEdge): string {
  return (choiceBadges(flow, edge) + (typeof edge.label === 'string' ? edge.label : '')).trim();
}

export interface ConnectionLike {
  source: string | null;
  target: string | null;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

/** Whether the canvas accepts a connection between these ends (duplicates are the store's matter). */
export function isValidFlowConnection(connection: ConnectionLike, kindOf: (id: string) => FlowNodeKind | undefined): boolean {
  const { source, target } = connection;
  if (!source || !target || source === target) return false;
  const sourceKind = kindOf(source);
  const targetKind = kindOf(target);
  const sourceHandle = connection.sourceHandle ?? undefined;
  const targetHandle = connection.targetHandle ?? undefined;
  if (sourceKind === 'outputPin') return false;
  if (sourceKind === 'note' || targetKind === 'note') return sourceKind !== 'group' && targetKind !== 'group';
  if (parseContainerOutHandle(targetHandle)) return false;
  if (sourceKind === 'condition' && sourceHandle !== 'true' && sourceHandle !== 'false') return false;
  if (sourceKind === 'puzzle' && !['solved', 'failed', 'locked'].includes(sourceHandle ?? '')) return false;
  if (targetKind === 'condition' && (targetHandle === 'true' || targetHandle === 'false')) return false;
  if (targetKind === 'puzzle' && ['solved', 'failed', 'locked'].includes(targetHandle ?? '')) return false;
  if (sourceKind === 'group' && parseGroupHandle(sourceHandle)?.direction !== 'out') return false;
  if (targetKind === 'group' && parseGroupHandle(targetHandle)?.direction !== 'in') return false;
  return true;
}

export interface ResolveHandleInput {
  kind: FlowNodeKind | undefined;
  handleType: 'source' | 'target';
  handleId: string | null | undefined;
  /** Output pins of the card's nested flow (enterable cards only). */
  pins: readonly FlowNode[];
  /** The drawn pin handle nearest to the pointer, when a pointer is known. */
  nearestPin?: () => string | null;
}

/** The handle a dragged connection end gets; null when none can be chosen. */
export function resolveConnectHandle(input: ResolveHandleInput): string | null {
  const handle = input.handleId ?? undefined;
  if (input.kind === 'note') {
    if (handle === 'annotation-out') return 'annotation-out';
    if (handle === 'annotation-in' || input.handleType === 'target') return 'annotation-in';
    return 'annotation-out';
  }
  if (parseContainerOutHandle(handle)) return handle as string;
  const hasPins = isEnterableKind(input.kind) && input.pins.length > 0;
  if (handle !== undefined && !(handle === 'right' && input.handleType === 'source' && hasPins)) return handle;
  if (input.handleType === 'target' && handle === undefined) return 'left';
  if (isBranchingKind(input.kind) && handle === undefined) return defaultBranchHandle(input.kind) ?? null;
  if (!hasPins) return handle ?? 'right';
  const nearest = input.nearestPin?.();
  if (nearest) return nearest;
  if (input.pins.length === 1) return containerOutHandle(input.pins[0].id);
  return null;
}

export interface CardEnd {
  id: string;
  kind: FlowNodeKind;
  position: FlowPosition;
  data?: FlowNodeData;
}

export interface CardConnection {
  source: string;
  target: string;
  sourceHandle: string;
  targetHandle: string;
}

/** The connection from a dragged end toward another card, with sides facing each other. */
export function cardConnectionToward(
  start: CardEnd,
  handleType: 'source' | 'target',
  handle: string | null,
  other: CardEnd,
): CardConnection | null {
  const sizeOf = (c: CardEnd) => estimateCardSize({ kind: c.kind, data: c.data ?? { label: '', content: '' } });
  const startSize = sizeOf(start);
  const otherSize = sizeOf(other);
  const noteLink = start.kind === 'note' || other.kind === 'note';
  if (!noteLink) {
    if (handleType === 'source') {
      const sides = chooseEdgeSides(start.position, startSize, other.position, otherSize, handle ?? undefined);
      return { source: start.id, target: other.id, sourceHandle: sides.sourceHandle, targetHandle: sides.targetHandle };
    }
    const sides = chooseEdgeSides(other.position, otherSize, start.position, startSize, undefined);
    return { source: other.id, target: start.id, sourceHandle: sides.sourceHandle, targetHandle: handle ?? sides.targetHandle };
  }
  if (handleType === 'source') {
    const sourceHandle = start.kind === 'note' ? 'annotation-out' : (handle ?? 'right');
    let targetHandle: string;
    if (other.kind === 'note') targetHandle = 'annotation-in';
    else targetHandle = chooseEdgeSides(start.position, startSize, other.position, otherSize, undefined).targetHandle;
    return { source: start.id, target: other.id, sourceHandle, targetHandle };
  }
  const sourceHandle =
    other.kind === 'note'
      ? 'annotation-out'
      : chooseEdgeSides(other.position, otherSize, start.position, startSize, undefined).sourceHandle;
  const targetHandle = start.kind === 'note' ? 'annotation-in' : (handle ?? 'left');
  return { source: other.id, target: start.id, sourceHandle, targetHandle };
}
