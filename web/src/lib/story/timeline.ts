/**
 * The story timeline: each dated card's range, the model (a lane per thread,
 * events, and act and chapter spans that cover the dated cards below them),
 * and its layout on one time axis. Dates and times are wall-clock values
 * read as UTC, so what the writer entered is shown in every time zone.
 */
import { isCalendarDate, isClockTime } from '@/lib/model/timeline';
import type { StoryCard, StoryThread } from '@/lib/model/types';
import { sortStoryCards } from './board';

export interface StoryTimelineRange {
  start: string;
  end: string;
  startTime?: string;
  endTime?: string;
  startInstant: number;
  endInstant: number;
  wholeDay: boolean;
}

const DAY_MS = 86_400_000;

function instantOf(date: string, time?: string): number {
  const [y, m, d] = date.split('-').map(Number);
  const [hh, mm] = time ? time.split(':').map(Number) : [0, 0];
  const at = new Date(0);
  at.setUTCFullYear(y, m - 1, d);
  at.setUTCHours(hh, mm, 0, 0);
  return at.getTime();
}

export function storyTimelineRange(
  card: Pick<StoryCard, 'timelineStartDate' | 'timelineEndDate' | 'timelineStartTime' | 'timelineEndTime'>,
): StoryTimelineRange | null {
  const start = card.timelineStartDate;
  if (!isCalendarDate(start)) return null;
  const end = isCalendarDate(card.timelineEndDate) && card.timelineEndDate >= start ? card.timelineEndDate : start;
  const startTime = isClockTime(card.timelineStartTime) ? card.timelineStartTime : undefined;
  const endTime =
    startTime && isClockTime(card.timelineEndTime) && (end > start || card.timelineEndTime >= startTime)
      ? card.timelineEndTime
      : undefined;
  const startInstant = instantOf(start, startTime);
  let candidate: number;
  if (endTime) candidate = instantOf(end, endTime);
  else if (end > start) candidate = instantOf(end) + DAY_MS;
  else candidate = startInstant;
  const range: StoryTimelineRange = { start, end, startInstant, endInstant: Math.max(candidate, startInstant), wholeDay: !startTime };
  if (startTime) range.startTime = startTime;
  if (endTime) range.endTime = endTime;
  return range;
}

/** Position of each card in outline order (by stored parent); cards under a missing parent come last. */
export function storyOutlineIndex(cards: readonly StoryCard[]): Map<string, number> {
  const groups = new Map<string | null, StoryCard[]>();
  for (const card of sortStoryCards(cards)) {
    const key = card.parentId ?? null;
    groups.set(key, [...(groups.get(key) ?? []), card]);
  }
  const index = new Map<string, number>();
  const visit = (card: StoryCard) => {
    const stack = [card];
    while (stack.length) {
      const next = stack.pop()!;
      if (index.has(next.id)) continue;
      index.set(next.id, index.size);
      const kids = groups.get(next.id) ?? [];
      for (let i = kids.length - 1; i >= 0; i -= 1) stack.push(kids[i]);
    }
  };
  for (const root of groups.get(null) ?? []) visit(root);
  for (const card of sortStoryCards(cards)) visit(card);
  return index;
}

export interface StoryTimelineLane {
  id: string;
  name: string;
  color: string;
}
export interface StoryTimelineEvent {
  card: StoryCard;
  laneId: string;
  range: StoryTimelineRange;
}
export interface StoryTimelineSpan {
  card: StoryCard;
  range: StoryTimelineRange;
}
export interface StoryTimelineModel {
  lanes: StoryTimelineLane[];
  events: StoryTimelineEvent[];
  spans: StoryTimelineSpan[];
  bounds: { start: string; end: string; startInstant: number; endInstant: number; hasTime: boolean } | null;
}

