import { describe, expect, it } from 'vitest';
import {
  coerceEntityData,
  coerceFieldValue,
  defaultEntityData,
  defaultEntityTemplates,
  distinctFieldValues,
  entityDisplayName,
  entityMatchesFilters,
  makeEntityField,
  newEntity,
  newEntityTemplate,
  parseTagList,
  refreshGameplayTag,
  suggestedFieldIdentity,
  uniqueFieldKey,
} from './entities';
import type { Entity, EntityField, EntityFieldType } from './types';
import { identifierName } from './variables';

const f = (type: EntityFieldType, extra: Partial<EntityField> = {}): EntityField => ({ key: 'k', label: 'K', type, ...extra });

describe('coerceFieldValue', () => {
  it.each<[EntityField, unknown, unknown]>([
    [f('boolean'), ' Yes ', true],
    [f('boolean'), 'igen', true],
    [f('boolean'), true, true],
    [f('boolean'), 'no', false],
    [f('boolean'), 0, false],
    [f('integer'), '7.9', 7],
    [f('integer'), '-7.9', -7],
    [f('integer'), 'abc', 0],
    [f('integer'), Infinity, 0],
    [f('float'), '2.5', 2.5],
    [f('float'), 'x', 0],
    [f('enum', { options: ['good', 'evil'] }), 'bad', 'good'],
    [f('enum', { options: ['good', 'evil'] }), 'evil', 'evil'],
    [f('enum', { options: [] }), 'x', ''],
    [f('gameplayTagList'), ' a ;b,\n c,, ', 'a, b, c'],
    [f('entityReferenceList'), 'e1; e2 ,,', ['e1', 'e2']],
    [f('entityReferenceList'), [' e1 ', '', 'e2'], ['e1', 'e2']],
    [f('name'), '  Mara  ', 'Mara'],
    [f('text'), undefined, ''],
    [f('string'), 42, '42'],
  ])('%j with %j → %j', (field, value, expected) => {
    expect(coerceFieldValue(field, value)).toEqual(expected);
  });

  it('coerceEntityData keeps exactly the template fields', () => {
    const template = newEntityTemplate('T');
    expect(coerceEntityData(template, { name: ' N ', extra: 1 })).toEqual({ name: ' N ', gameplayTags: '' });
  });
});

describe('templates and fields', () => {
  it('default templates are Character, Item, Location with Item pointing at Location', () => {
    const [character, item, location] = defaultEntityTemplates();
    expect([character.name, item.name, location.name]).toEqual(['Character', 'Item', 'Location']);
    expect(item.fields.find((x) => x.key === 'spawnLocations')?.targetTemplateId).toBe(location.id);
    expect(character.fields.map((x) => x.key)).toEqual(['name', 'age', 'backstory', 'gameplayTags', 'alignment']);
    expect(defaultEntityData(character)).toEqual({ name: '', age: 0, backstory: '', gameplayTags: '', alignment: 'good' });
  });

  it('field helpers', () => {
    expect(makeEntityField('e', 'E', 'enum').options).toEqual(['Option A', 'Option B']);
    expect(suggestedFieldIdentity('entityReferenceList')).toEqual({ key: 'entityReferences', label: 'Entity References' });
    expect(uniqueFieldKey([f('string', { key: 'field' }), f('string', { key: 'field_1' })])).toBe('field_2');
    expect(parseTagList(' a; b ,, c')).toEqual(['a', 'b', 'c']);
  });
});

describe('gameplay tags', () => {
  it('an automatic tag follows the name; a user tag survives renames', () => {
    const character = defaultEntityTemplates()[0];
    const entity = newEntity(character);
    expect(entity.data.gameplayTags).toBe(`Character.${entity.id.replace(/-/g, '_')}`);
    const named = refreshGameplayTag(character, { ...entity.data, name: 'Mara Lind' }, entity.id, entity.data);
    expect(named.gameplayTags).toBe('Character.Mara_Lind');
    const typed = { ...named, gameplayTags: 'npc.mara' };
    const renamed = refreshGameplayTag(character, { ...typed, name: 'Mara' }, entity.id, typed);
    expect(renamed.gameplayTags).toBe('npc.mara');
  });

  it('folds accents the way variable names do, and a tag made by the older rule still follows the name', () => {
    const character = defaultEntityTemplates()[0];
    const entity = newEntity(character);
    const named = refreshGameplayTag(character, { ...entity.data, name: 'Árpád Ősz' }, entity.id, entity.data);
    expect(named.gameplayTags).toBe('Character.Arpad_Osz');
    expect(named.gameplayTags).toBe(`Character.${identifierName('Árpád Ősz')}`);
    const old = { ...named, gameplayTags: 'Character.rp_d_sz' };
    expect(refreshGameplayTag(character, { ...old, name: 'Éva' }, entity.id, old).gameplayTags).toBe('Character.Eva');
    const template = { ...character, name: 'Személy' };
    expect(refreshGameplayTag(template, { ...entity.data, name: 'Ödön', gameplayTags: '' }, entity.id).gameplayTags).toBe('Szemely.Odon');
  });

  it('a template without a gameplayTags field leaves the data alone', () => {
    const template = { id: 't', name: 'T', fields: [f('string', { key: 'name' })] };
    const data = { name: 'x' };
    expect(refreshGameplayTag(template, data, 'e')).toBe(data);
  });
});

describe('display and filters', () => {
  const template = { id: 't', name: 'T', fields: [f('string', { key: 'title' }), f('text', { key: 'bio' }), f('integer', { key: 'age' })] };
  const entity = (id: string, data: Entity['data']): Entity => ({ id, templateId: 't', data });

  it('entityDisplayName falls back from name to the first string field to the id', () => {
    expect(entityDisplayName(entity('e', { name: ' Ann ' }), template)).toBe('Ann');
    expect(entityDisplayName(entity('e', { title: ' Sir ' }), template)).toBe('Sir');
    expect(entityDisplayName(entity('e', { name: '  ' }), template)).toBe('e');
  });

  it('filters: contains for long text types, equality otherwise', () => {
    const e = entity('e', { bio: 'Grew up by the Sea', age: 12 });
    expect(entityMatchesFilters(e, template, { bio: ' sea ' })).toBe(true);
    expect(entityMatchesFilters(e, template, { age: '1' })).toBe(false);
    expect(entityMatchesFilters(e, template, { age: '12', bio: '' })).toBe(true);
    expect(entityMatchesFilters(e, undefined, { age: 'x' })).toBe(true);
    expect(distinctFieldValues([entity('a', { n: 'b10' }), entity('b', { n: 'B2' }), entity('c', { n: '' }), entity('d', { n: 'b10' })], 'n')).toEqual(['B2', 'b10']);
  });
});
