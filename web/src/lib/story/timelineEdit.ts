/**
 * The story card editor's timeline fields: how a typed date reads and shows
 * in each language, and what each committed field sends so that the card's
 * dates and times stay consistent (an end never before its start).
 */

export type StoryDateLanguage = 'en' | 'hu';

/** The editor's copies of the four values; "" is none. */
export interface StoryTimelineCopies {
  startDate: string;
  endDate: string;
  startTime: string;
  endTime: string;
}

export type StoryTimelineField = keyof StoryTimelineCopies;

/** The timeline part of a card change; "" removes a value. */
export interface StoryTimelinePatch {
  timelineStartDate?: string;
  timelineEndDate?: string;
  timelineStartTime?: string;
  timelineEndTime?: string;
}

/** What a commit sends (null: refused, nothing sent) and the copies after it. */
export interface StoryTimelineCommit {
  patch: StoryTimelinePatch | null;
  next: StoryTimelineCopies;
}

const STORED = /^(\d{4})-(\d{2})-(\d{2})$/;

function realDate(year: number, month: number, day: number): string | null {
  // UTC arithmetic: the writer's time zone never shifts a calendar date.
  const at = new Date(Date.UTC(year, month - 1, day));
  if (at.getUTCFullYear() !== year || at.getUTCMonth() !== month - 1 || at.getUTCDate() !== day) return null;
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/** A typed date as "YYYY-MM-DD"; "" for an empty text; null when it is not a real date in the language's form. */
export function parseStoryDateText(text: string, language: StoryDateLanguage): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return '';
  if (language === 'hu') {
    const m = STORED.exec(trimmed);
    return m ? realDate(Number(m[1]), Number(m[2]), Number(m[3])) : null;
  }
  const m = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(trimmed);
  return m ? realDate(Number(m[3]), Number(m[1]), Number(m[2])) : null;
}

/** A stored date as the field shows it: MM/DD/YYYY in English, unchanged in Hungarian; "" when unreadable. */
export function formatStoryDate(value: string | undefined, language: StoryDateLanguage): string {
  const m = value ? STORED.exec(value) : null;
  if (!m) return '';
  return language === 'hu' ? value! : `${m[2]}/${m[3]}/${m[1]}`;
}

const singleDay = (startDate: string, endDate: string) => endDate === '' || endDate === startDate;

export function commitStoryTimeline(
  current: StoryTimelineCopies,
  field: StoryTimelineField,
  value: string,
): StoryTimelineCommit {
  const { startDate, endDate, startTime, endTime } = current;
  const refused = { patch: null, next: current };
  switch (field) {
    case 'startDate': {
      if (value === '') {
        return { patch: { timelineStartDate: '' }, next: { startDate: '', endDate: '', startTime: '', endTime: '' } };
      }
      const newEnd = endDate !== '' && endDate < value ? value : endDate;
      const newEndTime =
        startTime !== '' && endTime !== '' && singleDay(value, newEnd) && endTime < startTime ? startTime : endTime;
      const patch: StoryTimelinePatch = { timelineStartDate: value };
      if (newEnd !== endDate) patch.timelineEndDate = newEnd;
      if (newEndTime !== endTime) patch.timelineEndTime = newEndTime;
      return { patch, next: { startDate: value, endDate: newEnd, startTime, endTime: newEndTime } };
    }
    case 'endDate': {
      if (value === '') return { patch: { timelineEndDate: '' }, next: { ...current, endDate: '', endTime: '' } };
      if (startDate === '' || value < startDate) return refused;
      if (value === startDate && startTime !== '' && endTime !== '' && endTime < startTime) {
        return { patch: { timelineEndDate: value, timelineEndTime: startTime }, next: { ...current, endDate: value, endTime: startTime } };
      }
      return { patch: { timelineEndDate: value }, next: { ...current, endDate: value } };
    }
    case 'startTime': {
      if (value === '') return { patch: { timelineStartTime: '' }, next: { ...current, startTime: '', endTime: '' } };
      if (startDate === '') return refused;
      if (endTime !== '' && singleDay(startDate, endDate) && endTime < value) {
        return { patch: { timelineStartTime: value, timelineEndTime: value }, next: { ...current, startTime: value, endTime: value } };
      }
      return { patch: { timelineStartTime: value }, next: { ...current, startTime: value } };
    }
    case 'endTime': {
      if (value === '') return { patch: { timelineEndTime: '' }, next: { ...current, endTime: '' } };
      if (startDate === '' || startTime === '' || (singleDay(startDate, endDate) && value < startTime)) return refused;
      return { patch: { timelineEndTime: value }, next: { ...current, endTime: value } };
    }
    default:
      return refused;
  }
}
