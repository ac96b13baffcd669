import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Entity, EntityTemplate } from '@/lib/model/types';
import { entityGroupsByTemplate, filterEntityGroups, helpPopoverPlace, HoverDelay } from './pickers';

const templates: EntityTemplate[] = [
  { id: 'chr', name: 'Character', fields: [{ key: 'name', label: 'Name', type: 'string' }] },
  { id: 'empty', name: 'Empty', fields: [] },
  { id: 'annex', name: 'Annex', fields: [{ key: 'name', label: 'Name', type: 'string' }] },
];
const entities: Entity[] = [
  { id: 'e-anna', templateId: 'chr', data: { name: 'Anna' } },
  { id: 'e-bob', templateId: 'chr', data: { name: 'Bob' } },
  { id: 'e-west', templateId: 'annex', data: { name: 'West wing' } },
  { id: 'e-dan', templateId: 'chr', data: { name: 'Dániel' } },
];
const groups = entityGroupsByTemplate({ data: { entities, entityTemplates: templates } } as never);
const listed = (g: ReturnType<typeof filterEntityGroups>) => g.map((x) => [x.template.name, x.entities.map((e) => e.id)]);

describe('entity picker lists', () => {
  it('groups by template in project order and leaves empty templates out', () => {
    expect(listed(groups)).toEqual([
      ['Character', ['e-anna', 'e-bob', 'e-dan']],
      ['Annex', ['e-west']],
    ]);
  });

  it.each([
    ['filter "ann" finds Anna (Character) and every entity of Annex', { filter: ' ANN ' }, [['Character', ['e-anna']], ['Annex', ['e-west']]]],
    ['a scene cast of two shows only those, under their templates', { restrictToEntityIds: ['e-west', 'e-bob'] }, [['Character', ['e-bob']], ['Annex', ['e-west']]]],
    ['the cast is excluded when adding to it', { excludeEntityIds: ['e-anna', 'e-bob', 'e-dan'] }, [['Annex', ['e-west']]]],
    ['one template only', { templateId: 'annex' }, [['Annex', ['e-west']]]],
    ['nothing matches', { filter: 'zzz' }, []],
  ])('%s', (_name, options, expected) => {
    expect(listed(filterEntityGroups(groups, options))).toEqual(expected);
  });
});

describe('help popover', () => {
  it.each([
    ['room to the right: aligned to the button left', { left: 100, right: 116, bottom: 50 }, 1280, { top: 56, left: 100 }],
    ['near the right edge: aligned to the button right', { left: 1250, right: 1266, bottom: 50 }, 1280, { top: 56, left: 978 }],
    ['a narrow window: never closer than 8 px to the left', { left: 4, right: 20, bottom: 10 }, 200, { top: 16, left: 8 }],
  ])('%s', (_name, button, width, place) => {
    expect(helpPopoverPlace(button, width)).toEqual(place);
  });

  afterEach(() => vi.useRealTimers());
  it('opens 150 ms after hovering; passing into the popover within 150 ms keeps it open', () => {
    vi.useFakeTimers();
    const states: boolean[] = [];
    const delay = new HoverDelay((open) => states.push(open));
    delay.schedule(true);
    vi.advanceTimersByTime(149);
    expect(states).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(states).toEqual([true]);
    delay.schedule(false); // left the button
    vi.advanceTimersByTime(100);
    delay.schedule(true); // entered the popover
    vi.advanceTimersByTime(500);
    expect(states).toEqual([true, true]);
    delay.schedule(false);
    delay.cancel();
    vi.advanceTimersByTime(500);
    expect(states).toEqual([true, true]);
  });
});
