import { describe, expect, it } from 'vitest';
import type { StoryCard, StoryThread } from '@/lib/model';
import {
  buildStoryTimeline,
  formatTimelineRange,
  layoutStoryTimeline,
  storyOutlineIndex,
  storyTimelineRange,
} from './timeline';

const card = (id: string, over: Partial<StoryCard> = {}): StoryCard => ({
  id, parentId: null, kind: 'scene', title: id, summary: '', content: '', order: 0, createdAt: '', updatedAt: '', ...over,
});
const thread = (id: string, order = 0): StoryThread => ({ id, name: id, color: '#3b82f6', order });
const H = 3_600_000;

describe('story timeline range', () => {
  it.each([
    [{}, null],
    [{ timelineStartDate: '2024-02-30' }, null],
    [{ timelineStartDate: '2024-05-01' }, { end: '2024-05-01', wholeDay: true, span: 0 }],
    [{ timelineStartDate: '2024-05-01', timelineEndDate: '2024-05-03' }, { end: '2024-05-03', wholeDay: true, span: 72 * H }],
    [{ timelineStartDate: '2024-05-03', timelineEndDate: '2024-05-01' }, { end: '2024-05-03', wholeDay: true, span: 0 }],
    [{ timelineStartDate: '2024-05-01', timelineStartTime: '09:00', timelineEndTime: '17:30' }, { end: '2024-05-01', wholeDay: false, span: 8.5 * H }],
    [{ timelineStartDate: '2024-05-01', timelineStartTime: '09:00', timelineEndTime: '08:00' }, { end: '2024-05-01', wholeDay: false, span: 0 }],
    [{ timelineStartDate: '2024-05-01', timelineStartTime: '9:00' }, { end: '2024-05-01', wholeDay: true, span: 0 }],
  ] as const)('%j', (fields, expected) => {
    const range = storyTimelineRange(fields);
    if (expected === null) expect(range).toBeNull();
    else expect({ end: range!.end, wholeDay: range!.wholeDay, span: range!.endInstant - range!.startInstant }).toEqual(expected);
  });

  it('reads dates as UTC whatever the machine time zone', () => {
    const saved = process.env.TZ;
    try {
      for (const tz of ['Pacific/Kiritimati', 'Pacific/Pago_Pago']) {
        process.env.TZ = tz;
        expect(storyTimelineRange({ timelineStartDate: '2024-05-01', timelineStartTime: '09:00' })!.startInstant).toBe(Date.UTC(2024, 4, 1, 9));
      }
    } finally {
      process.env.TZ = saved;
    }
  });
});

