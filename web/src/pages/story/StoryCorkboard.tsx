/**
 * The corkboard: every story card as a box on a canvas, placed and sized
 * freely, with free connections between cards and the outline's hierarchy
 * drawn as dashed lines. "Arrange hierarchy" lays the tree out top-down.
 */
import { useResolvedTheme } from '@/stores/resolvedTheme';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  Background,
  BackgroundVariant,
  ConnectionMode,
  Controls,
  Handle,
  NodeToolbar,
  Position,
  ReactFlow,
  ReactFlowProvider,
  useNodesState,
  useReactFlow,
  useStore,
  type Connection,
  type Edge,
  type EdgeChange,
  type Node,
  type NodeHandle,
  type NodeProps,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { LayoutGrid, Maximize2, Palette, Pencil, Spline, Trash2, Workflow } from 'lucide-react';
import { CardColorPicker } from '@/components/cards/cardShared';
import { useCardResize } from '@/components/cards/useCardResize';
import { StoryKindHelp } from '@/components/story/StoryKindHelp';
import { StoryMiniMap } from '@/components/story/StoryMiniMap';
import type { Box } from '@/lib/flow/edgeRoutes';
import type { ResizeBounds, ResizeRect } from '@/lib/flow/cardResize';
import type { StoryCard } from '@/lib/model/types';
import { isStorySideHandle, storyBoardLayout, storyCardColor, storyCardSize, storyHierarchyEdges } from '@/lib/story/board';
import { areaFromKey, areaKey, boundsOf, cullArea, StoryBoardIndex, type BoardLine } from '@/lib/story/viewCulling';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';

const STORY_RESIZE_BOUNDS: ResizeBounds = { minWidth: 180, minHeight: 100, maxWidth: 800, maxHeight: 800 };
/** The canvas library's connection point size (its stylesheet's, unchanged here). */
const HANDLE_SIZE = 6;
/** Above this many cards the canvas itself also leaves out what is not in view. */
const LARGE_BOARD = 300;
const HIERARCHY_STYLE = { stroke: '#a1a1aa', strokeWidth: 1.5, strokeDasharray: '5 5' };

type CardData = { card: StoryCard; onEdit(id: string): void; onDelete(id: string): void };
type CardNode = Node<CardData, 'storyCard'>;

function StoryCardNodeView({ id, data, selected }: NodeProps<CardNode>) {
  const { t } = useTranslation();
  const { card } = data;
  const cardRef = useRef<HTMLDivElement>(null);
  const [picking, setPicking] = useState(false);
  useEffect(() => {
    if (!selected) setPicking(false);
  }, [selected]);
  const onResizeEnd = useCallback(
    (rect: ResizeRect) => {
      const store = useProjectStore.getState();
      store.updateStoryCardBoardPosition(id, { x: rect.x, y: rect.y });
      store.updateStoryCardBoardSize(id, { width: rect.width, height: rect.height });
    },
    [id],
  );
  const resize = useCardResize({ nodeId: id, enabled: true, cardRef, bounds: STORY_RESIZE_BOUNDS, onResizeEnd });
  const color = storyCardColor(card);
  return (
    <>
      {selected && (
      <NodeToolbar isVisible position={Position.Top} className="qm-story-node-toolbar">
        <button type="button" title={t('story.edit')} aria-label={t('story.edit')} onClick={() => data.onEdit(id)}>
          <Pencil size={14} aria-hidden />
        </button>
        <button type="button" title={t('story.color')} aria-label={t('story.color')} aria-pressed={picking} onClick={() => setPicking(!picking)}>
          <Palette size={14} aria-hidden />
        </button>
        {card.boardSize && (
          <button type="button" onClick={() => useProjectStore.getState().updateStoryCardBoardSize(id, null)}>
            {t('story.resetSize', { defaultValue: 'Reset size' })}
          </button>
        )}
        <button type="button" className="qm-story-delete-icon" title={t('story.delete')} aria-label={t('story.delete')} onClick={() => data.onDelete(id)}>
          <Trash2 size={14} aria-hidden />
        </button>
        {picking && (
          <div className="qm-story-node-colors">
            <CardColorPicker currentColor={card.color} onPick={(c) => useProjectStore.getState().updateStoryCard(id, { color: c ?? '' })} />
          </div>
        )}
      </NodeToolbar>
      )}
      <div
        ref={cardRef}
        className={`qm-story-node${selected ? ' is-selected' : ''}`}
        style={{ borderColor: color }}
        data-resize-edge={resize.hoverEdge ?? undefined}
        onPointerMove={resize.handleCardPointerMove}
        onPointerLeave={resize.handleCardPointerLeave}
        onPointerDownCapture={(e) => {
          if ((e.target as Element).closest?.('.react-flow__handle')) return;
          resize.tryStartResize(e);
        }}
        onDoubleClick={() => data.onEdit(id)}
      >
        <Handle type="target" id="top" position={Position.Top} />
        <Handle type="target" id="left" position={Position.Left} />
        <Handle type="source" id="right" position={Position.Right} />
        <Handle type="source" id="bottom" position={Position.Bottom} />
        <div className="qm-story-node-kind">
          <span>{t(`story.kinds.${card.kind}`)}</span>
          <StoryKindHelp kind={card.kind} />
          <Maximize2 size={12} className="qm-story-node-deco" aria-hidden />
        </div>
        <strong className="qm-story-node-title">{card.title}</strong>
        {card.summary && <span className="qm-story-node-summary">{card.summary}</span>}
      </div>
    </>
  );
}
/**
 * A card's box shows only these fields; a move, an arrangement or a drag
 * (which change the card's position and the node's coordinates) leaves the
 * box as it is, since the canvas places it by a transform.
 */
