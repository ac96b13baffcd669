// The gateway against the fake provider over real loopback HTTP.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeAiProvider, type FakeAiProvider, type FakeAiRequest } from '../../../e2e/fakeAiProvider.mjs';
import {
  AiServiceError, REPAIR_MESSAGE, chatCompletionsUrl, cleanToolSchema, extractModelJson, maskSecretFields,
  requestChatCompletion, requestJsonCompletion, requestModelJson, requestToolTurn,
  type AiProviderConfig, type AiToolBinding, type AiToolMessage,
} from './gateway';
import { overrideAiProviderHosts, type CloudProviderKind } from './providerHosts';
import { aiErrorView } from './simulationAnalysis';

let fake: FakeAiProvider;
const CLOUD: CloudProviderKind[] = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];
const KINDS = ['openai', 'deepseek', 'groq', 'openrouter', 'mistral', 'openai_compatible', 'ollama', 'anthropic', 'gemini'] as const;

beforeAll(async () => {
  fake = await startFakeAiProvider();
  overrideAiProviderHosts(Object.fromEntries(CLOUD.map((k) => [k, fake.base(k)])));
});
afterAll(async () => {
  overrideAiProviderHosts(null);
  await fake.close();
});
beforeEach(() => fake.reset());

function config(kind: string, extra: Partial<AiProviderConfig> = {}): AiProviderConfig {
  const local = kind === 'ollama' || kind === 'openai_compatible';
  return {
    provider: kind,
    model: kind === 'gemini' ? 'gemini-2.5-flash' : 'fake-model',
    ...(kind === 'ollama' ? {} : { apiKey: ` key-${kind} ` }),
    ...(local ? { baseUrl: `${fake.base(kind)}/` } : {}),
    ...extra,
  };
}

/** Method, path, query, the headers the app chose and the body bytes: the golden form of a request. */
function golden(entry: FakeAiRequest): string {
  const chosen = ['content-type', 'authorization', 'x-api-key', 'anthropic-version']
    .filter((h) => entry.headers[h] !== undefined)
    .map((h) => `${h}: ${entry.headers[h]}`);
  return [`${entry.method} /${entry.kind}${entry.path}${entry.query}`, ...chosen, entry.rawBody].join('\n');
}

const tools: AiToolBinding[] = [
  { namespacedName: 'files__read', descriptor: { name: 'read', description: 'Read a file', inputSchema: { type: 'object', properties: { path: { type: ['string', 'null'], default: 'a' } }, additionalProperties: false } } },
  { namespacedName: 'files__list', descriptor: { name: 'list', inputSchema: { type: 'object', properties: {} } } },
  { namespacedName: 'notes__add', descriptor: { name: 'add', description: null, inputSchema: undefined } },
];
const conversation: AiToolMessage[] = [
  { role: 'user', content: 'Look around.' },
  { role: 'assistant', content: '', toolCalls: [
    { id: 'c1', name: 'files__read', arguments: { path: 'a.txt' } },
    { id: 'c2', name: 'files__list', arguments: {} },
    { id: 'c3', name: 'notes__add', arguments: { text: 'x' } },
  ] },
  { role: 'tool', content: 'A', toolCallId: 'c1' },
  { role: 'tool', content: 'B', toolCallId: 'c2' },
  { role: 'tool', content: 'C', toolCallId: 'c3' },
];

