/**
 * Turning a read plan into ready cards, connections, variables, items and
 * nested flows (nothing reaches the store until Apply), and inserting the
 * result into a flow.
 */
import type { Entity, FlowEdge, FlowGraph, FlowNode, FlowPosition, Project, Variable } from '@/lib/model/types';
import { makeId } from '@/lib/model/ids';
import { qualifiedVariableName } from '@/lib/model/variables';
import { estimateCardSize, findFreeSlot, defaultCardSize, type Size } from '@/lib/flow/placement';
import {
  branchZigzagLayout,
  breadthFirstOrder,
  connectedComponents,
  layeredLayout,
  layoutBetweenCards,
  planRowLayout,
  type Link,
} from '@/lib/flow/layout';
import { refreshFlowConnections } from '@/lib/flow/groupIo';
import {
  addPlanEdge,
  aiPlanHandleIds,
  buildPlanCardData,
  collectImplicitVariables,
  createPlanResources,
  flowCardMap,
  instructionTaskState,
  matchCardByLabel,
  normalizeTaskState,
  planEdgeKey,
  planWarning,
  resolveEdgeEndpoint,
  type AiFlowPlan,
  type AiFlowPlanEdge,
  type AiFlowPlanNode,
  type AiPlanWarning,
  type BranchEndpoints,
  type PlanEdge,
  type ResourceCreatePreview,
} from './aiFlowPlan';

export interface AiPlanResolveOptions {
  allowCreateResources?: boolean;
  smartCardLayout?: boolean;
  contextAnchorNodeId?: string;
  branchEndpoints?: BranchEndpoints;
}

export interface ValidatedAiFlowNode {
  ref: string;
  node: FlowNode;
}

export interface ValidatedAiFlowPlan {
  /** The flow the plan was resolved against; Apply inserts into no other. */
  flowId: string;
  nodes: ValidatedAiFlowNode[];
  edges: PlanEdge[];
  warnings: AiPlanWarning[];
  newVariables?: Variable[];
  newEntities?: Entity[];
  newChildFlows?: FlowGraph[];
}

export interface AiPlanPreviewLine {
  kind: string;
  label: string;
  detail: string;
}

export interface AiPlanPreviewNode extends AiPlanPreviewLine {
  ref: string;
  nestedLines?: AiPlanPreviewLine[];
}

export interface AiPlanPreviewEdge {
  from: string;
  to: string;
  handle: string;
  label?: string;
}

export interface AiFlowPlanPreview {
  nodes: AiPlanPreviewNode[];
  edges: AiPlanPreviewEdge[];
  warnings: AiPlanWarning[];
  resourceCreates?: ResourceCreatePreview[];
  validated: ValidatedAiFlowPlan;
}

export interface AiPlanInsertOptions {
  removeDirectEdgeBetween?: BranchEndpoints;
}

// ---------------------------------------------------------------------------
// Helpers

const own = (object: unknown, key: string): unknown =>
  object !== null && typeof object === 'object' && Object.hasOwn(object, key) ? (object as Record<string, unknown>)[key] : undefined;
const givenText = (object: unknown, key: string): string | undefined => {
  const value = own(object, key);
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
};
const trimmedLabel = (node: Pick<FlowNode, 'kind' | 'data'>) => {
  const label = typeof node.data?.label === 'string' ? node.data.label.trim() : '';
  return label !== '' ? label : node.kind;
};
const unique = (items: readonly string[]) => [...new Set(items)];

/** Refs no plan edge enters from a plan card, the anchor or a card of the flow; else the first ref. */
export function planEntryRefs(
  refs: readonly string[],
  edges: readonly AiFlowPlanEdge[],
  flowCardIds: ReadonlySet<string>,
  anchorId?: string,
): string[] {
  const refSet = new Set(refs);
  const entered = new Set<string>();
  for (const edge of edges) {
    if (refSet.has(edge.source) || edge.source === anchorId || flowCardIds.has(edge.source)) entered.add(edge.target);
  }
  const entries = refs.filter((ref) => !entered.has(ref));
  return entries.length > 0 ? entries : refs.slice(0, 1);
}

function describeValue(value: unknown): string {
  return String(value);
}

