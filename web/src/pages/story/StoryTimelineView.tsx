/**
 * The story timeline: a lane per thread with the dated cards of that thread,
 * act and chapter spans above, and the axis. Nothing moves or connects here;
 * an event opens its card's editor.
 */
import { useResolvedTheme } from '@/stores/resolvedTheme';
import { memo, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Background, BackgroundVariant, Controls, ReactFlow, ReactFlowProvider, useReactFlow, useStore, ViewportPortal, type Node, type NodeProps } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { CalendarDays, Maximize, Pencil } from 'lucide-react';
import { EmptyStatePanel } from '@/components/EmptyStatePanel';
import { Modal } from '@/components/Modal';
import { StoryCardEditor } from '@/components/story/StoryCardEditor';
import { StoryMiniMap } from '@/components/story/StoryMiniMap';
import { BoxIndex } from '@/lib/flow/boxIndex';
import type { Box } from '@/lib/flow/edgeRoutes';
import type { FlowGraph, StoryCard, StoryThread } from '@/lib/model/types';
import { storyCardColor } from '@/lib/story/board';
import { buildStoryTimeline, formatTimelineRange, layoutStoryTimeline, TIMELINE, type StoryTimelineLayout } from '@/lib/story/timeline';
import { areaFromKey, areaKey, boundsOf, clipArea, cullArea } from '@/lib/story/viewCulling';
import { useSettingsStore } from '@/stores/settingsStore';

type LaneData = { name: string; color: string };
type SpanData = { title: string; label: string };
type AxisData = { label: string; height: number };
type EventData = { card: StoryCard; label: string; onEdit(cardId: string): void };

const LaneNode = memo(({ data, width, height }: NodeProps<Node<LaneData>>) => (
  <div className="qm-timeline-lane" style={{ width, height }}>
    <div className="qm-timeline-lane-head">
      <span className="qm-story-thread-dot" style={{ background: data.color }} /> {data.name}
    </div>
  </div>
));
const SpanNode = memo(({ data, width }: NodeProps<Node<SpanData>>) => (
  <div className="qm-timeline-span" style={{ width }}>
    <strong>{data.title}</strong> <span>{data.label}</span>
  </div>
));
const AxisNode = memo(({ data }: NodeProps<Node<AxisData>>) => (
  <div className="qm-timeline-tick" style={{ height: data.height }}>
    <span>{data.label}</span>
  </div>
));
/** Below this zoom an event's summary and pencil cannot be seen; they are left out. */
const FAR_ZOOM = 0.35;
const farSelector = (s: { transform: [number, number, number] }) => s.transform[2] < FAR_ZOOM;

function EventNodeView({ data, width, selected }: NodeProps<Node<EventData>>) {
  const { t } = useTranslation();
  const { card } = data;
  const far = useStore(farSelector);
  return (
    <button
      type="button"
      className={`qm-timeline-event${selected ? ' is-selected' : ''}`}
      style={{ width, height: TIMELINE.eventHeight, borderColor: storyCardColor(card) }}
      title={t('story.edit')}
      aria-label={t('story.edit')}
      data-card-id={card.id}
      onClick={() => data.onEdit(card.id)}
      onDoubleClick={() => data.onEdit(card.id)}
    >
      <span className="qm-timeline-event-top">
        <span className="qm-story-badge">{t(`story.kinds.${card.kind}`)}</span>
        {card.timelineLabel && <span className="qm-timeline-event-label">{card.timelineLabel}</span>}
        <span className="qm-timeline-event-range">{data.label}</span>
        {!far && <Pencil size={12} className="qm-timeline-event-pencil" aria-hidden />}
      </span>
      <strong className="qm-timeline-event-title">{card.title}</strong>
      {card.summary && !far && <span className="qm-timeline-event-summary">{card.summary}</span>}
    </button>
  );
}
// A change to the board rebuilds the layout; an event whose card, label and
// size are unchanged keeps its box.
const EventNode = memo(
  EventNodeView,
  (a, b) =>
    a.selected === b.selected &&
    a.width === b.width &&
    a.data.card === b.data.card &&
    a.data.label === b.data.label &&
    a.data.onEdit === b.data.onEdit,
);
/** Two empty corner nodes span every span and event, so the canvas's own fitting covers those it has not been handed. */
const BoundsNode = () => null;
const NODE_TYPES = { lane: LaneNode, span: SpanNode, axis: AxisNode, event: EventNode, storyBounds: BoundsNode };
/** Above this many events the timeline seen from far draws them as one coarse layer. */
const LARGE_TIMELINE = 300;

