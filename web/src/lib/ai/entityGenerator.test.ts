// The generator's prompt, its request through the fake provider, and reading a reply into a template.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeAiProvider, type FakeAiProvider } from '../../../e2e/fakeAiProvider.mjs';
import { defaultEntityTemplates } from '@/lib/model/entities';
import type { EntityTemplate } from '@/lib/model/types';
import { AiServiceError } from './gateway';
import { buildEntityGenerationPrompt, entityDataFromReply, entityFieldsForPrompt, entityGeneratorErrorText, generateEntityFields } from './entityGenerator';

const [character, item] = defaultEntityTemplates();
const CHARACTER_LINE =
  '[{"key":"name","label":"Name","type":"string"},{"key":"age","label":"Age","type":"integer"},{"key":"backstory","label":"Backstory","type":"text"},{"key":"gameplayTags","label":"Gameplay Tags","type":"gameplayTagList"},{"key":"alignment","label":"Alignment","type":"enum","options":["good","neutral","evil"]}]';

describe('the generation prompt', () => {
  it('is six lines with the compact field list; a reference field does not name its target', () => {
    expect(buildEntityGenerationPrompt(character, '  An old smith who spies for the queen.\n ').split('\n')).toEqual([
      'You are a narrative game writer.',
      'Return ONLY a JSON object with exactly these field keys:',
      CHARACTER_LINE,
      'Template name: Character',
      'Description: An old smith who spies for the queen.',
      'Use appropriate types: strings for text, numbers for integer, true/false for boolean, enum values must match options.',
    ]);
    expect(entityFieldsForPrompt(item)).toBe(
      '[{"key":"name","label":"Name","type":"string"},{"key":"description","label":"Description","type":"text"},{"key":"gameplayTags","label":"Gameplay Tags","type":"gameplayTagList"},{"key":"spawnLocations","label":"Spawn Locations","type":"entityReferenceList"}]',
    );
  });
});

