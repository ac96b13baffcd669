/**
 * Flow actions on groups, on deleting a selection that holds groups, and on
 * copy, cut and paste between flows. Each is one undoable edit of the open
 * flow (a copy is no edit) and ends with the connections refreshed.
 */
import { isPlainObject } from '@/lib/model/records';
import { syncDerivedVariables } from '@/lib/model/normalize';
import type { CardSize, FlowGraph, FlowPosition, Project } from '@/lib/model/types';
import { refreshFlowConnections } from '@/lib/flow/groupIo';
import { childFlowIdsOf, pruneOrphanFlows, removeCards, removeOutputPinEdges } from '@/lib/flow/cardRemoval';
import {
  createGroupFromCards,
  fitGroupToCards,
  planGroupDelete,
  splitGroupIds,
  toggleGroupCollapsed,
  ungroupCards,
} from '@/lib/flow/groupFrames';
import { buildFlowClipboard, NOTHING_TO_PASTE, pasteFlowClipboard } from '@/lib/flow/selectionTransfer';
import { useUiStore } from './uiStore';
import type { StoreContext } from './projectStoreTypes';

export interface GroupClipboardActions {
  createFlowGroup(cardIds: string[]): string | null;
  ungroupFlowGroup(groupId: string): void;
  toggleFlowGroupCollapsed(groupId: string): void;
  refreshFlowGroupBounds(groupId: string): void;
  updateFlowGroupSize(groupId: string, size: CardSize, manual?: boolean): void;
  applyFlowDeleteSelection(cardIds: string[], mode?: 'frameOnly' | 'withChildren' | null): void;
  copyFlowSelection(cardIds: string[]): string[];
  cutFlowSelection(cardIds: string[]): string[];
  pasteFlowClipboardAt(position: FlowPosition, pasteIndex: number): string[];
}

const isText = (v: unknown): v is string => typeof v === 'string';
const isFinitePoint = (p: unknown): p is FlowPosition =>
  isPlainObject(p) && typeof p.x === 'number' && Number.isFinite(p.x) && typeof p.y === 'number' && Number.isFinite(p.y);

const withFlow = (project: Project, flow: FlowGraph): Project => ({
  ...project,
  data: { ...project.data, flows: { ...project.data.flows, [flow.id]: flow } },
});

/**
 * The clean-up after cards left a flow: connections through removed output
 * pins in the parent flow, inner flows nobody opens any more, and the
 * variables of removed task and clue cards.
 */
function afterRemoval(project: Project, flowId: string, removed: readonly { id: string; kind: string; data: { childFlowId?: unknown } }[]): Project {
  let next = project;
  const pins = removed.filter((n) => n.kind === 'outputPin').map((n) => n.id);
  if (pins.length > 0) next = removeOutputPinEdges(next, flowId, pins);
  const inner = childFlowIdsOf(removed as never);
  if (inner.size > 0) next = pruneOrphanFlows(next, inner);
  const tasks = removed.filter((n) => n.kind === 'task').map((n) => n.id);
  const clues = removed.filter((n) => n.kind === 'clue').map((n) => n.id);
  return syncDerivedVariables(next, tasks, clues);
}