function sameCardBox(a: NodeProps<CardNode>, b: NodeProps<CardNode>): boolean {
  const x = a.data.card;
  const y = b.data.card;
  return (
    a.id === b.id &&
    a.selected === b.selected &&
    a.data.onEdit === b.data.onEdit &&
    a.data.onDelete === b.data.onDelete &&
    (x === y ||
      (x.kind === y.kind &&
        x.title === y.title &&
        x.summary === y.summary &&
        x.color === y.color &&
        !x.boardSize === !y.boardSize))
  );
}
function toNode(card: StoryCard, selected: boolean, onEdit: CardData['onEdit'], onDelete: CardData['onDelete']): CardNode {
  const size = storyCardSize(card);
  return {
    id: card.id,
    type: 'storyCard',
    position: card.boardPosition ?? { x: 0, y: 0 },
    style: { width: size.width, height: size.height },
    // Known before the card is drawn, so the canvas can draw its lines, fit
    // the view and leave the card out while it is out of view, without
    // mounting it once to measure it.
    measured: { width: size.width, height: size.height },
    handles: storyCardHandles(size.width, size.height),
    selected,
    deletable: false,
    data: { card, onEdit, onDelete },
  };
}

/** The four connection points where the card's box draws them: 6 px, centred on each side's middle. */
function storyCardHandles(width: number, height: number): NodeHandle[] {
  const h = HANDLE_SIZE / 2;
  const at = (id: string, type: 'source' | 'target', position: Position, x: number, y: number): NodeHandle => ({
    id, type, position, x: x - h, y: y - h, width: HANDLE_SIZE, height: HANDLE_SIZE,
  });
  return [
    at('top', 'target', Position.Top, width / 2, 0),
    at('left', 'target', Position.Left, 0, height / 2),
    at('right', 'source', Position.Right, width, height / 2),
    at('bottom', 'source', Position.Bottom, width / 2, height),
  ];
}

function cardBox(card: StoryCard): Box {
  const size = storyCardSize(card);
  const at = card.boardPosition ?? { x: 0, y: 0 };
  return { x: at.x, y: at.y, width: size.width, height: size.height };
}

/**
 * Two empty corner nodes span the whole board, so the canvas's own fitting
 * (on open, by its fit button, after arranging) covers every card, not only
 * those it has been handed.
 */
const BoundsNode = () => null;
function boundsNodes(bounds: Box | null): Node[] {
  if (!bounds) return [];
  const corner = (id: string, x: number, y: number): Node => ({
    id,
    type: 'storyBounds',
    position: { x, y },
    width: 1,
    height: 1,
    data: {},
    selectable: false,
    draggable: false,
    connectable: false,
    focusable: false,
    deletable: false,
    style: { pointerEvents: 'none' },
    ariaRole: 'presentation',
  });
  return [
    corner('story-bounds:start', bounds.x, bounds.y),
    corner('story-bounds:end', bounds.x + bounds.width - 1, bounds.y + bounds.height - 1),
  ];
}

