/**
 * The canvas's lists follow the project store and the selection follows the
 * UI store both ways. What to do on a store change is decided by
 * `decideStoreSync`; this hook only carries it out.
 */
import { useCallback, useEffect, useRef, type Dispatch, type MutableRefObject, type SetStateAction } from 'react';
import type { OnSelectionChangeParams, ReactFlowState } from '@xyflow/react';
import { decideStoreSync, withSelection } from '@/lib/flow/canvasSync';
import { flowViewSignature } from '@/lib/flow/shownEdges';
import type { FlowGraph } from '@/lib/model/types';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import type { CanvasFlags } from './canvasFlags';
import { applyEdgePatch, applyNodePatch, keepUnchanged, keepUnchangedEdges, planCardPatch, toCanvasEdges, toCanvasNodes, type CanvasEdge, type CanvasNode, type EdgeTypeOptions } from './canvasNodes';
import type { ResolvedTheme } from '@/lib/settings/apply';

export const currentFlowOf = (): FlowGraph | undefined => {
  const { currentProject, currentFlowId } = useProjectStore.getState();
  return currentProject && currentFlowId && Object.hasOwn(currentProject.data.flows, currentFlowId)
    ? currentProject.data.flows[currentFlowId]
    : undefined;
};

const signatureOf = (flow: unknown) => flowViewSignature(flow as FlowGraph | undefined);
/** The cards the last store change patched on the canvas (their canvas cards already hold what the store holds). */
const lastPatched = new Set<string>();

/** Whether the store change just made was patched onto this card; asks once. */
export function takeCanvasPatched(cardId: string): boolean {
  return lastPatched.delete(cardId);
}

/** No flow has this signature. */
const STALE_SIGNATURE = '\u0000stale';

export interface StoreSyncDeps {
  storeApi: { setState(partial: Partial<ReactFlowState<CanvasNode, CanvasEdge>>): void };
  setNodes: Dispatch<SetStateAction<CanvasNode[]>>;
  setEdges: Dispatch<SetStateAction<CanvasEdge[]>>;
  flags: MutableRefObject<CanvasFlags>;
  theme: ResolvedTheme;
  options: EdgeTypeOptions;
  suppressFor(frames: number): void;
  requestFit(): void;
}

