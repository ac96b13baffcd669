/**
 * The story graph: the engine-independent form of a whole project that the
 * engine export writes as story.json and live sync sends to a running engine.
 * It keeps what a game needs to play the story and drops what only serves
 * the editor (positions, sizes, colours, groups, notes, annotation links,
 * private notes, story board, sketches).
 *
 * Cost: one pass over cards and edges per flow (edges are grouped by their
 * source card once), so a large project costs what it holds, never cards ×
 * edges.
 */
import { invoke } from '@/platform';
import { isChoiceSource } from '@/lib/flow/handles';
import { entityDisplayName, qualifiedVariableNames, variableSourceKind } from '@/lib/model';
import type {
  ConditionData,
  EntityTemplate,
  FlowEdge,
  FlowGraph,
  FlowNode,
  InstructionData,
  Project,
  StateRef,
  Variable,
} from '@/lib/model';
import { storyStartNode } from '@/lib/story/storyGraph';

export const STORY_GRAPH_FORMAT_VERSION = 1;

export type StoryGraphStateRef =
  | { kind: 'task' | 'clue'; nodeId: string }
  | { kind: 'variable'; variableId: string; variableName: string; source?: string; entityId?: string; nodeId?: string };

export interface StoryGraphCondition {
  left: StoryGraphStateRef;
  operator: string;
  value: unknown;
}

export interface StoryGraphInstruction {
  target: StoryGraphStateRef;
  operation: string;
  value: unknown;
}

export interface StoryGraphTransition {
  to: string;
  branch: string;
  label?: string;
  handle?: string;
  viaOutputPin?: string;
  condition?: StoryGraphCondition;
  visibilityMode?: string;
  instruction?: StoryGraphInstruction;
  voiceAssetId?: string;
}

export interface StoryGraphNode {
  id: string;
  kind: string;
  label: string;
  transitions: StoryGraphTransition[];
  [key: string]: unknown;
}

export interface StoryGraphFlow {
  id: string;
  name: string;
  parentFlowId?: string;
  startNodeId: string | null;
  nodes: StoryGraphNode[];
}

export interface StoryGraphAsset {
  id: string;
  name: string;
  kind: string;
  mimeType: string;
  path: string;
}

export interface StoryGraph {
  formatVersion: number;
  generator: { app: string; exportedAt: string };
  project: { id: string; name: string; version: string; authors: string[] };
  variables: Array<{ id: string; name: string; set: string; type: string; default: unknown; source: string }>;
  entityTemplates: Array<{
    id: string;
    name: string;
    fields: Array<{ key: string; label: string; type: string; options?: string[]; targetTemplateId?: string }>;
  }>;
  entities: Array<Record<string, unknown>>;
  assets: StoryGraphAsset[];
  rootFlowId: string;
  startNodeId: string | null;
  flows: Record<string, StoryGraphFlow>;
}

export interface BuiltStoryGraph {
  story: StoryGraph;
  removedDuplicateEdges: number;
  removedOrphanEdges: number;
}

const BRANCHES = new Set(['true', 'false', 'solved', 'failed', 'locked', 'timeout']);
const CONTAINER_OUT = 'container-out:';

const isSet = (value: unknown): boolean =>
  value !== undefined && value !== null && value !== '' && !(Array.isArray(value) && value.length === 0);

const isNonBlankText = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

interface Lookups {
  variableNames: Map<string, string>;
  variables: Map<string, Variable>;
  assetPaths: Map<string, string>;
  setNames: Map<string, string>;
  templates: Map<string, EntityTemplate>;
}

function firstById<T extends { id: string }>(items: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const item of items) if (!map.has(item.id)) map.set(item.id, item);
  return map;
}

function stateRef(data: { ref?: StateRef | null; variableId?: string | null }, lookups: Lookups): StoryGraphStateRef | null {
  const ref = data.ref;
  if (ref && (ref.kind === 'task' || ref.kind === 'clue')) return { kind: ref.kind, nodeId: ref.nodeId };
  const variableId = data.variableId;
  if (typeof variableId !== 'string' || variableId === '') return null;
  const out: StoryGraphStateRef = {
    kind: 'variable',
    variableId,
    variableName: lookups.variableNames.get(variableId) ?? variableId,
  };
  const source = lookups.variables.get(variableId)?.source;
  if (source?.kind === 'inventory_link' && isSet(source.entityId)) {
    out.source = 'inventory_link';
    out.entityId = source.entityId as string;
  } else if ((source?.kind === 'task_link' || source?.kind === 'clue_link') && isSet(source.nodeId)) {
    out.source = source.kind;
    out.nodeId = source.nodeId;
  }
  return out;
}