/** The one-line detail of a card in the review. */
export function planCardDetail(project: Project, node: Pick<FlowNode, 'kind' | 'data'>): string {
  const data = node.data;
  const variableName = (id: string | null) => {
    if (!id) return undefined;
    const variable = project.data.variables.find((v) => v.id === id);
    return variable ? qualifiedVariableName(variable, project.data.variableSets) : undefined;
  };
  if (node.kind === 'condition' && data.condition) {
    const c = data.condition;
    if (c.ref?.kind === 'task') return `if task == ${describeValue(c.value)}`;
    if (c.ref?.kind === 'clue') return `if clue collected == ${describeValue(c.value)}`;
    const name = variableName(c.variableId);
    if (name) return `if ${name} ${c.operator} ${describeValue(c.value)}`;
    return 'condition configured';
  }
  if (node.kind === 'instruction' && data.instruction) {
    const i = data.instruction;
    if (i.ref?.kind === 'task') return `set task = ${describeValue(i.value)}`;
    if (i.ref?.kind === 'clue') return `set clue collected = ${describeValue(i.value)}`;
    const name = variableName(i.variableId);
    if (name) return `${i.operation} ${name} ${describeValue(i.value)}`;
    return 'instruction configured';
  }
  if (node.kind === 'puzzle' && data.puzzle) return `${data.puzzle.puzzleType}: ${data.puzzle.description.slice(0, 80)}`;
  if (node.kind === 'task') return `state=${typeof data.taskState === 'string' && data.taskState ? data.taskState : 'notStarted'}`;
  if (node.kind === 'trigger' && data.trigger?.eventName) return `event=${data.trigger.eventName}`;
  if (node.kind === 'inventory' && data.inventory) return `${data.inventory.operation} item (qty ${data.inventory.quantity})`;
  if (node.kind === 'timer' && data.timer) return `wait ${data.timer.duration} ${data.timer.unit}`;
  if (node.kind === 'audio' && data.audio) return `${data.audio.audioType} volume ${data.audio.volume}`;
  return (typeof data.content === 'string' ? data.content.trim() : '').slice(0, 120);
}

interface PlanEntry {
  ref: string;
  card: AiFlowPlanNode;
  node: FlowNode;
}

// ---------------------------------------------------------------------------
// Grouping dialogue chains into scenes

interface SceneGrouping {
  entries: PlanEntry[];
  edges: PlanEdge[];
  sceneFlows: FlowGraph[];
}

const CONTAINER_OUT = 'container-out:';

/**
 * The card a scene made of `members` would start at, or null when grouping
 * them would change where a connection leads. Entering the scene card plays
 * its flow from the one card that no inner connection enters, so the group
 * must have a single entry: the only member an outside card enters (or,
 * when none is entered, the only member without an inner connection into
 * it), which no inner connection enters either and from which every member
 * is reached.
 */
function sceneEntry(members: readonly string[], internal: readonly PlanEdge[], incoming: readonly PlanEdge[]): string | null {
  const entered = [...new Set(incoming.map((e) => e.targetId))];
  const innerTargets = new Set(internal.map((e) => e.targetId));
  const candidates = entered.length > 0 ? entered : members.filter((id) => !innerTargets.has(id));
  if (candidates.length !== 1) return null;
  const entry = candidates[0];
  if (innerTargets.has(entry)) return null;
  const reached = new Set([entry]);
  const queue = [entry];
  while (queue.length > 0) {
    const id = queue.shift()!;
    for (const edge of internal) {
      if (edge.sourceId === id && !reached.has(edge.targetId)) {
        reached.add(edge.targetId);
        queue.push(edge.targetId);
      }
    }
  }
  return members.every((id) => reached.has(id)) ? entry : null;
}

