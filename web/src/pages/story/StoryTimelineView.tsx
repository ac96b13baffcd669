/**
 * The story timeline: a lane per thread with the dated cards of that thread,
 * act and chapter spans above, and the axis. Nothing moves or connects here;
 * an event opens its card's editor.
 */
import { memo, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Background, BackgroundVariant, Controls, MiniMap, ReactFlow, ReactFlowProvider, useReactFlow, useStore, type Node, type NodeProps } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { CalendarDays, Maximize, Pencil } from 'lucide-react';
import { EmptyStatePanel } from '@/components/EmptyStatePanel';
import { Modal } from '@/components/Modal';
import { StoryCardEditor } from '@/components/story/StoryCardEditor';
import type { FlowGraph, StoryCard, StoryThread } from '@/lib/model/types';
import { storyCardColor } from '@/lib/story/board';
import { buildStoryTimeline, formatTimelineRange, layoutStoryTimeline, TIMELINE, type StoryTimelineLayout } from '@/lib/story/timeline';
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
const NODE_TYPES = { lane: LaneNode, span: SpanNode, axis: AxisNode, event: EventNode };

function toNodes(layout: StoryTimelineLayout, wholeDay: string, onEdit: (id: string) => void): Node[] {
  const nodes: Node[] = [];
  for (const lane of layout.lanes) {
    nodes.push({
      id: `timeline-lane:${lane.id}`, type: 'lane', position: { x: 0, y: lane.y - TIMELINE.laneHeader },
      width: layout.width, height: lane.height + TIMELINE.laneHeader, zIndex: 0, selectable: false, draggable: false,
      data: { name: lane.name, color: lane.color },
    });
  }
  for (const tick of layout.axis) {
    nodes.push({
      id: `timeline-axis:${tick.id}`, type: 'axis', position: { x: tick.x, y: layout.axisY }, zIndex: 0,
      selectable: false, draggable: false, style: { pointerEvents: 'none' },
      data: { label: tick.label, height: Math.max(0, layout.height - layout.axisY) },
    });
  }
  for (const span of layout.spans) {
    const r = span.range;
    nodes.push({
      id: span.id, type: 'span', position: { x: span.x, y: span.y }, width: span.width, height: TIMELINE.spanHeight,
      zIndex: 1, selectable: false, draggable: false,
      data: { title: span.card.title, label: formatTimelineRange(r.start, r.end, r.startTime, r.endTime, false, wholeDay) },
    });
  }
  for (const event of layout.events) {
    const r = event.range;
    nodes.push({
      id: event.id, type: 'event', position: { x: event.x, y: event.y }, width: event.width, height: event.height,
      zIndex: 2, draggable: false, connectable: false,
      data: { card: event.card, onEdit, label: formatTimelineRange(r.start, r.end, r.startTime, r.endTime, r.wholeDay, wholeDay) },
    });
  }
  return nodes;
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
  const theme = useSettingsStore((s) => s.settings.theme);
  const [editingId, setEditingId] = useState<string | null>(null);
  const layout = useMemo(() => layoutStoryTimeline(buildStoryTimeline(cards, threads)), [cards, threads]);
  const wholeDay = t('story.wholeDay');
  const nodes = useMemo(() => toNodes(layout, wholeDay, setEditingId), [layout, wholeDay]);
  const editing = editingId ? cards.find((c) => c.id === editingId) : undefined;

  if (layout.events.length === 0) {
    return (
      <EmptyStatePanel icon={<CalendarDays size={32} />} title={t('story.timeline.empty.title')} description={t('story.timeline.empty.description')} />
    );
  }
  return (
    <div className="qm-story-timeline" data-testid="story-timeline">
      <ReactFlowProvider>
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
          onlyRenderVisibleElements={nodes.length > 300}
          colorMode={theme === 'light' ? 'light' : theme === 'dark' ? 'dark' : 'system'}
          proOptions={{ hideAttribution: true }}
        >
          <Background variant={BackgroundVariant.Dots} gap={16} />
          <Controls showFitView={false}>
            <FitStoryButton />
          </Controls>
          <MiniMap pannable zoomable />
        </ReactFlow>
      </ReactFlowProvider>
      {editing && (
        <Modal title={t('story.edit')} wide onClose={() => setEditingId(null)}>
          <StoryCardEditor card={editing} depth={0} flows={flows} onClose={() => setEditingId(null)} />
        </Modal>
      )}
    </div>
  );
}
