/**
 * The one place that talks to AI model providers: four wire dialects
 * (Ollama chat, chat completions, Anthropic messages, Gemini
 * generateContent), single non-streaming requests, failures as
 * AiServiceError codes. Keys only ever travel in the request itself: they
 * are never logged, traced or put into an error text.
 */
import { aiProviderHost, providerBaseUrls } from './providerHosts';

export type AiProviderKind =
  | 'openai' | 'deepseek' | 'groq' | 'openrouter' | 'mistral' | 'openai_compatible'
  | 'ollama' | 'anthropic' | 'gemini';

export interface AiProviderConfig {
  provider: AiProviderKind | string;
  model: string;
  apiKey?: string;
  baseUrl?: string;
}

export interface AiChatMessage { role: 'user' | 'assistant'; content: string }

export interface AiToolCall { id: string; name: string; arguments: Record<string, unknown> }

export interface AiToolMessage {
  role: 'user' | 'assistant' | 'tool';
  content: string;
  toolCalls?: AiToolCall[];
  geminiModelParts?: unknown[];
  toolCallId?: string;
}

export interface AiToolTurnResult {
  kind: 'text' | 'tool_calls';
  content: string;
  toolCalls?: AiToolCall[];
  geminiModelParts?: unknown[];
}

export interface AiToolBinding {
  namespacedName: string;
  descriptor: { name: string; description?: string | null; inputSchema?: unknown };
}

export class AiServiceError extends Error {
  readonly code: string;
  constructor(code: string, message?: string) {
    super(message && message.length > 0 ? message : code);
    this.code = code;
    this.name = 'AiServiceError';
  }
}

const OPENAI_STYLE = new Set(['openai', 'openai_compatible', 'deepseek', 'groq', 'openrouter', 'mistral']);
export const DEFAULT_OLLAMA_BASE_URL = 'http://localhost:11434';
export const REPAIR_MESSAGE =
  'That response was not valid JSON. Return ONLY one JSON object matching the schema in the system prompt. No markdown code fences, no commentary, no text outside the object.';

export function isOpenAiCompatibleProvider(provider: string): boolean {
  return OPENAI_STYLE.has(provider);
}

export function supportsToolCalling(config: AiProviderConfig): boolean {
  return isOpenAiCompatibleProvider(config.provider) || config.provider === 'anthropic' || config.provider === 'gemini';
}

const stripSlash = (s: string) => (s.endsWith('/') ? s.slice(0, -1) : s);
const keyOf = (config: AiProviderConfig) => (config.apiKey ?? '').trim();

export function chatCompletionsUrl(config: AiProviderConfig): string {
  if (config.provider === 'openai') return `${aiProviderHost('openai')}/v1/chat/completions`;
  const bases = providerBaseUrls() as Record<string, string>;
  const base = stripSlash(
    config.provider === 'openai_compatible' ? config.baseUrl ?? '' : bases[config.provider] ?? config.baseUrl ?? '',
  );
  return base.endsWith('/v1') ? `${base}/chat/completions` : `${base}/v1/chat/completions`;
}

export function ollamaBaseUrl(config: Pick<AiProviderConfig, 'baseUrl'>): string {
  return stripSlash(config.baseUrl?.trim() ? config.baseUrl : DEFAULT_OLLAMA_BASE_URL);
}

const anthropicUrl = () => `${aiProviderHost('anthropic')}/v1/messages`;
const geminiUrl = (config: AiProviderConfig) =>
  `${aiProviderHost('gemini')}/v1beta/models/${encodeURIComponent(config.model.trim())}:generateContent?key=${encodeURIComponent(keyOf(config))}`;

const MAX_PROVIDER_MESSAGE = 500;

/**
 * The words of a provider's error body: the message field of the dialects
 * (`error.message`, an `error` text, a top-level `message` or `detail`), or
 * a short plain-text body. Null when the body holds no such text (an HTML
 * page, a JSON body without a message).
 */
