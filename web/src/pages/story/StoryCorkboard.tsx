/**
 * The corkboard: every story card as a box on a canvas, placed and sized
 * freely, with free connections between cards and the outline's hierarchy
 * drawn as dashed lines. "Arrange hierarchy" lays the tree out top-down.
 */
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  Background,
  BackgroundVariant,
  ConnectionMode,
  Controls,
  Handle,
  MiniMap,
  NodeToolbar,
  Position,
  ReactFlow,
  ReactFlowProvider,
  useNodesState,
  useReactFlow,
  type Connection,
  type Edge,
  type EdgeChange,
  type Node,
  type NodeProps,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { LayoutGrid, Maximize2, Palette, Pencil, Spline, Trash2, Workflow } from 'lucide-react';
import { CardColorPicker } from '@/components/cards/cardShared';
import { useCardResize } from '@/components/cards/useCardResize';
import { StoryKindHelp } from '@/components/story/StoryKindHelp';
import type { ResizeBounds, ResizeRect } from '@/lib/flow/cardResize';
import type { StoryCard } from '@/lib/model/types';
import { isStorySideHandle, storyBoardLayout, storyCardColor, storyCardSize, storyHierarchyEdges } from '@/lib/story/board';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';

const STORY_RESIZE_BOUNDS: ResizeBounds = { minWidth: 180, minHeight: 100, maxWidth: 800, maxHeight: 800 };
/** Above this many cards only what is in view is drawn. */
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
const NODE_TYPES = { storyCard: memo(StoryCardNodeView, sameCardBox) };

function toNode(card: StoryCard, selected: boolean, onEdit: CardData['onEdit'], onDelete: CardData['onDelete']): CardNode {
  const size = storyCardSize(card);
  return {
    id: card.id,
    type: 'storyCard',
    position: card.boardPosition ?? { x: 0, y: 0 },
    style: { width: size.width, height: size.height },
    selected,
    deletable: false,
    data: { card, onEdit, onDelete },
  };
}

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
  const theme = useSettingsStore((s) => s.settings.theme);
  const [nodes, setNodes, onNodesChange] = useNodesState<CardNode>([]);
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

  // Rebuilt from the project on every change; the canvas keeps which cards are selected.
  useEffect(() => {
    setNodes((prev) => {
      const before = new Map(prev.map((n) => [n.id, n]));
      return (cards ?? []).map((c) => {
        const old = before.get(c.id);
        if (old && old.data.card === c && old.data.onEdit === onEdit && old.data.onDelete === onDelete) return old;
        return toNode(c, !!old?.selected, onEdit, onDelete);
      });
    });
  }, [cards, onEdit, onDelete, setNodes]);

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
  const edges = useMemo<Edge[]>(() => {
    const free = (connections ?? []).map((c) => ({
      id: c.id,
      source: c.sourceCardId,
      target: c.targetCardId,
      sourceHandle: c.sourceHandle ?? 'right',
      targetHandle: c.targetHandle ?? 'left',
      type: edgeType,
      deletable: true,
      selected: selectedEdges.has(c.id),
    }));
    return [...hierarchy, ...free];
  }, [hierarchy, connections, edgeType, selectedEdges]);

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
      onlyRenderVisibleElements={nodes.length > LARGE_BOARD}
      colorMode={theme === 'light' ? 'light' : theme === 'dark' ? 'dark' : 'system'}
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
      <MiniMap pannable zoomable />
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
