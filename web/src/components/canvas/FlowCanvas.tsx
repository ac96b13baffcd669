/**
 * The editor of the open flow: cards and connections on the node-graph
 * canvas. It never edits the project itself; every change goes through a
 * project store action, and the canvas rebuilds its lists from the store
 * when the flow's view signature or the open flow changes.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  applyEdgeChanges,
  applyNodeChanges,
  Background,
  BackgroundVariant,
  ConnectionMode,
  Controls,
  MiniMap,
  ReactFlow,
  SelectionMode,
  useConnection,
  useReactFlow,
  useStoreApi,
  ViewportPortal,
  type EdgeChange,
  type NodeChange,
  type OnSelectionChangeParams,
  type Viewport,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import './canvas.css';
import { useShallow } from 'zustand/react/shallow';
import type { FlowNodeKind, FlowPosition } from '@/lib/model/types';
import { newCardRecord, NODE_KIND_DRAG_TYPE } from '@/lib/flow/canvasModel';
import { edgeInsertPosition, findEdgeDropTarget, type EdgeDropTarget } from '@/lib/flow/edgeDrop';
import { defaultCardSize, estimateCardSize, placeNewCard } from '@/lib/flow/placement';
import { flowViewSignature } from '@/lib/flow/shownEdges';
import type { Box } from '@/lib/flow/edgeRoutes';
import { resolveTheme } from '@/lib/settings/apply';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { cardKindMenu } from '@/components/sidebar/cardKindStyles';
import { FlowCard } from '@/components/cards/FlowCard';
import { NoteCard } from '@/components/cards/NoteCard';
import {
  CardDragStartContext,
  CardServicesContext,
  FlowEdgeReconnectProvider,
  ObstacleRectsContext,
  type StartCardDrag,
} from './canvasContexts';
import { edgeTypeOptions, keepMeasured, toCanvasEdges, toCanvasNodes, type CanvasEdge, type CanvasNode, type ResolvedTheme } from './canvasNodes';
import { edgeTypes } from './edges';
import { CanvasControls, CanvasDragHint, CanvasToolbar, FlowBreadcrumbs } from './CanvasFrame';
import { useCanvasConnections } from './useCanvasConnections';

const nodeTypes = {
  flow: FlowCard,
  dialogue: FlowCard,
  condition: FlowCard,
  instruction: FlowCard,
  hub: FlowCard,
  task: FlowCard,
  clue: FlowCard,
  puzzle: FlowCard,
  trigger: FlowCard,
  inventory: FlowCard,
  timer: FlowCard,
  audio: FlowCard,
  group: FlowCard,
  outputPin: FlowCard,
  note: NoteCard,
};

const KEY_NAMES: Record<string, string> = { alt: 'Alt', ctrl: 'Control', shift: 'Shift', meta: 'Meta' };
const MODIFIER_FLAGS: Record<string, 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'> = {
  ctrl: 'ctrlKey',
  alt: 'altKey',
  shift: 'shiftKey',
  meta: 'metaKey',
};
const DRAG_THRESHOLD = 4;
const FIT_OPTIONS = { padding: 0.22, minZoom: 0.06, maxZoom: 1.05, duration: 0 };
const USER_MIN_ZOOM = 0.5;
/** Above this many cards only what is in view is drawn. */
const LARGE_FLOW_CARDS = 300;

function useResolvedCanvasTheme(): ResolvedTheme {
  const setting = useSettingsStore((s) => s.settings.theme);
  const [dark, setDark] = useState(() => resolveTheme('system') === 'dark');
  useEffect(() => {
    if (setting !== 'system' || typeof window.matchMedia !== 'function') return undefined;
    const query = window.matchMedia('(prefers-color-scheme: dark)');
    const listener = () => setDark(query.matches);
    query.addEventListener('change', listener);
    return () => query.removeEventListener('change', listener);
  }, [setting]);
  return resolveTheme(setting, dark);
}

const currentFlowOf = () => {
  const { currentProject, currentFlowId } = useProjectStore.getState();
  return currentProject && currentFlowId && Object.hasOwn(currentProject.data.flows, currentFlowId)
    ? currentProject.data.flows[currentFlowId]
    : undefined;
};

