import { describe, expect, it } from 'vitest';
import { defaultEntityTemplates } from '@/lib/model/entities';
import type { Entity, EntityTemplate } from '@/lib/model/types';
import { entityCsvSample, entityCsvSampleFileName, formatCsvRow, parseCsv, planEntityCsvImport } from './csv';

const [character, item, location] = defaultEntityTemplates();
const templates = [character, item, location];
const entities: Entity[] = [
  { id: 'ch1', templateId: character.id, data: { name: 'Ann', age: 30, backstory: '', gameplayTags: '', alignment: 'good' } },
  { id: 'it1', templateId: item.id, data: { name: 'Sword', description: '', gameplayTags: '', spawnLocations: [] } },
  { id: 'lo1', templateId: location.id, data: { name: 'Inn', description: '', gameplayTags: '' } },
];
const HEAD = 'id,name,age,backstory,gameplayTags,alignment';

describe('CSV writing and reading', () => {
  it('the Character sample is its header with CRLF, named after the template', () => {
    expect(entityCsvSample(character)).toBe(`${HEAD}\r\n`);
    expect(entityCsvSampleFileName(character)).toBe('character_entities.csv');
    expect(entityCsvSampleFileName({ ...character, name: 'Side  Quest\tNPC' })).toBe('side_quest_npc_entities.csv');
  });

  it('quotes cells with a comma, quote or line end, doubling quotes', () => {
    expect(formatCsvRow(['id', 'a,b', 'say "hi"', 'x\ny', 'plain'])).toBe('id,"a,b","say ""hi""","x\ny",plain');
    expect(entityCsvSample({ ...character, fields: [{ key: 'odd"key', label: '', type: 'string' }] })).toBe('id,"odd""key"\r\n');
  });

  it.each([
    ['CRLF, CR and LF all end a record', 'a,b\r\nc\rd\ne', [['a', 'b'], ['c'], ['d'], ['e']]],
    ['a final line end adds nothing; an inner empty line is kept', 'a\n\nb\n', [['a'], [''], ['b']]],
    ['quoted commas, line ends and doubled quotes', '"x,1","l1\nl2","he said ""no"""', [['x,1', 'l1\nl2', 'he said "no"']]],
    ['a leading byte-order mark is dropped', '\ufeffid,name', [['id', 'name']]],
    ['an unclosed quote runs to the end', 'a,"b\nc', [['a', 'b\nc']]],
    ['only commas: the record is dropped', ',,,', []],
  ])('%s', (_, text, records) => {
    expect(parseCsv(text)).toEqual(records);
  });
});

