/** Entity templates, entity values and gameplay tags. */
import { makeId } from './ids';
import { hasOwn, setOwn } from './records';
import { foldIdentifier } from './variables';
import type { Entity, EntityField, EntityFieldType, EntityTemplate, EntityValue } from './types';

export function makeEntityField(key: string, label: string, type: EntityFieldType): EntityField {
  const field: EntityField = { key, label, type };
  if (type === 'enum') field.options = ['Option A', 'Option B'];
  return field;
}

export function suggestedFieldIdentity(type: EntityFieldType): { key: string; label: string } {
  if (type === 'gameplayTagList') return { key: 'gameplayTags', label: 'Gameplay Tags' };
  if (type === 'entityReferenceList') return { key: 'entityReferences', label: 'Entity References' };
  return { key: 'field', label: 'New field' };
}

/** base when unused, else base_1, base_2 … */
export function uniqueFieldKey(fields: readonly EntityField[], base = 'field'): string {
  const keys = new Set(fields.map((field) => field.key));
  if (!keys.has(base)) return base;
  for (let counter = 1; ; counter += 1) {
    const candidate = `${base}_${counter}`;
    if (!keys.has(candidate)) return candidate;
  }
}

export function newEntityTemplate(name: string): EntityTemplate {
  return {
    id: makeId('tmpl'),
    name,
    fields: [makeEntityField('name', 'Name', 'string'), makeEntityField('gameplayTags', 'Gameplay Tags', 'gameplayTagList')],
  };
}

/** Character, Item, Location (built Location first so that Item can point at it). */
export function defaultEntityTemplates(): EntityTemplate[] {
  const location: EntityTemplate = {
    id: makeId('tmpl'),
    name: 'Location',
    fields: [
      { key: 'name', label: 'Name', type: 'string' },
      { key: 'description', label: 'Description', type: 'text' },
      { key: 'gameplayTags', label: 'Gameplay Tags', type: 'gameplayTagList' },
    ],
  };
  const character: EntityTemplate = {
    id: makeId('tmpl'),
    name: 'Character',
    fields: [
      { key: 'name', label: 'Name', type: 'string' },
      { key: 'age', label: 'Age', type: 'integer' },
      { key: 'backstory', label: 'Backstory', type: 'text' },
      { key: 'gameplayTags', label: 'Gameplay Tags', type: 'gameplayTagList' },
      { key: 'alignment', label: 'Alignment', type: 'enum', options: ['good', 'neutral', 'evil'] },
    ],
  };
  const item: EntityTemplate = {
    id: makeId('tmpl'),
    name: 'Item',
    fields: [
      { key: 'name', label: 'Name', type: 'string' },
      { key: 'description', label: 'Description', type: 'text' },
      { key: 'gameplayTags', label: 'Gameplay Tags', type: 'gameplayTagList' },
      { key: 'spawnLocations', label: 'Spawn Locations', type: 'entityReferenceList', targetTemplateId: location.id },
    ],
  };
  return [character, item, location];
}

export function fieldDefaultValue(type: EntityFieldType | string): EntityValue {
  switch (type) {
    case 'boolean':
      return false;
    case 'integer':
    case 'float':
      return 0;
    case 'entityReferenceList':
      return [];
    default:
      return '';
  }
}

export function defaultEntityData(template: EntityTemplate): Record<string, EntityValue> {
  const data: Record<string, EntityValue> = {};
  for (const field of template.fields) {
    const value =
      field.type === 'enum' && Array.isArray(field.options) && field.options.length > 0
        ? field.options[0]
        : fieldDefaultValue(field.type);
    setOwn(data, field.key, value);
  }
  return data;
}

function nonBlankText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
}

function dataValue(data: Record<string, unknown> | undefined, key: string): unknown {
  return data && hasOwn(data, key) ? data[key] : undefined;
}

/** The "name" value, else the template's first string field, else undefined. */
function entityName(template: EntityTemplate | undefined, data: Record<string, unknown> | undefined): string | undefined {
  const name = nonBlankText(dataValue(data, 'name'));
  if (name !== undefined) return name;
  const firstString = template?.fields.find((field) => field.type === 'string');
  return firstString ? nonBlankText(dataValue(data, firstString.key)) : undefined;
}

export function entityDisplayName(entity: Entity, template: EntityTemplate | undefined): string {
  return entityName(template, entity.data) ?? entity.id;
}

export function newEntity(template: EntityTemplate): Entity {
  const id = makeId('entity');
  return { id, templateId: template.id, data: refreshGameplayTag(template, defaultEntityData(template), id) as Record<string, EntityValue> };
}

function splitList(text: string, pattern: RegExp): string[] {
  return text
    .split(pattern)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

function valueAsText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (Array.isArray(value)) return value.map((item) => String(item)).join(',');
  return String(value);
}