function mergeInto(span: StoryTimelineRange, range: StoryTimelineRange): StoryTimelineRange {
  const next = { ...span };
  if (!(span.startInstant < range.startInstant)) {
    next.start = range.start;
    next.startInstant = range.startInstant;
    if (range.startTime) next.startTime = range.startTime;
    else delete next.startTime;
  }
  if (!(span.endInstant > range.endInstant)) {
    next.end = range.end;
    next.endInstant = range.endInstant;
    if (range.endTime) next.endTime = range.endTime;
    else delete next.endTime;
  }
  next.wholeDay = span.wholeDay && range.wholeDay;
  return next;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function buildStoryTimeline(cards: readonly StoryCard[], threads: readonly StoryThread[]): StoryTimelineModel {
  const lanes = [...threads]
    .sort((a, b) => a.order - b.order || byText(a.id, b.id))
    .map((t) => ({ id: t.id, name: t.name, color: t.color }));
  const laneIndex = new Map(lanes.map((l, i) => [l.id, i]));
  const byId = new Map(cards.map((c) => [c.id, c]));
  const outline = storyOutlineIndex(cards);
  const spans = new Map<string, StoryTimelineSpan>();
  const events: StoryTimelineEvent[] = [];
  for (const card of cards) {
    const range = storyTimelineRange(card);
    if (!range) continue;
    const seen = new Set<string>([card.id]);
    let parentId = card.parentId;
    while (parentId !== null && !seen.has(parentId)) {
      seen.add(parentId);
      const parent = byId.get(parentId);
      if (!parent) break;
      if (parent.kind === 'act' || parent.kind === 'chapter') {
        const existing = spans.get(parent.id);
        spans.set(parent.id, { card: parent, range: existing ? mergeInto(existing.range, range) : { ...range } });
      }
      parentId = parent.parentId;
    }
    if (card.kind === 'act' || card.kind === 'chapter') continue;
    for (const threadId of new Set(card.threadIds ?? [])) {
      if (laneIndex.has(threadId)) events.push({ card, laneId: threadId, range });
    }
  }
  events.sort(
    (a, b) =>
      a.range.startInstant - b.range.startInstant ||
      outline.get(a.card.id)! - outline.get(b.card.id)! ||
      laneIndex.get(a.laneId)! - laneIndex.get(b.laneId)!,
  );
  const spanList = [...spans.values()].sort(
    (a, b) =>
      a.range.startInstant - b.range.startInstant || outline.get(a.card.id)! - outline.get(b.card.id)! || byText(a.card.id, b.card.id),
  );
  const ranges = [...events.map((e) => e.range), ...spanList.map((s) => s.range)];
  const bounds = ranges.length
    ? {
        start: ranges.map((r) => r.start).reduce((a, b) => (b < a ? b : a)),
        end: ranges.map((r) => r.end).reduce((a, b) => (b > a ? b : a)),
        startInstant: Math.min(...ranges.map((r) => r.startInstant)),
        endInstant: Math.max(...ranges.map((r) => r.endInstant)),
        hasTime: ranges.some((r) => !r.wholeDay),
      }
    : null;
  return { lanes, events, spans: spanList, bounds };
}

export const TIMELINE = {
  maxScale: 2,
  left: 220,
  totalWidth: 9600,
  zeroWidth: 180,
  rightMargin: 80,
  usableWidth: 9120,
  fitLimit: 9340,
  spacingCap: 196,
  gap: 16,
  spanTop: 20,
  spanHeight: 28,
  spanPitch: 34,
  axisGap: 12,
  axisToLane: 24 + 44,
  laneHeader: 44,
  minFirstLaneTop: 100,
  eventHeight: 112,
  eventPitch: 128,
  minLaneHeight: 180,
  bottomMargin: 40,
  searchSteps: 24,
} as const;

export interface StoryTimelineLayout {
  lanes: (StoryTimelineLane & { y: number; height: number })[];
  events: { id: string; laneId: string; card: StoryCard; range: StoryTimelineRange; x: number; y: number; width: number; height: number }[];
  spans: { id: string; card: StoryCard; range: StoryTimelineRange; x: number; y: number; width: number }[];
  axis: { id: string; date: string; time?: string; label: string; x: number }[];
  axisY: number;
  width: number;
  height: number;
}

const EMPTY_LAYOUT: StoryTimelineLayout = { lanes: [], events: [], spans: [], axis: [], axisY: 0, width: 0, height: 0 };

/** Greedy rows: an item goes to the first row whose last item ends at least `gap` left of it. */
function packRows(items: { x: number; width: number }[]): number[] {
  const rowEnds: number[] = [];
  return items.map((item) => {
    let row = rowEnds.findIndex((end) => end + TIMELINE.gap <= item.x);
    if (row < 0) {
      row = rowEnds.length;
      rowEnds.push(0);
    }
    rowEnds[row] = item.x + item.width;
    return row;
  });
}

export function layoutStoryTimeline(model: StoryTimelineModel): StoryTimelineLayout {
  const { bounds } = model;
  if (!bounds) return EMPTY_LAYOUT;
  const minute = 60_000;
  const totalMinutes = Math.max(1, (bounds.endInstant - bounds.startInstant) / minute);
  const eventStarts = new Set(model.events.map((e) => e.range.startInstant));
  const s = eventStarts.size;
  const spacing = s <= 1 ? TIMELINE.spacingCap : Math.min(TIMELINE.spacingCap, TIMELINE.usableWidth / (s - 1));
  const instants = [
    ...new Set([
      bounds.startInstant,
      bounds.endInstant,
      ...model.events.flatMap((e) => [e.range.startInstant, e.range.endInstant]),
      ...model.spans.flatMap((sp) => [sp.range.startInstant, sp.range.endInstant]),
    ]),
  ].sort((a, b) => a - b);

  const mapFor = (scale: number) => {
    const xs = new Map<number, number>();
    let prevInstant = instants[0];
    let prevX: number = TIMELINE.left;
    let lastEventStartX: number | null = null;
    for (const [i, instant] of instants.entries()) {
      let x = i === 0 ? TIMELINE.left : prevX + ((instant - prevInstant) / minute) * scale;
      if (eventStarts.has(instant)) {
        if (lastEventStartX !== null) x = Math.max(x, lastEventStartX + spacing);
        lastEventStartX = x;
      }
      xs.set(instant, x);
      prevInstant = instant;
      prevX = x;
    }
    return xs;
  };

  let lo = 0;
  let hi = Math.min(TIMELINE.maxScale, TIMELINE.usableWidth / totalMinutes);
  for (let i = 0; i < TIMELINE.searchSteps; i += 1) {
    const mid = (lo + hi) / 2;
    if (mapFor(mid).get(bounds.endInstant)! <= TIMELINE.fitLimit) lo = mid;
    else hi = mid;
  }
  const xs = mapFor(lo);
  const place = (range: StoryTimelineRange) => {
    const x = xs.get(range.startInstant)!;
    const width = xs.get(range.endInstant)! - x;
    return { x, width: width > 0 ? width : TIMELINE.zeroWidth };
  };

  const spanBoxes = model.spans.map((sp) => ({ sp, ...place(sp.range) }));
  const spanRows = packRows(spanBoxes);
  const spans = spanBoxes.map((b, i) => ({
    id: `timeline-span:${b.sp.card.id}`,
    card: b.sp.card,
    range: b.sp.range,
    x: b.x,
    y: TIMELINE.spanTop + spanRows[i] * TIMELINE.spanPitch,
    width: b.width,
  }));
  const axisY = spans.length ? Math.max(...spans.map((sp) => sp.y + TIMELINE.spanHeight)) + TIMELINE.axisGap : TIMELINE.spanTop;

  const lanes: StoryTimelineLayout['lanes'] = [];
  const events: StoryTimelineLayout['events'] = [];
  let top = Math.max(TIMELINE.minFirstLaneTop, axisY + TIMELINE.axisToLane);
  for (const lane of model.lanes) {
    const boxes = model.events.filter((e) => e.laneId === lane.id).map((e) => ({ e, ...place(e.range) }));
    const rows = packRows(boxes);
    const used = boxes.length ? Math.max(...rows) + 1 : 1;
    const height = Math.max(TIMELINE.minLaneHeight, (used - 1) * TIMELINE.eventPitch + TIMELINE.eventHeight);
    boxes.forEach((b, i) =>
      events.push({
        id: `timeline-event:${b.e.card.id}:${lane.id}`,
        laneId: lane.id,
        card: b.e.card,
        range: b.e.range,
        x: b.x,
        y: top + rows[i] * TIMELINE.eventPitch,
        width: b.width,
        height: TIMELINE.eventHeight,
      }),
    );
    lanes.push({ ...lane, y: top, height });
    top += height;
  }
  const bottom = lanes.length ? lanes[lanes.length - 1].y + lanes[lanes.length - 1].height : Math.max(TIMELINE.minFirstLaneTop, axisY + TIMELINE.axisToLane);

  const tick = (instant: number) => {
    const iso = new Date(instant).toISOString();
    const date = iso.slice(0, 10);
    const time = iso.slice(11, 16);
    return {
      id: String(instant),
      date,
      ...(bounds.hasTime ? { time } : {}),
      label: bounds.hasTime ? `${date} ${time}` : date,
      x: xs.get(instant)!,
    };
  };
  const axis = [tick(bounds.startInstant)];
  if (bounds.endInstant !== bounds.startInstant) axis.push(tick(bounds.endInstant));

  const right = Math.max(xs.get(bounds.endInstant)!, ...events.map((e) => e.x + e.width), ...spans.map((sp) => sp.x + sp.width));
  return { lanes, events, spans, axis, axisY, width: TIMELINE.rightMargin + right, height: TIMELINE.bottomMargin + bottom };
}

/** The date label of an event or a span. */
export function formatTimelineRange(
  start: string,
  end: string,
  startTime: string | undefined,
  endTime: string | undefined,
  wholeDay: boolean,
  wholeDayText: string,
): string {
  if (wholeDay) return `${start}${end !== start ? ` — ${end}` : ''} · ${wholeDayText}`;
  if (start === end) {
    if (!startTime) return start;
    return `${start} ${startTime}${endTime && endTime !== startTime ? ` — ${endTime}` : ''}`;
  }
  return `${start}${startTime ? ` ${startTime}` : ''} — ${end}${endTime ? ` ${endTime}` : ''}`;
}