describe('story timeline model and layout', () => {
  it('numbers the outline depth first; cards under a missing parent come last', () => {
    const cards = [card('b', { order: 1 }), card('a'), card('a1', { parentId: 'a' }), card('o', { parentId: 'gone' })];
    expect([...storyOutlineIndex(cards).entries()]).toEqual([['a', 0], ['a1', 1], ['b', 2], ['o', 3]]);
  });

  it('a dated scene in no thread widens its chapter and act spans but is no event; an act alone has no span', () => {
    const cards = [
      card('act', { kind: 'act', timelineStartDate: '2020-01-01' }),
      card('ch', { kind: 'chapter', parentId: 'act' }),
      card('sc', { parentId: 'ch', timelineStartDate: '2024-05-01', timelineEndDate: '2024-05-02' }),
      card('lonely-act', { kind: 'act', timelineStartDate: '2024-01-01', order: 1 }),
    ];
    const model = buildStoryTimeline(cards, [thread('t')]);
    expect(model.events).toEqual([]);
    expect(model.spans.map((s) => [s.card.id, s.range.start, s.range.end])).toEqual([
      ['act', '2024-05-01', '2024-05-02'],
      ['ch', '2024-05-01', '2024-05-02'],
    ]);
    expect(model.bounds).toMatchObject({ start: '2024-05-01', end: '2024-05-02', hasTime: false });
  });

  it('a card in two threads is an event in both lanes, with ids that differ by the thread', () => {
    const model = buildStoryTimeline([card('s', { timelineStartDate: '2024-05-01', threadIds: ['t2', 't1', 'gone'] })], [thread('t1'), thread('t2', 1)]);
    const layout = layoutStoryTimeline(model);
    expect(layout.events.map((e) => e.id)).toEqual(['timeline-event:s:t1', 'timeline-event:s:t2']);
  });

  it('ten events at one instant share one x and stack in ten rows 128 apart', () => {
    const cards = Array.from({ length: 10 }, (_, i) =>
      card(`e${i}`, { order: i, timelineStartDate: '2024-05-01', timelineStartTime: '09:00', threadIds: ['t'] }),
    );
    const layout = layoutStoryTimeline(buildStoryTimeline(cards, [thread('t')]));
    expect(new Set(layout.events.map((e) => e.x)).size).toBe(1);
    const ys = layout.events.map((e) => e.y);
    expect(ys.map((y) => y - ys[0])).toEqual(Array.from({ length: 10 }, (_, i) => i * 128));
    expect(layout.lanes[0].height).toBe(9 * 128 + 112);
  });

  it('ten events in sequence share one row in a 180 px lane; consecutive starts keep their spacing', () => {
    const cards = Array.from({ length: 10 }, (_, i) =>
      card(`e${i}`, { order: i, timelineStartDate: `2024-05-${String(i + 1).padStart(2, '0')}`, threadIds: ['t'] }),
    );
    const layout = layoutStoryTimeline(buildStoryTimeline(cards, [thread('t')]));
    expect(new Set(layout.events.map((e) => e.y)).size).toBe(1);
    expect(layout.lanes[0].height).toBe(180);
    const xs = layout.events.map((e) => e.x);
    for (let i = 1; i < xs.length; i += 1) expect(xs[i] - xs[i - 1]).toBeGreaterThanOrEqual(196 - 1e-6);
    expect(layout.events.every((e) => e.width === 180)).toBe(true);
  });

  it('one tick for a single whole-day event, two for a range; times in the labels when a range has one', () => {
    const one = layoutStoryTimeline(buildStoryTimeline([card('s', { timelineStartDate: '2024-05-01', threadIds: ['t'] })], [thread('t')]));
    expect(one.axis.map((t) => t.label)).toEqual(['2024-05-01']);
    expect(one.events[0]).toMatchObject({ x: 220, width: 180 });
    const two = layoutStoryTimeline(
      buildStoryTimeline([card('s', { timelineStartDate: '2024-05-01', timelineStartTime: '09:00', timelineEndDate: '2024-05-03', timelineEndTime: '10:00', threadIds: ['t'] })], [thread('t')]),
    );
    expect(two.axis.map((t) => t.label)).toEqual(['2024-05-01 09:00', '2024-05-03 10:00']);
    expect(two.axis[1].x).toBeLessThanOrEqual(9340);
  });

  it('no dated card: an empty layout', () => {
    expect(layoutStoryTimeline(buildStoryTimeline([card('s')], [thread('t')]))).toMatchObject({ lanes: [], events: [], width: 0, height: 0 });
  });
});

describe('formatTimelineRange', () => {
  it.each([
    [['2024-05-01', '2024-05-01', undefined, undefined, true], '2024-05-01 · Whole day'],
    [['2024-05-01', '2024-05-03', undefined, undefined, true], '2024-05-01 — 2024-05-03 · Whole day'],
    [['2024-05-01', '2024-05-01', undefined, undefined, false], '2024-05-01'],
    [['2024-05-01', '2024-05-01', '09:00', '09:00', false], '2024-05-01 09:00'],
    [['2024-05-01', '2024-05-01', '09:00', '17:30', false], '2024-05-01 09:00 — 17:30'],
    [['2024-05-01', '2024-05-02', '09:00', undefined, false], '2024-05-01 09:00 — 2024-05-02'],
    [['2024-05-01', '2024-05-02', '09:00', '08:00', false], '2024-05-01 09:00 — 2024-05-02 08:00'],
  ] as const)('%j → %s', (args, label) => {
    const [s, e, st, et, wd] = args;
    expect(formatTimelineRange(s, e, st, et, wd, 'Whole day')).toBe(label);
  });
});