/** Any input (typed text, CSV cell, AI output) in the stored form of the field's type. */
export function coerceFieldValue(field: EntityField, value: unknown): EntityValue {
  switch (field.type) {
    case 'boolean':
      if (value === true) return true;
      return typeof value === 'string' && ['true', 'yes', '1', 'igen'].includes(value.trim().toLowerCase());
    case 'integer': {
      const number = typeof value === 'number' ? value : Number(valueAsText(value).trim() || NaN);
      return Number.isFinite(number) ? Math.trunc(number) || 0 : 0;
    }
    case 'float': {
      const number = typeof value === 'number' ? value : Number(valueAsText(value).trim() || NaN);
      return Number.isFinite(number) ? number : 0;
    }
    case 'enum': {
      const options = Array.isArray(field.options) ? field.options : [];
      const text = valueAsText(value);
      if (options.includes(text)) return text;
      return options.length > 0 ? options[0] : '';
    }
    case 'gameplayTagList':
      return splitList(Array.isArray(value) ? value.join(',') : valueAsText(value), /[,;\r\n]/).join(', ');
    case 'entityReferenceList': {
      const items = Array.isArray(value) ? value : splitList(valueAsText(value), /[,;\r\n]/);
      return items.map((item) => valueAsText(item).trim()).filter((item) => item !== '');
    }
    case 'name':
      return valueAsText(value).trim();
    default:
      return valueAsText(value);
  }
}

/** A new map with exactly the template's fields, each coerced; other keys dropped. */
export function coerceEntityData(template: EntityTemplate, data: Record<string, unknown>): Record<string, EntityValue> {
  const result: Record<string, EntityValue> = {};
  for (const field of template.fields) setOwn(result, field.key, coerceFieldValue(field, dataValue(data, field.key)));
  return result;
}

export function formatTagList(list: readonly string[]): string {
  return list.join(', ');
}

export function parseTagList(text: string): string[] {
  return splitList(String(text ?? ''), /[,;]/);
}

const filterCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function distinctFieldValues(entities: readonly Entity[], key: string): string[] {
  const values = new Set<string>();
  for (const entity of entities) {
    const value = dataValue(entity.data, key);
    if (value === undefined || value === null) continue;
    const text = valueAsText(value);
    if (text !== '') values.add(text);
  }
  return [...values].sort(filterCollator.compare);
}

const CONTAINS_TYPES: ReadonlySet<string> = new Set(['text', 'richText', 'gameplayTagList', 'entityReferenceList']);

export function entityMatchesFilters(
  entity: Entity,
  template: EntityTemplate | undefined,
  filters: Record<string, string>,
): boolean {
  if (!template) return true;
  for (const key of Object.keys(filters)) {
    const filter = filters[key];
    if (typeof filter !== 'string' || filter === '') continue;
    const field = template.fields.find((candidate) => candidate.key === key);
    const text = valueAsText(dataValue(entity.data, key));
    if (field && CONTAINS_TYPES.has(field.type)) {
      if (!text.toLowerCase().includes(filter.trim().toLowerCase())) return false;
    } else if (text !== filter) {
      return false;
    }
  }
  return true;
}

export function tagSegment(text: string, fallback: string): string {
  return foldIdentifier(text, fallback);
}

/** The segment as tags were made before accents were folded (accented letters became "_"). */
function legacyTagSegment(text: string, fallback: string): string {
  const segment = String(text ?? '')
    .trim()
    .replace(/[^A-Za-z0-9_]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return segment || fallback;
}

export function defaultGameplayTag(
  template: EntityTemplate,
  data: Record<string, unknown> | undefined,
  fallback: string,
  segment: (text: string, fallback: string) => string = tagSegment,
): string {
  return `${segment(template.name, 'Entity')}.${segment(entityName(template, data) ?? fallback, fallback)}`;
}

/** An untouched automatic tag follows the name; a tag the user wrote is kept. */
export function refreshGameplayTag(
  template: EntityTemplate,
  data: Record<string, unknown>,
  entityId: string,
  previousData?: Record<string, unknown>,
): Record<string, unknown> {
  if (!template.fields.some((field) => field.key === 'gameplayTags')) return data;
  const current = valueAsText(dataValue(data, 'gameplayTags')).trim();
  // A tag made automatically by the older rule still counts as automatic.
  const previousDefaults = previousData
    ? [defaultGameplayTag(template, previousData, entityId), defaultGameplayTag(template, previousData, entityId, legacyTagSegment)]
    : [];
  if (current !== '' && !previousDefaults.includes(current)) return data;
  const next = { ...data };
  setOwn(next, 'gameplayTags', defaultGameplayTag(template, data, entityId));
  return next;
}
