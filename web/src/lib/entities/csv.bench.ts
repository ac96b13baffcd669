/**
 * Planning an entity CSV import of 5,000 rows that update 5,000 existing
 * entities (8 fields of mixed types, two references a row), beside reading
 * the same text alone: finding entities by scanning the list would show as a
 * ratio far above the floor.
 *
 *   npx vitest bench --run src/lib/entities/csv.bench.ts
 */
import { bench, describe } from 'vitest';
import type { Entity, EntityTemplate } from '@/lib/model/types';
import { formatCsvRow, parseCsv, planEntityCsvImport } from './csv';

const COUNT = 5000;
const template: EntityTemplate = {
  id: 'tmpl_bench',
  name: 'Character',
  fields: [
    { key: 'name', label: 'Name', type: 'string' },
    { key: 'age', label: 'Age', type: 'integer' },
    { key: 'height', label: 'Height', type: 'float' },
    { key: 'alive', label: 'Alive', type: 'boolean' },
    { key: 'backstory', label: 'Backstory', type: 'text' },
    { key: 'gameplayTags', label: 'Gameplay Tags', type: 'gameplayTagList' },
    { key: 'alignment', label: 'Alignment', type: 'enum', options: ['good', 'neutral', 'evil'] },
    { key: 'friends', label: 'Friends', type: 'entityReferenceList', targetTemplateId: 'tmpl_bench' },
  ],
};
const entities: Entity[] = Array.from({ length: COUNT }, (_, i) => ({ id: `entity_${i}`, templateId: template.id, data: {} }));
const text = [
  formatCsvRow(['id', ...template.fields.map((f) => f.key)]),
  ...entities.map((e, i) =>
    formatCsvRow([
      e.id,
      `Person ${i}`,
      String(18 + (i % 60)),
      (1.5 + (i % 50) / 100).toFixed(2),
      i % 2 ? 'yes' : 'no',
      `Born in village ${i % 40}, "the old one"`,
      `Character.Person_${i}; Faction.Guard`,
      ['good', 'neutral', 'evil'][i % 3],
      `entity_${(i + 1) % COUNT}, entity_${(i + 7) % COUNT}`,
    ]),
  ),
].join('\r\n');

describe(`entity CSV of ${COUNT} rows`, () => {
  bench('parseCsv (floor)', () => {
    parseCsv(text);
  });
  bench('planEntityCsvImport', () => {
    const plan = planEntityCsvImport(template, [template], entities, text);
    if (!plan.valid || plan.updateCount !== COUNT) throw new Error('the plan should update every entity');
  });
});