interface TimelineNodes {
  /** Lanes and the axis: few, and spanning the whole timeline, so always handed. */
  fixed: Node[];
  byId: Map<string, Node>;
  order: Map<string, number>;
  index: BoxIndex;
  /** The box of every span and event. */
  extent: Box | null;
  anchors: Node[];
}

function toNodes(layout: StoryTimelineLayout, wholeDay: string, onEdit: (id: string) => void): TimelineNodes {
  const fixed: Node[] = [];
  const byId = new Map<string, Node>();
  const boxes: [string, Box][] = [];
  for (const lane of layout.lanes) {
    fixed.push({
      id: `timeline-lane:${lane.id}`, type: 'lane', position: { x: 0, y: lane.y - TIMELINE.laneHeader },
      width: layout.width, height: lane.height + TIMELINE.laneHeader, zIndex: 0, selectable: false, draggable: false,
      data: { name: lane.name, color: lane.color },
    });
  }
  for (const tick of layout.axis) {
    fixed.push({
      id: `timeline-axis:${tick.id}`, type: 'axis', position: { x: tick.x, y: layout.axisY }, zIndex: 0,
      selectable: false, draggable: false, style: { pointerEvents: 'none' },
      data: { label: tick.label, height: Math.max(0, layout.height - layout.axisY) },
    });
  }
  for (const span of layout.spans) {
    const r = span.range;
    byId.set(span.id, {
      id: span.id, type: 'span', position: { x: span.x, y: span.y }, width: span.width, height: TIMELINE.spanHeight,
      zIndex: 1, selectable: false, draggable: false,
      data: { title: span.card.title, label: formatTimelineRange(r.start, r.end, r.startTime, r.endTime, false, wholeDay) },
    });
    boxes.push([span.id, { x: span.x, y: span.y, width: span.width, height: TIMELINE.spanHeight }]);
  }
  for (const event of layout.events) {
    const r = event.range;
    byId.set(event.id, {
      id: event.id, type: 'event', position: { x: event.x, y: event.y }, width: event.width, height: event.height,
      zIndex: 2, draggable: false, connectable: false,
      data: { card: event.card, onEdit, label: formatTimelineRange(r.start, r.end, r.startTime, r.endTime, r.wholeDay, wholeDay) },
    });
    boxes.push([event.id, { x: event.x, y: event.y, width: event.width, height: event.height }]);
  }
  const index = new BoxIndex();
  index.update(boxes);
  const all = boundsOf(boxes.map(([, box]) => box));
  const anchors: Node[] = [];
  if (all) {
    for (const [id, x, y] of [['story-bounds:start', all.x, all.y], ['story-bounds:end', all.x + all.width - 1, all.y + all.height - 1]] as const) {
      anchors.push({
        id, type: 'storyBounds', position: { x, y }, width: 1, height: 1, data: {}, selectable: false, draggable: false,
        connectable: false, focusable: false, deletable: false, style: { pointerEvents: 'none' }, ariaRole: 'presentation',
      });
    }
  }
  const order = new Map([...byId.keys()].map((id, i) => [id, i]));
  return { fixed, byId, order, index, extent: all, anchors };
}

