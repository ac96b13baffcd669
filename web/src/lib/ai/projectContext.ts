/**
 * The project as plain text for the AI features: one-line and full-detail
 * card descriptions, a compact text of a whole flow with its structure
 * findings, and the chat's system prompt. Pure: every builder reads the
 * snapshot it is given. English whatever the interface language.
 *
 * Look-ups (cards by id, connections per card, entities, variables, assets)
 * are indexed once per snapshot and kept in weak maps keyed by the snapshot's
 * own objects, so describing a flow costs one pass over its cards and
 * connections however many of them each card touches.
 */
import type {
  Asset, ConditionData, Entity, EntityTemplate, FlowEdge, FlowGraph, FlowNode, InstructionData, Project, Variable,
} from '@/lib/model/types';
import { entityDisplayName } from '@/lib/model/entities';
import { qualifiedVariableName } from '@/lib/model/variables';
import { sceneCast } from '@/lib/flow/dialogueScenes';
import { storyStartNode } from '@/lib/story/storyGraph';
import { analyzeFlowStructure, cardLabel } from '@/lib/simulation/structureChecks';
import { FLOW_SEMANTICS_TEXT, cardTypeGuide } from './cardGuides';

export { CARD_TYPE_GUIDES as cardTypeGuides, cardTypeGuide } from './cardGuides';
export const flowSemanticsText = FLOW_SEMANTICS_TEXT;

export const CARD_DETAIL_LIMIT = 2000;
export const FLOW_GRAPH_LIMIT = 16000;

// ---- indexes ----

interface ProjectIndex {
  entities: Map<string, Entity>;
  templates: Map<string, EntityTemplate>;
  variables: Map<string, Variable>;
  assets: Map<string, Asset>;
}
interface FlowIndex {
  nodes: Map<string, FlowNode>;
  outgoing: Map<string, FlowEdge[]>;
  incoming: Map<string, FlowEdge[]>;
}
interface CardPlace { flow: FlowGraph; node: FlowNode }

const projectIndexes = new WeakMap<object, ProjectIndex>();
const flowIndexes = new WeakMap<object, FlowIndex>();
const cardPlaces = new WeakMap<object, Map<string, CardPlace>>();

function firstById<T extends { id: string }>(list: readonly T[] | undefined): Map<string, T> {
  const map = new Map<string, T>();
  for (const item of list ?? []) if (!map.has(item.id)) map.set(item.id, item);
  return map;
}

function projectIndex(project: Project): ProjectIndex {
  const data = project.data;
  let index = projectIndexes.get(data);
  if (!index) {
    index = {
      entities: firstById(data.entities),
      templates: firstById(data.entityTemplates),
      variables: firstById(data.variables),
      assets: firstById(data.assets),
    };
    projectIndexes.set(data, index);
  }
  return index;
}

function flowIndex(flow: FlowGraph): FlowIndex {
  let index = flowIndexes.get(flow);
  if (!index) {
    const outgoing = new Map<string, FlowEdge[]>();
    const incoming = new Map<string, FlowEdge[]>();
    for (const edge of flow.edges) {
      (outgoing.get(edge.source) ?? outgoing.set(edge.source, []).get(edge.source)!).push(edge);
      (incoming.get(edge.target) ?? incoming.set(edge.target, []).get(edge.target)!).push(edge);
    }
    index = { nodes: firstById(flow.nodes), outgoing, incoming };
    flowIndexes.set(flow, index);
  }
  return index;
}

function allCards(project: Project): Map<string, CardPlace> {
  const flows = project.data.flows;
  let places = cardPlaces.get(flows);
  if (!places) {
    places = new Map();
    for (const flow of Object.values(flows)) {
      for (const node of flow.nodes) if (!places.has(node.id)) places.set(node.id, { flow, node });
    }
    cardPlaces.set(flows, places);
  }
  return places;
}

function flowById(project: Project, id: string | null | undefined): FlowGraph | undefined {
  return id && Object.hasOwn(project.data.flows, id) ? project.data.flows[id] : undefined;
}

// ---- small pieces ----

const str = (value: unknown): string => (typeof value === 'string' ? value : '');
const blank = (value: unknown): boolean => str(value).trim() === '';
const asJson = (value: unknown): string => JSON.stringify(value) ?? String(value);

/** Trimmed text cut to `limit` characters, a cut text ending with "…". */
function limited(value: unknown, limit: number): string {
  const text = str(value).trim();
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}

