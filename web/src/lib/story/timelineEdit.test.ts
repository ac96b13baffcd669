import { afterAll, describe, expect, it } from 'vitest';
import { commitStoryTimeline, formatStoryDate, parseStoryDateText, type StoryTimelineCopies } from './timelineEdit';

const copies = (over: Partial<StoryTimelineCopies> = {}): StoryTimelineCopies => ({
  startDate: '', endDate: '', startTime: '', endTime: '', ...over,
});

describe('story date text', () => {
  const originalTz = process.env.TZ;
  afterAll(() => {
    process.env.TZ = originalTz;
  });

  // Far east and far west of UTC: a calendar date must read the same everywhere.
  for (const tz of ['Pacific/Kiritimati', 'Pacific/Pago_Pago', 'UTC']) {
    it.each([
      ['en', '13/01/2024', null],
      ['en', '1/5/2024', null],
      ['en', '02/30/2024', null],
      ['en', '02/29/2024', '2024-02-29'],
      ['en', '02/29/2023', null],
      ['en', '05/01/2024', '2024-05-01'],
      ['en', '2024-05-01', null],
      ['en', '  ', ''],
      ['hu', '2024-05-01', '2024-05-01'],
      ['hu', '2024-02-30', null],
      ['hu', '05/01/2024', null],
      ['hu', '', ''],
    ] as const)(`${tz}: %s "%s" reads %s`, (language, text, expected) => {
      process.env.TZ = tz;
      expect(parseStoryDateText(text, language)).toBe(expected);
    });
  }

  it('shows the stored date in the language form', () => {
    expect(formatStoryDate('2024-05-01', 'en')).toBe('05/01/2024');
    expect(formatStoryDate('2024-05-01', 'hu')).toBe('2024-05-01');
    expect(formatStoryDate('May 1', 'en')).toBe('');
    expect(formatStoryDate(undefined, 'hu')).toBe('');
  });
});

describe('timeline commits', () => {
  it('clearing the start date clears everything else (the label is not a copy)', () => {
    const r = commitStoryTimeline(copies({ startDate: '2024-05-01', endDate: '2024-05-03', startTime: '09:00', endTime: '10:00' }), 'startDate', '');
    expect(r.patch).toEqual({ timelineStartDate: '' });
    expect(r.next).toEqual(copies());
  });

  it('a start date after the end date moves the end date in the same change', () => {
    const r = commitStoryTimeline(copies({ startDate: '2024-05-01', endDate: '2024-05-03' }), 'startDate', '2024-05-10');
    expect(r.patch).toEqual({ timelineStartDate: '2024-05-10', timelineEndDate: '2024-05-10' });
  });

  it('a start date that makes one day of the range lifts an earlier end time to the start time', () => {
    const r = commitStoryTimeline(copies({ startDate: '2024-05-01', endDate: '2024-05-02', startTime: '09:00', endTime: '08:00' }), 'startDate', '2024-05-02');
    expect(r.patch).toEqual({ timelineStartDate: '2024-05-02', timelineEndTime: '09:00' });
    expect(commitStoryTimeline(copies({ startDate: '2024-05-01' }), 'startDate', '2024-04-01').patch).toEqual({ timelineStartDate: '2024-04-01' });
  });

  it('clearing the end date clears the end time; an end date before the start or without one is refused', () => {
    expect(commitStoryTimeline(copies({ startDate: '2024-05-01', endDate: '2024-05-02', endTime: '08:00', startTime: '07:00' }), 'endDate', '')).toEqual({
      patch: { timelineEndDate: '' },
      next: copies({ startDate: '2024-05-01', startTime: '07:00' }),
    });
    expect(commitStoryTimeline(copies({ startDate: '2024-05-02' }), 'endDate', '2024-05-01').patch).toBeNull();
    expect(commitStoryTimeline(copies(), 'endDate', '2024-05-01').patch).toBeNull();
  });

  it('an end date equal to the start lifts an earlier end time', () => {
    const r = commitStoryTimeline(copies({ startDate: '2024-05-01', endDate: '2024-05-02', startTime: '09:00', endTime: '08:00' }), 'endDate', '2024-05-01');
    expect(r.patch).toEqual({ timelineEndDate: '2024-05-01', timelineEndTime: '09:00' });
  });

  it('start time: needs a start date, pushes an earlier end time on one day, clearing clears the end time', () => {
    expect(commitStoryTimeline(copies(), 'startTime', '09:00').patch).toBeNull();
    expect(commitStoryTimeline(copies({ startDate: '2024-05-01', startTime: '08:00', endTime: '09:00' }), 'startTime', '10:00').patch).toEqual({
      timelineStartTime: '10:00',
      timelineEndTime: '10:00',
    });
    expect(commitStoryTimeline(copies({ startDate: '2024-05-01', endDate: '2024-05-02', startTime: '08:00', endTime: '09:00' }), 'startTime', '10:00').patch).toEqual({
      timelineStartTime: '10:00',
    });
    const cleared = commitStoryTimeline(copies({ startDate: '2024-05-01', startTime: '08:00', endTime: '09:00' }), 'startTime', '');
    expect(cleared).toEqual({ patch: { timelineStartTime: '' }, next: copies({ startDate: '2024-05-01' }) });
  });

  it('end time: 08:00 before 09:00 is refused on one day and accepted once the range spans two', () => {
    const oneDay = copies({ startDate: '2024-05-01', startTime: '09:00' });
    expect(commitStoryTimeline(oneDay, 'endTime', '08:00').patch).toBeNull();
    expect(commitStoryTimeline({ ...oneDay, endDate: '2024-05-02' }, 'endTime', '08:00').patch).toEqual({ timelineEndTime: '08:00' });
    expect(commitStoryTimeline(copies({ startDate: '2024-05-01' }), 'endTime', '08:00').patch).toBeNull();
    expect(commitStoryTimeline({ ...oneDay, endTime: '10:00' }, 'endTime', '').patch).toEqual({ timelineEndTime: '' });
  });
});
