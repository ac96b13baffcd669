/** The change a field-type choice sends, and the ten field types in their shown order. */
import { suggestedFieldIdentity, uniqueFieldKey } from '@/lib/model/entities';
import { ENTITY_FIELD_TYPES, type EntityField, type EntityFieldType, type EntityTemplate } from '@/lib/model/types';

// The model's list is already in the order the type choice shows.
export const ENTITY_FIELD_TYPE_ORDER: readonly EntityFieldType[] = ENTITY_FIELD_TYPES;

/** A field still as "Add field" made it: key field or field_<digits>, label "New field". */
export function isPlaceholderField(field: EntityField): boolean {
  return /^field(_\d+)?$/.test(field.key) && field.label === 'New field';
}

/**
 * A placeholder field takes the type's own key and label; when another field
 * already has that key the next free one is used, so the type change is not
 * refused as a key clash.
 */
export function fieldTypeChange(
  template: EntityTemplate,
  templates: readonly EntityTemplate[],
  field: EntityField,
  type: EntityFieldType,
): Partial<EntityField> {
  const change: Partial<EntityField> = { type };
  if (isPlaceholderField(field)) {
    const identity = suggestedFieldIdentity(type);
    const others = template.fields.filter((f) => f !== field && f.key !== field.key);
    change.key = uniqueFieldKey(others, identity.key);
    change.label = identity.label;
  }
  if (type === 'entityReferenceList' && !field.targetTemplateId) {
    change.targetTemplateId = (templates.find((t) => t.id !== template.id) ?? template).id;
  }
  return change;
}