const handleOut = (edge: FlowEdge) => (blank(edge.sourceHandle) ? 'right' : str(edge.sourceHandle));
const handleIn = (edge: FlowEdge) => (blank(edge.targetHandle) ? 'left' : str(edge.targetHandle));
const labelSuffix = (edge: FlowEdge) => (str(edge.label) !== '' ? ` label="${edge.label}"` : '');

function entityName(project: Project, id: unknown): string | undefined {
  if (typeof id !== 'string' || id === '') return undefined;
  const index = projectIndex(project);
  const entity = index.entities.get(id);
  if (!entity) return undefined;
  const template = index.templates.get(entity.templateId);
  return template ? entityDisplayName(entity, template) : entity.id;
}

function assetName(project: Project, id: unknown): string | undefined {
  if (typeof id !== 'string' || id === '') return undefined;
  return projectIndex(project).assets.get(id)?.name;
}

function variableOf(project: Project, id: unknown): Variable | undefined {
  return typeof id === 'string' ? projectIndex(project).variables.get(id) : undefined;
}

const variableName = (project: Project, variable: Variable) => qualifiedVariableName(variable, project.data.variableSets ?? []);

function nestedFlowText(project: Project, childFlowId: string): string {
  const child = flowById(project, childFlowId);
  return `"${child ? child.name : childFlowId}" (${child ? child.nodes.length : 0} cards)`;
}

// ---- references and state texts ----

export function describeCardRef(project: Project, cardId: string, flow?: FlowGraph): string {
  const local = flow ? flowIndex(flow).nodes.get(cardId) : undefined;
  if (local) return `"${cardLabel(local)}" (${local.kind})`;
  const place = allCards(project).get(cardId);
  if (place) return `"${cardLabel(place.node)}" (${place.node.kind} in flow "${place.flow.name}")`;
  return `unknown node ${cardId}`;
}

export function describeConditionForAi(project: Project, condition?: ConditionData | null): string {
  if (!condition) return 'not configured';
  const ref = condition.ref;
  if (ref?.kind === 'task') return `task ${describeCardRef(project, ref.nodeId)} state ${condition.operator} ${String(condition.value)}`;
  if (ref?.kind === 'clue') return `clue ${describeCardRef(project, ref.nodeId)} discovered ${condition.operator} ${String(condition.value)}`;
  const variable = variableOf(project, condition.variableId);
  if (variable) return `${variableName(project, variable)} (${variable.type}) ${condition.operator} ${asJson(condition.value)}`;
  return 'variable not set';
}

export function describeInstructionForAi(project: Project, instruction?: InstructionData | null): string {
  if (!instruction) return 'not configured';
  const ref = instruction.ref;
  if (ref?.kind === 'task') return `set task ${describeCardRef(project, ref.nodeId)} state to ${String(instruction.value)}`;
  if (ref?.kind === 'clue') return `${instruction.value === true ? 'mark collected' : 'mark not collected'} clue ${describeCardRef(project, ref.nodeId)}`;
  const variable = variableOf(project, instruction.variableId);
  if (!variable) return 'variable not set';
  const name = variableName(project, variable);
  if (instruction.operation === 'add') return `add ${name} += ${asJson(instruction.value)}`;
  if (instruction.operation === 'subtract') return `subtract ${name} -= ${asJson(instruction.value)}`;
  return `set ${name} = ${asJson(instruction.value)}`;
}

// ---- one card ----

export function cardSummaryLine(project: Project, _flow: FlowGraph, card: FlowNode): string | null {
  const data = card.data ?? { label: '' };
  switch (card.kind) {
    case 'condition':
      return `if ${describeConditionForAi(project, data.condition)}`;
    case 'instruction':
      return describeInstructionForAi(project, data.instruction);
    case 'task':
      return `state=${blank(data.taskState) ? 'notStarted' : str(data.taskState)}`;
    case 'puzzle':
      return data.puzzle ? `type=${data.puzzle.puzzleType}` : null;
    case 'trigger':
      return `event=${blank(data.trigger?.eventName) ? '(empty)' : str(data.trigger?.eventName).trim()}`;
    case 'inventory': {
      const inv = data.inventory;
      return inv ? `${inv.operation} ${inv.quantity}× ${entityName(project, inv.entityId) ?? '?'}` : null;
    }
    case 'timer': {
      const timer = data.timer;
      if (!timer) return null;
      return `wait ${timer.duration} ${timer.unit}${timer.timedChoiceSeconds > 0 ? `, timedChoice=${timer.timedChoiceSeconds}s` : ''}`;
    }
    case 'audio': {
      const audio = data.audio;
      return audio ? `${audio.audioType} ${assetName(project, audio.assetId) ?? 'no asset'} vol=${audio.volume}` : null;
    }
    case 'dialogue': {
      const speaker = entityName(project, data.speakerEntityId);
      const voice = assetName(project, data.voiceAssetId);
      const parts = [speaker !== undefined ? `speaker=${speaker}` : null, voice !== undefined ? `vo=${voice}` : null].filter((p) => p !== null);
      return parts.length > 0 ? parts.join(' ') : null;
    }
    case 'flow':
      return `nested=${blank(data.childFlowId) ? '(unlinked)' : str(data.childFlowId)}`;
    default:
      return null;
  }
}