export function createGroupClipboardActions(ctx: StoreContext): GroupClipboardActions {
  const state = () => ctx.getState();
  const currentFlow = (): FlowGraph | undefined => {
    const { currentProject, currentFlowId } = state();
    if (!currentProject || !currentFlowId || !Object.hasOwn(currentProject.data.flows, currentFlowId)) return undefined;
    return currentProject.data.flows[currentFlowId];
  };
  const groupOf = (id: unknown) => (isText(id) ? currentFlow()?.nodes.find((n) => n.id === id && n.kind === 'group') : undefined);
  const editFlow = (fn: (flow: FlowGraph) => FlowGraph, after?: (project: Project, flowId: string) => Project) => {
    const flowId = state().currentFlowId;
    if (!flowId || !currentFlow()) return false;
    return ctx.commit((project) => {
      const flow = project.data.flows[flowId];
      if (!flow) return project;
      const next = withFlow(project, fn(flow));
      return after ? after(next, flowId) : next;
    });
  };

  /** Removes the cards in one edit, with what hangs on them. */
  const deleteCards = (ids: Set<string>, ungroupIds: readonly string[] = []) => {
    const flow = currentFlow();
    if (!flow) return false;
    const removed = flow.nodes.filter((n) => ids.has(n.id));
    if (removed.length === 0 && ungroupIds.length === 0) return false;
    return editFlow(
      (f) => {
        let next = f;
        for (const id of ungroupIds) next = ungroupCards(next, id);
        return refreshFlowConnections(removeCards(next, ids));
      },
      (project, flowId) => afterRemoval(project, flowId, removed),
    );
  };

  const copyInto = (cardIds: string[], mode: 'copy' | 'cut') => {
    const project = state().currentProject;
    const flow = currentFlow();
    if (!project || !flow || !Array.isArray(cardIds)) return { clipboard: null, warnings: [] as string[] };
    return buildFlowClipboard(project, flow.id, cardIds.filter(isText), mode);
  };

  return {
    createFlowGroup(cardIds) {
      const flow = currentFlow();
      if (!flow || !Array.isArray(cardIds)) return null;
      const wanted = new Set(cardIds.filter(isText));
      const ids = flow.nodes.filter((n) => wanted.has(n.id) && n.kind !== 'group').map((n) => n.id);
      if (ids.length < 2) return null;
      const made = createGroupFromCards(flow, ids);
      if (!made) return null;
      const ok = editFlow(() => refreshFlowConnections(fitGroupToCards(made.flow, made.groupId)));
      return ok ? made.groupId : null;
    },

    ungroupFlowGroup(groupId) {
      if (!groupOf(groupId)) return;
      editFlow((f) => ungroupCards(f, groupId));
    },

    toggleFlowGroupCollapsed(groupId) {
      if (!groupOf(groupId)) return;
      editFlow((f) => {
        const next = refreshFlowConnections(toggleGroupCollapsed(f, groupId));
        return fitGroupToCards(next, groupId);
      });
    },

    refreshFlowGroupBounds(groupId) {
      if (!groupOf(groupId)) return;
      editFlow((f) => {
        const nodes = f.nodes.map((n) => (n.id === groupId ? { ...n, data: { ...n.data, groupManualSize: false } } : n));
        return fitGroupToCards({ ...f, nodes }, groupId);
      });
    },

    updateFlowGroupSize(groupId, size, manual = true) {
      if (!groupOf(groupId) || !isPlainObject(size) || typeof manual !== 'boolean') return;
      const { width, height } = size;
      if (typeof width !== 'number' || typeof height !== 'number' || !Number.isFinite(width) || !Number.isFinite(height)) return;
      if (!(width > 0) || !(height > 0)) return;
      editFlow((f) => ({
        ...f,
        nodes: f.nodes.map((n) => (n.id === groupId ? { ...n, data: { ...n.data, groupSize: { width, height }, groupManualSize: manual } } : n)),
      }));
    },

    applyFlowDeleteSelection(cardIds, mode) {
      const flow = currentFlow();
      if (!flow || !Array.isArray(cardIds)) return;
      const known = new Set(flow.nodes.map((n) => n.id));
      const ids = cardIds.filter((id) => isText(id) && known.has(id));
      if (ids.length === 0) return;
      const { groupIds, otherIds } = splitGroupIds(flow, ids);
      if (groupIds.length === 0) {
        deleteCards(new Set(otherIds));
        return;
      }
      if (mode !== 'frameOnly' && mode !== 'withChildren') return;
      const plan = planGroupDelete(flow, groupIds, otherIds, mode);
      deleteCards(new Set(plan.deleteIds), plan.ungroupIds);
    },

    copyFlowSelection(cardIds) {
      const { clipboard, warnings } = copyInto(cardIds, 'copy');
      if (!state().currentProject || !currentFlow()) return warnings;
      const ui = useUiStore.getState();
      ui.setFlowClipboard(clipboard);
      ui.resetFlowClipboardPasteStack();
      return warnings;
    },

    cutFlowSelection(cardIds) {
      const { clipboard, warnings } = copyInto(cardIds, 'cut');
      if (!clipboard) return warnings;
      // Under the merge lock nothing is deleted, so nothing is taken either.
      if (ctx.isMergeLocked()) return warnings;
      const ui = useUiStore.getState();
      ui.setFlowClipboard(clipboard);
      ui.resetFlowClipboardPasteStack();
      deleteCards(new Set(clipboard.nodes.map((n) => n.id)));
      return warnings;
    },

    pasteFlowClipboardAt(position, pasteIndex) {
      const clipboard = useUiStore.getState().flowClipboard;
      const flowId = state().currentFlowId;
      if (!clipboard || !state().currentProject || !flowId || !currentFlow()) return [NOTHING_TO_PASTE];
      if (!isFinitePoint(position)) return [NOTHING_TO_PASTE];
      const index = typeof pasteIndex === 'number' && Number.isFinite(pasteIndex) && pasteIndex >= 0 ? Math.floor(pasteIndex) : 0;
      let result: { pastedNodeIds: string[]; warnings: string[] } = { pastedNodeIds: [], warnings: [] };
      const ok = ctx.commit((project) => {
        const pasted = pasteFlowClipboard(project, flowId, clipboard, position, index);
        result = pasted.result;
        return pasted.project === project ? project : syncDerivedVariables(pasted.project);
      });
      if (!ok) return result.warnings;
      const ui = useUiStore.getState();
      if (clipboard.mode === 'cut') ui.setFlowClipboard(null);
      if (result.pastedNodeIds.length > 0) ui.setSelectedFlowNodeIds(result.pastedNodeIds);
      return result.warnings;
    },
  };
}
