/**
 * Flow actions: the current flow, flow names, cards and their data,
 * connections, deleting cards and entering container cards. Each checks its
 * arguments first; actions on the current flow do nothing without one.
 */
import {
  defaultAudioData,
  defaultInstructionData,
  defaultInventoryChangeData,
  defaultPuzzleData,
  defaultTimerData,
  defaultTriggerData,
  newFlowGraph,
} from '@/lib/model/defaults';
import { isPlainObject } from '@/lib/model/records';
import { syncDerivedVariables } from '@/lib/model/normalize';
import {
  FLOW_NODE_KINDS,
  type AudioData,
  type CardSize,
  type ConditionData,
  type FlowEdge,
  type FlowGraph,
  type FlowNode,
  type FlowNodeData,
  type FlowNodeKind,
  type FlowPosition,
  type InstructionData,
  type InventoryChangeData,
  type Project,
  type PuzzleData,
  type TimerData,
  type TriggerData,
} from '@/lib/model/types';
import { refreshFlowConnections } from '@/lib/flow/groupIo';
import { cardIndexOf, carryCardIndex } from '@/lib/flow/handles';
import { normalizeAnnotationEdges } from '@/lib/persistence/privateNotes';
import { childFlowIdsOf, pruneOrphanFlows, removeCards, removeOutputPinEdges, splitEdgeAtCard } from '@/lib/flow/cardRemoval';
import { isSceneFlow, nextDialogueLine, sceneCast, seedSceneCast, seedSceneFlow } from '@/lib/flow/dialogueScenes';
import { normalizeEdgeHandles } from '@/lib/flow/edgeSides';
import { renameChildFlow, renameFlowWithCards } from '@/lib/flow/flowNames';
import { applyCardTimer } from '@/lib/flow/cardTimer';
import { insertAiFlowPlan, type AiPlanInsertOptions, type ValidatedAiFlowPlan } from '@/lib/ai/aiFlowApply';
import type { StoreContext } from './projectStoreTypes';

export interface FlowActions {
  setCurrentFlow(flowId: string): void;
  renameFlow(flowId: string, name: string): void;
  addFlowNode(card: FlowNode): void;
  addFlowNodeWithEdge(card: FlowNode, edge: FlowEdge): void;
  addNextDialogueLineFrom(cardId: string, speakerEntityId?: string): string | null;
  connectFlowEdge(edge: FlowEdge): void;
  insertNodeIntoEdge(edgeId: string, cardId: string): void;
  updateFlowNodePositions(entries: { id: string; position: FlowPosition }[]): void;
  updateFlowNodeLabel(cardId: string, label: string): void;
  updateFlowNodeContent(cardId: string, text: string): void;
  updateFlowNodeCondition(cardId: string, condition: ConditionData): void;
  updateFlowNodeInstruction(cardId: string, instruction: InstructionData): void;
  updateFlowNodePuzzle(cardId: string, puzzle: PuzzleData): void;
  updateFlowNodeTrigger(cardId: string, trigger: TriggerData): void;
  updateFlowNodeInventory(cardId: string, inventory: InventoryChangeData): void;
  updateFlowNodeTimer(cardId: string, timer: TimerData): void;
  updateFlowNodeAudio(cardId: string, audio: AudioData): void;
  updateFlowNodeTaskState(cardId: string, state: string): void;
  updateFlowNodeColor(cardId: string, color: string): void;
  updateFlowNodeNoteVisibility(cardId: string, visibility: string): void;
  updateFlowNodeImage(cardId: string, assetId: string | null): void;
  updateFlowNodeSketch(cardId: string, sketchId?: string | null): void;
  updateFlowNodeVoiceAsset(cardId: string, assetId: string | null): void;
  updateFlowNodeVoiceFileName(cardId: string, text: string): void;
  updateFlowNodeVoiceDirection(cardId: string, text: string): void;
  updateFlowNodeSpeaker(cardId: string, entityId: string | null): void;
  updateFlowNodeSceneSpeakers(cardId: string, entityIds: string[]): void;
  updateFlowNodeCardSize(cardId: string, size: CardSize): void;
  changeFlowNodeKind(cardId: string, kind: FlowNodeKind): void;
  reconnectFlowEdge(edgeId: string, patch: Partial<FlowEdge>): void;
  updateFlowEdgeLabel(edgeId: string, text: string): void;
  updateFlowEdgeCondition(edgeId: string, condition: ConditionData | null): void;
  updateFlowEdgeVisibilityMode(edgeId: string, mode: string): void;
  updateFlowEdgeInstruction(edgeId: string, instruction: InstructionData | null): void;
  updateFlowEdgeVoiceAsset(edgeId: string, assetId: string | null): void;
  deleteFlowEdges(edgeIds: string[]): void;
  normalizeCurrentFlowEdgeHandles(): void;
  deleteFlowNodes(cardIds: string[]): void;
  enterContainer(cardId: string): void;
  /**
   * Inserts a resolved AI plan into the open flow with its new variables,
   * items and nested flows, as one edit. False (nothing changed) when no flow
   * is open, the open flow is not the one the plan was made for, or the edit
   * was refused.
   */
  applyValidatedAiFlowPlan(plan: ValidatedAiFlowPlan, options?: AiPlanInsertOptions | null): boolean;
}