const NODE_TYPES = { storyCard: memo(StoryCardNodeView, sameCardBox), storyBounds: BoundsNode };
const MIN_ZOOM = 0.5;
/**
 * The viewport, snapped coarsely: the cards handed to the canvas change only
 * when this does. Below the board's least zoom the view is passing through an
 * animated fit (which zooms far out on its way); the cards handed stay as
 * they were until it lands.
 */
const PASSING = 'passing';
const areaSelector = (s: { transform: [number, number, number]; width: number; height: number }) =>
  s.transform[2] < MIN_ZOOM * 0.99 ? PASSING : areaKey(cullArea(s.transform, s.width, s.height));

export interface StoryCorkboardProps {
  onEdit(cardId: string): void;
  onDelete(cardId: string): void;
}

function CorkboardCanvas({ onEdit, onDelete }: StoryCorkboardProps) {
  const { t } = useTranslation();
  const flow = useReactFlow();
  const cards = useProjectStore((s) => s.currentProject?.data.storyCards);
  const connections = useProjectStore((s) => s.currentProject?.data.storyBoardConnections);
  const sharp = useSettingsStore((s) => s.settings.flow.sharpFlowEdges);
  const theme = useResolvedTheme();
  const [nodes, setNodes, onNodesChange] = useNodesState<Node>([]);
  const [selectedEdges, setSelectedEdges] = useState<ReadonlySet<string>>(() => new Set());
  const onEdgesChange = useCallback((changes: EdgeChange[]) => {
    setSelectedEdges((prev) => {
      let next: Set<string> | null = null;
      for (const change of changes) {
        if (change.type !== 'select' && change.type !== 'remove') continue;
        next ??= new Set(prev);
        if (change.type === 'select' && change.selected) next.add(change.id);
        else next.delete(change.id);
      }
      return next ?? prev;
    });
  }, []);

  // The hierarchy lines follow the cards' parents only; a move or a selected
  // connection leaves them as they are.
  const edgeType = sharp ? 'smoothstep' : 'default';
  const parentKey = useMemo(() => (cards ?? []).map((c) => `${c.id}>${c.parentId ?? ''}`).join('\n'), [cards]);
  const cardsRef = useRef(cards);
  cardsRef.current = cards;
  const hierarchy = useMemo<Edge[]>(
    () =>
      storyHierarchyEdges(cardsRef.current ?? []).map((h) => ({
        id: h.id,
        source: h.source,
        target: h.target,
        sourceHandle: 'bottom',
        targetHandle: 'top',
        type: edgeType,
        selectable: false,
        focusable: false,
        deletable: false,
        // Nothing picks a hierarchy line, so it needs no wide invisible hit path.
        interactionWidth: 0,
        zIndex: -1,
        style: HIERARCHY_STYLE,
      })),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [parentKey, edgeType],
  );
  const free = useMemo<Edge[]>(
    () =>
      (connections ?? []).map((c) => ({
        id: c.id,
        source: c.sourceCardId,
        target: c.targetCardId,
        sourceHandle: c.sourceHandle ?? 'right',
        targetHandle: c.targetHandle ?? 'left',
        type: edgeType,
        deletable: true,
        selected: selectedEdges.has(c.id),
      })),
    [connections, edgeType, selectedEdges],
  );

  // Where every card and line lies, kept in step with the board; the canvas
  // is handed only the cards in or near the view and the lines among them.
  const index = useMemo(() => new StoryBoardIndex(), []);
  const board = useMemo(() => {
    const boxes = new Map<string, Box>();
    const byId = new Map<string, StoryCard>();
    const order = new Map<string, number>();
    (cards ?? []).forEach((c, i) => {
      boxes.set(c.id, cardBox(c));
      byId.set(c.id, c);
      order.set(c.id, i);
    });
    const lines: BoardLine[] = [...hierarchy];
    for (const c of connections ?? []) lines.push({ id: c.id, source: c.sourceCardId, target: c.targetCardId });
    index.sync(boxes, lines);
    return { byId, order, bounds: boundsOf(boxes.values()) };
  }, [cards, connections, hierarchy, index]);
  const area = useStore(areaSelector);
  const nodesRef = useRef(nodes);
  nodesRef.current = nodes;
  const [handed, setHanded] = useState<{ cards: Set<string>; lines: Set<string> }>(() => ({ cards: new Set(), lines: new Set() }));
  useEffect(() => {
    if (area === PASSING) return;
    // Selected and dragged cards stay with the canvas while they are out of view.
    const keep = nodesRef.current.filter((n) => n.selected || n.dragging).map((n) => n.id);
    setHanded(index.handed(areaFromKey(area), keep));
  }, [area, board, index]);

  useEffect(() => {
    setNodes((prev) => {
      const before = new Map(prev.map((n) => [n.id, n]));
      const ids = new Set(handed.cards);
      for (const n of prev) if ((n.selected || n.dragging) && board.byId.has(n.id)) ids.add(n.id);
      const next: Node[] = [...ids]
        .sort((a, b) => board.order.get(a)! - board.order.get(b)!)
        .map((id) => {
          const card = board.byId.get(id)!;
          const old = before.get(id) as CardNode | undefined;
          if (old && old.data.card === card && old.data.onEdit === onEdit && old.data.onDelete === onDelete) return old;
          return toNode(card, !!old?.selected, onEdit, onDelete);
        });
      return [...next, ...boundsNodes(board.bounds)];
    });
  }, [handed, board, onEdit, onDelete, setNodes]);

  const edges = useMemo<Edge[]>(() => {
    const shown = (e: Edge) => handed.lines.has(e.id) || (handed.cards.has(e.source) && handed.cards.has(e.target));
    return [...hierarchy.filter(shown), ...free.filter(shown)];
  }, [hierarchy, free, handed]);
  const miniBoxes = useMemo(
    () => (cards ?? []).map((c) => ({ id: c.id, ...cardBox(c) })),
    [cards],
  );

  const onConnect = useCallback((c: Connection) => {
    if (!c.source || !c.target) return;
    useProjectStore
      .getState()
      .createStoryBoardConnection(
        c.source,
        c.target,
        isStorySideHandle(c.sourceHandle) ? c.sourceHandle : undefined,
        isStorySideHandle(c.targetHandle) ? c.targetHandle : undefined,
      );
  }, []);

  const arrange = () => {
    const all = useProjectStore.getState().currentProject?.data.storyCards ?? [];
    if (all.length === 0) return;
    const layout = storyBoardLayout(all);
    useProjectStore.getState().updateStoryCardBoardPositions(layout.map((e) => ({ id: e.id, position: e.position })));
    requestAnimationFrame(() => void flow.fitView({ padding: 0.2, duration: 180 }));
  };

  return (
    <ReactFlow
      nodes={nodes}
      edges={edges}
      nodeTypes={NODE_TYPES}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      onConnect={onConnect}
      connectionMode={ConnectionMode.Loose}
      onNodeDragStop={(_, __, moved) => {
        const store = useProjectStore.getState();
        if (moved.length === 1) store.updateStoryCardBoardPosition(moved[0].id, moved[0].position);
        else if (moved.length > 1) store.updateStoryCardBoardPositions(moved.map((n) => ({ id: n.id, position: n.position })));
      }}
      onEdgesDelete={(deleted) => {
        for (const edge of deleted) useProjectStore.getState().deleteStoryBoardConnection(edge.id);
      }}
      deleteKeyCode={['Backspace', 'Delete']}
      selectionOnDrag
      panOnDrag={[1]}
      fitView
      minZoom={MIN_ZOOM}
      onlyRenderVisibleElements={board.byId.size > LARGE_BOARD}
      colorMode={theme}
      proOptions={{ hideAttribution: true }}
    >
      <Background variant={BackgroundVariant.Dots} gap={16} />
      <Controls>
        <button type="button" className="react-flow__controls-button" title={t('story.tidyHierarchy')} aria-label={t('story.tidyHierarchy')} onClick={arrange}>
          <LayoutGrid size={12} aria-hidden />
        </button>
        <button
          type="button"
          className="react-flow__controls-button"
          aria-pressed={sharp}
          title={sharp ? t('flow.canvas.sharpEdgesOn') : t('flow.canvas.curvedEdgesOn')}
          onClick={() => useSettingsStore.getState().updateFlowSettings({ sharpFlowEdges: !sharp })}
        >
          {sharp ? <Workflow size={12} aria-hidden /> : <Spline size={12} aria-hidden />}
        </button>
      </Controls>
      <StoryMiniMap boxes={miniBoxes} bounds={board.bounds} />
    </ReactFlow>
  );
}

export function StoryCorkboard(props: StoryCorkboardProps) {
  return (
    <div className="qm-story-corkboard" data-testid="story-corkboard">
      <ReactFlowProvider>
        <CorkboardCanvas {...props} />
      </ReactFlowProvider>
    </div>
  );
}
