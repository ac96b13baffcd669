/**
 * Filling a new entity of a template from the writer's short description:
 * one JSON request to the chat connection, its answer read back into exactly
 * the template's fields in their stored forms.
 */
import { coerceEntityData } from '@/lib/model/entities';
import type { EntityTemplate, EntityValue } from '@/lib/model/types';
import { AiServiceError, extractModelJson, requestJsonCompletion, type AiProviderConfig } from './gateway';

/** The template's fields as the model sees them; the target template of a reference field stays out. */
export function entityFieldsForPrompt(template: EntityTemplate): string {
  return JSON.stringify(
    template.fields.map((field) =>
      field.options !== undefined
        ? { key: field.key, label: field.label, type: field.type, options: field.options }
        : { key: field.key, label: field.label, type: field.type },
    ),
  );
}

export function buildEntityGenerationPrompt(template: EntityTemplate, description: string): string {
  return [
    'You are a narrative game writer.',
    'Return ONLY a JSON object with exactly these field keys:',
    entityFieldsForPrompt(template),
    `Template name: ${template.name}`,
    `Description: ${description.trim()}`,
    'Use appropriate types: strings for text, numbers for integer, true/false for boolean, enum values must match options.',
  ].join('\n');
}

/**
 * The reply's object converted to the template. Its keys are the model's
 * data: only the template's own keys are read, so a key such as "__proto__"
 * or "constructor" neither lands in the entity nor changes what is read.
 */
export function entityDataFromReply(template: EntityTemplate, reply: string): Record<string, EntityValue> {
  const parsed = extractModelJson(reply);
  const object = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  return coerceEntityData(template, object);
}

export async function generateEntityFields(
  config: AiProviderConfig | null,
  template: EntityTemplate,
  description: string,
): Promise<Record<string, EntityValue>> {
  if (!config) throw new AiServiceError('AI_NOT_CONFIGURED');
  if (description.trim() === '') throw new AiServiceError('AI_EMPTY_PROMPT');
  const reply = await requestJsonCompletion(config, buildEntityGenerationPrompt(template, description));
  return entityDataFromReply(template, reply);
}

/**
 * What the dialog shows for a failure: a code's catalogue text, else the
 * error's own detail (a provider's reply body, a JSON complaint); anything
 * that is not a service error is the general text.
 */
// The gateway words its two JSON failures in English; the writer reads them in the chosen language.
const JSON_DETAIL_KEYS = new Map([
  ['Model did not return JSON.', 'entities.aiErrors.noJson'],
  ['Could not parse model JSON.', 'entities.aiErrors.badJson'],
]);

export function entityGeneratorErrorText(error: unknown, translate: (key: string) => string, hasKey: (key: string) => boolean): string {
  if (!(error instanceof AiServiceError)) return translate('entities.aiErrors.AI_UNKNOWN');
  const message = error.message.trim() === '' ? error.code : error.message;
  const detailKey = error.code === 'AI_INVALID_JSON' ? JSON_DETAIL_KEYS.get(message) : undefined;
  if (detailKey && hasKey(detailKey)) return translate(detailKey);
  // Only a code can name a catalogue entry; a detail text is shown as it came.
  if (/^[A-Z][A-Z0-9_]*$/.test(message) && hasKey(`entities.aiErrors.${message}`)) return translate(`entities.aiErrors.${message}`);
  return message;
}
