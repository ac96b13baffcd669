import { describe, expect, it } from 'vitest';
import type { Entity, EntityTemplate } from '@/lib/model/types';
import { defaultPuzzleData } from '@/lib/model/defaults';
import {
  choiceLimitSeconds,
  inventoryItemTemplateId,
  inventoryQuantity,
  itemEntities,
  requirementQuantity,
  storedPuzzle,
  timerDuration,
  withRequirement,
} from './gameDataEdits';

describe('number rules of the editors', () => {
  it.each([
    ['2.7', 2, 2.7, 2.7, 2.7],
    ['0', 1, 1, 0, 1],
    ['2.5', 2, 2.5, 2.5, 2.5],
    ['', 1, 1, 0, 1],
    ['-4', 1, 1, 0, 1],
    ['x', 1, 1, 0, 1],
    ['0.5', 1, 1, 0.5, 1],
  ])('%j → requirement %d, inventory %d, duration %d, choice limit %d', (text, requirement, inventory, duration, limit) => {
    expect(requirementQuantity(text)).toBe(requirement);
    expect(inventoryQuantity(text)).toBe(inventory);
    expect(timerDuration(text)).toBe(duration);
    expect(choiceLimitSeconds(text)).toBe(limit);
  });
});

describe('puzzle requirements', () => {
  it('stores a clue added twice once', () => {
    const once = withRequirement(defaultPuzzleData(), 'clue', 'c1');
    expect(withRequirement(once, 'clue', 'c1')).toBe(once);
    expect(withRequirement(once, 'entity', 'c1').requirements).toEqual([
      { kind: 'clue', id: 'c1' },
      { kind: 'entity', id: 'c1' },
    ]);
  });

  it('merges a stored record over the defaults', () => {
    expect(storedPuzzle({ description: 'Door', requirements: 'bad' })).toEqual({ ...defaultPuzzleData(), description: 'Door' });
    expect(storedPuzzle(undefined)).toEqual(defaultPuzzleData());
  });
});

describe('item entities', () => {
  const templates: EntityTemplate[] = [
    { id: 'chr', name: 'Character', fields: [] },
    { id: 'it1', name: 'ITEM', fields: [] },
    { id: 'it2', name: 'item', fields: [] },
  ];
  const entities: Entity[] = [
    { id: 'anna', templateId: 'chr', data: {} },
    { id: 'key', templateId: 'it1', data: {} },
    { id: 'coin', templateId: 'it2', data: {} },
  ];
  it('counts every template named item in any case; the inventory picker takes the first', () => {
    expect(itemEntities(entities, templates).map((e) => e.id)).toEqual(['key', 'coin']);
    expect(inventoryItemTemplateId(templates)).toBe('it1');
  });
  it('without an item template: no items and an unrestricted picker', () => {
    expect(itemEntities(entities, templates.slice(0, 1))).toEqual([]);
    expect(inventoryItemTemplateId(templates.slice(0, 1))).toBeUndefined();
  });
});