export function providerErrorMessage(body: string): string | null {
  const text = body.trim();
  if (text === '') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    const line = text.split('\n')[0].trim();
    return !text.startsWith('<') && line === text && text.length <= MAX_PROVIDER_MESSAGE ? text : null;
  }
  const root = Array.isArray(parsed) ? parsed[0] : parsed;
  if (root === null || typeof root !== 'object') return null;
  const r = root as Record<string, unknown>;
  const nested = r.error !== null && typeof r.error === 'object' ? (r.error as Record<string, unknown>).message : undefined;
  for (const candidate of [nested, r.error, r.message, r.detail]) {
    if (typeof candidate === 'string' && candidate.trim() !== '') return candidate.trim().slice(0, MAX_PROVIDER_MESSAGE);
  }
  return null;
}

/** POST compact JSON; a failed status carries the body text; a success is parsed as JSON. */
async function postJson(url: string, headers: Record<string, string>, body: unknown): Promise<any> {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });
  if (!response.ok) {
    const text = await response.text().catch(() => '');
    throw new AiServiceError('AI_REQUEST_FAILED', text);
  }
  return response.json();
}

function answerText(text: unknown): string {
  const trimmed = typeof text === 'string' ? text.trim() : '';
  if (trimmed === '') throw new AiServiceError('AI_EMPTY_RESPONSE');
  return trimmed;
}

function checkKey(config: AiProviderConfig): void {
  if (keyOf(config) === '' && config.provider !== 'openai_compatible') throw new AiServiceError('AI_MISSING_API_KEY');
}

function bearer(config: AiProviderConfig): Record<string, string> {
  const key = keyOf(config);
  return key ? { Authorization: `Bearer ${key}` } : {};
}

function anthropicHeaders(config: AiProviderConfig): Record<string, string> {
  return { 'x-api-key': keyOf(config), 'anthropic-version': '2023-06-01' };
}

function firstAnthropicText(data: any): unknown {
  const blocks = Array.isArray(data?.content) ? data.content : [];
  return blocks.find((b: any) => b && b.type === 'text')?.text;
}

interface CompletionRequest { system: string | null; messages: AiChatMessage[]; jsonMode: boolean }

async function complete(config: AiProviderConfig, req: CompletionRequest): Promise<string> {
  if ((config.model ?? '').trim() === '') throw new AiServiceError('AI_NOT_CONFIGURED');
  const model = config.model;
  const plain = req.messages.map((m) => ({ role: m.role, content: m.content }));
  const withSystem = req.system === null ? plain : [{ role: 'system', content: req.system }, ...plain];
  if (config.provider === 'ollama') {
    const body: Record<string, unknown> = { model, stream: false, messages: withSystem };
    if (req.jsonMode) body.format = 'json';
    const data = await postJson(`${ollamaBaseUrl(config)}/api/chat`, {}, body);
    return answerText(data?.message?.content);
  }
  if (config.provider === 'gemini') {
    checkKey(config);
    const body: Record<string, unknown> = {};
    if (req.system !== null) body.systemInstruction = { parts: [{ text: req.system }] };
    body.contents = req.system === null
      ? [{ parts: [{ text: req.messages[0]?.content ?? '' }] }]
      : req.messages.map((m) => ({ role: m.role === 'user' ? 'user' : 'model', parts: [{ text: m.content }] }));
    if (req.jsonMode) body.generationConfig = { responseMimeType: 'application/json' };
    const data = await postJson(geminiUrl(config), {}, body);
    return answerText(data?.candidates?.[0]?.content?.parts?.[0]?.text);
  }
  if (isOpenAiCompatibleProvider(config.provider)) {
    checkKey(config);
    const body: Record<string, unknown> = { model };
    if (req.system === null) {
      body.response_format = { type: 'json_object' };
      body.messages = plain;
    } else {
      body.messages = withSystem;
      if (req.jsonMode) body.response_format = { type: 'json_object' };
    }
    const data = await postJson(chatCompletionsUrl(config), bearer(config), body);
    return answerText(data?.choices?.[0]?.message?.content);
  }
  if (config.provider === 'anthropic') {
    checkKey(config);
    const body: Record<string, unknown> = { model, max_tokens: req.system === null ? 1024 : 2048 };
    if (req.system !== null) body.system = req.system;
    body.messages = plain;
    const data = await postJson(anthropicUrl(), anthropicHeaders(config), body);
    return answerText(firstAnthropicText(data));
  }
  throw new AiServiceError('AI_NOT_CONFIGURED');
}