function kindDetailLines(project: Project, flow: FlowGraph, card: FlowNode): string[] {
  const data = card.data ?? { label: '' };
  const lines: string[] = [];
  switch (card.kind) {
    case 'flow':
      lines.push(blank(data.childFlowId) ? 'Nested flow: not linked yet.' : `Nested flow: ${nestedFlowText(project, str(data.childFlowId))}`);
      break;
    case 'dialogue': {
      const cast = sceneCast(data).map((id) => entityName(project, id)).filter((n): n is string => n !== undefined);
      if (cast.length > 0) lines.push(`Scene cast: ${cast.join(', ')}`);
      if (!blank(data.childFlowId)) lines.push(`Inner dialogue flow: ${nestedFlowText(project, str(data.childFlowId))}`);
      const voice = assetName(project, data.voiceAssetId);
      if (voice !== undefined) lines.push(`Voice-over file: ${voice}`);
      break;
    }
    case 'condition':
      lines.push(`Condition: ${describeConditionForAi(project, data.condition)}`);
      break;
    case 'instruction':
      lines.push(`Instruction: ${describeInstructionForAi(project, data.instruction)}`);
      break;
    case 'task':
      lines.push(`Task state (editor default): ${blank(data.taskState) ? 'notStarted' : str(data.taskState)}`);
      if (!blank(data.childFlowId)) lines.push(`Inner task flow: ${nestedFlowText(project, str(data.childFlowId))}`);
      break;
    case 'puzzle': {
      const puzzle = data.puzzle;
      if (!puzzle) break;
      lines.push(`Puzzle type: ${puzzle.puzzleType}`);
      if (!blank(puzzle.description)) lines.push(`Player-facing description: ${limited(puzzle.description, 400)}`);
      if (!blank(puzzle.solution)) lines.push(`Editor solution reference: ${limited(puzzle.solution, 200)}`);
      const requirements = (puzzle.requirements ?? []).map((r) => {
        if (r.kind === 'clue') return `clue ${describeCardRef(project, r.id, flow)}`;
        const name = entityName(project, r.id);
        return name !== undefined ? `item "${name}"` : `entity id ${r.id}`;
      });
      if (requirements.length > 0) lines.push(`Requirements: ${requirements.join('; ')}`);
      break;
    }
    case 'trigger': {
      const trigger = data.trigger;
      if (!trigger) break;
      lines.push(`Event: ${blank(trigger.eventName) ? '(empty)' : str(trigger.eventName).trim()}`);
      const params = (trigger.parameters ?? []).filter((p) => !blank(p.key) || !blank(p.value)).map((p) => `${p.key}=${p.value}`);
      if (params.length > 0) lines.push(`Parameters: ${params.join(', ')}`);
      break;
    }
    case 'inventory': {
      const inv = data.inventory;
      if (inv) lines.push(`Operation: ${inv.operation} ${inv.quantity}× ${entityName(project, inv.entityId) ?? '(no item selected)'}`);
      break;
    }
    case 'timer': {
      const timer = data.timer;
      if (!timer) break;
      lines.push(`Duration: ${timer.duration} ${timer.unit}`);
      lines.push(
        timer.timedChoiceSeconds > 0
          ? `Timed choice: enabled (${timer.timedChoiceSeconds}s limit before TIMEOUT branch)`
          : 'Timed choice: disabled (simple delay only)',
      );
      break;
    }
    case 'audio': {
      const audio = data.audio;
      if (audio) lines.push(`Type: ${audio.audioType}, asset: ${assetName(project, audio.assetId) ?? '(none)'}, volume: ${audio.volume}, fade: ${audio.fadeSeconds}s`);
      break;
    }
    default:
      break;
  }
  return lines;
}

