/**
 * The editor of the open flow: cards and connections on the node-graph
 * canvas. It never edits the project itself; every change goes through a
 * project store action, and the canvas rebuilds its lists from the store
 * when the flow's view signature or the open flow changes. Each interaction
 * lives in its own hook: following the store, the card drag, panning,
 * connections, and the card boxes that routed connections avoid.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  applyEdgeChanges,
  applyNodeChanges,
  Background,
  BackgroundVariant,
  ConnectionMode,
  Controls,
  getViewportForBounds,
  MiniMap,
  ReactFlow,
  SelectionMode,
  useConnection,
  useReactFlow,
  useStore,
  useStoreApi,
  ViewportPortal,
  type EdgeChange,
  type NodeChange,
  type Viewport,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import './canvas.css';
import { getNodeDimensions } from '@xyflow/system';
import { useShallow } from 'zustand/react/shallow';
import type { FlowNodeKind, FlowPosition } from '@/lib/model/types';
import { newCardRecord, NODE_KIND_DRAG_TYPE } from '@/lib/flow/canvasModel';
import { edgeInsertPosition, findEdgeDropTarget, type EdgeDropTarget } from '@/lib/flow/edgeDrop';
import { defaultCardSize, placeNewCard } from '@/lib/flow/placement';
import { OVERVIEW_MIN_CARDS, OVERVIEW_ZOOM } from '@/lib/flow/canvasOverview';
import { storyStartNode } from '@/lib/story/storyGraph';
import { keptNodeChanges, splitLiveDrag } from '@/lib/flow/canvasSync';
import { useResolvedTheme } from '@/stores/resolvedTheme';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { cardKindMenu } from '@/components/sidebar/cardKindStyles';
import { FlowCard } from '@/components/cards/FlowCard';
import { NoteCard } from '@/components/cards/NoteCard';
import { EdgeChoiceInspector } from '@/components/cards/editors/EdgeChoiceInspector';
import { CardHelpButton } from '@/components/cards/pickers/CardHelpButton';
import {
  CardDragStartContext,
  CardServicesContext,
  FlowEdgeReconnectProvider,
  ObstacleIndexContext,
} from './canvasContexts';
import { cardDragRunning, newCanvasFlags } from './canvasFlags';
import { edgeTypeOptions, type CanvasEdge, type CanvasNode } from './canvasNodes';
import { edgeTypes } from './edges';
import { CanvasControls, CanvasDragHint, CanvasToolbar, FlowBreadcrumbs, USER_MIN_ZOOM, ZoomControls } from './CanvasFrame';
import { useCanvasConnections } from './useCanvasConnections';
import { CanvasPackageButtons } from './CanvasPackageButtons';
import { GroupFrameCard } from './GroupFrameCard';
import { GroupToolbarButton } from './GroupToolbarButton';
import { AiFlowToolbarButtons } from './AiFlowToolbarButtons';
import { AiFlowBuildModal } from '@/components/aiFlow/AiFlowBuildModal';
import { useCanvasCommands } from './useCanvasCommands';
import { useCanvasShortcuts } from './useCanvasShortcuts';
import { currentFlowOf, useCanvasSelectionListener, useCanvasStoreSync, writeOwnPositions } from './useCanvasStoreSync';
import { useCardDrag } from './useCardDrag';
import { moveInLookup } from './lookupMoves';
import { useObstacleIndex } from './useObstacleIndex';
import { OverviewCard, OverviewHint, OverviewLayer, OverviewMiniMap, useOverview } from './useOverview';
import { KEY_NAMES, useMovingLayer, usePanModifier } from './usePanModifier';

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
  group: GroupFrameCard,
  outputPin: FlowCard,
  note: NoteCard,
  overview: OverviewCard,
};

const MODIFIER_FLAGS: Record<string, 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'> = {
  ctrl: 'ctrlKey',
  alt: 'altKey',
  shift: 'shiftKey',
  meta: 'metaKey',
};
const FIT_OPTIONS = { padding: 0.22, minZoom: 0.06, maxZoom: 1.05, duration: 0 };

/** The last view the writer had on each flow this session. */
const lastViewports = new Map<string, Viewport>();
/** The zoom a large flow opens at around its start card: its cards are read and edited there. */
const READABLE_ZOOM = 1;

/**
 * A large flow whose fit would show only its overview (where cards cannot be
 * edited) opens at the view the writer last had on it, else at a readable
 * zoom around its start card; fitting the whole flow is one click away.
 * Null when the fit is close enough to edit in.
 */