/** While a connection drag hovers over a connection, the box where a new card would go. */
function DropPreview({ edges, positionsOf }: { edges: CanvasEdge[]; positionsOf(): Map<string, FlowPosition> }) {
  const connection = useConnection();
  const [target, setTarget] = useState<EdgeDropTarget | null>(null);
  const inProgress = connection.inProgress;
  const to = inProgress ? connection.to : null;
  const fromId = inProgress ? connection.fromNode.id : null;
  useEffect(() => {
    if (!to || !fromId) {
      setTarget(null);
      return;
    }
    const next = findEdgeDropTarget(to, edges, positionsOf(), { excludeNodeId: fromId });
    setTarget((prev) =>
      prev?.edgeId === next?.edgeId && prev?.flowCenter.x === next?.flowCenter.x && prev?.flowCenter.y === next?.flowCenter.y ? prev : next,
    );
  }, [to?.x, to?.y, fromId, edges]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!target) return null;
  return (
    <ViewportPortal>
      <div
        className="flow-edge-drop-preview nodrag nopan"
        style={{
          transform: `translate(${target.flowCenter.x - defaultCardSize.width / 2}px, ${target.flowCenter.y - defaultCardSize.height / 2}px)`,
          width: defaultCardSize.width,
          height: defaultCardSize.height,
        }}
      />
    </ViewportPortal>
  );
}