function condition(data: ConditionData | undefined, lookups: Lookups): StoryGraphCondition | null {
  if (!data || typeof data !== 'object') return null;
  const left = stateRef(data, lookups);
  return left ? { left, operator: data.operator, value: data.value } : null;
}

function instruction(data: InstructionData | undefined, lookups: Lookups): StoryGraphInstruction | null {
  if (!data || typeof data !== 'object') return null;
  const target = stateRef(data, lookups);
  return target ? { target, operation: data.operation, value: data.value } : null;
}

function transition(card: FlowNode, edge: FlowEdge, lookups: Lookups): StoryGraphTransition {
  const handle = typeof edge.sourceHandle === 'string' ? edge.sourceHandle : undefined;
  const out: StoryGraphTransition = { to: edge.target, branch: handle && BRANCHES.has(handle) ? handle : 'default' };
  if (isNonBlankText(edge.label)) out.label = edge.label.trim();
  if (handle !== undefined) out.handle = handle;
  if (handle?.startsWith(CONTAINER_OUT) && handle.length > CONTAINER_OUT.length) {
    out.viaOutputPin = handle.slice(CONTAINER_OUT.length);
  }
  // Only a player's choice carries its condition, effect and voice line.
  if (isChoiceSource(card, handle)) {
    const cond = condition(edge.condition, lookups);
    if (cond) {
      out.condition = cond;
      out.visibilityMode = typeof edge.visibilityMode === 'string' ? edge.visibilityMode : 'hidden';
    }
    const instr = instruction(edge.instruction, lookups);
    if (instr) out.instruction = instr;
    if (isSet(edge.voiceAssetId)) out.voiceAssetId = edge.voiceAssetId;
  }
  return out;
}

function storyNode(card: FlowNode, edges: readonly FlowEdge[], lookups: Lookups): StoryGraphNode {
  const data = (card.data ?? {}) as FlowNode['data'];
  const node: StoryGraphNode = {
    id: card.id,
    kind: card.kind,
    label: typeof data.label === 'string' ? data.label : '',
    transitions: edges.map((edge) => transition(card, edge, lookups)),
  };
  if (isNonBlankText(data.content)) node.content = data.content;
  if (isSet(data.speakerEntityId)) node.speakerEntityId = data.speakerEntityId;
  if (Array.isArray(data.speakerEntityIds) && data.speakerEntityIds.length > 0) node.speakerEntityIds = [...data.speakerEntityIds];
  for (const key of ['voiceAssetId', 'voiceFileName', 'voiceDirection', 'imageAssetId'] as const) {
    if (isSet(data[key])) node[key] = data[key];
  }
  if (isSet(data.childFlowId)) node.enterFlowId = data.childFlowId;
  if (card.kind === 'condition' && data.condition) {
    const cond = condition(data.condition, lookups);
    if (cond) node.condition = cond;
  }
  if (card.kind === 'instruction' && data.instruction) {
    const instr = instruction(data.instruction, lookups);
    if (instr) node.instruction = instr;
  }
  if (card.kind === 'task') node.taskState = data.taskState ?? 'notStarted';
  if (card.kind === 'clue') node.clueDiscovered = data.clueDiscovered ?? false;
  if (card.kind === 'puzzle' && data.puzzle) {
    const p = data.puzzle;
    node.puzzle = {
      puzzleType: p.puzzleType,
      description: p.description,
      solution: p.solution,
      requirements: (Array.isArray(p.requirements) ? p.requirements : []).map((r) =>
        r.kind === 'entity'
          ? { kind: r.kind, id: r.id, quantity: Math.max(1, Math.floor(typeof r.quantity === 'number' && Number.isFinite(r.quantity) ? r.quantity : 1)) }
          : { kind: r.kind, id: r.id },
      ),
    };
  }
  if (card.kind === 'trigger' && data.trigger) {
    const tr = data.trigger;
    node.trigger = {
      eventName: tr.eventName,
      parameters: (Array.isArray(tr.parameters) ? tr.parameters : []).map((p) => ({ key: p.key, value: p.value })),
    };
  }
  if (card.kind === 'inventory' && data.inventory) {
    const inv = data.inventory;
    node.inventory = { operation: inv.operation, entityId: inv.entityId, quantity: inv.quantity };
  }
  if (card.kind === 'timer' && data.timer) {
    const tm = data.timer;
    node.timer = { duration: tm.duration, unit: tm.unit, timedChoiceSeconds: tm.timedChoiceSeconds };
  }
  if (card.kind === 'audio' && data.audio) {
    const au = data.audio;
    node.audio = { audioType: au.audioType, assetId: au.assetId, volume: au.volume, fadeSeconds: au.fadeSeconds };
  }
  return node;
}