describe('planEntityCsvImport', () => {
  const plan = (text: string, t: EntityTemplate = character) => planEntityCsvImport(t, templates, entities, text);
  const rowsOf = (text: string, t?: EntityTemplate) =>
    plan(text, t).rows.map((r) => [r.rowNumber, r.action, r.id ?? '', r.errors]);

  it.each([
    ['empty text', '', ['CSV is empty']],
    ['only commas', ',,,,', ['CSV is empty']],
    ['missing columns in field order', 'id,name,age\n,Alice,32', ['Missing column: backstory', 'Missing column: gameplayTags', 'Missing column: alignment']],
    ['a padded id header counts; unknown columns in header order', ` id ,${HEAD.slice(3)},colour,__proto__`, ['Unknown column: colour', 'Unknown column: __proto__']],
    ['id may be left out', 'name,age,backstory,gameplayTags,alignment', []],
  ])('CSV-level messages: %s', (_, text, errors) => {
    expect(plan(text).errors).toEqual(errors);
  });

  it.each([
    ['3.7 → 3; empty → 0; hex accepted', `${HEAD}\n,A,3.7,,,\n,B,,,,\n,C,0x10,,,`, [3, 0, 16]],
    ['-2.5 → -2, exponent', `${HEAD}\n,A,-2.5,,,\n,B,1e2,,,`, [-2, 100]],
  ])('integer cells: %s', (_, text, ages) => {
    const p = plan(text);
    expect(p.valid).toBe(true);
    expect(p.rows.map((r) => r.data.age)).toEqual(ages);
  });

  it('stores each type’s form: enum trimmed, name trimmed, text as written, tags joined, first option for empty', () => {
    const p = plan(`${HEAD}\n,"  Old Smith ", 4 ," kept  ","a; b,,c", neutral \n,B,,,,`);
    expect(p.rows[0].data).toEqual({ name: '  Old Smith ', age: 4, backstory: ' kept  ', gameplayTags: 'a, b, c', alignment: 'neutral' });
    expect(p.rows[1].data.alignment).toBe('good');
    const named = { ...character, fields: [{ key: 'name', label: 'Name', type: 'name' as const }] };
    expect(plan('name\n  Ann  ', named).rows[0].data.name).toBe('Ann');
  });

  it('booleans: YES, Nem and 0 are accepted, maybe is not', () => {
    const flags: EntityTemplate = { id: character.id, name: 'Character', fields: [{ key: 'brave', label: 'Brave', type: 'boolean' }] };
    const p = plan('brave\nYES\n Nem \n0\nmaybe\n', flags);
    expect(p.rows.map((r) => r.data.brave)).toEqual([true, false, false, false]);
    expect(p.rows[3].errors).toEqual(['brave must be true/false']);
  });

  it('row messages and numbers, with a quoted line break, a blank line and exact texts', () => {
    const text = [
      HEAD,
      ',"Two\nlines",1,,,evil',
      '',
      ',Bad,abc,,,evil2',
      'nope,X,1,,,good',
      'it1,X,1,,,good',
      'ch1,Ann,31,,,good',
      'ch1,Ann,32,,,good',
    ].join('\r\n');
    expect(rowsOf(text)).toEqual([
      [2, 'create', '', []],
      [4, 'error', '', ['age must be a number', 'alignment must be one of: good, neutral, evil']],
      [5, 'error', 'nope', ['Unknown entity id: nope']],
      [6, 'error', 'it1', ['Entity id belongs to another template: it1']],
      [7, 'update', 'ch1', []],
      [8, 'update', 'ch1', []],
    ]);
    const p = plan(text);
    expect([p.valid, p.createCount, p.updateCount, p.errorCount]).toEqual([false, 1, 2, 3]);
  });

  it('references: unknown ids and ids of the wrong template, each named; no check without a live target', () => {
    const head = 'id,name,description,gameplayTags,spawnLocations';
    expect(rowsOf(`${head}\n,S,,,"lo1; ch1 ,ghost"`, item)).toEqual([
      [2, 'error', '', ['spawnLocations references an entity from the wrong template: ch1', 'spawnLocations references unknown entity: ghost']],
    ]);
    const untargeted = { ...item, fields: item.fields.map((f) => (f.key === 'spawnLocations' ? { ...f, targetTemplateId: 'gone' } : f)) };
    const p = plan(`${head}\n,S,,,"lo1;ch1"`, untargeted);
    expect(p.rows[0].data.spawnLocations).toEqual(['lo1', 'ch1']);
    expect(p.valid).toBe(true);
  });

  it('a header-only text is valid with no rows; the later of two same-named columns counts', () => {
    expect(plan(HEAD)).toMatchObject({ valid: true, rows: [], createCount: 0 });
    expect(plan(`${HEAD},age\n,A,1,,,,7`).rows[0].data.age).toBe(7);
  });

  it('a field keyed "__proto__" stays a data column', () => {
    const odd: EntityTemplate = { id: character.id, name: 'Odd', fields: [{ key: '__proto__', label: 'P', type: 'string' }] };
    const row = plan('__proto__\nvalue', odd).rows[0];
    expect(Object.hasOwn(row.data, '__proto__')).toBe(true);
    expect(row.data['__proto__']).toBe('value');
    expect(Object.getPrototypeOf(row.data)).toBe(Object.prototype);
  });
});