export function FlowCanvas() {
  const rf = useReactFlow<CanvasNode, CanvasEdge>();
  const storeApi = useStoreApi<CanvasNode, CanvasEdge>();
  const canvasRef = useRef<HTMLDivElement>(null);
  const flowSettings = useSettingsStore((s) => s.settings.flow);
  const theme = useResolvedCanvasTheme();
  const currentFlowId = useProjectStore((s) => s.currentFlowId);
  const hasFlow = useProjectStore((s) => !!(s.currentProject && s.currentFlowId && s.currentProject.data.flows[s.currentFlowId]));
  const selectedIds = useUiStore(useShallow((s) => s.selectedFlowNodeIds));
  const [nodes, setNodes] = useState<CanvasNode[]>([]);
  const [edges, setEdges] = useState<CanvasEdge[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  void setNotice;
  const nodesRef = useRef(nodes);
  nodesRef.current = nodes;
  const edgesRef = useRef(edges);
  edgesRef.current = edges;

  const options = useMemo(
    () => edgeTypeOptions(flowSettings.sharpFlowEdges, flowSettings.edgeDirectionAnimation),
    [flowSettings.sharpFlowEdges, flowSettings.edgeDirectionAnimation],
  );
  const look = useRef({ theme, options });
  look.current = { theme, options };

  const flags = useRef({
    suppress: 0,
    selectOnlyUntil: 0,
    dragRunning: false,
    dragFlowId: null as string | null,
    ownWrite: false,
    lastFlowId: null as string | null,
    lastSignature: '',
  });
  const frames = useRef(new Set<number>());
  const afterFrames = useCallback((count: number, fn: () => void) => {
    const step = (left: number) => {
      const id = requestAnimationFrame(() => {
        frames.current.delete(id);
        if (left <= 1) fn();
        else step(left - 1);
      });
      frames.current.add(id);
    };
    step(count);
  }, []);
  const suppressFor = useCallback(
    (count: number) => {
      flags.current.suppress += 1;
      afterFrames(count, () => {
        flags.current.suppress = Math.max(0, flags.current.suppress - 1);
      });
    },
    [afterFrames],
  );

  // --- notices -------------------------------------------------------------
  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => setNotice(null), 6000);
    return () => clearTimeout(timer);
  }, [notice]);

  // --- fitting -------------------------------------------------------------
  const fitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fitToken = useRef(0);
  const doFit = useCallback(() => {
    const visible = rf.getNodes().filter((n) => !n.hidden);
    if (visible.length === 0) return;
    void rf.fitView({ ...FIT_OPTIONS, nodes: visible.map((n) => ({ id: n.id })) }).catch(() => undefined);
  }, [rf]);
  const requestFit = useCallback(() => {
    const token = ++fitToken.current;
    if (fitTimer.current) clearTimeout(fitTimer.current);
    fitTimer.current = null;
    afterFrames(2, () => {
      if (token !== fitToken.current) return;
      doFit();
      fitTimer.current = setTimeout(() => {
        if (token === fitToken.current) doFit();
      }, 80);
    });
  }, [afterFrames, doFit]);

  // --- rebuilding from the store -------------------------------------------
  const selectOnly = useCallback((ids: string[]) => {
    const set = new Set(ids);
    useUiStore.getState().setSelectedFlowNodeIds(ids);
    setNodes((nds) => {
      let changed = false;
      const next = nds.map((n) => {
        const sel = set.has(n.id);
        if (!!n.selected === sel) return n;
        changed = true;
        return { ...n, selected: sel };
      });
      return changed ? next : nds;
    });
  }, []);

  const fullRebuild = useCallback(() => {
    const flow = currentFlowOf();
    const ui = useUiStore.getState();
    const pending = ui.consumePendingFlowNodeSelection();
    const selection = pending ? [pending] : useUiStore.getState().selectedFlowNodeIds;
    suppressFor(2);
    if (pending) useUiStore.getState().setSelectedFlowNodeIds([pending]);
    setNodes((prev) => (flow ? keepMeasured(toCanvasNodes(flow, selection), prev) : []));
    setEdges(flow ? toCanvasEdges(flow, look.current.theme, look.current.options) : []);
    if (selection.length <= 1) storeApi.setState({ nodesSelectionActive: false });
  }, [storeApi, suppressFor]);

  useEffect(() => {
    const check = () => {
      const { currentFlowId: flowId } = useProjectStore.getState();
      const flow = currentFlowOf();
      const f = flags.current;
      if (flowId !== f.lastFlowId) {
        // Flow switch: flags and selection reset, lists rebuilt, view fitted.
        f.dragRunning = false;
        f.ownWrite = false;
        f.lastFlowId = flowId;
        f.lastSignature = flowViewSignature(flow);
        const pending = useUiStore.getState().pendingFlowNodeSelection;
        if (!pending) useUiStore.getState().setSelectedFlowNodeIds([]);
        fullRebuild();
        if (flowId) requestFit();
        return;
      }
      if (f.dragRunning && flowId === f.dragFlowId) return;
      if (f.dragRunning) f.dragRunning = false;
      const signature = flowViewSignature(flow);
      if (f.ownWrite) {
        f.ownWrite = false;
        f.lastSignature = signature;
        return;
      }
      if (signature !== f.lastSignature) {
        f.lastSignature = signature;
        fullRebuild();
      }
    };
    check();
    return useProjectStore.subscribe(check);
  }, [fullRebuild, requestFit]);

  // Connection look follows the settings and the theme at once.
  const firstLook = useRef(true);
  useEffect(() => {
    if (firstLook.current) {
      firstLook.current = false;
      return;
    }
    const flow = currentFlowOf();
    setEdges(flow ? toCanvasEdges(flow, theme, options) : []);
  }, [theme, options]);

  // --- selection both ways -------------------------------------------------
  useEffect(
    () =>
      useUiStore.subscribe((s, prev) => {
        if (s.selectedFlowNodeIds === prev.selectedFlowNodeIds || flags.current.suppress > 0) return;
        const set = new Set(s.selectedFlowNodeIds);
        setNodes((nds) => {
          let changed = false;
          const next = nds.map((n) => {
            const sel = set.has(n.id);
            if (!!n.selected === sel) return n;
            changed = true;
            return { ...n, selected: sel };
          });
          return changed ? next : nds;
        });
      }),
    [],
  );

  const onSelectionChange = useCallback(({ nodes: selected }: OnSelectionChangeParams<CanvasNode, CanvasEdge>) => {
    if (flags.current.suppress > 0) return;
    const ids = selected.map((n) => n.id);
    const stored = useUiStore.getState().selectedFlowNodeIds;
    if (ids.length === stored.length && ids.every((id, i) => id === stored[i])) return;
    useUiStore.getState().setSelectedFlowNodeIds(ids);
  }, []);

  const onNodesChange = useCallback((changes: NodeChange<CanvasNode>[]) => {
    const f = flags.current;
    let kept = changes;
    if (f.dragRunning) kept = changes.filter((c) => c.type !== 'position');
    else if (Date.now() < f.selectOnlyUntil) kept = changes.filter((c) => c.type === 'select');
    kept = kept.filter((c) => c.type !== 'remove');
    if (kept.length > 0) setNodes((nds) => applyNodeChanges(kept, nds));
  }, []);
  const onEdgesChange = useCallback((changes: EdgeChange<CanvasEdge>[]) => {
    const kept = changes.filter((c) => c.type !== 'remove');
    if (kept.length > 0) setEdges((eds) => applyEdgeChanges(kept, eds));
  }, []);

  // --- positions lookups -----------------------------------------------------
  const positionsOf = useCallback(() => new Map(nodesRef.current.map((n) => [n.id, n.position])), []);

  /** Splits a connection under the card (when one is there) and centres the card on it. */
  const offerToConnections = useCallback(
    (cardId: string, position: FlowPosition, pointer: FlowPosition | null) => {
      const positions = positionsOf();
      positions.set(cardId, position);
      const list = edgesRef.current.filter((e) => e.source !== cardId && e.target !== cardId);
      const centre = { x: position.x + defaultCardSize.width / 2, y: position.y + defaultCardSize.height / 2 };
      const target =
        (pointer && findEdgeDropTarget(pointer, list, positions, { excludeNodeId: cardId })) ||
        findEdgeDropTarget(centre, list, positions, { excludeNodeId: cardId });
      if (!target) return;
      const edge = list.find((e) => e.id === target.edgeId);
      if (!edge || edge.source === cardId || edge.target === cardId) return;
      const sp = positions.get(edge.source);
      const tp = positions.get(edge.target);
      if (!sp || !tp) return;
      const store = useProjectStore.getState();
      store.insertNodeIntoEdge(edge.id, cardId);
      const place = edgeInsertPosition(sp, tp, edge.sourceHandle, edge.targetHandle);
      useProjectStore.getState().updateFlowNodePositions([{ id: cardId, position: place }]);
      setNodes((nds) => nds.map((n) => (n.id === cardId ? { ...n, position: place } : n)));
    },
    [positionsOf],
  );

  // --- card creation -----------------------------------------------------------
  const createCard = useCallback(
    (kind: FlowNodeKind, at: 'toolbar' | FlowPosition) => {
      const flow = currentFlowOf();
      if (!flow) return;
      const nested = typeof flow.parentFlowId === 'string' && flow.parentFlowId !== '';
      if (!cardKindMenu(nested).includes(kind)) return;
      let position: FlowPosition;
      const cards = nodesRef.current.map((n) => ({ position: n.position }));
      if (at === 'toolbar') {
        const el = canvasRef.current?.querySelector('.react-flow');
        let anchor = { x: 80, y: 80 };
        if (el) {
          const r = el.getBoundingClientRect();
          anchor = rf.screenToFlowPosition({ x: r.left + 48, y: r.top + 48 });
        }
        position = placeNewCard(cards, anchor, useSettingsStore.getState().settings.flow.smartCardLayout);
      } else {
        position = placeNewCard(cards, at, false);
      }
      const card = newCardRecord(kind, position, useSettingsStore.getState().settings.flow.defaultNoteVisibility);
      useProjectStore.getState().addFlowNode(card);
      if (kind !== 'note') offerToConnections(card.id, position, null);
    },
    [rf, offerToConnections],
  );

  const onDragOver = useCallback((e: React.DragEvent) => {
    if (!e.dataTransfer.types.includes(NODE_KIND_DRAG_TYPE)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  }, []);
  const onDrop = useCallback(
    (e: React.DragEvent) => {
      const kind = e.dataTransfer.getData(NODE_KIND_DRAG_TYPE);
      if (!kind) return;
      e.preventDefault();
      createCard(kind as FlowNodeKind, rf.screenToFlowPosition({ x: e.clientX, y: e.clientY }));
    },
    [createCard, rf],
  );

  // --- the canvas's own card drag ---------------------------------------------
  const [grabbing, setGrabbing] = useState(false);
  const startCardDrag = useCallback<StartCardDrag>(
    (cardId, clientX, clientY, pointerId, element) => {
      const list = nodesRef.current;
      const node = list.find((n) => n.id === cardId);
      if (!node) return;
      const f = flags.current;
      f.dragRunning = true;
      f.dragFlowId = useProjectStore.getState().currentFlowId;
      f.ownWrite = true;
      f.suppress += 1;
      try {
        element.setPointerCapture(pointerId);
      } catch {
        // capture is a nicety
      }
      const zoom = rf.getZoom();
      const parentId = node.parentId ?? (typeof node.data.parentGroupId === 'string' ? node.data.parentGroupId : undefined);
      const group = parentId ? list.find((n) => n.id === parentId) : undefined;
      let moving: CanvasNode[];
      if (parentId) moving = group ? [group] : [];
      else if (node.selected) moving = list.filter((n) => n.selected && !n.parentId);
      else moving = [node];
      if (!moving.some((n) => n.id === node.id) && !group) moving.push(node);
      const starts = new Map(moving.map((n) => [n.id, { ...n.position }]));
      let moved = false;
      let delta = { x: 0, y: 0 };

      const onMove = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        const sx = e.clientX - clientX;
        const sy = e.clientY - clientY;
        if (!moved && Math.hypot(sx, sy) < DRAG_THRESHOLD) return;
        if (!moved) {
          moved = true;
          setGrabbing(true);
          if (group) selectOnly([group.id]);
        }
        delta = { x: sx / zoom, y: sy / zoom };
        setNodes((nds) =>
          nds.map((n) => {
            const s = starts.get(n.id);
            return s ? { ...n, position: { x: s.x + delta.x, y: s.y + delta.y } } : n;
          }),
        );
      };
      const end = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        window.removeEventListener('pointermove', onMove, true);
        window.removeEventListener('pointerup', end, true);
        window.removeEventListener('pointercancel', end, true);
        try {
          element.releasePointerCapture(pointerId);
        } catch {
          // already released
        }
        f.dragRunning = false;
        setGrabbing(false);
        if (moved && starts.size > 0) {
          const entries = [...starts].map(([id, s]) => ({ id, position: { x: s.x + delta.x, y: s.y + delta.y } }));
          if (group) {
            for (const member of nodesRef.current) {
              if (member.parentId === group.id) entries.push({ id: member.id, position: { ...member.position } });
            }
          }
          f.ownWrite = true;
          useProjectStore.getState().updateFlowNodePositions(entries);
        } else {
          f.ownWrite = false;
          if (!moved) selectOnly([cardId]);
        }
        afterFrames(1, () => {
          f.suppress = Math.max(0, f.suppress - 1);
        });
      };
      if (parentId && !group) {
        f.dragRunning = false;
        f.ownWrite = false;
        f.suppress = Math.max(0, f.suppress - 1);
        return;
      }
      window.addEventListener('pointermove', onMove, true);
      window.addEventListener('pointerup', end, true);
      window.addEventListener('pointercancel', end, true);
    },
    [rf, selectOnly, afterFrames],
  );

  // --- drag stop of the node-graph canvas --------------------------------------
  const onNodeDragStop = useCallback(
    (event: MouseEvent | TouchEvent, node: CanvasNode) => {
      const f = flags.current;
      if (f.dragRunning || Date.now() < f.selectOnlyUntil) return;
      const store = useProjectStore.getState();
      if (node.data.kind === 'group') {
        f.ownWrite = true;
        store.updateFlowNodePositions([{ id: node.id, position: node.position }]);
        return;
      }
      const moved = new Map<string, FlowPosition>([[node.id, node.position]]);
      for (const n of nodesRef.current) if (n.selected) moved.set(n.id, n.position);
      store.updateFlowNodePositions([...moved].map(([id, position]) => ({ id, position })));
      if (node.parentId || node.data.kind === 'note') return;
      const point = 'changedTouches' in event ? event.changedTouches[0] : event;
      offerToConnections(node.id, node.position, point ? rf.screenToFlowPosition({ x: point.clientX, y: point.clientY }) : null);
    },
    [offerToConnections, rf],
  );

  // --- connections ----------------------------------------------------------
  const connections = useCanvasConnections(rf, canvasRef, setEdges);
  const reconnectValue = useMemo(
    () => ({ beginReconnect: connections.beginReconnect, dragging: connections.dragging }),
    [connections.beginReconnect, connections.dragging],
  );

  // --- deletion --------------------------------------------------------------
  const onBeforeDelete = useCallback(async ({ nodes: gone, edges: goneEdges }: { nodes: CanvasNode[]; edges: CanvasEdge[] }) => {
    const ids = new Set(gone.map((n) => n.id));
    if (ids.size > 0) useProjectStore.getState().deleteFlowNodes([...ids]);
    const edgeIds = goneEdges.filter((e) => !ids.has(e.source) && !ids.has(e.target)).map((e) => e.id);
    if (edgeIds.length > 0) useProjectStore.getState().deleteFlowEdges(edgeIds);
    return false;
  }, []);

  // --- focus requests ----------------------------------------------------------
  useEffect(() => {
    let frame = 0;
    const run = (id: string | null) => {
      if (!id) return;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const flow = currentFlowOf();
        if (!flow || !flow.nodes.some((n) => n.id === id)) {
          useUiStore.getState().setFocusFlowNodeId(null);
          return;
        }
        const clear = () => {
          if (useUiStore.getState().focusFlowNodeId === id) useUiStore.getState().setFocusFlowNodeId(null);
        };
        rf.fitView({ nodes: [{ id }], padding: 0.12, minZoom: 1.1, maxZoom: 2, duration: 280 }).then(clear, clear);
      });
    };
    run(useUiStore.getState().focusFlowNodeId);
    const stop = useUiStore.subscribe((s, prev) => {
      if (s.focusFlowNodeId !== prev.focusFlowNodeId) run(s.focusFlowNodeId);
    });
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [rf]);

  // --- size observer -----------------------------------------------------------
  useEffect(() => {
    const el = canvasRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    let last = '';
    const observer = new ResizeObserver(([entry]) => {
      const w = Math.round(entry.contentRect.width);
      const h = Math.round(entry.contentRect.height);
      if (w <= 0 || h <= 0) return;
      const key = `${w}x${h}`;
      if (key === last) return;
      last = key;
      requestFit();
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [requestFit]);

  // --- panning: the armed and grabbing classes, middle-button pan ----------------
  const modifier = flowSettings.canvasDragModifier;
  const [panning, setPanning] = useState(false);
  useEffect(() => {
    const body = document.body;
    const arm = (on: boolean) => body.classList.toggle('flow-canvas-drag-armed', on);
    const el = canvasRef.current;
    if (!el) return undefined;
    if (modifier === 'middle') {
      const onDown = (e: PointerEvent) => {
        if (e.button !== 1) return;
        arm(true);
        const target = e.target as Element | null;
        if (!target || !el.contains(target) || target.closest('.react-flow__node')) return;
        if (target.closest('.react-flow__minimap, .react-flow__controls, .react-flow__panel, .flow-canvas-bottom')) return;
        if (!target.closest('.react-flow__pane, .react-flow__viewport, .react-flow__renderer')) return;
        e.preventDefault();
        e.stopPropagation();
        const pointerId = e.pointerId;
        try {
          (target as Element).setPointerCapture(pointerId);
        } catch {
          // capture is a nicety
        }
        let lastX = e.clientX;
        let lastY = e.clientY;
        let started = false;
        const move = (ev: PointerEvent) => {
          if (ev.pointerId !== pointerId) return;
          const dx = ev.clientX - lastX;
          const dy = ev.clientY - lastY;
          lastX = ev.clientX;
          lastY = ev.clientY;
          if (dx === 0 && dy === 0) return;
          if (!started) {
            started = true;
            setPanning(true);
          }
          const vp = rf.getViewport();
          void rf.setViewport({ x: vp.x + dx, y: vp.y + dy, zoom: vp.zoom });
        };
        const up = (ev: PointerEvent) => {
          if (ev.pointerId !== pointerId) return;
          window.removeEventListener('pointermove', move, true);
          window.removeEventListener('pointerup', up, true);
          window.removeEventListener('pointercancel', up, true);
          setPanning(false);
          arm(false);
        };
        window.addEventListener('pointermove', move, true);
        window.addEventListener('pointerup', up, true);
        window.addEventListener('pointercancel', up, true);
      };
      const onUp = (e: PointerEvent | MouseEvent) => {
        if (e.button === 1) arm(false);
      };
      const onCancel = () => arm(false);
      const onAux = (e: MouseEvent) => {
        if (e.button === 1 && el.contains(e.target as Node)) e.preventDefault();
      };
      el.addEventListener('pointerdown', onDown, true);
      el.addEventListener('pointerup', onUp, true);
      el.addEventListener('pointercancel', onCancel, true);
      el.addEventListener('mousedown', onAux, true);
      window.addEventListener('mouseup', onUp);
      window.addEventListener('blur', onCancel);
      return () => {
        el.removeEventListener('pointerdown', onDown, true);
        el.removeEventListener('pointerup', onUp, true);
        el.removeEventListener('pointercancel', onCancel, true);
        el.removeEventListener('mousedown', onAux, true);
        window.removeEventListener('mouseup', onUp);
        window.removeEventListener('blur', onCancel);
        arm(false);
      };
    }
    const keyName = KEY_NAMES[modifier];
    const down = (e: KeyboardEvent) => e.key === keyName && arm(true);
    const up = (e: KeyboardEvent) => e.key === keyName && arm(false);
    const blur = () => arm(false);
    window.addEventListener('keydown', down, true);
    window.addEventListener('keyup', up, true);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keydown', down, true);
      window.removeEventListener('keyup', up, true);
      window.removeEventListener('blur', blur);
      arm(false);
    };
  }, [modifier, rf]);

  useEffect(() => {
    document.body.classList.toggle('flow-canvas-grabbing', panning || grabbing);
  }, [panning, grabbing]);
  useEffect(
    () => () => {
      document.body.classList.remove('flow-canvas-grabbing', 'flow-canvas-drag-armed');
      for (const id of frames.current) cancelAnimationFrame(id);
      if (fitTimer.current) clearTimeout(fitTimer.current);
    },
    [],
  );

  // --- user zoom bounds ------------------------------------------------------------
  const lastViewport = useRef<Viewport | null>(null);
  const onMove = useCallback(
    (event: MouseEvent | TouchEvent | null, vp: Viewport) => {
      const last = lastViewport.current;
      if (event && last && vp.zoom < USER_MIN_ZOOM && vp.zoom < last.zoom) {
        // Zoomed out past the bound by the user: stop at the bound, keeping the point under the pointer.
        const zoom = last.zoom >= USER_MIN_ZOOM ? USER_MIN_ZOOM : last.zoom;
        const dz = vp.zoom - last.zoom;
        const anchor = (a0: number, a1: number) => (a0 * vp.zoom - a1 * last.zoom) / dz;
        const px = anchor(last.x, vp.x);
        const py = anchor(last.y, vp.y);
        const next = { x: px - (px - last.x) * (zoom / last.zoom), y: py - (py - last.y) * (zoom / last.zoom), zoom };
        lastViewport.current = next;
        void rf.setViewport(next);
        return;
      }
      lastViewport.current = vp;
    },
    [rf],
  );

  // --- obstacle rectangles for routed connections -------------------------------------
  const obstacleRects = useMemo(() => {
    const rects = new Map<string, Box>();
    if (!flowSettings.sharpFlowEdges) return rects;
    const lookup = storeApi.getState().nodeLookup;
    for (const n of nodes) {
      if (n.hidden) continue;
      const internal = lookup.get(n.id);
      const position = internal?.internals.positionAbsolute;
      if (!position) continue;
      if (n.data.kind === 'group' && n.data.groupCollapsed === true) {
        rects.set(n.id, { x: position.x, y: position.y, width: 180, height: 36 });
        continue;
      }
      const width = n.measured?.width ?? (typeof n.style?.width === 'number' ? n.style.width : undefined);
      const height = n.measured?.height ?? (typeof n.style?.height === 'number' ? n.style.height : undefined);
      const size = width && height ? { width, height } : estimateCardSize({ kind: n.data.kind, data: n.data });
      rects.set(n.id, { x: position.x, y: position.y, ...size });
    }
    return rects;
  }, [nodes, flowSettings.sharpFlowEdges, storeApi]);

  // --- card services ------------------------------------------------------------------
  const services = useMemo(
    () => ({
      selectedCount: selectedIds.length,
      selectedIds: new Set(selectedIds),
      leftClickMovesNodes: flowSettings.leftClickMovesNodes,
      dragModifier: modifier,
      theme,
      cardImagePreviewPx: flowSettings.cardImagePreviewPx,
    }),
    [selectedIds, flowSettings.leftClickMovesNodes, modifier, theme, flowSettings.cardImagePreviewPx],
  );

  // --- key configuration ----------------------------------------------------------------
  const isMac = typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');
  const panKey = modifier === 'middle' ? null : KEY_NAMES[modifier];
  const systemKey = isMac ? 'Meta' : 'Control';
  const multiKey = systemKey === panKey ? null : systemKey;
  const selectionKey = panKey === 'Shift' ? null : 'Shift';
  const scrollPans = flowSettings.canvasScroll === 'pan';
  const pinKey = MODIFIER_FLAGS[flowSettings.aiChatContextModifier] ?? 'ctrlKey';

  return (
    <div className="flow-canvas-page">
      <div className="flow-canvas-bar">
        <FlowBreadcrumbs />
        <CanvasToolbar onCreate={(kind) => createCard(kind, 'toolbar')} />
      </div>
      <div
        ref={canvasRef}
        className={`flow-canvas${grabbing || panning ? ' is-grabbing' : ''}`}
        data-testid="flow-canvas"
        onDragOver={onDragOver}
        onDrop={onDrop}
      >
        <CardDragStartContext.Provider value={startCardDrag}>
          <CardServicesContext.Provider value={services}>
            <ObstacleRectsContext.Provider value={obstacleRects}>
              <FlowEdgeReconnectProvider value={reconnectValue}>
                <ReactFlow<CanvasNode, CanvasEdge>
                  nodes={hasFlow ? nodes : []}
                  edges={hasFlow ? edges : []}
                  nodeTypes={nodeTypes}
                  edgeTypes={edgeTypes}
                  defaultEdgeOptions={options}
                  onNodesChange={onNodesChange}
                  onEdgesChange={onEdgesChange}
                  onSelectionChange={onSelectionChange}
                  onNodeDragStop={onNodeDragStop}
                  onNodeClick={(event, node) => {
                    if (event[pinKey]) useUiStore.getState().addAiChatContextNode(node.id);
                  }}
                  onBeforeDelete={onBeforeDelete}
                  isValidConnection={connections.isValidConnection}
                  onConnectStart={connections.onConnectStart}
                  onConnect={connections.onConnect}
                  onConnectEnd={connections.onConnectEnd}
                  onPaneMouseMove={(e) => useUiStore.getState().setLastCanvasFlowPointer(rf.screenToFlowPosition({ x: e.clientX, y: e.clientY }))}
                  onMove={onMove}
                  connectionMode={ConnectionMode.Loose}
                  connectionRadius={88}
                  selectionMode={SelectionMode.Partial}
                  selectNodesOnDrag={false}
                  elevateNodesOnSelect
                  elevateEdgesOnSelect
                  nodesDraggable={flowSettings.leftClickMovesNodes}
                  panOnDrag={modifier !== 'middle'}
                  selectionOnDrag={modifier === 'middle'}
                  panActivationKeyCode={panKey ?? 'Space'}
                  selectionKeyCode={selectionKey}
                  multiSelectionKeyCode={multiKey}
                  zoomActivationKeyCode={multiKey}
                  zoomOnScroll={!scrollPans}
                  panOnScroll={scrollPans}
                  zoomOnPinch
                  zoomOnDoubleClick={false}
                  deleteKeyCode={['Backspace', 'Delete']}
                  minZoom={0.06}
                  maxZoom={2}
                  colorMode={theme}
                  proOptions={{ hideAttribution: true }}
                  onlyRenderVisibleElements={nodes.length > LARGE_FLOW_CARDS}
                >
                  <Background variant={BackgroundVariant.Dots} gap={16} />
                  <Controls position="top-right" />
                  <MiniMap
                    pannable
                    zoomable
                    maskColor={theme === 'dark' ? 'rgba(0,0,0,0.6)' : 'rgba(255,255,255,0.65)'}
                    bgColor={theme === 'dark' ? '#18181b' : '#ffffff'}
                  />
                  <DropPreview edges={edges} positionsOf={positionsOf} />
                  {connections.reconnectLine ? (
                    <ViewportPortal>
                      <svg className="flow-reconnect-line" style={{ overflow: 'visible', position: 'absolute', left: 0, top: 0 }}>
                        <line
                          x1={connections.reconnectLine.from.x}
                          y1={connections.reconnectLine.from.y}
                          x2={connections.reconnectLine.to.x}
                          y2={connections.reconnectLine.to.y}
                        />
                      </svg>
                    </ViewportPortal>
                  ) : null}
                </ReactFlow>
              </FlowEdgeReconnectProvider>
            </ObstacleRectsContext.Provider>
          </CardServicesContext.Provider>
        </CardDragStartContext.Provider>
        <div className="flow-canvas-bottom">
          {notice ? <div className="flow-canvas-notice">{notice}</div> : null}
          <div className="flow-canvas-bottom-row">
            <CanvasControls />
            <CanvasDragHint />
          </div>
        </div>
      </div>
    </div>
  );
}