describe('requests of the nine provider kinds', () => {
  it.each(KINDS)('%s: JSON completion, chat with and without JSON mode, plain and forced tool turns', async (kind) => {
    const lines: string[] = [];
    fake.script(kind, { text: '  {"a":1}  ' }, { text: 'Hello there.' }, { text: '{"b":2}' });
    expect(await requestJsonCompletion(config(kind), 'Give JSON.')).toBe('{"a":1}');
    expect(await requestChatCompletion(config(kind), 'You are terse.', [{ role: 'user', content: 'Hi' }, { role: 'assistant', content: 'Yes?' }, { role: 'user', content: 'Again' }])).toBe('Hello there.');
    expect(await requestChatCompletion(config(kind), 'JSON only.', [{ role: 'user', content: 'Go' }], { jsonMode: true })).toBe('{"b":2}');
    if (kind === 'ollama') {
      await expect(requestToolTurn(config(kind), 'sys', conversation, tools)).rejects.toMatchObject({ code: 'MCP_TOOLS_UNSUPPORTED' });
    } else {
      fake.script(kind,
        { toolCalls: [{ id: 'r1', name: 'files__read', arguments: { path: 'b.txt' } }] },
        { text: 'Done.' });
      const first = await requestToolTurn(config(kind), 'Use tools.', conversation, tools);
      expect(first.kind).toBe('tool_calls');
      expect(first.toolCalls).toEqual([{ id: 'r1', name: 'files__read', arguments: { path: 'b.txt' } }]);
      expect(await requestToolTurn(config(kind), 'Use tools.', conversation.slice(0, 1), tools, { forcedToolName: 'notes__add' })).toEqual({ kind: 'text', content: 'Done.' });
    }
    for (const entry of fake.log) {
      expect(entry.deviation).toBeUndefined();
      lines.push(golden(entry));
    }
    await expect(lines.join('\n\n') + '\n').toMatchFileSnapshot(`./__golden__/${kind}.txt`);
  });

  it('Gemini tool calls without an id get a generated one; the parts are kept for the next turn', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1234);
    try {
      const parts = [{ text: 'Let me look.' }, { functionCall: { name: 'files__read', args: { path: 'a' } } }, { functionCall: { id: 'given', name: 'files__list' } }];
      fake.script('gemini', { parts });
      const result = await requestToolTurn(config('gemini'), 's', conversation.slice(0, 1), tools);
      expect(result).toEqual({
        kind: 'tool_calls',
        content: 'Let me look.',
        toolCalls: [{ id: 'gemini-call-1234-0', name: 'files__read', arguments: { path: 'a' } }, { id: 'given', name: 'files__list', arguments: {} }],
        geminiModelParts: parts,
      });
    } finally {
      vi.restoreAllMocks();
    }
  });
});