/**
 * A large timeline seen from far: spans and events as plain boxes in one SVG
 * layer (a path per colour), and the events of a lane's row that lie within
 * a screen pixel of each other merged into one bar. `pixel` is the size of a
 * screen pixel in timeline units, rounded up to a power of two.
 */
const CoarseLayer = memo(function CoarseLayer({ layout, pixel }: { layout: StoryTimelineLayout; pixel: number }) {
  const paths = useMemo(() => {
    const rows = new Map<string, { x: number; y: number; width: number; height: number }[]>();
    for (const e of layout.events) {
      const key = `${storyCardColor(e.card)}\n${e.y}`;
      let row = rows.get(key);
      if (!row) rows.set(key, (row = []));
      row.push({ x: e.x, y: e.y, width: e.width, height: e.height });
    }
    const byColor = new Map<string, string[]>();
    const box = (b: { x: number; y: number; width: number; height: number }, r: number) => {
      // The border lies inside the box, as the event's own 2 px border does.
      const x = b.x + 1, y = b.y + 1, w = Math.max(0, b.width - 2), h = Math.max(0, b.height - 2);
      const c = Math.min(r, w / 2, h / 2);
      return `M${x + c},${y}h${w - 2 * c}a${c},${c} 0 0 1 ${c},${c}v${h - 2 * c}a${c},${c} 0 0 1 ${-c},${c}h${-(w - 2 * c)}a${c},${c} 0 0 1 ${-c},${-c}v${-(h - 2 * c)}a${c},${c} 0 0 1 ${c},${-c}z`;
    };
    for (const [key, row] of rows) {
      const color = key.slice(0, key.indexOf('\n'));
      row.sort((p, q) => p.x - q.x);
      const out = byColor.get(color) ?? [];
      let run = { ...row[0] };
      for (const b of row.slice(1)) {
        if (b.x <= run.x + run.width + pixel) run.width = Math.max(run.width, b.x + b.width - run.x);
        else {
          out.push(box(run, 9));
          run = { ...b };
        }
      }
      out.push(box(run, 9));
      byColor.set(color, out);
    }
    const spans = layout.spans.map((sp) => box({ x: sp.x, y: sp.y, width: sp.width, height: TIMELINE.spanHeight }, 5)).join('');
    return { events: [...byColor.entries()].map(([color, parts]) => ({ color, d: parts.join('') })), spans };
  }, [layout, pixel]);
  return (
    <svg className="qm-timeline-coarse" width={layout.width} height={layout.height} aria-hidden>
      {paths.spans && <path className="qm-timeline-coarse-spans" d={paths.spans} />}
      {paths.events.map((p) => (
        <path key={p.color} className="qm-timeline-coarse-events" d={p.d} stroke={p.color} />
      ))}
    </svg>
  );
});

/** The screen pixel in timeline units, as a power of two, when the timeline is seen from far; else 0. */
const coarseSelector = (s: { transform: [number, number, number] }) =>
  s.transform[2] < FAR_ZOOM ? 2 ** Math.ceil(Math.log2(1 / s.transform[2])) : 0;
const areaSelector = (s: { transform: [number, number, number]; width: number; height: number }) =>
  areaKey(cullArea(s.transform, s.width, s.height));

