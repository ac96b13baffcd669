import { describe, expect, it } from 'vitest';
import { defaultEntityTemplates, entityMatchesFilters } from '@/lib/model/entities';
import { emptyProjectData } from '@/lib/model/defaults';
import type { Entity, EntityTemplate, Project } from '@/lib/model/types';
import { fieldTypeChange } from './fields';
import { parseRichTextRuns, wrapRichTextSelection } from './richText';
import { countEntityUsage, entitySketchAppearances } from './usage';

function project(data: Partial<Project['data']>): Project {
  return { schemaVersion: 1, rootFlowId: 'root', meta: { id: 'p', name: 'P', version: '0.1.0', authors: [], createdAt: '', updatedAt: '' }, data: { ...emptyProjectData(), ...data } } as unknown as Project;
}

describe('countEntityUsage', () => {
  it('counts variables, reference lists and cards; a speaker named both ways counts 2; stamps do not count', () => {
    const templates: EntityTemplate[] = [
      { id: 't', name: 'Item', fields: [{ key: 'near', label: 'Near', type: 'entityReferenceList' }, { key: 'note', label: 'Note', type: 'text' }] },
    ];
    const p = project({
      entityTemplates: templates,
      entities: [
        { id: 'a', templateId: 't', data: { near: ['b', 'b', ''], note: 'b' } },
        { id: 'b', templateId: 't', data: { near: [], note: '' } },
      ],
      variables: [
        { id: 'v', setId: '', name: 'n', description: '', type: 'integer', defaultValue: 0, source: { kind: 'inventory_link', entityId: 'a' } },
        { id: 'w', setId: '', name: 'm', description: '', type: 'integer', defaultValue: 0, source: { kind: 'inventory_link', entityId: null } },
      ],
      flows: {
        root: {
          id: 'root',
          name: 'Root',
          nodes: [
            { id: 'd', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: '', speakerEntityId: 'a', speakerEntityIds: ['a'] } },
            { id: 'i', kind: 'inventory', position: { x: 0, y: 0 }, data: { label: '', inventory: { operation: 'give', entityId: 'b', quantity: 1 } } },
            {
              id: 'z',
              kind: 'puzzle',
              position: { x: 0, y: 0 },
              data: { label: '', puzzle: { puzzleType: 'inventoryItem', requirements: [{ kind: 'entity', id: 'a' }, { kind: 'clue', id: 'b' }], description: '', solution: '' } },
            },
          ],
          edges: [],
        },
      },
      sketches: { s: { id: 's', name: 'Map', layers: [], elements: [{ id: 'x', kind: 'entity', entityId: 'b', x: 0, y: 0, w: 1, h: 1 }] } } as never,
    });
    expect(Object.fromEntries(countEntityUsage(p))).toEqual({ a: 4, b: 3 });
  });

  it('lists the sketches an entity is stamped on once each, with the count, by name then id', () => {
    const stamp = (entityId: string) => ({ id: entityId + Math.random(), kind: 'entity', entityId, x: 0, y: 0, w: 1, h: 1 });
    const p = project({
      sketches: {
        s2: { id: 's2', name: 'b map', layers: [], elements: [stamp('e')] },
        s1: { id: 's1', name: 'A map', layers: [], elements: [stamp('e'), stamp('e'), stamp('f')] },
        s0: { id: 's0', name: 'b map', layers: [], elements: [stamp('e')] },
        s3: { id: 's3', name: 'None', layers: [], elements: [stamp('f')] },
      } as never,
    });
    expect(entitySketchAppearances(p.data.sketches, 'e')).toEqual([
      { sketchId: 's1', name: 'A map', count: 2 },
      { sketchId: 's0', name: 'b map', count: 1 },
      { sketchId: 's2', name: 'b map', count: 1 },
    ]);
  });
});