const ENTERABLE = new Set<FlowNodeKind>(['flow', 'dialogue', 'task']);
const TASK_STATES = ['notStarted', 'active', 'completed', 'failed'];

const isText = (v: unknown): v is string => typeof v === 'string';
const isId = (v: unknown): v is string => typeof v === 'string' && v !== '';
const isFinitePoint = (p: unknown): p is FlowPosition =>
  isPlainObject(p) && typeof p.x === 'number' && Number.isFinite(p.x) && typeof p.y === 'number' && Number.isFinite(p.y);

function isCard(value: unknown): value is FlowNode {
  return (
    isPlainObject(value) &&
    isId(value.id) &&
    (FLOW_NODE_KINDS as readonly unknown[]).includes(value.kind) &&
    isFinitePoint(value.position) &&
    isPlainObject(value.data) &&
    isText(value.data.label)
  );
}

function isEdge(value: unknown): value is FlowEdge {
  if (!isPlainObject(value) || !isId(value.id) || !isId(value.source) || !isId(value.target)) return false;
  for (const key of ['sourceHandle', 'targetHandle', 'label']) if (value[key] !== undefined && !isText(value[key])) return false;
  return value.autoRoute === undefined || typeof value.autoRoute === 'boolean';
}

function isValidatedPlan(value: unknown): value is ValidatedAiFlowPlan {
  if (!isPlainObject(value) || !isId(value.flowId) || !Array.isArray(value.nodes) || !Array.isArray(value.edges)) return false;
  if (!value.nodes.every((n) => isPlainObject(n) && isCard(n.node))) return false;
  if (!value.edges.every((e) => isPlainObject(e) && isId(e.sourceId) && isId(e.targetId) && isText(e.sourceHandle) && isText(e.targetHandle))) return false;
  const lists = [value.newVariables, value.newEntities, value.newChildFlows];
  return lists.every((list) => list === undefined || (Array.isArray(list) && list.every((item) => isPlainObject(item) && isId(item.id))));
}

const withFlow = (project: Project, flow: FlowGraph): Project => ({
  ...project,
  data: { ...project.data, flows: { ...project.data.flows, [flow.id]: flow } },
});

const setKey = <T extends object>(record: T, key: string, value: unknown): T => {
  const next = { ...record } as Record<string, unknown>;
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next as T;
};

const withFlows = (project: Project, flows: Record<string, FlowGraph>): Project =>
  flows === project.data.flows ? project : { ...project, data: { ...project.data, flows } };