export function useCanvasStoreSync({ storeApi, setNodes, setEdges, flags, theme, options, suppressFor, requestFit }: StoreSyncDeps) {
  const look = useRef({ theme, options });
  look.current = { theme, options };

  const selectOnly = useCallback(
    (ids: string[]) => {
      useUiStore.getState().setSelectedFlowNodeIds(ids);
      setNodes((nds) => withSelection(nds, ids));
    },
    [setNodes],
  );

  const fullRebuild = useCallback(() => {
    const flow = currentFlowOf();
    const ui = useUiStore.getState();
    const pending = ui.consumePendingFlowNodeSelection();
    const selection = pending ? [pending] : useUiStore.getState().selectedFlowNodeIds;
    suppressFor(2);
    if (pending) useUiStore.getState().setSelectedFlowNodeIds([pending]);
    setNodes((prev) => (flow ? keepUnchanged(toCanvasNodes(flow, selection), prev) : []));
    setEdges((prev) => (flow ? keepUnchangedEdges(toCanvasEdges(flow, look.current.theme, look.current.options), prev) : []));
    if (selection.length <= 1) storeApi.setState({ nodesSelectionActive: false });
  }, [storeApi, suppressFor, setNodes, setEdges]);

  useEffect(() => {
    const check = () => {
      const { currentFlowId: flowId } = useProjectStore.getState();
      const sync = flags.current.sync;
      const flow = currentFlowOf();
      // A store change that leaves the flow as it was (the save status an edit
      // sets right after it) keeps the mark of the cards the edit patched.
      if (flow !== sync.flow || flowId !== sync.flowId) lastPatched.clear();
      // Typing in a card changes that card alone: patch it (and its connections)
      // instead of rebuilding, or even comparing, every card of the flow.
      if (flow && sync.flow && flow !== sync.flow && flowId === sync.flowId && sync.dragFlowId === null && !sync.ownWrite && useUiStore.getState().pendingFlowNodeSelection === null) {
        const patch = planCardPatch(sync.flow as FlowGraph, flow, useUiStore.getState().selectedFlowNodeIds, look.current.theme, look.current.options);
        if (patch) {
          // The next change that is no patch compares against no signature, so it rebuilds.
          flags.current.sync = { ...sync, flow, signature: STALE_SIGNATURE };
          for (const id of patch.nodes.keys()) lastPatched.add(id);
          // Cards read their text from the store: a keystroke leaves the canvas's card list as it is.
          if (!patch.textOnly) setNodes((prev) => applyNodePatch(prev, patch.nodes));
          if (patch.edges.size > 0) setEdges((prev) => applyEdgePatch(prev, patch.edges));
          return;
        }
      }
      const { action, next } = decideStoreSync(sync, flowId, flow, signatureOf);
      flags.current.sync = next;
      if (action === 'switch') {
        // Flow switch: selection reset, lists rebuilt, view fitted.
        const pending = useUiStore.getState().pendingFlowNodeSelection;
        if (!pending) useUiStore.getState().setSelectedFlowNodeIds([]);
        fullRebuild();
        if (flowId) requestFit();
      } else if (action === 'rebuild') {
        fullRebuild();
      }
    };
    check();
    return useProjectStore.subscribe(check);
  }, [fullRebuild, requestFit, flags, setNodes, setEdges]);

  // Connection look follows the settings and the theme at once.
  const firstLook = useRef(true);
  useEffect(() => {
    if (firstLook.current) {
      firstLook.current = false;
      return;
    }
    const flow = currentFlowOf();
    setEdges(flow ? toCanvasEdges(flow, theme, options) : []);
  }, [theme, options, setEdges]);

  // Selection from the store to the canvas.
  useEffect(() => {
    let frame = 0;
    // A selection made while the canvas settles after a rebuild is shown once it has settled.
    const showWhenSettled = () => {
      frame = 0;
      if (flags.current.suppress > 0) {
        frame = requestAnimationFrame(showWhenSettled);
        return;
      }
      setNodes((nds) => withSelection(nds, useUiStore.getState().selectedFlowNodeIds));
    };
    const stop = useUiStore.subscribe((s, prev) => {
      if (s.selectedFlowNodeIds === prev.selectedFlowNodeIds) return;
      // A card queued for selection right after the edit that made it (the
      // rebuild for that edit has already run) is selected here at once.
      const queued = s.pendingFlowNodeSelection;
      const queuedHere = queued !== null && queued !== prev.pendingFlowNodeSelection && !!currentFlowOf()?.nodes.some((n) => n.id === queued);
      if (!queuedHere && flags.current.suppress > 0) {
        if (!frame) frame = requestAnimationFrame(showWhenSettled);
        return;
      }
      if (queuedHere) useUiStore.getState().consumePendingFlowNodeSelection();
      setNodes((nds) => withSelection(nds, s.selectedFlowNodeIds));
    });
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [flags, setNodes]);

  // Selection from the canvas to the store.
  const onSelectionChange = useCallback(
    ({ nodes: selected }: OnSelectionChangeParams<CanvasNode, CanvasEdge>) => {
      const f = flags.current;
      if (f.suppress > 0 && !f.userSelect) return;
      f.userSelect = false;
      const ids = selected.map((n) => n.id);
      const stored = useUiStore.getState().selectedFlowNodeIds;
      if (ids.length === stored.length && ids.every((id, i) => id === stored[i])) return;
      useUiStore.getState().setSelectedFlowNodeIds(ids);
    },
    [flags],
  );

  return { selectOnly, onSelectionChange };
}

type CanvasStore = {
  getState(): ReactFlowState<CanvasNode, CanvasEdge>;
  subscribe(listener: (s: ReactFlowState<CanvasNode, CanvasEdge>, prev: ReactFlowState<CanvasNode, CanvasEdge>) => void): () => void;
};

const sameIds = (a: readonly CanvasNode[], b: readonly CanvasNode[]) => a.length === b.length && a.every((n, i) => n.id === b[i].id);
const selectedOf = (nodes: readonly CanvasNode[]) => nodes.filter((n) => n.selected);

/**
 * Tells `onSelectionChange` the selected cards whenever the canvas's card list
 * changes what is selected. The canvas changes its selection only through a
 * new card list, so a change of the view (every frame of a pan) costs one
 * comparison here instead of a pass over every card and connection.
 */
export function useCanvasSelectionListener(storeApi: CanvasStore, onSelectionChange: (params: OnSelectionChangeParams<CanvasNode, CanvasEdge>) => void) {
  const handler = useRef(onSelectionChange);
  handler.current = onSelectionChange;
  useEffect(() => {
    let selected = selectedOf(storeApi.getState().nodes);
    return storeApi.subscribe((s, prev) => {
      if (s.nodes === prev.nodes) return;
      const next = selectedOf(s.nodes);
      if (sameIds(next, selected)) return;
      selected = next;
      handler.current({ nodes: next, edges: [] });
    });
  }, [storeApi]);
}

/**
 * Writes card positions the canvas already shows, marked as its own write so
 * the store's change is taken as it is instead of rebuilding the lists. A
 * write the store turned down leaves no mark behind for the next change.
 */
export function writeOwnPositions(f: CanvasFlags, entries: { id: string; position: { x: number; y: number } }[]) {
  const before = currentFlowOf();
  f.sync = { ...f.sync, ownWrite: true };
  useProjectStore.getState().updateFlowNodePositions(entries);
  if (currentFlowOf() === before) f.sync = { ...f.sync, ownWrite: false };
}