function largeFlowOpening(
  rf: ReturnType<typeof useReactFlow<CanvasNode, CanvasEdge>>,
  view: { width: number; height: number },
  visible: CanvasNode[],
): Viewport | null {
  if (!view.width || !view.height) return null;
  const bounds = rf.getNodesBounds(visible);
  const fit = getViewportForBounds(bounds, view.width, view.height, FIT_OPTIONS.minZoom, FIT_OPTIONS.maxZoom, FIT_OPTIONS.padding);
  if (fit.zoom >= OVERVIEW_ZOOM) return null;
  const flow = currentFlowOf();
  if (!flow) return null;
  const last = lastViewports.get(flow.id);
  if (last && last.zoom >= OVERVIEW_ZOOM) return last;
  const startId = storyStartNode(flow);
  const start = (startId ? visible.find((n) => n.id === startId) : undefined) ?? visible[0];
  const node = rf.getInternalNode(start.id);
  const size = node ? getNodeDimensions(node) : { width: 0, height: 0 };
  const position = node?.internals.positionAbsolute ?? start.position;
  const box = { ...position, width: size.width || defaultCardSize.width, height: size.height || defaultCardSize.height };
  // The start card a little left of the middle, so that what follows it is in view.
  const zoom = READABLE_ZOOM;
  return { x: view.width * 0.3 - (box.x + box.width / 2) * zoom, y: view.height / 2 - (box.y + box.height / 2) * zoom, zoom };
}
const DELETE_KEYS = ['Backspace', 'Delete'];
const PRO_OPTIONS = { hideAttribution: true };
const GRID_GAP = 16;
const gridVisibleSelector = (s: { transform: [number, number, number] }) => s.transform[2] * GRID_GAP >= 4;
/** Above this many cards only what is in view is drawn. */
const LARGE_FLOW_CARDS = 300;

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

// The card editors' pieces the command layer shows: the choice inspector under a
// choice connection's label editor, and each create-card entry's help.
const renderEdgeInspector = (edgeId: string) => <EdgeChoiceInspector edgeId={edgeId} />;
const renderKindHelp = (kind: FlowNodeKind) => <CardHelpButton kind={kind} variant="menu" />;