describe('entity filters', () => {
  const template: EntityTemplate = {
    id: 't',
    name: 'Item',
    fields: [
      { key: 'tags', label: 'Tags', type: 'gameplayTagList' },
      { key: 'level', label: 'Level', type: 'integer' },
      { key: 'near', label: 'Near', type: 'entityReferenceList' },
    ],
  };
  const entity = (data: Entity['data']): Entity => ({ id: 'e', templateId: 't', data });
  it.each([
    ['a tag search ignores case', { tags: 'Item.Weapon, Quest' }, { tags: ' weapon ' }, true],
    ['a tag search that misses', { tags: 'Item.Shield' }, { tags: 'weapon' }, false],
    ['integer 32 is exact', { level: 32 }, { level: '32' }, true],
    ['integer 320 is not 32', { level: 320 }, { level: '32' }, false],
    ['references joined with commas', { near: ['loc_A', 'loc_B'] }, { near: 'A,LOC_b' }, true],
    ['empty filters pass', { level: 1 }, { level: '', tags: '' }, true],
  ])('%s', (_, data, filters, expected) => {
    expect(entityMatchesFilters(entity(data), template, filters)).toBe(expected);
  });
});

describe('rich text', () => {
  it('wraps the selection and selects the wrapped text again; nothing selected inserts an empty pair', () => {
    const text = 'Door code';
    expect(wrapRichTextSelection(text, 5, 9, 'Bold')).toEqual({ text: 'Door <Bold>code</>', selectionStart: 11, selectionEnd: 15 });
    expect(wrapRichTextSelection(text, 4, 4, 'Red')).toEqual({ text: 'Door<Red></> code', selectionStart: 9, selectionEnd: 9 });
    expect(wrapRichTextSelection(text, 20, 2, 'Small').text).toBe('Door code<Small></>');
  });

  it.each([
    ['nested styles', '<Blue>Door code: </><Bold>1456</>', [['Door code: ', ['Blue']], ['1456', ['Bold']]]],
    ['nesting combines', '<Red>a<Bold>b</>c</>', [['a', ['Red']], ['b', ['Red', 'Bold']], ['c', ['Red']]]],
    ['an unknown tag is literal text', '<Foo>x</>y', [['<Foo>x', []], ['y', []]]],
    ['a stray closing tag is dropped', 'a</>b', [['a', []], ['b', []]]],
    ['unclosed runs to the end, line breaks kept', '<Italic>a\nb', [['a\nb', ['Italic']]]],
    ['a lower-case style name is not a style', '<bold>x', [['<bold>x', []]]],
  ])('%s', (_, markup, runs) => {
    expect(parseRichTextRuns(markup).map((r) => [r.text, r.styles])).toEqual(runs);
  });
});

describe('fieldTypeChange', () => {
  const [character, item, location] = defaultEntityTemplates();
  const withFields = (t: EntityTemplate, ...keys: [string, string][]): EntityTemplate => ({
    ...t,
    fields: [...t.fields, ...keys.map(([key, label]) => ({ key, label, type: 'string' as const }))],
  });
  it.each([
    ['a placeholder takes the type key', withFields(item, ['field', 'New field']), 'text', { type: 'text', key: 'field', label: 'New field' }],
    ['a placeholder onto Gameplay Tags where the key is free', withFields({ ...item, fields: item.fields.filter((f) => f.key !== 'gameplayTags') }, ['field', 'New field']), 'gameplayTagList', { type: 'gameplayTagList', key: 'gameplayTags', label: 'Gameplay Tags' }],
    ['a placeholder onto a taken key takes the next free one', withFields(item, ['field', 'New field']), 'gameplayTagList', { type: 'gameplayTagList', key: 'gameplayTags_1', label: 'Gameplay Tags' }],
    ['a second placeholder back to String keeps a free key', withFields(item, ['field', 'New field'], ['field_1', 'New field']), 'integer', { type: 'integer', key: 'field_1', label: 'New field' }],
    ['a labelled field keeps key and label', withFields(item, ['field', 'Colour']), 'integer', { type: 'integer' }],
  ] as const)('%s', (_, template, type, expected) => {
    const field = template.fields[template.fields.length - 1];
    expect(fieldTypeChange(template, [character, template, location], field, type)).toEqual(expected);
  });

  it('aims a new reference field at the first other template, or the only one at itself', () => {
    const t = withFields(item, ['links', 'Links']);
    const field = t.fields[t.fields.length - 1];
    expect(fieldTypeChange(t, [character, t, location], field, 'entityReferenceList').targetTemplateId).toBe(character.id);
    expect(fieldTypeChange(t, [t], field, 'entityReferenceList').targetTemplateId).toBe(t.id);
    expect(fieldTypeChange(t, [t], { ...field, targetTemplateId: 'x' }, 'entityReferenceList').targetTemplateId).toBeUndefined();
  });
});