describe('a reply read into the Character template', () => {
  const good = '{"name":"Ada","age":62,"backstory":"Forged swords.","gameplayTags":"Role.Smith","alignment":"evil"}';
  it.each([
    ['a bare object', good, { name: 'Ada', age: 62, backstory: 'Forged swords.', gameplayTags: 'Role.Smith', alignment: 'evil' }],
    ['a fenced json block amid prose', `Here she is:\n\`\`\`json\n${good}\n\`\`\`\nEnjoy {the} smith.`, { name: 'Ada', age: 62, alignment: 'evil' }],
    ['age as text', '{"name":"Ada","age":"62"}', { age: 62 }],
    ['an age that is no number', '{"age":"old"}', { age: 0 }],
    ['an option compared with case', '{"alignment":"Neutral"}', { alignment: 'good' }],
    ['tags as a list', '{"gameplayTags":["Role.Smith","Faction.Crown"]}', { gameplayTags: 'Role.Smith, Faction.Crown' }],
    ['left-out keys take the empty values', '{"name":"Ada"}', { name: 'Ada', age: 0, backstory: '', gameplayTags: '', alignment: 'good' }],
  ])('%s', (_name, reply, expected) => {
    expect(entityDataFromReply(character, reply)).toMatchObject(expected);
  });

  it('keeps exactly the template keys: others dropped, "__proto__" and "constructor" are data that change nothing', () => {
    const data = entityDataFromReply(
      character,
      '{"__proto__":{"name":"Mallory","age":99,"polluted":true},"constructor":{"prototype":{"x":1}},"mood":"grim","age":30}',
    );
    expect(data).toEqual({ name: '', age: 30, backstory: '', gameplayTags: '', alignment: 'good' });
    expect(Object.getPrototypeOf(data)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('reads a field keyed like an inherited member only from the reply itself', () => {
    const odd: EntityTemplate = { id: 'tmpl_odd', name: 'Odd', fields: [{ key: 'constructor', label: 'C', type: 'string' }, { key: 'toString', label: 'T', type: 'text' }] };
    expect(entityDataFromReply(odd, '{}')).toEqual({ constructor: '', toString: '' });
    expect(entityDataFromReply(odd, '{"toString":"said"}').toString).toBe('said');
  });

  it('stores reference lists as the model wrote them', () => {
    expect(entityDataFromReply(item, '{"spawnLocations":["entity_nowhere"," entity_cellar "]}').spawnLocations).toEqual(['entity_nowhere', 'entity_cellar']);
  });

  it.each([
    ['two objects one after the other', '{"name":"Ada"} {"name":"Bo"}', 'Could not parse model JSON.'],
    ['no brace at all', 'I cannot help with that.', 'Model did not return JSON.'],
  ])('%s fails with AI_INVALID_JSON', (_name, reply, message) => {
    expect(() => entityDataFromReply(character, reply)).toThrow(expect.objectContaining({ code: 'AI_INVALID_JSON', message }));
  });
});

describe('generateEntityFields through the fake provider', () => {
  let fake: FakeAiProvider;
  beforeAll(async () => {
    fake = await startFakeAiProvider();
  });
  afterAll(async () => fake.close());
  beforeEach(() => fake.reset());
  const ollama = () => ({ provider: 'ollama', model: 'fake-model', baseUrl: fake.base('ollama') });

  it('sends the prompt as the one user message of a JSON request and converts the answer', async () => {
    fake.script('ollama', { text: 'Sure! {"name":"Ada","age":"62","alignment":"Neutral"}' });
    const data = await generateEntityFields(ollama(), character, 'An old smith.');
    expect(data).toEqual({ name: 'Ada', age: 62, backstory: '', gameplayTags: '', alignment: 'good' });
    const body = fake.log[0].body as { format: string; messages: unknown[] };
    expect(body.format).toBe('json');
    expect(body.messages).toEqual([{ role: 'user', content: buildEntityGenerationPrompt(character, 'An old smith.') }]);
  });

  it.each([
    ['no connection', null, 'A smith', 'AI_NOT_CONFIGURED'],
    ['a blank description', 'ollama', ' \n ', 'AI_EMPTY_PROMPT'],
    ['a connection without a model', 'nomodel', 'A smith', 'AI_NOT_CONFIGURED'],
  ])('%s: %s, nothing sent', async (_name, kind, description, code) => {
    const config = kind === null ? null : kind === 'nomodel' ? { ...ollama(), model: ' ' } : ollama();
    await expect(generateEntityFields(config, character, description)).rejects.toMatchObject({ code });
    expect(fake.log).toEqual([]);
  });

  it('a refused request carries the provider body as its message', async () => {
    fake.script('ollama', { status: 503, body: 'The forge is cold.' });
    await expect(generateEntityFields(ollama(), character, 'A smith')).rejects.toMatchObject({ code: 'AI_REQUEST_FAILED', message: 'The forge is cold.' });
  });
});

describe('the error text shown', () => {
  const texts: Record<string, string> = {
    'entities.aiErrors.AI_EMPTY_PROMPT': 'Enter a description first.',
    'entities.aiErrors.AI_REQUEST_FAILED': 'AI request failed.',
    'entities.aiErrors.AI_UNKNOWN': 'Unexpected AI error.',
    'entities.aiErrors.noJson': 'table: no JSON',
    'entities.aiErrors.badJson': 'table: unreadable JSON',
  };
  const shown = (error: unknown) => entityGeneratorErrorText(error, (k) => texts[k] ?? k, (k) => k in texts);
  it.each([
    ['a code with a text', new AiServiceError('AI_EMPTY_PROMPT'), 'Enter a description first.'],
    ['unreadable JSON in the table\'s words', new AiServiceError('AI_INVALID_JSON', 'Could not parse model JSON.'), 'table: unreadable JSON'],
    ['no JSON in the table\'s words', new AiServiceError('AI_INVALID_JSON', 'Model did not return JSON.'), 'table: no JSON'],
    ['another detail is the message', new AiServiceError('AI_INVALID_JSON', 'The plan has no nodes.'), 'The plan has no nodes.'],
    ['a provider body as it came', new AiServiceError('AI_REQUEST_FAILED', '{"error":{"message":"AI_UNKNOWN: quota"}}'), '{"error":{"message":"AI_UNKNOWN: quota"}}'],
    ['an empty body falls back to the code', new AiServiceError('AI_REQUEST_FAILED', ''), 'AI request failed.'],
    ['a code without a text', new AiServiceError('MCP_TOOLS_UNSUPPORTED'), 'MCP_TOOLS_UNSUPPORTED'],
    ['a network failure', new TypeError('Failed to fetch'), 'Unexpected AI error.'],
  ])('%s', (_name, error, text) => {
    expect(shown(error)).toBe(text);
  });
});
