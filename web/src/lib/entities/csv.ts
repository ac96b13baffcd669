/**
 * Entity CSV: the header-only sample of a template and the checked plan of an
 * import. Column names and field keys are data, so row maps are built with
 * own-property writes ("__proto__" stays a column like any other).
 */
import { coerceFieldValue } from '@/lib/model/entities';
import { setOwn } from '@/lib/model/records';
import type { Entity, EntityField, EntityTemplate, EntityValue } from '@/lib/model/types';

export function quoteCsvCell(cell: string): string {
  return /[",\r\n]/.test(cell) ? `"${cell.replace(/"/g, '""')}"` : cell;
}

export function formatCsvRow(cells: readonly string[]): string {
  return cells.map(quoteCsvCell).join(',');
}

/** The header the import expects, ended by CRLF. */
export function entityCsvSample(template: EntityTemplate): string {
  return `${formatCsvRow(['id', ...template.fields.map((f) => f.key)])}\r\n`;
}

export function entityCsvSampleFileName(template: EntityTemplate): string {
  return `${template.name.replace(/\s+/g, '_').toLowerCase()}_entities.csv`;
}

/** Records of cells; quoted cells keep commas, quotes and line ends; a trailing line end adds nothing. */
export function parseCsv(text: string): string[][] {
  const source = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  const records: string[][] = [];
  let record: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '"') {
      if (quoted && source[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else {
        quoted = !quoted;
      }
    } else if (!quoted && c === ',') {
      record.push(cell);
      cell = '';
    } else if (!quoted && (c === '\n' || c === '\r')) {
      record.push(cell);
      records.push(record);
      record = [];
      cell = '';
      if (c === '\r' && source[i + 1] === '\n') i += 1;
    } else {
      cell += c;
    }
  }
  record.push(cell);
  if (record.some((value) => value !== '')) records.push(record);
  return records;
}

export function splitCsvList(text: string): string[] {
  return text
    .split(/[,;\n]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

const BOOLEAN_WORDS = new Set(['true', 'yes', '1', 'igen', 'false', 'no', '0', 'nem']);
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const PREFIXED = /^0[xX][0-9a-fA-F]+$|^0[oO][0-7]+$|^0[bB][01]+$/;

/** A finite number in the accepted spellings, else null. */
export function csvNumber(cell: string): number | null {
  const text = cell.trim();
  if (!DECIMAL.test(text) && !PREFIXED.test(text)) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export interface EntityLookup {
  byId: ReadonlyMap<string, Entity>;
  templateIds: ReadonlySet<string>;
}

export function entityLookup(templates: readonly EntityTemplate[], entities: readonly Entity[]): EntityLookup {
  return { byId: new Map(entities.map((e) => [e.id, e])), templateIds: new Set(templates.map((t) => t.id)) };
}

/** Messages for one cell (a blank cell has none). */
export function validateEntityCsvCell(field: EntityField, cell: string, lookup: EntityLookup): string[] {
  const text = cell.trim();
  if (text === '') return [];
  switch (field.type) {
    case 'integer':
    case 'float':
      return csvNumber(text) === null ? [`${field.key} must be a number`] : [];
    case 'boolean':
      return BOOLEAN_WORDS.has(text.toLowerCase()) ? [] : [`${field.key} must be true/false`];
    case 'enum': {
      const options = field.options ?? [];
      return options.includes(text) ? [] : [`${field.key} must be one of: ${options.join(', ')}`];
    }
    case 'entityReferenceList': {
      const target = field.targetTemplateId && lookup.templateIds.has(field.targetTemplateId) ? field.targetTemplateId : null;
      const messages: string[] = [];
      for (const id of splitCsvList(text)) {
        const entity = lookup.byId.get(id);
        if (!entity) messages.push(`${field.key} references unknown entity: ${id}`);
        else if (target !== null && entity.templateId !== target) messages.push(`${field.key} references an entity from the wrong template: ${id}`);
      }
      return messages;
    }
    default:
      return [];
  }
}

/** The stored form of a cell that passed validation. */
export function entityCsvCellValue(field: EntityField, cell: string): EntityValue {
  switch (field.type) {
    case 'integer':
    case 'float': {
      const value = csvNumber(cell) ?? 0;
      return field.type === 'integer' ? Math.trunc(value) || 0 : value;
    }
    case 'boolean':
      return ['true', 'yes', '1', 'igen'].includes(cell.trim().toLowerCase());
    case 'enum':
      return coerceFieldValue(field, cell.trim());
    case 'entityReferenceList':
      return splitCsvList(cell);
    default:
      return coerceFieldValue(field, cell);
  }
}

export interface EntityCsvImportRow {
  rowNumber: number;
  action: 'create' | 'update' | 'error';
  id?: string;
  data: Record<string, EntityValue>;
  errors: string[];
}

export interface EntityCsvImportPlan {
  valid: boolean;
  errors: string[];
  rows: EntityCsvImportRow[];
  createCount: number;
  updateCount: number;
  errorCount: number;
}

export function planEntityCsvImport(
  template: EntityTemplate,
  templates: readonly EntityTemplate[],
  entities: readonly Entity[],
  text: string,
  lookup: EntityLookup = entityLookup(templates, entities),
): EntityCsvImportPlan {
  const records = parseCsv(text);
  if (records.length === 0) return { valid: false, errors: ['CSV is empty'], rows: [], createCount: 0, updateCount: 0, errorCount: 0 };
  const fields = new Map<string, EntityField>();
  for (const field of template.fields) if (!fields.has(field.key)) fields.set(field.key, field);
  const errors: string[] = [];
  // name → the last column that carries it
  const columns = new Map<string, number>();
  records[0].forEach((raw, index) => {
    const name = raw.trim();
    if (name === '') return;
    if (name !== 'id' && !fields.has(name)) errors.push(`Unknown column: ${name}`);
    columns.set(name, index);
  });
  for (const key of fields.keys()) if (!columns.has(key)) errors.push(`Missing column: ${key}`);
  const fieldColumns = [...columns].filter(([name]) => fields.has(name)).sort((a, b) => a[1] - b[1]);
  const idColumn = columns.get('id');

  const rows: EntityCsvImportRow[] = [];
  let createCount = 0;
  let updateCount = 0;
  let errorCount = 0;
  for (let r = 1; r < records.length; r++) {
    const record = records[r];
    if (record.every((cell) => cell.trim() === '')) continue;
    const id = idColumn === undefined ? '' : (record[idColumn] ?? '').trim();
    const rowErrors: string[] = [];
    const existing = id === '' ? undefined : lookup.byId.get(id);
    if (id !== '') {
      if (!existing) rowErrors.push(`Unknown entity id: ${id}`);
      else if (existing.templateId !== template.id) rowErrors.push(`Entity id belongs to another template: ${id}`);
    }
    const data: Record<string, EntityValue> = {};
    for (const [key, index] of fieldColumns) {
      const field = fields.get(key) as EntityField;
      const cell = record[index] ?? '';
      rowErrors.push(...validateEntityCsvCell(field, cell, lookup));
      setOwn(data, key, entityCsvCellValue(field, cell));
    }
    const action = rowErrors.length > 0 ? 'error' : existing ? 'update' : 'create';
    if (action === 'error') errorCount += 1;
    else if (action === 'update') updateCount += 1;
    else createCount += 1;
    const row: EntityCsvImportRow = { rowNumber: r + 1, action, data, errors: rowErrors };
    if (id !== '') row.id = id;
    rows.push(row);
  }
  return { valid: errors.length === 0 && errorCount === 0, errors, rows, createCount, updateCount, errorCount };
}