export function groupDialogueChainsIntoScenes(
  flow: FlowGraph,
  entries: readonly PlanEntry[],
  edges: readonly PlanEdge[],
  warnings: AiPlanWarning[],
): SceneGrouping {
  const dialogueIds = entries.filter((e) => e.node.kind === 'dialogue').map((e) => e.node.id);
  if (dialogueIds.length < 2) return { entries: [...entries], edges: [...edges], sceneFlows: [] };
  const dialogueSet = new Set(dialogueIds);
  const links: Link[] = edges
    .filter((e) => dialogueSet.has(e.sourceId) && dialogueSet.has(e.targetId))
    .map((e) => ({ source: e.sourceId, target: e.targetId }));
  const groups = connectedComponents(dialogueIds, links).filter((g) => g.length >= 2);
  if (groups.length === 0) return { entries: [...entries], edges: [...edges], sceneFlows: [] };
  const byId = new Map(entries.map((e) => [e.node.id, e]));
  const flowCards = flowCardMap(flow);
  const labelOfTarget = (id: string) => {
    const node = byId.get(id)?.node ?? flowCards.get(id);
    return node && typeof node.data.label === 'string' ? node.data.label.trim() : '';
  };
  let list = [...edges];
  const removed = new Set<string>();
  const scenes: PlanEntry[] = [];
  const sceneFlows: FlowGraph[] = [];
  for (const members of groups) {
    const memberSet = new Set(members);
    const internal: PlanEdge[] = [];
    const incoming: PlanEdge[] = [];
    const outgoing: PlanEdge[] = [];
    const other: PlanEdge[] = [];
    for (const edge of list) {
      const s = memberSet.has(edge.sourceId);
      const t = memberSet.has(edge.targetId);
      if (s && t) internal.push(edge);
      else if (t) incoming.push(edge);
      else if (s) outgoing.push(edge);
      else other.push(edge);
    }
    const entryId = sceneEntry(members, internal, incoming);
    if (entryId === null) {
      // Grouping would send a branch that enters elsewhere, or a card the
      // entry never reaches, through the scene's start: keep the cards loose.
      const first = byId.get(members[0])!.node;
      const firstLabel = typeof first.data.label === 'string' ? first.data.label.trim() : '';
      warnings.push(planWarning('scene_grouping_skipped', { count: members.length, label: firstLabel || 'Untitled' }, true));
      continue;
    }
    const sceneCardId = makeId('node');
    const sceneFlowId = makeId('flow');
    const entryNode = byId.get(entryId)!.node;
    const entryLabel = typeof entryNode.data.label === 'string' ? entryNode.data.label.trim() : '';
    const cast: string[] = [];
    for (const id of members) {
      const speaker = byId.get(id)!.node.data.speakerEntityId;
      if (typeof speaker === 'string' && speaker !== '' && !cast.includes(speaker)) cast.push(speaker);
    }
    const pins: FlowNode[] = [];
    const inner: { sourceId: string; targetId: string; sourceHandle?: string; targetHandle?: string; label?: string }[] = [
      ...internal,
    ];
    const sceneOutgoing: PlanEdge[] = [];
    for (const edge of outgoing) {
      const pinId = makeId('node');
      const label = (edge.label ?? '').trim() || labelOfTarget(edge.targetId) || 'Exit';
      pins.push({ id: pinId, kind: 'outputPin', position: { x: 0, y: 0 }, data: { label, content: '' } });
      inner.push({ sourceId: edge.sourceId, targetId: pinId, sourceHandle: edge.sourceHandle });
      const out: PlanEdge = {
        sourceId: sceneCardId,
        targetId: edge.targetId,
        sourceHandle: `${CONTAINER_OUT}${pinId}`,
        targetHandle: edge.targetHandle,
      };
      if (edge.label !== undefined) out.label = edge.label;
      sceneOutgoing.push(out);
    }
    const redirected = incoming.map((edge) => ({ ...edge, targetId: sceneCardId }));
    const sizes = new Map<string, Size>();
    for (const id of members) sizes.set(id, estimateCardSize(byId.get(id)!.node));
    for (const pin of pins) sizes.set(pin.id, defaultCardSize);
    const layoutIds = [...members, ...pins.map((p) => p.id)];
    const positions = layeredLayout(
      layoutIds,
      inner.map((e) => ({ source: e.sourceId, target: e.targetId })),
      { x: 80, y: 120 },
      [],
      sizes,
    );
    const place = (node: FlowNode): FlowNode => {
      const p = positions.get(node.id);
      return p ? { ...node, position: p } : node;
    };
    sceneFlows.push({
      id: sceneFlowId,
      name: entryLabel || 'Scene',
      parentFlowId: flow.id,
      nodes: [...members.map((id) => place(byId.get(id)!.node)), ...pins.map(place)],
      edges: inner.map((e) => {
        const edge: FlowEdge = { id: makeId('edge'), source: e.sourceId, target: e.targetId };
        if (e.sourceHandle !== undefined) edge.sourceHandle = e.sourceHandle;
        if (e.targetHandle !== undefined) edge.targetHandle = e.targetHandle;
        if (e.label !== undefined) edge.label = e.label;
        return edge;
      }),
    });
    const sceneData: FlowNode['data'] = { label: entryLabel, content: '' };
    if (cast.length > 0) sceneData.speakerEntityIds = cast;
    sceneData.childFlowId = sceneFlowId;
    scenes.push({
      ref: sceneCardId,
      card: { ref: sceneCardId, kind: 'dialogue', label: entryLabel },
      node: { id: sceneCardId, kind: 'dialogue', position: { ...entryNode.position }, data: sceneData },
    });
    for (const id of members) removed.add(id);
    list = [...other, ...sceneOutgoing, ...redirected];
    warnings.push(planWarning('grouped_dialogue_into_scene', { count: members.length, label: entryLabel || 'Untitled' }, true));
  }
  const seen = new Set<string>();
  const deduped = list.filter((edge) => {
    const key = planEdgeKey(edge);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return { entries: [...entries.filter((e) => !removed.has(e.node.id)), ...scenes], edges: deduped, sceneFlows };
}

// ---------------------------------------------------------------------------
// Resolution

export function resolveAiFlowPlan(
  project: Project,
  flow: FlowGraph,
  plan: AiFlowPlan,
  options: AiPlanResolveOptions = {},
): AiFlowPlanPreview {
  const warnings: AiPlanWarning[] = [];
  const branch = options.branchEndpoints;
  const nested = typeof flow.parentFlowId === 'string' && flow.parentFlowId !== '';
  // 1. Output pins only belong on nested canvases.
  const cards: AiFlowPlanNode[] = [];
  for (const card of plan.nodes) {
    if (card.kind === 'outputPin' && !nested) warnings.push(planWarning('output_pin_skipped', { label: card.label || card.ref }));
    else cards.push(card);
  }
  if (cards.length === 0) throw new Error('EMPTY_PLAN');
  const flowCards = flowCardMap(flow);
  const flowIds = flow.nodes.map((n) => n.id);
  const flowSet = new Set(flowIds);
  // 3. Both branch ends must be cards of this flow.
  if (branch && (!flowCards.has(branch.sourceId) || !flowCards.has(branch.targetId))) throw new Error('INVALID_PLAN');
  // 4. Variables and items first, so that the cards can use them.
  const allowCreate = options.allowCreateResources === true;
  const resources = collectImplicitVariables(project, plan.newResources, cards, allowCreate);
  const created = createPlanResources(project, resources, allowCreate, warnings);
  const copy = created.project;
  // 5.–7. Placement.
  const refs = unique(cards.map((c) => c.ref));
  const layoutLinks: Link[] = plan.edges
    .filter((e) => !flowSet.has(e.source) || !flowSet.has(e.target))
    .map((e) => ({ source: e.source, target: e.target }));
  const sizes = new Map<string, Size>();
  for (const card of cards) sizes.set(card.ref, estimateCardSize({ kind: card.kind, data: { label: card.label ?? '', content: card.content ?? '' } }));
  const smart = options.smartCardLayout !== false;
  let positions: Map<string, FlowPosition>;
  let fallback: FlowPosition;
  if (branch) {
    const from = flowCards.get(branch.sourceId)!.position;
    const to = flowCards.get(branch.targetId)!.position;
    fallback = { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 };
    positions = smart ? layoutBetweenCards(refs, layoutLinks, from, to, sizes) : branchZigzagLayout(refs, layoutLinks, from, to);
  } else {
    fallback = findFreeSlot(flow.nodes, { x: 80, y: 120 });
    positions = smart
      ? layeredLayout(
          refs,
          layoutLinks,
          fallback,
          flow.nodes.map((n) => ({ position: n.position, size: estimateCardSize(n) })),
          sizes,
        )
      : planRowLayout(refs, layoutLinks, fallback);
  }
  // 8. Cards.
  const refToId = new Map<string, string>();
  const entries: PlanEntry[] = [];
  for (const card of cards) {
    const id = makeId('node');
    refToId.set(card.ref, id);
    const p = positions.get(card.ref) ?? fallback;
    entries.push({
      ref: card.ref,
      card,
      node: { id, kind: card.kind, position: { x: p.x, y: p.y }, data: buildPlanCardData(copy, flow, card, cards, warnings) },
    });
  }
  const newCards = new Map<string, { kind: string }>(entries.map((e) => [e.node.id, { kind: e.node.kind }]));
  const isNew = (id: string) => newCards.has(id);
  // 9. Late links to cards the plan itself creates.
  for (const entry of entries) {
    const { card, node } = entry;
    const planId = (label: string | undefined, kind: 'task' | 'clue') => {
      if (label === undefined) return undefined;
      const match = matchCardByLabel(flow, label, kind, cards);
      return match && 'planRef' in match ? refToId.get(match.planRef) : undefined;
    };
    if (node.kind === 'condition' && card.condition) {
      const task = planId(givenText(card.condition, 'taskLabel'), 'task');
      if (task) node.data.condition = { variableId: null, ref: { kind: 'task', nodeId: task }, operator: '==', value: normalizeTaskState(own(card.condition, 'value')) };
      const clue = planId(givenText(card.condition, 'clueLabel'), 'clue');
      if (clue) node.data.condition = { variableId: null, ref: { kind: 'clue', nodeId: clue }, operator: '==', value: truthOf(own(card.condition, 'clueCollected')) };
    }
    if (node.kind === 'instruction' && card.instruction) {
      const task = planId(givenText(card.instruction, 'taskLabel'), 'task');
      if (task) node.data.instruction = { variableId: null, ref: { kind: 'task', nodeId: task }, operation: 'set', value: instructionTaskState(card.instruction) };
      const clue = planId(givenText(card.instruction, 'clueLabel'), 'clue');
      if (clue) node.data.instruction = { variableId: null, ref: { kind: 'clue', nodeId: clue }, operation: 'set', value: truthOf(own(card.instruction, 'clueCollected')) };
    }
    if (node.kind === 'puzzle' && node.data.puzzle && card.puzzle?.requirements) {
      for (const requirement of card.puzzle.requirements) {
        const clue = planId(requirement.clueLabel || undefined, 'clue');
        if (clue && !node.data.puzzle.requirements.some((r) => r.id === clue)) node.data.puzzle.requirements.push({ kind: 'clue', id: clue });
      }
    }
  }
  // 10. Connections the plan asked for.
  const accepted: PlanEdge[] = [];
  const keys = new Set<string>();
  const add = (sourceId: string, targetId: string, sourceHandle?: string, targetHandle?: string, label?: string) =>
    addPlanEdge(accepted, keys, flow, newCards, { sourceId, targetId, sourceHandle, targetHandle, label }, warnings);
  for (const edge of plan.edges) {
    const s = resolveEdgeEndpoint(edge.source, refToId, flowIds, branch);
    const t = resolveEdgeEndpoint(edge.target, refToId, flowIds, branch);
    if (s === undefined || t === undefined) {
      warnings.push(planWarning('skipped_edge_missing_card', { source: edge.source, target: edge.target }));
      continue;
    }
    if (branch && ((flowSet.has(s) && s !== branch.sourceId) || (flowSet.has(t) && t !== branch.targetId))) {
      warnings.push(planWarning('skipped_edge_wrong_branch_card', { source: edge.source, target: edge.target }));
      continue;
    }
    add(s, t, edge.sourceHandle, edge.targetHandle, edge.label);
  }
  // 11. Build mode: connect what the model left loose.
  if (!branch && cards.length > 1) {
    const order = breadthFirstOrder(refs, plan.edges.map((e) => ({ source: e.source, target: e.target })));
    const internal = accepted.filter((e) => isNew(e.sourceId) && isNew(e.targetId));
    if (internal.length === 0) {
      for (let i = 0; i + 1 < order.length; i++) add(refToId.get(order[i])!, refToId.get(order[i + 1])!);
      if (order.length > 1) warnings.push(planWarning('auto_connected_plan_order', { count: order.length - 1 }, true));
    } else {
      const connected = new Set<string>();
      for (const e of internal) {
        connected.add(e.sourceId);
        connected.add(e.targetId);
      }
      for (let i = 0; i < order.length; i++) {
        const id = refToId.get(order[i])!;
        if (connected.has(id)) continue;
        for (let j = i - 1; j >= 0; j--) {
          const from = refToId.get(order[j])!;
          if (!connected.has(from) || !add(from, id)) continue;
          connected.add(id);
          warnings.push(planWarning('auto_connected_orphan', { from: order[j], to: order[i] }, true));
          break;
        }
      }
    }
  }
  // 12. Build mode: hang the plan from the pinned card.
  const pinned = !branch && options.contextAnchorNodeId && flowSet.has(options.contextAnchorNodeId) ? options.contextAnchorNodeId : undefined;
  if (!branch && !plan.anchor && pinned) {
    const entry = planEntryRefs(refs, plan.edges, flowSet, pinned)[0];
    if (entry !== undefined && add(pinned, refToId.get(entry)!, 'right', 'left')) {
      warnings.push(planWarning('auto_anchored_pinned_card', { target: entry }));
    }
  }
  // 13. The plan's anchor (always in branch mode: the source leads in).
  const anchor = plan.anchor;
  if (anchor || branch) {
    const existing = branch ? branch.sourceId : resolveEdgeEndpoint(anchor!.existingNodeId, refToId, flowIds);
    if (branch && anchor && resolveEdgeEndpoint(anchor.existingNodeId, refToId, flowIds, branch) !== branch.sourceId) {
      warnings.push(planWarning('anchor_existing_node_ignored'));
    }
    const newEnd = anchor && refToId.has(anchor.newNodeRef) ? anchor.newNodeRef : planEntryRefs(refs, plan.edges, flowSet, branch ? branch.sourceId : existing)[0];
    const newId = newEnd !== undefined ? refToId.get(newEnd) : undefined;
    if (newId !== undefined && existing !== undefined && flowSet.has(existing)) {
      const sourceHandle = anchor?.existingHandle && aiPlanHandleIds.includes(anchor.existingHandle) ? anchor.existingHandle : 'right';
      const targetHandle = anchor?.newHandle && aiPlanHandleIds.includes(anchor.newHandle) ? anchor.newHandle : 'left';
      add(existing, newId, sourceHandle, targetHandle);
      if (anchor && (!refToId.has(anchor.newNodeRef) || !flowSet.has(anchor.existingNodeId))) {
        warnings.push(planWarning('anchor_corrected', { target: newEnd ?? '' }));
      }
    } else if (!branch && anchor && pinned && !accepted.some((e) => flowSet.has(e.sourceId) && isNew(e.targetId))) {
      warnings.push(planWarning('anchor_could_not_be_applied'));
    }
  }
  // 14. Branch mode: every loose end leads into the target.
  if (branch) {
    let added = 0;
    for (const entry of entries) {
      const id = entry.node.id;
      const continues = accepted.some((e) => e.sourceId === id && (e.targetId === branch.targetId || isNew(e.targetId)));
      if (!continues && add(id, branch.targetId, 'right', 'left')) added++;
    }
    if (added > 0) warnings.push(planWarning('auto_connected_terminal_cards', { count: added }, true));
    else if (!accepted.some((e) => isNew(e.sourceId) && e.targetId === branch.targetId)) {
      warnings.push(planWarning('no_edge_to_target_card', { targetId: branch.targetId }));
    }
  }
  // 15. Conversations become nested scenes.
  const grouped = groupDialogueChainsIntoScenes(flow, entries, accepted, warnings);
  // 16. New flow cards get an empty nested flow each.
  const newChildFlows = [...grouped.sceneFlows];
  const topLevel = grouped.entries.map((entry) => {
    if (entry.node.kind !== 'flow' || typeof entry.node.data.childFlowId === 'string') return entry;
    const child: FlowGraph = {
      id: makeId('flow'),
      name: typeof entry.node.data.label === 'string' && entry.node.data.label.trim() !== '' ? entry.node.data.label.trim() : 'Untitled',
      parentFlowId: flow.id,
      nodes: [],
      edges: [],
    };
    newChildFlows.push(child);
    return { ...entry, node: { ...entry.node, data: { ...entry.node.data, childFlowId: child.id } } };
  });
  // 17. The validated plan and what the review shows.
  const validated: ValidatedAiFlowPlan = {
    flowId: flow.id,
    nodes: topLevel.map((e) => ({ ref: e.ref, node: e.node })),
    edges: grouped.edges,
    warnings,
  };
  if (created.newVariables.length > 0) validated.newVariables = created.newVariables;
  if (created.newEntities.length > 0) validated.newEntities = created.newEntities;
  if (newChildFlows.length > 0) validated.newChildFlows = newChildFlows;
  const childFlows = new Map(newChildFlows.map((f) => [f.id, f]));
  const topById = new Map(topLevel.map((e) => [e.node.id, e.node]));
  const previewNodes: AiPlanPreviewNode[] = topLevel.map(({ ref, node }) => {
    const row: AiPlanPreviewNode = { ref, kind: node.kind, label: trimmedLabel(node), detail: planCardDetail(copy, node) };
    const child = typeof node.data.childFlowId === 'string' ? childFlows.get(node.data.childFlowId) : undefined;
    if (child) {
      const cardsById = new Map(child.nodes.map((n) => [n.id, n]));
      const order = breadthFirstOrder(
        child.nodes.map((n) => n.id),
        child.edges,
      );
      row.nestedLines = order.map((id) => {
        const inner = cardsById.get(id)!;
        return { kind: inner.kind, label: trimmedLabel(inner), detail: planCardDetail(copy, inner) };
      });
    }
    return row;
  });
  const nameOf = (id: string) => {
    const node = topById.get(id) ?? flowCards.get(id);
    return node ? trimmedLabel(node) : id;
  };
  // A scene's exit is named by its output pin, never by the handle's card id.
  const pinLabels = new Map<string, string>();
  for (const f of [...Object.values(project.data.flows), ...newChildFlows]) {
    for (const n of f.nodes) if (n.kind === 'outputPin') pinLabels.set(n.id, typeof n.data.label === 'string' ? n.data.label.trim() : '');
  }
  const handleName = (handle: string) => {
    if (!handle.startsWith(CONTAINER_OUT)) return handle;
    return pinLabels.get(handle.slice(CONTAINER_OUT.length)) || 'Exit';
  };
  const preview: AiFlowPlanPreview = {
    nodes: previewNodes,
    edges: grouped.edges.map((e) => {
      const row: AiPlanPreviewEdge = { from: nameOf(e.sourceId), to: nameOf(e.targetId), handle: handleName(e.sourceHandle) };
      if (e.label !== undefined) row.label = e.label;
      return row;
    }),
    warnings,
    validated,
  };
  if (created.previews.length > 0) preview.resourceCreates = created.previews;
  return preview;
}

function truthOf(value: unknown): boolean {
  return value === true || value === 'true';
}

// ---------------------------------------------------------------------------
// Insertion

export function aiPlanEdgesToFlowEdges(plan: ValidatedAiFlowPlan): FlowEdge[] {
  return plan.edges.map((e) => {
    const edge: FlowEdge = { id: makeId('edge'), source: e.sourceId, target: e.targetId, sourceHandle: e.sourceHandle, targetHandle: e.targetHandle };
    if (e.label !== undefined) edge.label = e.label;
    edge.autoRoute = true;
    return edge;
  });
}

export function insertAiFlowPlan(flow: FlowGraph, plan: ValidatedAiFlowPlan, options?: AiPlanInsertOptions | null): FlowGraph {
  const existing = new Set(flow.nodes.map((n) => n.id));
  const added = plan.nodes.map((n) => n.node).filter((n) => !existing.has(n.id));
  const newIds = new Set(added.map((n) => n.id));
  const present = (id: string) => existing.has(id) || newIds.has(id);
  // A card the plan connects to may have gone since the plan was made (an undo): its connections are left out.
  const newEdges = aiPlanEdgesToFlowEdges(plan).filter((e) => present(e.source) && present(e.target));
  let edges = [...flow.edges, ...newEdges];
  const between = options?.removeDirectEdgeBetween;
  if (between) {
    const leavesSource = newEdges.some((e) => e.source === between.sourceId && newIds.has(e.target));
    const entersTarget = newEdges.some((e) => e.target === between.targetId && newIds.has(e.source));
    if (leavesSource && entersTarget) edges = edges.filter((e) => !(e.source === between.sourceId && e.target === between.targetId));
  }
  return refreshFlowConnections({ ...flow, nodes: [...flow.nodes, ...added], edges });
}