export function createFlowActions(ctx: StoreContext): FlowActions {
  const state = () => ctx.getState();
  /** The current flow, when a project is open and it exists. */
  const currentFlow = (): FlowGraph | undefined => {
    const { currentProject, currentFlowId } = state();
    if (!currentProject || !currentFlowId || !Object.hasOwn(currentProject.data.flows, currentFlowId)) return undefined;
    return currentProject.data.flows[currentFlowId];
  };
  const cardOf = (id: unknown) => {
    const flow = isText(id) ? currentFlow() : undefined;
    return flow ? cardIndexOf(flow.nodes).get(id as string) : undefined;
  };
  const edgeOf = (id: unknown) => (isText(id) ? currentFlow()?.edges.find((e) => e.id === id) : undefined);

  /** One edit of the current flow; `after` may change the whole project afterwards. */
  const editFlow = (fn: (flow: FlowGraph) => FlowGraph, after?: (project: Project) => Project) => {
    const flowId = state().currentFlowId;
    if (!flowId || !currentFlow()) return false;
    return ctx.commit((project) => {
      const flow = project.data.flows[flowId];
      if (!flow) return project;
      const next = withFlow(project, fn(flow));
      return after ? after(next) : next;
    });
  };
  const editCard = (cardId: string, fn: (card: FlowNode) => FlowNode, after?: (project: Project) => Project) => {
    if (!cardOf(cardId)) return false;
    return editFlow((flow) => {
      const at = flow.nodes.findIndex((n) => n.id === cardId);
      if (at < 0) return flow;
      const nodes = flow.nodes.slice();
      nodes[at] = fn(nodes[at]);
      // One card changed: its neighbours' index goes on with the new list instead of being built again.
      carryCardIndex(flow.nodes, nodes, [at]);
      return { ...flow, nodes };
    }, after);
  };
  const setData = (cardId: string, key: string, value: unknown, after?: (project: Project) => Project) =>
    editCard(cardId, (card) => ({ ...card, data: setKey(card.data, key, value) }), after);
  const editEdge = (edgeId: string, fn: (edge: FlowEdge) => FlowEdge, refresh = false) => {
    if (!edgeOf(edgeId)) return false;
    return editFlow((flow) => {
      const next = { ...flow, edges: flow.edges.map((e) => (e.id === edgeId ? fn(e) : e)) };
      return refresh ? refreshFlowConnections(next) : next;
    });
  };
  const derived = (project: Project) => syncDerivedVariables(project);
  const optionalId = (v: unknown) => v === null || v === undefined || v === '' || isText(v);

  return {
    applyValidatedAiFlowPlan(plan, options) {
      const flow = currentFlow();
      if (!flow || !isValidatedPlan(plan) || plan.flowId !== flow.id) return false;
      // Applying the same plan twice would add its variables and items twice.
      if (plan.nodes.some((n) => cardOf(n.node.id))) return false;
      return editFlow(
        (f) => insertAiFlowPlan(f, plan, options),
        (project) => {
          const flows = { ...project.data.flows };
          for (const child of plan.newChildFlows ?? []) flows[child.id] = child;
          return derived({
            ...project,
            data: {
              ...project.data,
              flows,
              variables: plan.newVariables?.length ? [...project.data.variables, ...plan.newVariables] : project.data.variables,
              entities: plan.newEntities?.length ? [...project.data.entities, ...plan.newEntities] : project.data.entities,
            },
          });
        },
      );
    },

    setCurrentFlow(flowId) {
      const p = state().currentProject;
      if (!p || !isText(flowId) || !Object.hasOwn(p.data.flows, flowId)) return;
      ctx.setState({ currentFlowId: flowId });
    },

    renameFlow(flowId, name) {
      const p = state().currentProject;
      if (!p || !isText(flowId) || !Object.hasOwn(p.data.flows, flowId) || !isText(name)) return;
      ctx.commit((project) => derived(withFlows(project, renameFlowWithCards(project.data.flows, flowId, name))));
    },

    addFlowNode(card) {
      const flow = currentFlow();
      if (!flow || !isCard(card) || flow.nodes.some((n) => n.id === card.id)) return;
      editFlow((f) => ({ ...f, nodes: [...f.nodes, card] }), derived);
    },

    addFlowNodeWithEdge(card, edge) {
      const flow = currentFlow();
      if (!flow || !isCard(card) || !isEdge(edge) || flow.nodes.some((n) => n.id === card.id)) return;
      const ids = new Set([...flow.nodes.map((n) => n.id), card.id]);
      if (!ids.has(edge.source) || !ids.has(edge.target)) return;
      editFlow((f) => refreshFlowConnections({ ...f, nodes: [...f.nodes, card], edges: [...f.edges, edge] }), derived);
    },

    addNextDialogueLineFrom(cardId, speakerEntityId) {
      const p = state().currentProject;
      const flowId = state().currentFlowId;
      if (!p || !flowId || !isText(cardId) || (speakerEntityId !== undefined && !isText(speakerEntityId))) return null;
      const proposal = nextDialogueLine(p, flowId, cardId, speakerEntityId || undefined);
      if (!proposal) return null;
      const ok = editFlow((f) => ({ ...f, nodes: [...f.nodes, proposal.node], edges: [...f.edges, proposal.edge] }));
      return ok ? proposal.newNodeId : null;
    },

    connectFlowEdge(edge) {
      const flow = currentFlow();
      if (!flow || !isEdge(edge)) return;
      if (!cardOf(edge.source) || !cardOf(edge.target)) return;
      editFlow((f) => refreshFlowConnections({ ...f, edges: [...f.edges, edge] }));
    },

    insertNodeIntoEdge(edgeId, cardId) {
      const edge = edgeOf(edgeId);
      if (!edge || !cardOf(cardId) || edge.source === cardId || edge.target === cardId) return;
      const [first, second] = splitEdgeAtCard(edge, cardId);
      editFlow((f) => refreshFlowConnections({ ...f, edges: [...f.edges.filter((e) => e.id !== edgeId), first, second] }));
    },

    updateFlowNodePositions(entries) {
      if (!Array.isArray(entries) || entries.length === 0) return;
      const positions = new Map<string, FlowPosition>();
      for (const entry of entries) {
        if (!isPlainObject(entry) || !cardOf(entry.id) || !isFinitePoint(entry.position)) return;
        positions.set(entry.id as string, { x: entry.position.x, y: entry.position.y });
      }
      editFlow((f) => ({ ...f, nodes: f.nodes.map((n) => (positions.has(n.id) ? { ...n, position: positions.get(n.id)! } : n)) }));
    },

    updateFlowNodeLabel(cardId, label) {
      if (!isText(label)) return;
      const card = cardOf(cardId);
      const child = card?.data.childFlowId;
      // Only a task's or a clue's label names variables: typing elsewhere skips the pass over every card.
      const names = card?.kind === 'task' || card?.kind === 'clue';
      editCard(cardId, (c) => ({ ...c, data: { ...c.data, label } }), (project) => {
        const renamed = withFlows(project, renameChildFlow(project.data.flows, child, label));
        return names ? derived(renamed) : renamed;
      });
    },

    updateFlowNodeContent(cardId, text) {
      if (isText(text)) setData(cardId, 'content', text);
    },
    updateFlowNodeCondition(cardId, condition) {
      if (isPlainObject(condition)) setData(cardId, 'condition', condition);
    },
    updateFlowNodeInstruction(cardId, instruction) {
      if (isPlainObject(instruction)) setData(cardId, 'instruction', instruction);
    },
    updateFlowNodePuzzle(cardId, puzzle) {
      if (isPlainObject(puzzle)) setData(cardId, 'puzzle', puzzle);
    },
    updateFlowNodeTrigger(cardId, trigger) {
      if (isPlainObject(trigger)) setData(cardId, 'trigger', trigger);
    },
    updateFlowNodeInventory(cardId, inventory) {
      if (isPlainObject(inventory)) setData(cardId, 'inventory', inventory);
    },
    updateFlowNodeAudio(cardId, audio) {
      if (isPlainObject(audio)) setData(cardId, 'audio', audio);
    },

    updateFlowNodeTimer(cardId, timer) {
      if (!cardOf(cardId) || !isPlainObject(timer)) return;
      editFlow((f) => refreshFlowConnections(applyCardTimer(f, cardId, timer)));
    },

    updateFlowNodeTaskState(cardId, taskState) {
      if (!TASK_STATES.includes(taskState)) return;
      setData(cardId, 'taskState', taskState, derived);
    },
    updateFlowNodeColor(cardId, color) {
      if (isText(color)) setData(cardId, 'color', color === '' ? undefined : color);
    },
    updateFlowNodeNoteVisibility(cardId, visibility) {
      if (isText(visibility)) setData(cardId, 'noteVisibility', visibility);
    },
    updateFlowNodeImage(cardId, assetId) {
      if (optionalId(assetId)) setData(cardId, 'imageAssetId', assetId || undefined);
    },
    updateFlowNodeSketch(cardId, sketchId) {
      const p = state().currentProject;
      if (!p || !optionalId(sketchId)) return;
      if (sketchId && !Object.hasOwn(p.data.sketches, sketchId)) return;
      setData(cardId, 'sketchId', sketchId || undefined);
    },
    updateFlowNodeVoiceAsset(cardId, assetId) {
      if (optionalId(assetId)) setData(cardId, 'voiceAssetId', assetId || undefined);
    },
    updateFlowNodeVoiceFileName(cardId, text) {
      if (isText(text)) setData(cardId, 'voiceFileName', text.trim() || undefined);
    },
    updateFlowNodeVoiceDirection(cardId, text) {
      if (isText(text)) setData(cardId, 'voiceDirection', text.trim() || undefined);
    },
    updateFlowNodeSpeaker(cardId, entityId) {
      if (optionalId(entityId)) setData(cardId, 'speakerEntityId', entityId || undefined);
    },

    updateFlowNodeSceneSpeakers(cardId, entityIds) {
      if (!Array.isArray(entityIds) || !entityIds.every(isId)) return;
      const list = [...new Set(entityIds)];
      editCard(cardId, (card) => {
        let data = setKey(card.data, 'speakerEntityIds', list.length > 0 ? list : undefined);
        data = setKey(data, 'speakerEntityId', list[0]);
        return { ...card, data };
      });
    },

    updateFlowNodeCardSize(cardId, size) {
      const card = cardOf(cardId);
      if (!card || card.kind === 'group' || !isPlainObject(size)) return;
      const { width, height } = size;
      if (typeof width !== 'number' || typeof height !== 'number' || !(width > 0) || !(height > 0)) return;
      if (!Number.isFinite(width) || !Number.isFinite(height)) return;
      setData(cardId, 'cardSize', { width, height });
    },

    changeFlowNodeKind(cardId, kind) {
      // Group cards are made only by grouping cards.
      if (!(FLOW_NODE_KINDS as readonly unknown[]).includes(kind) || kind === 'group') return;
      editCard(
        cardId,
        (card) => {
          const data: FlowNodeData = { ...card.data };
          if (kind === 'puzzle' && data.puzzle === undefined) data.puzzle = defaultPuzzleData();
          if (kind === 'trigger' && data.trigger === undefined) data.trigger = defaultTriggerData();
          if (kind === 'inventory' && data.inventory === undefined) data.inventory = defaultInventoryChangeData();
          if (kind === 'timer' && data.timer === undefined) data.timer = defaultTimerData();
          if (kind === 'audio' && data.audio === undefined) data.audio = defaultAudioData();
          if (kind === 'instruction' && data.instruction === undefined) data.instruction = defaultInstructionData();
          if (kind === 'task' && data.taskState === undefined) data.taskState = 'notStarted';
          return { ...card, kind, data };
        },
        derived,
      );
    },

    reconnectFlowEdge(edgeId, patch) {
      const edge = edgeOf(edgeId);
      if (!edge || !isPlainObject(patch)) return;
      const next = { ...edge, ...patch, id: edge.id };
      if (!isEdge(next) || !cardOf(next.source) || !cardOf(next.target)) return;
      editFlow((f) => normalizeAnnotationEdges(refreshFlowConnections({ ...f, edges: f.edges.map((e) => (e.id === edgeId ? next : e)) })));
    },

    updateFlowEdgeLabel(edgeId, text) {
      if (isText(text)) editEdge(edgeId, (e) => setKey(e, 'label', text.trim() || undefined));
    },
    updateFlowEdgeCondition(edgeId, condition) {
      if (condition === null || isPlainObject(condition)) editEdge(edgeId, (e) => setKey(e, 'condition', condition ?? undefined));
    },
    updateFlowEdgeVisibilityMode(edgeId, mode) {
      if (isText(mode)) editEdge(edgeId, (e) => setKey(e, 'visibilityMode', mode));
    },
    updateFlowEdgeInstruction(edgeId, instruction) {
      if (instruction === null || isPlainObject(instruction)) {
        editEdge(edgeId, (e) => setKey(e, 'instruction', instruction ?? undefined));
      }
    },
    updateFlowEdgeVoiceAsset(edgeId, assetId) {
      if (optionalId(assetId)) editEdge(edgeId, (e) => setKey(e, 'voiceAssetId', assetId || undefined));
    },

    deleteFlowEdges(edgeIds) {
      if (!Array.isArray(edgeIds)) return;
      const ids = new Set(edgeIds.filter((id) => edgeOf(id)));
      if (ids.size === 0) return;
      editFlow((f) => refreshFlowConnections({ ...f, edges: f.edges.filter((e) => !ids.has(e.id)) }));
    },

    normalizeCurrentFlowEdgeHandles() {
      if (!currentFlow()) return;
      editFlow((f) => normalizeEdgeHandles(f));
    },

    deleteFlowNodes(cardIds) {
      const flow = currentFlow();
      if (!flow || !Array.isArray(cardIds)) return;
      const ids = new Set(cardIds.filter((id) => isText(id)));
      const removed = flow.nodes.filter((n) => ids.has(n.id));
      if (removed.length === 0) return;
      const flowId = flow.id;
      const pins = removed.filter((n) => n.kind === 'outputPin').map((n) => n.id);
      const inner = childFlowIdsOf(removed);
      const tasks = removed.filter((n) => n.kind === 'task').map((n) => n.id);
      const clues = removed.filter((n) => n.kind === 'clue').map((n) => n.id);
      ctx.commit((project) => {
        const current = project.data.flows[flowId];
        if (!current) return project;
        let next = withFlow(project, refreshFlowConnections(removeCards(current, ids)));
        if (pins.length > 0) next = removeOutputPinEdges(next, flowId, pins);
        if (inner.size > 0) next = pruneOrphanFlows(next, inner);
        return syncDerivedVariables(next, tasks, clues);
      });
    },

    enterContainer(cardId) {
      const p = state().currentProject;
      const flow = currentFlow();
      const card = cardOf(cardId);
      if (!p || !flow || !card || !ENTERABLE.has(card.kind)) return;
      const cast = card.kind === 'dialogue' ? sceneCast(card.data) : [];
      const child = card.data.childFlowId;
      if (isText(child) && Object.hasOwn(p.data.flows, child)) {
        const inner = p.data.flows[child];
        const seeded = seedSceneCast(p, inner, cast);
        if (seeded === inner) {
          ctx.setState({ currentFlowId: child });
          return;
        }
        ctx.commit((project) => withFlow(project, seeded), { flowId: child });
        return;
      }
      const label = typeof card.data.label === 'string' ? card.data.label : '';
      const created = newFlowGraph(label || 'Untitled', flow.id);
      // A line of a scene opens its branches: the line keeps its own text.
      const line = card.kind === 'dialogue' && isSceneFlow(p, flow.id);
      const filled = card.kind !== 'dialogue' ? created : line ? seedSceneCast(p, created, cast) : seedSceneFlow(p, created, card);
      // The line that stood on a dialogue card moved into its new scene; other cards keep their text.
      const moved = card.kind === 'dialogue' && !line && typeof card.data.content === 'string' && card.data.content.trim() !== '';
      ctx.commit(
        (project) => {
          const parent = project.data.flows[flow.id];
          const nodes = parent.nodes.map((n) => {
            if (n.id !== cardId) return n;
            const data = { ...n.data, childFlowId: filled.id };
            if (moved) {
              delete data.content;
              delete data.voiceAssetId;
              delete data.voiceFileName;
              delete data.voiceDirection;
            }
            return { ...n, data };
          });
          return withFlow(withFlow(project, { ...parent, nodes }), filled);
        },
        { flowId: filled.id },
      );
    },
  };
}