function outputsLine(card: FlowNode): string | null {
  if (card.kind === 'condition') return 'Outputs: true (upper right), false (lower right).';
  if (card.kind === 'puzzle') return 'Outputs: solved (upper), failed (middle), locked (lower).';
  if (card.kind === 'timer') {
    const seconds = card.data?.timer?.timedChoiceSeconds ?? 0;
    return seconds > 0
      ? `Outputs: right (normal path), timeout (lower right, fires after ${seconds}s choice limit).`
      : 'Outputs: right (after delay completes).';
  }
  return null;
}

export function cardDetailText(project: Project, flow: FlowGraph, card: FlowNode): string {
  const data = card.data ?? { label: '' };
  const index = flowIndex(flow);
  const lines = [
    `Card id: ${card.id}`,
    `Kind: ${card.kind}`,
    `Label: "${cardLabel(card)}"`,
    `Flow: "${flow.name}" (${flow.nodes.length} cards in this canvas)`,
  ];
  if (!blank(data.content)) lines.push(`Content: ${limited(data.content, 800)}`);
  lines.push(...kindDetailLines(project, flow, card));
  const image = assetName(project, data.imageAssetId);
  if (image !== undefined) lines.push(`Card image: ${image}`);
  const outputs = outputsLine(card);
  if (outputs) lines.push(outputs);
  const out = index.outgoing.get(card.id) ?? [];
  const into = index.incoming.get(card.id) ?? [];
  if (out.length === 0 && into.length === 0) {
    lines.push('Connections: none in this flow.');
  } else {
    if (out.length > 0) {
      lines.push('Outgoing connections:');
      for (const e of out) lines.push(`  → via "${handleOut(e)}" to ${describeCardRef(project, e.target, flow)}${labelSuffix(e)}`);
    }
    if (into.length > 0) {
      lines.push('Incoming connections:');
      for (const e of into) lines.push(`  ← from ${describeCardRef(project, e.source, flow)} (target handle "${handleIn(e)}")${labelSuffix(e)}`);
    }
  }
  lines.push('', 'Card type guide:', cardTypeGuide(card.kind));
  const text = lines.join('\n');
  return text.length > CARD_DETAIL_LIMIT ? `${text.slice(0, CARD_DETAIL_LIMIT)}…` : text;
}

export function compactCardLine(project: Project, flow: FlowGraph, card: FlowNode): string {
  const index = flowIndex(flow);
  const parts = [`[${card.id}] ${card.kind} "${cardLabel(card)}"`];
  const summary = cardSummaryLine(project, flow, card);
  if (summary !== null) parts.push(summary);
  if (!blank(card.data?.content)) parts.push(`text: ${limited(card.data.content, 120)}`);
  const out = index.outgoing.get(card.id) ?? [];
  parts.push(
    out.length === 0
      ? 'out: (none)'
      : `out: ${out.map((e) => `${handleOut(e)}→[${e.target}] "${targetLabel(index, e.target)}"`).join(', ')}`,
  );
  return parts.join(' | ');
}

function targetLabel(index: FlowIndex, id: string): string {
  const node = index.nodes.get(id);
  return node ? cardLabel(node) : id;
}

export function edgeLine(flow: FlowGraph, edge: FlowEdge): string {
  const index = flowIndex(flow);
  const tail = str(edge.label) !== '' ? ` "${edge.label}"` : '';
  return `[${edge.source}] "${targetLabel(index, edge.source)}" --${handleOut(edge)}--> [${edge.target}] "${targetLabel(index, edge.target)}"${tail}`;
}

// ---- a whole flow ----

function flowHeaderLines(project: Project, flow: FlowGraph): string[] {
  const lines = [`=== Full flow graph: "${flow.name}" (id: ${flow.id}) ===`, `Cards: ${flow.nodes.length}, edges: ${flow.edges.length}`];
  if (!blank(flow.parentFlowId)) {
    const parent = flowById(project, flow.parentFlowId);
    lines.push(`Parent flow: "${parent ? parent.name : flow.parentFlowId}"`);
  }
  const entryId = storyStartNode(flow);
  if (entryId !== null) {
    const entry = flowIndex(flow).nodes.get(entryId);
    lines.push(`Heuristic entry: [${entryId}] "${entry ? cardLabel(entry) : entryId}" (${entry ? entry.kind : '?'})`);
  }
  return lines;
}