describe('edge cases of the wire', () => {
  it('groq without a key fails before anything is sent; a local compatible server without one sends no Authorization', async () => {
    await expect(requestChatCompletion(config('groq', { apiKey: '  ' }), 's', [{ role: 'user', content: 'x' }])).rejects.toMatchObject({ code: 'AI_MISSING_API_KEY' });
    expect(fake.log).toHaveLength(0);
    expect(await requestChatCompletion(config('openai_compatible', { apiKey: undefined }), 's', [{ role: 'user', content: 'x' }])).toBe('fake openai_compatible answer');
    expect(fake.log[0].headers.authorization).toBeUndefined();
  });

  it('an empty first Gemini part is an empty answer for chat, while a tool turn reads the later text', async () => {
    const parts = [{ text: '' }, { text: 'Second part.' }];
    fake.script('gemini', { parts }, { parts });
    await expect(requestChatCompletion(config('gemini'), 's', [{ role: 'user', content: 'x' }])).rejects.toMatchObject({ code: 'AI_EMPTY_RESPONSE' });
    expect(await requestToolTurn(config('gemini'), 's', conversation.slice(0, 1), tools)).toEqual({ kind: 'text', content: 'Second part.' });
  });

  it.each([[''], ['not json'], ['[1,2]']])('OpenAI tool arguments %j arrive as an empty object', async (args) => {
    fake.script('openai', { toolCalls: [{ id: 'x', name: 'files__read', arguments: args }] });
    const result = await requestToolTurn(config('openai'), 's', conversation.slice(0, 1), tools);
    expect(result.toolCalls).toEqual([{ id: 'x', name: 'files__read', arguments: {} }]);
  });

  it('a failed status carries the body text; an empty body leaves the code as the message', async () => {
    fake.script('anthropic', { status: 500, body: 'overloaded' }, { status: 503, body: '' });
    await expect(requestChatCompletion(config('anthropic'), 's', [{ role: 'user', content: 'x' }])).rejects.toMatchObject({ code: 'AI_REQUEST_FAILED', message: 'overloaded' });
    await expect(requestChatCompletion(config('anthropic'), 's', [{ role: 'user', content: 'x' }])).rejects.toMatchObject({ code: 'AI_REQUEST_FAILED', message: 'AI_REQUEST_FAILED' });
  });

  it('a 200 that is not JSON and a closed port are platform errors, not AiServiceError', async () => {
    fake.script('mistral', { raw: '<html>busy</html>' });
    const notJson = await requestChatCompletion(config('mistral'), 's', [{ role: 'user', content: 'x' }]).catch((e) => e);
    expect(notJson).toBeInstanceOf(Error);
    expect(notJson).not.toBeInstanceOf(AiServiceError);
    const closed = await requestChatCompletion(config('ollama', { baseUrl: 'http://127.0.0.1:9' }), 's', [{ role: 'user', content: 'x' }]).catch((e) => e);
    expect(closed).toBeInstanceOf(Error);
    expect(closed).not.toBeInstanceOf(AiServiceError);
  });

  it('no key appears in an error message', async () => {
    fake.script('openai', { status: 401, body: '' });
    const error = await requestChatCompletion(config('openai'), 's', [{ role: 'user', content: 'x' }]).catch((e) => e);
    expect(String(error.message)).not.toContain('key-openai');
  });

  it('two answers without valid JSON make exactly two requests, the second echoing the first cut at 4,000 characters', async () => {
    const chatter = `No JSON here. ${'x'.repeat(5000)}`;
    fake.script('deepseek', { text: chatter }, { text: 'still none' });
    await expect(requestModelJson(config('deepseek'), 'Return JSON.', 'Plan it')).rejects.toMatchObject({ code: 'AI_INVALID_JSON', message: 'Model did not return JSON.' });
    expect(fake.log).toHaveLength(2);
    const messages = fake.log[1].body.messages;
    expect(messages.slice(1)).toEqual([
      { role: 'user', content: 'Plan it' },
      { role: 'assistant', content: chatter.slice(0, 4000) },
      { role: 'user', content: REPAIR_MESSAGE },
    ]);
  });

  it('a repaired answer is returned; a request error is not repeated', async () => {
    fake.script('openrouter', { text: 'oops' }, { text: 'Here: ```json\n{"ok":true}\n``` done' });
    expect(await requestModelJson(config('openrouter'), 's', 'u')).toEqual({ ok: true });
    fake.reset();
    fake.script('openrouter', { status: 500 });
    await expect(requestModelJson(config('openrouter'), 's', 'u')).rejects.toMatchObject({ code: 'AI_REQUEST_FAILED' });
    expect(fake.log).toHaveLength(1);
  });

  it.each([
    ['a blank model', config('openai', { model: ' ' }), 'AI_NOT_CONFIGURED'],
    ['an unknown provider', { provider: 'other', model: 'm', apiKey: 'k' }, 'AI_NOT_CONFIGURED'],
    ['gemini without a key', config('gemini', { apiKey: '' }), 'AI_MISSING_API_KEY'],
    ['anthropic without a key', config('anthropic', { apiKey: '' }), 'AI_MISSING_API_KEY'],
  ])('%s fails before sending', async (_name, cfg, code) => {
    await expect(requestJsonCompletion(cfg as AiProviderConfig, 'x')).rejects.toMatchObject({ code });
    expect(fake.log).toHaveLength(0);
  });
});

describe('a provider error in words', () => {
  const lookup = (key: string) => ({ 'p.AI_REQUEST_FAILED': 'AI request failed.', 'p.AI_UNKNOWN': 'Unexpected AI error.' } as Record<string, string>)[key] ?? null;
  const html = '<html><body><h1>502 Bad Gateway</h1></body></html>';
  it.each([
    ['an OpenAI-style body', '{"error":{"message":"The model `x` does not exist","type":"invalid_request_error"}}', 'The model `x` does not exist', true],
    ['an Anthropic body', '{"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}', 'Overloaded', true],
    ['a Gemini body in a list', '[{"error":{"code":500,"message":"Internal error encountered.","status":"INTERNAL"}}]', 'Internal error encountered.', true],
    ['an Ollama body', '{"error":"model \\"llama9\\" not found"}', 'model "llama9" not found', true],
    ['a top-level message', '{"message":"rate limited"}', 'rate limited', true],
    ['JSON without a message', '{"status":500}', 'AI request failed.', true],
    ['an HTML page', html, 'AI request failed.', true],
    ['one short line of text', 'overloaded', 'overloaded', false],
  ])('%s', (_name, body, text, withDetails) => {
    const view = aiErrorView(lookup, 'p.', new AiServiceError('AI_REQUEST_FAILED', body));
    expect(view.text).toBe(text);
    expect(view.details).toBe(withDetails ? body : undefined);
  });

  it('codes read from the table and never show details', () => {
    expect(aiErrorView(lookup, 'p.', new AiServiceError('AI_REQUEST_FAILED'))).toEqual({ text: 'AI request failed.' });
    expect(aiErrorView(lookup, 'p.', new Error('boom'))).toEqual({ text: 'Unexpected AI error.' });
  });
});