function storyFlow(flow: FlowGraph, lookups: Lookups): StoryGraphFlow {
  const kept = flow.nodes.filter((card) => card.kind !== 'group' && card.kind !== 'note');
  const keptIds = new Set(kept.map((card) => card.id));
  const bySource = new Map<string, FlowEdge[]>();
  for (const edge of flow.edges) {
    if (edge.kind === 'annotation' || !keptIds.has(edge.target) || !keptIds.has(edge.source)) continue;
    const list = bySource.get(edge.source);
    if (list) list.push(edge);
    else bySource.set(edge.source, [edge]);
  }
  const out: StoryGraphFlow = { id: flow.id, name: flow.name, startNodeId: null, nodes: [] };
  if (isSet(flow.parentFlowId)) out.parentFlowId = flow.parentFlowId;
  // Every edge stays in play for the start card: one from a group still
  // makes its target "reached".
  out.startNodeId = storyStartNode({ nodes: kept, edges: flow.edges });
  out.nodes = kept.map((card) => storyNode(card, bySource.get(card.id) ?? [], lookups));
  return out;
}

/** The story graph of a project (reads the clock for `exportedAt` only). */
export function projectToStoryGraph(project: Project): StoryGraph {
  const data = project.data;
  const setNames = new Map<string, string>();
  for (const set of data.variableSets) if (!setNames.has(set.id)) setNames.set(set.id, set.name);
  const lookups: Lookups = {
    variableNames: qualifiedVariableNames(data.variables, data.variableSets),
    variables: firstById(data.variables),
    assetPaths: new Map(data.assets.map((asset) => [asset.id, asset.filePath] as const).reverse()),
    setNames,
    templates: firstById(data.entityTemplates),
  };
  const flows: Record<string, StoryGraphFlow> = {};
  for (const key of Object.keys(data.flows)) flows[key] = storyFlow(data.flows[key], lookups);
  const meta = project.meta;
  return {
    formatVersion: STORY_GRAPH_FORMAT_VERSION,
    generator: { app: 'Quillmark', exportedAt: new Date().toISOString() },
    project: { id: meta.id, name: meta.name, version: meta.version, authors: [...meta.authors] },
    variables: data.variables.map((v) => ({
      id: v.id,
      name: lookups.variableNames.get(v.id) as string,
      set: setNames.get(v.setId) ?? 'Global',
      type: v.type,
      default: v.defaultValue,
      source: variableSourceKind(v.source),
    })),
    entityTemplates: data.entityTemplates.map((t) => ({
      id: t.id,
      name: t.name,
      fields: t.fields.map((f) => {
        const field: StoryGraph['entityTemplates'][number]['fields'][number] = { key: f.key, label: f.label, type: f.type };
        if (Array.isArray(f.options)) field.options = [...f.options];
        if (isSet(f.targetTemplateId)) field.targetTemplateId = f.targetTemplateId;
        return field;
      }),
    })),
    entities: data.entities.map((e) => {
      const template = lookups.templates.get(e.templateId);
      const entity: Record<string, unknown> = {
        id: e.id,
        templateId: e.templateId,
        templateName: template?.name ?? '',
        name: entityDisplayName(e, template),
        fields: { ...e.data },
      };
      if (isSet(e.imageAssetId)) {
        entity.portraitAssetId = e.imageAssetId;
        const path = lookups.assetPaths.get(e.imageAssetId as string);
        if (isSet(path)) entity.portraitPath = path;
      }
      if (isSet(e.color)) entity.color = e.color;
      return entity;
    }),
    assets: data.assets.map((a) => ({ id: a.id, name: a.name, kind: a.kind, mimeType: a.mimeType, path: a.filePath })),
    rootFlowId: data.rootFlowId,
    startNodeId: flows[data.rootFlowId]?.startNodeId ?? null,
    flows,
  };
}

interface SanitizeReply {
  flows: Record<string, FlowGraph>;
  removedDuplicateEdges: number;
  removedOrphanEdges: number;
}

/**
 * Cleans the flows on the native side (dangling and repeated edges go),
 * then builds the graph from the cleaned copy. The project keeps its edges.
 * Fails with the command's error text.
 */
export async function buildStoryGraph(project: Project): Promise<BuiltStoryGraph> {
  const cleaned = await invoke<SanitizeReply>('sanitize_flow_graphs', { flows: project.data.flows });
  const story = projectToStoryGraph({ ...project, data: { ...project.data, flows: cleaned.flows } });
  return { story, removedDuplicateEdges: cleaned.removedDuplicateEdges, removedOrphanEdges: cleaned.removedOrphanEdges };
}