export function requestJsonCompletion(config: AiProviderConfig, prompt: string): Promise<string> {
  return complete(config, { system: null, messages: [{ role: 'user', content: prompt }], jsonMode: true });
}

export function requestChatCompletion(
  config: AiProviderConfig,
  systemPrompt: string,
  messages: AiChatMessage[],
  options?: { jsonMode?: boolean },
): Promise<string> {
  return complete(config, { system: systemPrompt, messages, jsonMode: !!options?.jsonMode });
}

export async function requestChatReply(config: AiProviderConfig, messages: AiChatMessage[], systemPrompt: string): Promise<string> {
  if (messages.length === 0) throw new AiServiceError('AI_EMPTY_PROMPT');
  return requestChatCompletion(config, systemPrompt, messages);
}

// ---- tool calling ----

const DROPPED_SCHEMA_KEYS = new Set([
  '$schema', '$id', '$ref', '$defs', 'definitions', 'additionalProperties', 'patternProperties', 'default',
  'examples', 'const', 'if', 'then', 'else', 'allOf', 'anyOf', 'oneOf', 'not',
]);

function cleanSchemaValue(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(cleanSchemaValue);
  if (value === null || typeof value !== 'object') return value;
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value as Record<string, unknown>)) {
    if (DROPPED_SCHEMA_KEYS.has(key)) continue;
    if (key === 'type' && Array.isArray(v)) {
      out.type = v.find((t) => t !== 'null') ?? v[0];
    } else if (key === 'properties' && v !== null && typeof v === 'object' && !Array.isArray(v)) {
      const props: Record<string, unknown> = {};
      for (const [name, schema] of Object.entries(v as Record<string, unknown>)) props[name] = cleanSchemaValue(schema);
      out.properties = props;
    } else {
      out[key] = cleanSchemaValue(v);
    }
  }
  return out;
}

export function cleanToolSchema(schema: unknown): Record<string, unknown> {
  const cleaned = cleanSchemaValue(schema);
  if (cleaned === null || typeof cleaned !== 'object' || Array.isArray(cleaned)) return { type: 'object', properties: {} };
  return cleaned as Record<string, unknown>;
}

const toolDescription = (t: AiToolBinding) => t.descriptor.description ?? null;