function TimelineCanvas({ layout, onEdit }: { layout: StoryTimelineLayout; onEdit(cardId: string): void }) {
  const { t } = useTranslation();
  const theme = useResolvedTheme();
  const flow = useReactFlow();
  const wholeDay = t('story.wholeDay');
  const built = useMemo(() => toNodes(layout, wholeDay, onEdit), [layout, wholeDay, onEdit]);
  const pixel = useStore(coarseSelector);
  const coarse = pixel > 0 && layout.events.length > LARGE_TIMELINE;
  const area = useStore(areaSelector);
  // Only the spans and events in or near the view are handed to the canvas,
  // and none of them when the coarse layer draws them.
  const nodes = useMemo(() => {
    const box = clipArea(areaFromKey(area), built.extent);
    const shown = coarse || !box ? [] : built.index.query(box).map(([id]) => built.byId.get(id)!);
    // In the layout's order, so a node keeps its place among the others as the view moves.
    shown.sort((a, b) => built.order.get(a.id)! - built.order.get(b.id)!);
    return [...built.fixed, ...shown, ...built.anchors];
  }, [built, area, coarse]);
  const miniBoxes = useMemo(
    () => [
      ...layout.lanes.map((l) => ({ id: l.id, x: 0, y: l.y - TIMELINE.laneHeader, width: layout.width, height: l.height + TIMELINE.laneHeader })),
      ...layout.spans.map((sp) => ({ id: sp.id, x: sp.x, y: sp.y, width: sp.width, height: TIMELINE.spanHeight })),
      ...layout.events.map((e) => ({ id: e.id, x: e.x, y: e.y, width: e.width, height: e.height })),
    ],
    [layout],
  );
  // Seen from far the events are no nodes: a click finds the event under it.
  const openAt = (event: { clientX: number; clientY: number }) => {
    if (!coarse) return;
    const at = flow.screenToFlowPosition({ x: event.clientX, y: event.clientY });
    const hit = built.index.query({ x: at.x, y: at.y, width: 0, height: 0 }).find(([id]) => id.startsWith('timeline-event:'));
    if (hit) onEdit((built.byId.get(hit[0])!.data as EventData).card.id);
  };

  return (
    <ReactFlow
      nodes={nodes}
      edges={[]}
      nodeTypes={NODE_TYPES}
      nodesDraggable={false}
      nodesConnectable={false}
      elementsSelectable
      selectionOnDrag
      panOnDrag={[1]}
      minZoom={0.02}
      fitView
      onPaneClick={openAt}
      onNodeClick={(event, node) => {
        if (node.type === 'lane') openAt(event);
      }}
      colorMode={theme}
      proOptions={{ hideAttribution: true }}
    >
      <Background variant={BackgroundVariant.Dots} gap={16} />
      {coarse && (
        <ViewportPortal>
          <CoarseLayer layout={layout} pixel={pixel} />
        </ViewportPortal>
      )}
      <Controls showFitView={false}>
        <FitStoryButton />
      </Controls>
      <StoryMiniMap boxes={miniBoxes} />
    </ReactFlow>
  );
}

function FitStoryButton() {
  const { t } = useTranslation();
  const flow = useReactFlow();
  return (
    <button
      type="button"
      className="react-flow__controls-button"
      title={t('story.fitStory')}
      aria-label={t('story.fitStory')}
      onClick={() => void flow.fitView({ padding: 0.15, duration: 250, minZoom: 0.02 })}
    >
      <Maximize size={12} aria-hidden />
    </button>
  );
}

export interface StoryTimelineViewProps {
  cards: readonly StoryCard[];
  flows: readonly FlowGraph[];
  threads: readonly StoryThread[];
}

export function StoryTimelineView({ cards, flows, threads }: StoryTimelineViewProps) {
  const { t } = useTranslation();
  const [editingId, setEditingId] = useState<string | null>(null);
  const layout = useMemo(() => layoutStoryTimeline(buildStoryTimeline(cards, threads)), [cards, threads]);
  const editing = editingId ? cards.find((c) => c.id === editingId) : undefined;

  if (layout.events.length === 0) {
    return (
      <EmptyStatePanel icon={<CalendarDays size={32} />} title={t('story.timeline.empty.title')} description={t('story.timeline.empty.description')} />
    );
  }
  return (
    <div className="qm-story-timeline" data-testid="story-timeline">
      <ReactFlowProvider>
        <TimelineCanvas layout={layout} onEdit={setEditingId} />
      </ReactFlowProvider>
      {editing && (
        <Modal title={t('story.edit')} wide onClose={() => setEditingId(null)}>
          <StoryCardEditor card={editing} depth={0} flows={flows} onClose={() => setEditingId(null)} />
        </Modal>
      )}
    </div>
  );
}