describe('chatCompletionsUrl', () => {
  it.each([
    [{ provider: 'openai_compatible', baseUrl: 'http://localhost:1234/v1/' }, 'http://localhost:1234/v1/chat/completions'],
    [{ provider: 'openai_compatible', baseUrl: 'http://localhost:8080' }, 'http://localhost:8080/v1/chat/completions'],
    [{ provider: 'deepseek' }, 'DEEPSEEK/v1/chat/completions'],
    [{ provider: 'groq' }, 'GROQ/openai/v1/chat/completions'],
  ])('%j → %s', (cfg, url) => {
    const expected = url.replace('DEEPSEEK', fake.base('deepseek')).replace('GROQ', fake.base('groq'));
    expect(chatCompletionsUrl({ model: 'm', ...cfg })).toBe(expected);
  });
});

describe('cleanToolSchema', () => {
  it.each([
    ['a nullable type with a default', { type: ['string', 'null'], default: 'x' }, { type: 'string' }],
    ['only null', { type: ['null'] }, { type: 'null' }],
    ['a property named default survives', { type: 'object', properties: { default: { type: 'string', examples: ['a'] } }, required: ['default'] }, { type: 'object', properties: { default: { type: 'string' } }, required: ['default'] }],
    ['nested composition keys go', { type: 'object', properties: { a: { anyOf: [{}], items: [{ $ref: '#', type: 'number' }] } }, $schema: 's', $defs: {} }, { type: 'object', properties: { a: { items: [{ type: 'number' }] } } }],
    ['no schema', undefined, { type: 'object', properties: {} }],
    ['a list', [{ type: 'string' }], { type: 'object', properties: {} }],
    ['a scalar', 'x', { type: 'object', properties: {} }],
  ])('%s', (_name, input, output) => {
    expect(cleanToolSchema(input)).toEqual(output);
  });
});

describe('extractModelJson', () => {
  it.each([
    ['chatter around a fence', 'Sure!\n```JSON\n{"a": [1]}\n```\nBye', { a: [1] }],
    ['a bare object with chatter', 'here {"a":1} ok', { a: 1 }],
    ['a fence without a language', '```\n{"b":2}\n```', { b: 2 }],
  ])('%s', (_name, text, value) => {
    expect(extractModelJson(text)).toEqual(value);
  });
  it.each([
    ['two separate objects', '{"a":1} and {"b":2}', 'Could not parse model JSON.'],
    ['no braces', 'nothing', 'Model did not return JSON.'],
    ['closing before opening', '} {', 'Model did not return JSON.'],
  ])('%s fails', (_name, text, message) => {
    expect(() => extractModelJson(text)).toThrow(expect.objectContaining({ code: 'AI_INVALID_JSON', message }));
  });
});

describe('maskSecretFields', () => {
  it('masks secret-looking top-level keys only', () => {
    const shown = JSON.parse(maskSecretFields({ apiKey: 'k', 'API-KEY': 'k', api_key: 'k', Authorization: 'a', path: '/x', nested: { token: 't' }, password: 'p', apikeys: 'k' }));
    expect(shown).toEqual({ apiKey: '••••••', 'API-KEY': '••••••', api_key: '••••••', Authorization: '••••••', path: '/x', nested: { token: 't' }, password: '••••••', apikeys: '••••••' });
    expect(maskSecretFields({ a: 1 })).toBe('{\n  "a": 1\n}');
  });
});