function parseArguments(text: unknown): Record<string, unknown> {
  if (typeof text !== 'string' || text.trim() === '') return {};
  try {
    const parsed = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

async function openAiToolTurn(config: AiProviderConfig, system: string, messages: AiToolMessage[], tools: AiToolBinding[], forced?: string): Promise<AiToolTurnResult> {
  checkKey(config);
  const wire: unknown[] = [{ role: 'system', content: system }];
  for (const m of messages) {
    if (m.role === 'user') wire.push({ role: 'user', content: m.content });
    else if (m.role === 'assistant' && m.toolCalls && m.toolCalls.length > 0) {
      wire.push({
        role: 'assistant',
        content: m.content === '' ? null : m.content,
        tool_calls: m.toolCalls.map((c) => ({ id: c.id, type: 'function', function: { name: c.name, arguments: JSON.stringify(c.arguments) } })),
      });
    } else if (m.role === 'assistant') wire.push({ role: 'assistant', content: m.content });
    else wire.push({ role: 'tool', tool_call_id: m.toolCallId, content: m.content });
  }
  const body: Record<string, unknown> = {
    model: config.model,
    messages: wire,
    tools: tools.map((t) => ({ type: 'function', function: { name: t.namespacedName, description: toolDescription(t), parameters: cleanToolSchema(t.descriptor.inputSchema) } })),
  };
  if (forced) body.tool_choice = { type: 'function', function: { name: forced } };
  const data = await postJson(chatCompletionsUrl(config), bearer(config), body);
  const message = data?.choices?.[0]?.message;
  const calls = Array.isArray(message?.tool_calls) ? message.tool_calls : [];
  if (calls.length > 0) {
    return {
      kind: 'tool_calls',
      content: typeof message?.content === 'string' ? message.content.trim() : '',
      toolCalls: calls.map((c: any) => ({ id: c?.id ?? '', name: c?.function?.name ?? '', arguments: parseArguments(c?.function?.arguments) })),
    };
  }
  return { kind: 'text', content: answerText(message?.content) };
}

async function anthropicToolTurn(config: AiProviderConfig, system: string, messages: AiToolMessage[], tools: AiToolBinding[], forced?: string): Promise<AiToolTurnResult> {
  checkKey(config);
  const wire: { role: string; content: any }[] = [];
  for (const m of messages) {
    if (m.role === 'user') wire.push({ role: 'user', content: m.content });
    else if (m.role === 'assistant') {
      const blocks: unknown[] = [];
      if (m.content.trim() !== '') blocks.push({ type: 'text', text: m.content });
      for (const c of m.toolCalls ?? []) blocks.push({ type: 'tool_use', id: c.id, name: c.name, input: c.arguments });
      wire.push({ role: 'assistant', content: blocks });
    } else {
      const block = { type: 'tool_result', tool_use_id: m.toolCallId, content: m.content };
      const last = wire[wire.length - 1];
      const onlyResults = last && last.role === 'user' && Array.isArray(last.content) && last.content.every((b: any) => b?.type === 'tool_result');
      if (onlyResults) last.content.push(block);
      else wire.push({ role: 'user', content: [block] });
    }
  }
  const body: Record<string, unknown> = {
    model: config.model,
    max_tokens: 4096,
    system,
    messages: wire,
    tools: tools.map((t) => ({ name: t.namespacedName, description: toolDescription(t), input_schema: cleanToolSchema(t.descriptor.inputSchema) })),
  };
  if (forced) body.tool_choice = { type: 'tool', name: forced };
  const data = await postJson(anthropicUrl(), anthropicHeaders(config), body);
  const blocks: any[] = Array.isArray(data?.content) ? data.content : [];
  const text = blocks.filter((b) => b?.type === 'text').map((b) => (typeof b.text === 'string' ? b.text : '')).join('\n').trim();
  const uses = blocks.filter((b) => b?.type === 'tool_use');
  if (uses.length > 0) {
    return {
      kind: 'tool_calls',
      content: text,
      toolCalls: uses.map((b) => ({ id: b.id ?? '', name: b.name ?? '', arguments: b.input ?? {} })),
    };
  }
  return { kind: 'text', content: answerText(text) };
}

async function geminiToolTurn(config: AiProviderConfig, system: string, messages: AiToolMessage[], tools: AiToolBinding[], forced?: string): Promise<AiToolTurnResult> {
  checkKey(config);
  const contents: { role: string; parts: unknown[] }[] = [];
  const callName = (index: number, id: string | undefined): string => {
    for (let i = index - 1; i >= 0; i -= 1) {
      const m = messages[i];
      if (m.role !== 'assistant') continue;
      const hit = m.toolCalls?.find((c) => c.id === id);
      if (hit) return hit.name;
    }
    return 'unknown';
  };
  messages.forEach((m, index) => {
    if (m.role === 'user') contents.push({ role: 'user', parts: [{ text: m.content }] });
    else if (m.role === 'assistant' && m.geminiModelParts) contents.push({ role: 'model', parts: m.geminiModelParts });
    else if (m.role === 'assistant') {
      const parts: unknown[] = [];
      if (m.content.trim() !== '') parts.push({ text: m.content });
      for (const c of m.toolCalls ?? []) parts.push({ functionCall: { id: c.id, name: c.name, args: c.arguments } });
      contents.push({ role: 'model', parts });
    } else {
      const part = { functionResponse: { name: callName(index, m.toolCallId), id: m.toolCallId, response: { content: m.content } } };
      const previous = messages[index - 1];
      if (previous && previous.role === 'tool') contents[contents.length - 1].parts.push(part);
      else contents.push({ role: 'user', parts: [part] });
    }
  });
  const body: Record<string, unknown> = {
    systemInstruction: { parts: [{ text: system }] },
    contents,
    tools: [{ functionDeclarations: tools.map((t) => ({ name: t.namespacedName, description: toolDescription(t), parameters: cleanToolSchema(t.descriptor.inputSchema) })) }],
  };
  if (forced) body.toolConfig = { functionCallingConfig: { mode: 'ANY', allowedFunctionNames: [forced] } };
  const data = await postJson(geminiUrl(config), {}, body);
  const parts: any[] = Array.isArray(data?.candidates?.[0]?.content?.parts) ? data.candidates[0].content.parts : [];
  const text = parts.filter((p) => typeof p?.text === 'string').map((p) => p.text).join('\n').trim();
  const calls = parts.filter((p) => p?.functionCall && typeof p.functionCall.name === 'string' && p.functionCall.name !== '');
  if (calls.length > 0) {
    const now = Date.now();
    return {
      kind: 'tool_calls',
      content: text,
      toolCalls: calls.map((p, i) => ({
        id: typeof p.functionCall.id === 'string' && p.functionCall.id !== '' ? p.functionCall.id : `gemini-call-${now}-${i}`,
        name: p.functionCall.name,
        arguments: p.functionCall.args ?? {},
      })),
      geminiModelParts: parts,
    };
  }
  return { kind: 'text', content: answerText(text) };
}

export async function requestToolTurn(
  config: AiProviderConfig,
  systemPrompt: string,
  messages: AiToolMessage[],
  tools: AiToolBinding[],
  options?: { forcedToolName?: string },
): Promise<AiToolTurnResult> {
  if ((config.model ?? '').trim() === '') throw new AiServiceError('AI_NOT_CONFIGURED');
  if (!supportsToolCalling(config)) throw new AiServiceError('MCP_TOOLS_UNSUPPORTED');
  const forced = options?.forcedToolName;
  if (isOpenAiCompatibleProvider(config.provider)) return openAiToolTurn(config, systemPrompt, messages, tools, forced);
  if (config.provider === 'anthropic') return anthropicToolTurn(config, systemPrompt, messages, tools, forced);
  if (config.provider === 'gemini') return geminiToolTurn(config, systemPrompt, messages, tools, forced);
  throw new AiServiceError('MCP_TOOLS_UNSUPPORTED');
}

// ---- JSON answers ----

export function extractModelJson(answer: string): unknown {
  const trimmed = answer.trim();
  const fence = /```(?:json)?([\s\S]*?)```/i.exec(trimmed);
  const text = fence ? fence[1].trim() : trimmed;
  const first = text.indexOf('{');
  const last = text.lastIndexOf('}');
  if (first < 0 || last < 0 || last < first) throw new AiServiceError('AI_INVALID_JSON', 'Model did not return JSON.');
  try {
    return JSON.parse(text.slice(first, last + 1));
  } catch {
    throw new AiServiceError('AI_INVALID_JSON', 'Could not parse model JSON.');
  }
}

export async function requestModelJson(config: AiProviderConfig, systemPrompt: string, userPrompt: string): Promise<unknown> {
  if (userPrompt.trim() === '') throw new AiServiceError('AI_EMPTY_PROMPT');
  const messages: AiChatMessage[] = [{ role: 'user', content: userPrompt }];
  for (let attempt = 1; ; attempt += 1) {
    const rawText = await requestChatCompletion(config, systemPrompt, messages, { jsonMode: true });
    traceAiFlow('raw model response', { attempt, rawText });
    try {
      const parsed = extractModelJson(rawText);
      traceAiFlow('parsed model JSON', { attempt, parsed });
      return parsed;
    } catch (error) {
      if (attempt > 1 || !(error instanceof AiServiceError) || error.code !== 'AI_INVALID_JSON') throw error;
      messages.push({ role: 'assistant', content: rawText.slice(0, 4000) }, { role: 'user', content: REPAIR_MESSAGE });
    }
  }
}

// ---- small helpers for the features ----

const SECRET_NAME = /token|secret|password|auth|api[_-]?key/i;

export function maskSecretFields(args: Record<string, unknown>): string {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args ?? {})) out[key] = SECRET_NAME.test(key) ? '••••••' : value;
  return JSON.stringify(out, null, 2);
}

export function traceAiFlow(label: string, data: unknown): void {
  try {
    if (typeof localStorage === 'undefined' || localStorage.getItem('quillmark.debug.aiFlow') !== '1') return;
    console.debug(`[Quillmark AI flow] ${label}`, data);
  } catch {
    // tracing never breaks a request
  }
}
