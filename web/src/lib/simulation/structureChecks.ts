/**
 * Structure checks of one flow: what a writer most often leaves unfinished,
 * found without playing the flow. Pure and total: malformed cards or
 * connections are reported or skipped, never thrown on.
 *
 * Every per-card question (edges in, edges out) is answered from indexes built
 * once, so the checks cost one pass over the cards and one over the edges.
 */
import type { FlowEdge, FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { storyStartNode } from '@/lib/story/storyGraph';

export type DiagnosticSeverity = 'info' | 'warning' | 'error';

export interface FlowStructureIssue {
  severity: 'info' | 'warning';
  kind: string;
  message: string;
  params?: Record<string, string | number>;
  details?: string[];
  /** The cards the details name, for lists shown in the writer's language. */
  cards?: { label: string; kind: string }[];
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const isBlank = (value: unknown): boolean => text(value).trim() === '';
const present = (value: unknown): boolean => typeof value === 'string' && value !== '';

/** A card's label trimmed, or "Untitled" when blank. */
export function cardLabel(card: Pick<FlowNode, 'data'> | undefined | null): string {
  const label = text(card?.data?.label).trim();
  return label === '' ? 'Untitled' : label;
}

/** A connection's source handle, "right" when it has none. */
export const sourceHandleOf = (edge: Pick<FlowEdge, 'sourceHandle'>): string =>
  typeof edge.sourceHandle === 'string' && edge.sourceHandle !== '' ? edge.sourceHandle : 'right';

const hasNoSource = (state: { variableId?: unknown; ref?: unknown } | null | undefined): boolean =>
  !state || typeof state !== 'object' || (!present(state.variableId) && !state.ref);

/** Whether a scene's inner flow holds a spoken line; each flow is searched at most once. */
function sceneLineFinder(project: Project | null | undefined): (flowId: string) => boolean {
  const known = new Map<string, boolean>();
  const flows = project?.data?.flows;
  const search = (flowId: string): boolean => {
    const memo = known.get(flowId);
    if (memo !== undefined) return memo;
    // A flow being searched counts as "no line" for anyone who reaches it again,
    // so two scenes that open each other end the search.
    known.set(flowId, false);
    const flow = flows && Object.prototype.hasOwnProperty.call(flows, flowId) ? flows[flowId] : undefined;
    let found = false;
    for (const node of Array.isArray(flow?.nodes) ? flow.nodes : []) {
      if (node?.kind !== 'dialogue') continue;
      const child = node.data?.childFlowId;
      if (present(child) ? search(child as string) : !isBlank(node.data?.content)) {
        found = true;
        break;
      }
    }
    known.set(flowId, found);
    return found;
  };
  return search;
}

export function analyzeFlowStructure(project: Project | null | undefined, flow: FlowGraph | null | undefined): FlowStructureIssue[] {
  const nodes: FlowNode[] = Array.isArray(flow?.nodes) ? flow.nodes.filter((n) => n && typeof n === 'object') : [];
  const edges: FlowEdge[] = Array.isArray(flow?.edges) ? flow.edges.filter((e) => e && typeof e === 'object') : [];
  if (nodes.length === 0) return [{ severity: 'warning', kind: 'empty_flow', message: 'Flow is empty — no cards.' }];

  const issues: FlowStructureIssue[] = [];
  const byId = new Map<string, FlowNode>();
  for (const node of nodes) if (!byId.has(node.id)) byId.set(node.id, node);
  const outgoing = new Map<string, FlowEdge[]>();
  const targeted = new Set<string>();
  for (const edge of edges) {
    targeted.add(edge.target);
    const list = outgoing.get(edge.source);
    if (list) list.push(edge);
    else outgoing.set(edge.source, [edge]);
  }
  const title = (node: FlowNode) => `"${cardLabel(node)}" [${node.id}]`;
  // Besides the English title, every finding about a card names it by its own label (empty when blank) and kind.
  const named = (node: FlowNode) => ({ label: text(node.data?.label).trim(), kind: node.kind });

  // Entry points.
  const entries = nodes.filter((node) => !targeted.has(node.id));
  if (entries.length > 1) {
    const details = entries.map((node) => `"${cardLabel(node)}" (${node.kind}) [${node.id}]`);
    issues.push({
      severity: 'info',
      kind: 'multiple_entry_points',
      message: `Multiple possible entry points (${entries.length}): ${details.join(', ')}. Runtime may use leftmost/first heuristic.`,
      params: { count: entries.length },
      details,
      cards: entries.map(named),
    });
  }
  const startId = storyStartNode({ nodes, edges });
  const start = startId === null ? undefined : byId.get(startId);
  if (start) {
    const entryTitle = `[${start.id}] "${cardLabel(start)}" (${start.kind})`;
    issues.push({ severity: 'info', kind: 'heuristic_entry_card', message: `Heuristic entry card: ${entryTitle}`, params: { title: entryTitle, ...named(start) } });
  }

  // Reachability, breadth first along every edge.
  const reached = new Set<string>();
  if (start) {
    const queue = [start.id];
    reached.add(start.id);
    for (let i = 0; i < queue.length; i += 1) {
      for (const edge of outgoing.get(queue[i]) ?? []) {
        if (!reached.has(edge.target)) {
          reached.add(edge.target);
          queue.push(edge.target);
        }
      }
    }
  }
  const unreachable = nodes.filter((node) => !reached.has(node.id));
  if (unreachable.length > 0 && edges.length > 0) {
    const details = unreachable.map((node) => `"${cardLabel(node)}" [${node.id}]`);
    issues.push({
      severity: 'warning',
      kind: 'unreachable_from_entry',
      message: `Unreachable from entry (${unreachable.length}): ${details.join(', ')}`,
      params: { count: unreachable.length },
      details,
      cards: unreachable.map(named),
    });
  }

  // Per card.
  const sceneHasLines = sceneLineFinder(project);
  for (const node of nodes) {
    const warn = (kind: string, message: string, params: Record<string, string | number>) =>
      issues.push({ severity: 'warning', kind, message, params: { ...named(node), ...params } });
    const data = node.data && typeof node.data === 'object' ? node.data : ({} as FlowNode['data']);
    const out = outgoing.get(node.id) ?? [];
    const t = title(node);
    if (out.length === 0 && !targeted.has(node.id)) {
      warn('orphan_card', `Orphan card (no connections): ${t}`, { title: t });
    } else if (out.length === 0 && node.kind !== 'hub' && node.kind !== 'outputPin') {
      issues.push({
        severity: 'info',
        kind: 'dead_end_no_outgoing',
        message: `Dead end (no outgoing edges): ${t} (${node.kind})`,
        params: { title: t, ...named(node) },
      });
    }
    if (isBlank(data.label)) {
      issues.push({ severity: 'info', kind: 'empty_label', message: `Empty label: [${node.id}] (${node.kind})`, params: { id: node.id, ...named(node) } });
    }
    const choiceLabel = (edge: FlowEdge) => (isBlank(edge.label) ? t : text(edge.label).trim());
    const choiceText = (edge: FlowEdge) => (isBlank(edge.label) ? named(node).label : text(edge.label).trim());
    for (const edge of out) {
      if (edge.condition && hasNoSource(edge.condition)) {
        const c = choiceLabel(edge);
        warn('choice_condition_no_source_selected', `Choice "${c}" from ${t}: requirement has no variable, task, or clue selected`, { choiceLabel: c, title: t, choice: choiceText(edge) });
      }
    }
    for (const edge of out) {
      if (edge.instruction && hasNoSource(edge.instruction)) {
        const c = choiceLabel(edge);
        warn('choice_instruction_no_source_selected', `Choice "${c}" from ${t}: effect has no variable, task, or clue selected`, { choiceLabel: c, title: t, choice: choiceText(edge) });
      }
    }
    const handles = out.map(sourceHandleOf);
    switch (node.kind) {
      case 'dialogue':
        if (isBlank(data.content)) {
          if (!present(data.childFlowId)) warn('dialogue_empty', `Dialogue ${t}: empty content`, { title: t });
          else if (!sceneHasLines(data.childFlowId as string)) {
            warn('dialogue_empty_nested', `Dialogue ${t}: empty content (nested scene has no dialogue lines)`, { title: t });
          }
        }
        break;
      case 'condition':
        if (!handles.includes('true')) warn('condition_true_not_connected', `Condition ${t}: true branch not connected`, { title: t });
        if (!handles.includes('false')) warn('condition_false_not_connected', `Condition ${t}: false branch not connected`, { title: t });
        if (hasNoSource(data.condition)) warn('condition_no_source_selected', `Condition ${t}: no variable, task, or clue selected`, { title: t });
        for (const handle of handles) {
          if (handle !== 'true' && handle !== 'false') {
            warn('condition_invalid_handle', `Condition ${t}: edge uses invalid sourceHandle "${handle}" (expected true/false)`, { title: t, handle });
          }
        }
        break;
      case 'instruction':
        if (hasNoSource(data.instruction)) warn('instruction_no_source_selected', `Instruction ${t}: no variable, task, or clue selected`, { title: t });
        break;
      case 'puzzle':
        if (!handles.includes('solved')) warn('puzzle_solved_not_connected', `Puzzle ${t}: solved branch not connected`, { title: t });
        for (const handle of handles) {
          if (handle !== 'solved' && handle !== 'failed' && handle !== 'locked') {
            warn('puzzle_invalid_handle', `Puzzle ${t}: edge uses invalid sourceHandle "${handle}" (expected solved/failed/locked)`, { title: t, handle });
          }
        }
        break;
      case 'timer': {
        const seconds = data.timer?.timedChoiceSeconds;
        const timed = typeof seconds === 'number' && seconds > 0;
        if (timed && !handles.includes('timeout')) {
          warn('timer_timeout_not_connected', `Timer ${t}: timed choice enabled but TIMEOUT output not connected`, { title: t });
        }
        if (!timed) {
          for (const handle of handles) {
            if (handle === 'timeout') warn('timer_timeout_disabled', `Timer ${t}: edge on timeout handle but timed choice is disabled`, { title: t });
          }
        }
        break;
      }
      case 'inventory':
        if (!present(data.inventory?.entityId)) warn('inventory_no_entity', `Inventory ${t}: no item entity selected`, { title: t });
        break;
      case 'trigger':
        if (isBlank(data.trigger?.eventName)) warn('trigger_empty_event', `Trigger ${t}: empty event name`, { title: t });
        break;
      case 'audio':
        if (!present(data.audio?.assetId)) warn('audio_no_asset', `Audio ${t}: no audio asset selected`, { title: t });
        break;
      case 'flow':
        if (!present(data.childFlowId)) warn('flow_container_unlinked', `Flow container ${t}: nested flow not linked`, { title: t });
        break;
      default:
        break;
    }
  }

  // Per edge.
  const warn = (kind: string, message: string, params: Record<string, string | number>) =>
    issues.push({ severity: 'warning', kind, message, params });
  for (const edge of edges) {
    if (edge.source === edge.target) {
      const source = byId.get(edge.source);
      const loopTitle = `[${edge.source}] "${source ? cardLabel(source) : edge.source}"`;
      warn('self_loop', `Self-loop on ${loopTitle}`, { title: loopTitle, ...(source ? named(source) : { label: edge.source, kind: '' }) });
    }
    if (!byId.has(edge.source) || !byId.has(edge.target)) {
      warn('broken_edge', `Broken edge ${edge.id}: missing source or target node`, { edgeId: edge.id });
    }
  }
  return issues;
}