export function FlowCanvas() {
  const rf = useReactFlow<CanvasNode, CanvasEdge>();
  const storeApi = useStoreApi<CanvasNode, CanvasEdge>();
  const canvasRef = useRef<HTMLDivElement>(null);
  const flowSettings = useSettingsStore((s) => s.settings.flow);
  const theme = useResolvedTheme();
  const currentFlowId = useProjectStore((s) => s.currentFlowId);
  const hasFlow = useProjectStore((s) => !!(s.currentProject && s.currentFlowId && s.currentProject.data.flows[s.currentFlowId]));
  const selectedIds = useUiStore(useShallow((s) => s.selectedFlowNodeIds));
  // Below a few screen pixels between dots the grid is a grey haze that costs a full repaint on every pan frame.
  const gridVisible = useStore(gridVisibleSelector);
  const [nodes, setNodes] = useState<CanvasNode[]>([]);
  const [edges, setEdges] = useState<CanvasEdge[]>([]);
  const nodesRef = useRef(nodes);
  nodesRef.current = nodes;
  const edgesRef = useRef(edges);
  edgesRef.current = edges;

  const options = useMemo(
    () => edgeTypeOptions(flowSettings.sharpFlowEdges, flowSettings.edgeDirectionAnimation),
    [flowSettings.sharpFlowEdges, flowSettings.edgeDirectionAnimation],
  );
  const flags = useRef(newCanvasFlags());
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

  // --- fitting -------------------------------------------------------------
  const fitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fitToken = useRef(0);
  const doFit = useCallback(() => {
    // The overview hands its cards over hidden, with their box sizes: the cards to fit are the flow's own shown ones.
    const visible = nodesRef.current.filter((n) => !n.hidden);
    if (visible.length === 0) return;
    const opening = visible.length > OVERVIEW_MIN_CARDS ? largeFlowOpening(rf, storeApi.getState(), visible) : null;
    if (opening) {
      void rf.setViewport(opening);
      return;
    }
    void rf.fitView({ ...FIT_OPTIONS, includeHiddenNodes: true, nodes: visible.map((n) => ({ id: n.id })) }).catch(() => undefined);
  }, [rf, storeApi]);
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

  // --- following the store ---------------------------------------------------
  const { selectOnly, onSelectionChange } = useCanvasStoreSync({ storeApi, setNodes, setEdges, flags, theme, options, suppressFor, requestFit });
  useCanvasSelectionListener(storeApi, onSelectionChange);

  // --- menus, shortcuts, deletion, grouping, copy and paste ------------------------
  const commands = useCanvasCommands({ rf, storeApi, nodesRef, flags, selectOnly, suppressFor, renderEdgeInspector, renderKindHelp });
  useCanvasShortcuts({ commands, hasCards: () => nodesRef.current.length > 0 });

  const overviewRef = useRef<(changes: NodeChange<CanvasNode>[]) => void>(() => undefined);
  const boxesMovedRef = useRef<(moved: ReturnType<typeof moveInLookup>) => void>(() => undefined);
  const onNodesChange = useCallback((changes: NodeChange<CanvasNode>[]) => {
    const f = flags.current;
    const kept = keptNodeChanges(changes, { dragRunning: cardDragRunning(f), selectOnly: Date.now() < f.selectOnlyUntil });
    if (kept.some((c) => c.type === 'select')) f.userSelect = true;
    overviewRef.current(kept);
    // A running drag moves its cards in the library's lookup alone; the list takes the drag's end.
    const { moves, rest } = splitLiveDrag(kept);
    if (moves.length > 0) boxesMovedRef.current(moveInLookup(storeApi, moves, true));
    if (rest.length > 0) setNodes((nds) => applyNodeChanges(rest, nds));
  }, [storeApi]);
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
  const bringIntoView = useCallback(
    (id: string) => {
      const node = rf.getInternalNode(id);
      const el = canvasRef.current?.querySelector('.react-flow');
      if (!node || !el) return;
      const r = el.getBoundingClientRect();
      const { x, y, zoom } = rf.getViewport();
      const w = node.measured.width ?? defaultCardSize.width;
      const h = node.measured.height ?? defaultCardSize.height;
      const p = node.internals.positionAbsolute;
      const left = p.x * zoom + x;
      const top = p.y * zoom + y;
      if (left >= 0 && top >= 0 && left + w * zoom <= r.width && top + h * zoom <= r.height) return;
      void rf.setCenter(p.x + w / 2, p.y + h / 2, { zoom, duration: 0 });
    },
    [rf],
  );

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
      // A free place may lie outside the view: bring the new card in.
      if (at === 'toolbar') afterFrames(2, () => bringIntoView(card.id));
    },
    [rf, offerToConnections, afterFrames, bringIntoView],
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

  // --- the canvas's own card drag and the boxes routed connections avoid ------------
  const obstacles = useObstacleIndex(nodes);
  const overview = useOverview(nodes, edges, storeApi, obstacles.index, currentFlowId);
  overviewRef.current = overview.noteChanges;
  boxesMovedRef.current = obstacles.onBoxesMoved;
  const { startCardDrag, grabbing } = useCardDrag({
    rf,
    storeApi,
    nodesRef,
    setNodes,
    flags,
    selectOnly,
    afterFrames,
    onBoxesMoved: obstacles.onBoxesMoved,
  });

  // --- drag stop of the node-graph canvas --------------------------------------
  const onNodeDragStop = useCallback(
    (event: MouseEvent | TouchEvent, node: CanvasNode, dragged: CanvasNode[]) => {
      const f = flags.current;
      if (cardDragRunning(f) || Date.now() < f.selectOnlyUntil) return;
      if (node.data.kind === 'group') {
        writeOwnPositions(f, [{ id: node.id, position: node.position }]);
        return;
      }
      const moved = new Map<string, FlowPosition>([[node.id, node.position]]);
      for (const n of dragged ?? []) moved.set(n.id, n.position);
      // The list already shows these positions (the drag's end went to it): no rebuild for the write.
      writeOwnPositions(f, [...moved].map(([id, position]) => ({ id, position })));
      if (node.parentId || node.data.kind === 'note') return;
      const point = 'changedTouches' in event ? event.changedTouches[0] : event;
      offerToConnections(node.id, node.position, point ? rf.screenToFlowPosition({ x: point.clientX, y: point.clientY }) : null);
    },
    [offerToConnections, rf],
  );

  // --- connections ----------------------------------------------------------
  const connections = useCanvasConnections(rf, canvasRef, setEdges, commands.openCreateCardMenu);
  const reconnectValue = useMemo(
    () => ({ beginReconnect: connections.beginReconnect, dragging: connections.dragging, openEditor: commands.handlers.onEdgeDoubleClick }),
    [connections.beginReconnect, connections.dragging, commands.handlers.onEdgeDoubleClick],
  );

  // --- reveal requests: pan a card into view at the present zoom -----------------
  useEffect(() => {
    let frame = 0;
    let tries = 0;
    const run = (id: string | null) => {
      cancelAnimationFrame(frame);
      if (!id) return;
      tries = 0;
      const attempt = () => {
        const clear = () => {
          if (useUiStore.getState().revealFlowNodeId === id) useUiStore.getState().setRevealFlowNodeId(null);
        };
        const flow = currentFlowOf();
        if (!flow || !flow.nodes.some((n) => n.id === id)) return clear();
        const node = rf.getInternalNode(id);
        const { width: w, height: h, transform } = storeApi.getState();
        const size = node ? getNodeDimensions(node) : null;
        // A new card is measured a frame or two after it is drawn.
        if (!node || !size?.width || !w || !h) {
          tries += 1;
          if (tries > 30) return clear();
          frame = requestAnimationFrame(attempt);
          return;
        }
        const [tx, ty, zoom] = transform;
        const margin = 24;
        const p = node.internals.positionAbsolute;
        const left = p.x * zoom + tx;
        const top = p.y * zoom + ty;
        const right = left + size.width * zoom;
        const bottom = top + size.height * zoom;
        const shift = (lo: number, hi: number, extent: number) =>
          hi - lo > extent - 2 * margin ? margin - lo : lo < margin ? margin - lo : hi > extent - margin ? extent - margin - hi : 0;
        const dx = shift(left, right, w);
        const dy = shift(top, bottom, h);
        clear();
        if (dx !== 0 || dy !== 0) void rf.setViewport({ x: tx + dx, y: ty + dy, zoom }, { duration: 200 });
      };
      frame = requestAnimationFrame(attempt);
    };
    run(useUiStore.getState().revealFlowNodeId);
    const stop = useUiStore.subscribe((s, prev) => {
      if (s.revealFlowNodeId !== prev.revealFlowNodeId && s.revealFlowNodeId) run(s.revealFlowNodeId);
    });
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [rf, storeApi]);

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
        // Straight to the card's box: the library's queued fit waits for every card to be measured, and a large flow measures its cards as they come near.
        const node = rf.getInternalNode(id);
        const { width: w, height: h } = storeApi.getState();
        if (!node || !w || !h) return clear();
        const size = getNodeDimensions(node);
        const box = { ...node.internals.positionAbsolute, width: size.width || defaultCardSize.width, height: size.height || defaultCardSize.height };
        rf.setViewport(getViewportForBounds(box, w, h, 1.1, 2, 0.12), { duration: 280 }).then(clear, clear);
        // An interrupted move never reports its end.
        setTimeout(clear, 1500);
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
  }, [rf, storeApi]);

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

  // --- panning ------------------------------------------------------------------------
  const modifier = flowSettings.canvasDragModifier;
  const movingLayer = useMovingLayer(canvasRef);
  const panning = usePanModifier(canvasRef, modifier, rf, movingLayer);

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

  // --- user zoom bounds (the zoom buttons keep them in ZoomControls) ------------------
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

  // Stable handlers: a new function on every render would make the library re-render every card wrapper on each drag frame.
  const onNodeClick = useCallback(
    (event: React.MouseEvent, node: CanvasNode) => {
      if (event[pinKey]) useUiStore.getState().addAiChatContextNode(node.id);
    },
    [pinKey],
  );
  const onPaneMouseMove = useCallback(
    (e: React.MouseEvent) => useUiStore.getState().setLastCanvasFlowPointer(rf.screenToFlowPosition({ x: e.clientX, y: e.clientY })),
    [rf],
  );
  const onMoveStart = useCallback((event: MouseEvent | TouchEvent | null) => void (event && movingLayer.begin()), [movingLayer]);
  const onMoveEnd = useCallback(
    (event: MouseEvent | TouchEvent | null, viewport: Viewport) => {
      if (event) movingLayer.end();
      const flowId = useProjectStore.getState().currentFlowId;
      if (flowId) lastViewports.set(flowId, viewport);
    },
    [movingLayer],
  );

  // The frame around the canvas follows the stores by itself: a change of the
  // card list (every keystroke in a card) must not redraw its toolbars.
  const { showNotice, createGroupFrom, effectiveSelection } = commands;
  const canvasBar = useMemo(
    () => (
      <div className="flow-canvas-bar">
        <FlowBreadcrumbs />
        <CanvasToolbar onCreate={(kind) => createCard(kind, 'toolbar')}>
          <CanvasPackageButtons showNotice={showNotice} />
          <AiFlowToolbarButtons />
          <GroupToolbarButton onGroup={() => createGroupFrom(effectiveSelection())} />
        </CanvasToolbar>
      </div>
    ),
    [createCard, showNotice, createGroupFrom, effectiveSelection],
  );
  const zoomControls = useMemo(
    () => (
      <Controls position="top-right" showZoom={false} showFitView={false} showInteractive={false}>
        <ZoomControls />
      </Controls>
    ),
    [],
  );
  const bottomRow = useMemo(
    () => (
      <div className="flow-canvas-bottom-row">
        <CanvasControls />
        <CanvasDragHint />
      </div>
    ),
    [],
  );

  const mapMask = theme === 'dark' ? 'rgba(0,0,0,0.6)' : 'rgba(255,255,255,0.65)';
  const mapBg = theme === 'dark' ? '#18181b' : '#ffffff';
  return (
    <div className="flow-canvas-page">
      {canvasBar}
      <div
        ref={canvasRef}
        className={`flow-canvas${grabbing || panning ? ' is-grabbing' : ''}`}
        data-testid="flow-canvas"
        data-tiny={gridVisible ? undefined : ''}
        onDragOver={onDragOver}
        onDrop={onDrop}
      >
        <CardDragStartContext.Provider value={startCardDrag}>
          <CardServicesContext.Provider value={services}>
            <ObstacleIndexContext.Provider value={obstacles.index}>
              <FlowEdgeReconnectProvider value={reconnectValue}>
                <ReactFlow<CanvasNode, CanvasEdge>
                  nodes={hasFlow ? overview.nodes : []}
                  edges={hasFlow ? overview.edges : []}
                  nodeTypes={nodeTypes}
                  edgeTypes={edgeTypes}
                  defaultEdgeOptions={options}
                  onNodesChange={onNodesChange}
                  onEdgesChange={onEdgesChange}
                  onNodeDragStop={onNodeDragStop}
                  onNodeClick={onNodeClick}
                  onBeforeDelete={commands.handlers.onBeforeDelete}
                  onPaneContextMenu={commands.handlers.onPaneContextMenu}
                  onNodeContextMenu={commands.handlers.onNodeContextMenu}
                  onSelectionContextMenu={commands.handlers.onSelectionContextMenu}
                  onEdgeContextMenu={commands.handlers.onEdgeContextMenu}
                  onEdgeDoubleClick={commands.handlers.onEdgeDoubleClick}
                  isValidConnection={connections.isValidConnection}
                  onConnectStart={connections.onConnectStart}
                  onConnect={connections.onConnect}
                  onConnectEnd={connections.onConnectEnd}
                  onPaneMouseMove={onPaneMouseMove}
                  onMove={onMove}
                  onMoveStart={onMoveStart}
                  onMoveEnd={onMoveEnd}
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
                  deleteKeyCode={DELETE_KEYS}
                  minZoom={0.06}
                  maxZoom={2}
                  colorMode={theme}
                  proOptions={PRO_OPTIONS}
                  onlyRenderVisibleElements={nodes.length > LARGE_FLOW_CARDS}
                >
                  {gridVisible ? <Background variant={BackgroundVariant.Dots} gap={GRID_GAP} /> : null}
                  {zoomControls}
                  {overview.large ? (
                    <OverviewMiniMap index={obstacles.index} maskColor={mapMask} bgColor={mapBg} />
                  ) : (
                    <MiniMap pannable zoomable maskColor={mapMask} bgColor={mapBg} />
                  )}
                  {overview.active ? <OverviewLayer nodes={nodes} edges={edges} index={obstacles.index} /> : null}
                  {overview.far ? <OverviewHint /> : null}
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
            </ObstacleIndexContext.Provider>
          </CardServicesContext.Provider>
        </CardDragStartContext.Provider>
        <div className="flow-canvas-bottom">
          {commands.notice}
          {bottomRow}
        </div>
      </div>
      {commands.overlay}
      <AiFlowBuildModal />
    </div>
  );
}