export function fullFlowGraphText(project: Project, flow: FlowGraph): string {
  const header = flowHeaderLines(project, flow);
  const headerText = header.join('\n');
  // Card lines are made only while they can still fit: past the limit the
  // text is rebuilt from the header and the lines that fit, so a large flow
  // costs the lines shown, not a text of every card and connection thrown away.
  const cardLines: string[] = [];
  let length = headerText.length + '\n\nCards (compact):'.length;
  for (const card of flow.nodes) {
    if (length > FLOW_GRAPH_LIMIT) break;
    const line = `- ${compactCardLine(project, flow, card)}`;
    cardLines.push(line);
    length += line.length + 1;
  }
  if (length <= FLOW_GRAPH_LIMIT) {
    const lines = [headerText, '', 'Cards (compact):', ...cardLines];
    if (flow.edges.length > 0) lines.push('', 'Edge list:', ...flow.edges.map((e) => `- ${edgeLine(flow, e)}`));
    const issues = analyzeFlowStructure(project, flow);
    if (issues.length > 0) lines.push('', 'Automated structure checks:', ...issues.map((i) => `- [${i.severity.toUpperCase()}] ${i.message}`));
    lines.push(
      '',
      'When the user asks you to review, debug or improve this flow, work from the graph above.',
      'Cite card ids and labels, and explain logic errors, missing branches, unreachable paths and narrative gaps.',
      'Offer concrete suggestions for wiring or content.',
    );
    const text = lines.join('\n');
    if (text.length <= FLOW_GRAPH_LIMIT) return text;
  }
  const budget = FLOW_GRAPH_LIMIT - headerText.length - 80;
  let cards = cardLines.join('\n');
  if (cards.length > budget) cards = `${cards.slice(0, Math.max(0, budget))}\n… (flow truncated — ${flow.nodes.length} cards total)`;
  return [headerText, '', 'Cards (compact):', cards].join('\n');
}

export function findCardInProject(project: Project, cardId: string): { flowName: string; flow: FlowGraph; node: FlowNode } | null {
  const place = allCards(project).get(cardId);
  return place ? { flowName: place.flow.name, flow: place.flow, node: place.node } : null;
}

// ---- the chat's system prompt ----

export const CHAT_PROMPT_OPENING = [
  "You are Quillmark's narrative design assistant.",
  "Answer from the project context below and explain how cards work in this application specifically; give generic game-development advice only when the user asks for it.",
  'The user is editing a narrative flow graph; this prompt carries the full current flow graph and any cards the user pinned to the chat.',
  'When asked to review, debug or improve a flow, look for logic errors (missing branches, unreachable cards, dead ends), broken card configuration and narrative issues.',
  'Give specific, actionable suggestions that reference card ids and labels.',
  "Be concise and practical, and match the project's tone when you suggest dialogue.",
];

export function buildChatSystemPrompt(
  project: Project,
  flowId: string | null | undefined,
  contextCardIds: readonly string[],
  askedKinds: readonly string[] = [],
): string {
  const data = project.data;
  const sets = data.variableSets ?? [];
  const lines = [
    ...CHAT_PROMPT_OPENING,
    '',
    flowSemanticsText,
    '',
    `Project: ${project.meta?.name ?? ''}`,
    `Entities: ${(data.entities ?? []).length}`,
    `Variables: ${(data.variables ?? []).length}`,
    `Variable sets: ${sets.length > 0 ? sets.map((s) => s.name).join(', ') : 'none'}`,
  ];
  const flow = flowById(project, flowId);
  if (flow) lines.push('', fullFlowGraphText(project, flow));

  const found = contextCardIds.map((id) => findCardInProject(project, id)).filter((c) => c !== null);
  if (found.length > 0) {
    lines.push('', '=== Context cards attached to this chat (full detail) ===');
    for (const card of found) lines.push('', '---', cardDetailText(project, card.flow, card.node), '---');
  }
  const kinds = [...new Set(askedKinds)];
  if (kinds.length > 0) {
    lines.push('', '=== Card type guides (user asked about these types) ===');
    for (const kind of kinds) lines.push('', `--- ${kind} ---`, cardTypeGuide(kind));
  }
  return lines.join('\n');
}
