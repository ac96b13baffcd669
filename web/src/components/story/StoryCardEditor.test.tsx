// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import '@/i18n';
import { useProjectStore } from '@/stores/projectStore';
import { openFreshProject, project, store } from '@/stores/testing/storeHarness';
import { StoryCardEditor } from './StoryCardEditor';

function Editor({ id }: { id: string }) {
  const card = useProjectStore((s) => s.currentProject?.data.storyCards.find((c) => c.id === id));
  return card ? <StoryCardEditor card={card} depth={0} flows={[]} onClose={() => {}} /> : null;
}

async function cardWith(timeline: Record<string, string>) {
  await openFreshProject();
  const id = store().createStoryCard()!;
  store().updateStoryCard(id, timeline);
  render(<Editor id={id} />);
  return id;
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const commit = (name: string, value: string) => {
  const input = field(name);
  fireEvent.focus(input);
  fireEvent.change(input, { target: { value } });
  fireEvent.blur(input);
};

describe('story card editor: a refused timeline value', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it.each<[string, Record<string, string>, string, string, string]>([
    ['an end date before the start, with no end date stored', { timelineStartDate: '2024-05-01' }, 'End date', '04/30/2024', ''],
    ['an end date before the start, over a stored end date', { timelineStartDate: '2024-05-01', timelineEndDate: '2024-05-03' }, 'End date', '04/20/2024', '05/03/2024'],
    ['an end date without a start date', {}, 'End date', '04/20/2024', ''],
    ['an end time before the start time on one day', { timelineStartDate: '2024-05-01', timelineStartTime: '09:00' }, 'End time', '08:00', ''],
    ['an end time over a stored one', { timelineStartDate: '2024-05-01', timelineStartTime: '09:00', timelineEndTime: '10:30' }, 'End time', '08:00', '10:30'],
    ['a start time without a start date', {}, 'Start time', '08:00', ''],
  ])('%s shows the stored value again at once', async (_name, timeline, name, typed, shown) => {
    const id = await cardWith(timeline);
    const before = project().data.storyCards.find((c) => c.id === id);
    commit(name, typed);
    expect(field(name).value).toBe(shown);
    expect(project().data.storyCards.find((c) => c.id === id)).toEqual(before);
  });

  it('an accepted end date is stored and shown', async () => {
    const id = await cardWith({ timelineStartDate: '2024-05-01' });
    commit('End date', '05/02/2024');
    expect(project().data.storyCards.find((c) => c.id === id)?.timelineEndDate).toBe('2024-05-02');
    expect(field('End date').value).toBe('05/02/2024');
  });
});
