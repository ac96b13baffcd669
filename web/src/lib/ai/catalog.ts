/**
 * Which AI connection and model each feature uses: the model catalogue
 * (shipped as /ai-model-catalog.json, with a built-in copy until it loads),
 * the capability rules for model ids, the live model lists, and the
 * resolution of a feature's choice into a request configuration.
 */
import {
  AI_FEATURES, CLOUD_DEFAULT_MODELS,
  type AiConnectionRef, type AiFeature, type AiFeatureSetting, type AiSettings, type CloudProvider,
} from '@/lib/settings/types';
import { sameConnection, usableAiConnections, type UsableAiConnection } from '@/lib/settings/aiConnections';
import { aiProviderHost, providerBaseUrls } from './providerHosts';
import { ollamaBaseUrl, type AiProviderConfig } from './gateway';

export type AiCapability = 'chat' | 'image' | 'tts';
const CAPABILITIES: readonly AiCapability[] = ['chat', 'image', 'tts'];

export interface AiProviderMatch { type: 'cloud' | 'local'; cloudProvider?: string; localKind?: string; baseUrlIncludes?: string }
export interface AiCatalogModel { id: string; displayName?: string; capabilities: AiCapability[] }
export interface AiCatalogProvider {
  id: string;
  label: string;
  match: AiProviderMatch;
  allowDynamicModels: boolean;
  dynamicDefaultCapabilities: AiCapability[];
  models: AiCatalogModel[];
}
export interface AiModelCatalog {
  version: number;
  description?: string;
  capabilities?: Record<string, unknown>;
  providers: AiCatalogProvider[];
}
export interface AiModelInfo { id: string; displayName?: string }
export type AiConnectionOption = UsableAiConnection;

// Built-in copy: "id (display name) [caps]" per model, semicolon separated.
type Row = [id: string, label: string, match: AiProviderMatch, dynamic: AiCapability[] | null, models: string];
const BUILT_IN_ROWS: Row[] = [
  ['openai', 'OpenAI', { type: 'cloud', cloudProvider: 'openai' }, ['chat', 'image', 'tts'],
    'gpt-4o-mini (GPT-4o Mini) [chat]; gpt-4o (GPT-4o) [chat]; gpt-4.1-mini (GPT-4.1 Mini) [chat]; gpt-4.1 (GPT-4.1) [chat]; o3-mini (o3 Mini) [chat]; dall-e-3 (DALL·E 3) [image]; dall-e-2 (DALL·E 2) [image]; gpt-4o-mini-tts (GPT-4o Mini TTS) [tts]; tts-1 (TTS-1) [tts]; tts-1-hd (TTS-1 HD) [tts]'],
  ['anthropic', 'Anthropic', { type: 'cloud', cloudProvider: 'anthropic' }, ['chat'],
    'claude-3-5-haiku-latest (Claude 3.5 Haiku) [chat]; claude-3-5-sonnet-latest (Claude 3.5 Sonnet) [chat]; claude-sonnet-4-20250514 (Claude Sonnet 4) [chat]'],
  ['gemini', 'Google Gemini', { type: 'cloud', cloudProvider: 'gemini' }, ['chat', 'image'],
    'gemini-2.0-flash (Gemini 2.0 Flash) [chat]; gemini-2.5-flash-preview-05-20 (Gemini 2.5 Flash (preview)) [chat]; gemini-1.5-pro (Gemini 1.5 Pro) [chat]; gemini-2.0-flash-preview-image-generation (Gemini 2.0 Flash (image)) [image]; imagen-3.0-generate-002 (Imagen 3) [image]'],
  ['deepseek', 'DeepSeek', { type: 'cloud', cloudProvider: 'deepseek' }, ['chat'],
    'deepseek-chat (DeepSeek Chat) [chat]; deepseek-reasoner (DeepSeek Reasoner) [chat]'],
  ['groq', 'Groq', { type: 'cloud', cloudProvider: 'groq' }, ['chat'],
    'llama-3.3-70b-versatile (Llama 3.3 70B Versatile) [chat]; llama-3.1-8b-instant (Llama 3.1 8B Instant) [chat]; deepseek-r1-distill-llama-70b (DeepSeek R1 Distill Llama 70B) [chat]; qwen-2.5-32b (Qwen 2.5 32B) [chat]'],
  ['openrouter', 'OpenRouter', { type: 'cloud', cloudProvider: 'openrouter' }, ['chat'],
    'openai/gpt-4o-mini (OpenAI: GPT-4o Mini) [chat]; anthropic/claude-3.5-sonnet (Anthropic: Claude 3.5 Sonnet) [chat]; google/gemini-2.0-flash-001 (Google: Gemini 2.0 Flash) [chat]; meta-llama/llama-3.3-70b-instruct (Meta: Llama 3.3 70B) [chat]; deepseek/deepseek-chat (DeepSeek: Chat) [chat]'],
  ['mistral', 'Mistral', { type: 'cloud', cloudProvider: 'mistral' }, ['chat'],
    'mistral-small-latest (Mistral Small) [chat]; mistral-large-latest (Mistral Large) [chat]; open-mistral-nemo (Mistral Nemo) [chat]'],
  ['deepseek-local-compat', 'DeepSeek (local endpoint)', { type: 'local', localKind: 'openai_compatible', baseUrlIncludes: 'deepseek' }, null,
    'deepseek-chat (DeepSeek Chat) [chat]; deepseek-reasoner (DeepSeek Reasoner) [chat]'],
  ['mistral-local-compat', 'Mistral (local endpoint)', { type: 'local', localKind: 'openai_compatible', baseUrlIncludes: 'mistral' }, null,
    'mistral-small-latest (Mistral Small) [chat]; mistral-large-latest (Mistral Large) [chat]; open-mistral-nemo (Mistral Nemo) [chat]'],
  ['lmstudio', 'LM Studio (local)', { type: 'local', localKind: 'openai_compatible', baseUrlIncludes: '1234' }, ['chat'], ''],
  ['ollama', 'Ollama', { type: 'local', localKind: 'ollama' }, ['chat'],
    'llama3.2 (Llama 3.2) [chat]; llama3.1 (Llama 3.1) [chat]; mistral (Mistral) [chat]'],
];

function parseModels(list: string): { id: string; displayName: string; capabilities: string[] }[] {
  return list.split(';').map((s) => s.trim()).filter(Boolean).map((entry) => {
    const m = /^(\S+) \((.*)\) \[([a-z, ]+)\]$/.exec(entry);
    if (!m) throw new Error(`bad built-in model ${entry}`);
    return { id: m[1], displayName: m[2], capabilities: m[3].split(',').map((c) => c.trim()) };
  });
}

export const BUILT_IN_AI_MODEL_CATALOG = {
  version: 1,
  description: 'Edit before build: providers, models, displayName (picker label), and capabilities (chat, image, tts). The id is sent to the API; displayName is shown in the UI.',
  capabilities: {
    chat: 'Text generation — used by Chat and Dialogue copilot.',
    image: 'Image generation.',
    tts: 'Text-to-speech / dialogue audio.',
  },
  providers: BUILT_IN_ROWS.map(([id, label, match, dynamic, models]) => ({
    id, label, match,
    allowDynamicModels: dynamic !== null,
    dynamicDefaultCapabilities: dynamic ?? [],
    models: parseModels(models),
  })),
};

const isText = (v: unknown): v is string => typeof v === 'string';
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const capabilityList = (v: unknown): AiCapability[] =>
  Array.isArray(v) ? v.filter((c): c is AiCapability => (CAPABILITIES as readonly unknown[]).includes(c)) : [];

export function normalizeAiModelCatalog(value: unknown): AiModelCatalog {
  if (!isObject(value)) return normalizeAiModelCatalog(BUILT_IN_AI_MODEL_CATALOG);
  const catalog: AiModelCatalog = { version: typeof value.version === 'number' && Number.isFinite(value.version) ? value.version : 1, providers: [] };
  if (isText(value.description)) catalog.description = value.description;
  if (isObject(value.capabilities)) catalog.capabilities = value.capabilities;
  for (const p of Array.isArray(value.providers) ? value.providers : []) {
    if (!isObject(p) || !isText(p.id) || !isObject(p.match)) continue;
    const m = p.match;
    const match: AiProviderMatch = { type: m.type === 'local' ? 'local' : 'cloud' };
    if (isText(m.cloudProvider)) match.cloudProvider = m.cloudProvider;
    if (isText(m.localKind)) match.localKind = m.localKind;
    if (isText(m.baseUrlIncludes)) match.baseUrlIncludes = m.baseUrlIncludes;
    const models: AiCatalogModel[] = [];
    for (const model of Array.isArray(p.models) ? p.models : []) {
      if (!isObject(model) || !isText(model.id)) continue;
      const name = (isText(model.displayName) ? model.displayName.trim() : '') || (isText(model.label) ? model.label.trim() : '');
      models.push({ id: model.id, ...(name ? { displayName: name } : {}), capabilities: capabilityList(model.capabilities) });
    }
    catalog.providers.push({
      id: p.id,
      label: isText(p.label) ? p.label : p.id,
      match,
      allowDynamicModels: p.allowDynamicModels === true,
      dynamicDefaultCapabilities: capabilityList(p.dynamicDefaultCapabilities),
      models,
    });
  }
  return catalog;
}

let current: AiModelCatalog = normalizeAiModelCatalog(BUILT_IN_AI_MODEL_CATALOG);

export function currentAiModelCatalog(): AiModelCatalog {
  return current;
}

/** Test seam: set the catalogue in force. */
export function setCurrentAiModelCatalog(catalog: AiModelCatalog): void {
  current = catalog;
}

export async function loadAiModelCatalog(): Promise<AiModelCatalog> {
  let next: AiModelCatalog;
  try {
    const response = await fetch('/ai-model-catalog.json', { cache: 'no-cache' });
    if (!response.ok) throw new Error(String(response.status));
    next = normalizeAiModelCatalog(await response.json());
  } catch {
    next = normalizeAiModelCatalog(BUILT_IN_AI_MODEL_CATALOG);
  }
  current = next;
  return next;
}

// ---- capability rules ----

const EXCLUDED_PREFIXES = ['ft:', 'codesearch-', 'gemma', 'davinci', 'babbage', 'ada', 'curie', 'text-davinci', 'text-curie', 'text-babbage', 'text-ada'];
const EXCLUDED_PARTS = ['embedding', 'text-embedding', 'whisper', 'moderation', 'transcribe', 'aqa', 'robotics', 'learnlm', 'veo', 'lyria', 'gecko', 'bison', 'magister', 'computer-use', 'text-unicorn', 'retrieval', 'code-gecko', 'antigravity', 'deep-research', 'deepresearch'];
const TTS_PARTS = ['-tts', 'gpt-4o-audio', 'text-to-speech', 'speech-generation'];
const IMAGE_PARTS = ['dall-e', 'dalle', 'imagen', 'gpt-image', 'image-generation', 'stable-diffusion', 'nano-banana', 'nano_banana'];

export function isExcludedModelId(id: string): boolean {
  const lower = id.toLowerCase();
  return EXCLUDED_PREFIXES.some((p) => lower.startsWith(p)) || EXCLUDED_PARTS.some((p) => lower.includes(p));
}

export function inferModelCapabilities(id: string): AiCapability[] {
  if (isExcludedModelId(id)) return [];
  const lower = id.toLowerCase();
  const out: AiCapability[] = [];
  if (lower.startsWith('tts-') || TTS_PARTS.some((p) => lower.includes(p))) out.push('tts');
  if (IMAGE_PARTS.some((p) => lower.includes(p)) || (lower.includes('gemini') && lower.includes('image'))) out.push('image');
  if (out.length === 0) out.push('chat');
  return out;
}

export function featureCapability(feature: AiFeature): AiCapability {
  return feature === 'imageGen' ? 'image' : feature === 'textToSpeech' ? 'tts' : 'chat';
}

export const connectionKey = (ref: AiConnectionRef) => `${ref.type}:${ref.profileId}`;

/**
 * A local OpenAI-compatible server that no catalogue entry names (any host
 * and port) still serves its own models: each counts by its id.
 */
const ANY_LOCAL_COMPATIBLE: AiCatalogProvider = {
  id: 'openai-compatible-local',
  label: 'OpenAI-compatible (local)',
  match: { type: 'local', localKind: 'openai_compatible' },
  allowDynamicModels: true,
  dynamicDefaultCapabilities: ['chat'],
  models: [],
};

export function matchCatalogProvider(catalog: AiModelCatalog, ai: AiSettings, ref: AiConnectionRef | null | undefined): AiCatalogProvider | null {
  if (!ref) return null;
  if (ref.type === 'cloud') {
    const profile = ai.cloudProfiles.find((p) => p.id === ref.profileId);
    if (!profile) return null;
    return catalog.providers.find((p) => p.match.type === 'cloud' && p.match.cloudProvider === profile.provider) ?? null;
  }
  const profile = ai.localProfiles.find((p) => p.id === ref.profileId);
  if (!profile) return null;
  const base = (profile.baseUrl ?? '').toLowerCase();
  const listed = catalog.providers.find((p) => p.match.type === 'local'
    && (p.match.localKind === undefined || p.match.localKind === profile.kind)
    && (p.match.baseUrlIncludes === undefined || base.includes(p.match.baseUrlIncludes.toLowerCase())));
  return listed ?? (profile.kind === 'openai_compatible' ? ANY_LOCAL_COMPATIBLE : null);
}

function providerCapabilities(provider: AiCatalogProvider, id: string): AiCapability[] {
  const listed = provider.models.find((m) => m.id === id);
  if (listed) return listed.capabilities;
  return provider.allowDynamicModels ? inferModelCapabilities(id) : [];
}

export function catalogModelsForFeature(
  catalog: AiModelCatalog, ai: AiSettings, ref: AiConnectionRef | null | undefined, feature: AiFeature, fetched?: readonly string[],
): string[] {
  const provider = matchCatalogProvider(catalog, ai, ref);
  if (!provider) return [];
  const capability = featureCapability(feature);
  const seen = new Set<string>();
  const out: string[] = [];
  for (const m of provider.models) {
    if (m.capabilities.includes(capability) && !seen.has(m.id)) { seen.add(m.id); out.push(m.id); }
  }
  if (provider.allowDynamicModels) {
    for (const id of fetched ?? []) {
      if (!seen.has(id) && providerCapabilities(provider, id).includes(capability)) { seen.add(id); out.push(id); }
    }
  }
  return out;
}

export function connectionsForFeature(
  catalog: AiModelCatalog, ai: AiSettings, connections: readonly AiConnectionOption[], feature: AiFeature,
  fetchedByKey: Readonly<Record<string, readonly string[]>>,
): AiConnectionOption[] {
  return connections.filter((c) => catalogModelsForFeature(catalog, ai, c.ref, feature, fetchedByKey[connectionKey(c.ref)] ?? []).length > 0);
}

export function isModelUsable(id: string, capability: AiCapability, provider: AiCatalogProvider | null): boolean {
  if (isExcludedModelId(id)) return false;
  if (provider && providerCapabilities(provider, id).includes(capability)) return true;
  return inferModelCapabilities(id).includes(capability);
}

export function prettifyModelId(id: string): string {
  return id.split(/[-_/]+/).filter((p) => p !== '').map((piece) => {
    if (/^\d/.test(piece)) return piece;
    if (/^[A-Za-z]{1,3}$/.test(piece)) return piece.toUpperCase();
    return piece.charAt(0).toUpperCase() + piece.slice(1);
  }).join(' ');
}

export function modelDisplayName(catalog: AiModelCatalog, ai: AiSettings, ref: AiConnectionRef | null | undefined, id: string): string {
  const provider = matchCatalogProvider(catalog, ai, ref);
  return provider?.models.find((m) => m.id === id)?.displayName ?? prettifyModelId(id);
}

// ---- live model lists ----

export const FALLBACK_CLOUD_MODEL_LISTS: Readonly<Record<CloudProvider, readonly string[]>> = {
  gemini: ['gemini-2.0-flash', 'gemini-2.5-flash-preview-05-20', 'gemini-1.5-pro'],
  openai: ['gpt-4o-mini', 'gpt-4o', 'gpt-4.1-mini', 'gpt-4.1', 'o3-mini'],
  anthropic: ['claude-3-5-haiku-latest', 'claude-sonnet-4-20250514', 'claude-3-5-sonnet-latest'],
  deepseek: ['deepseek-chat', 'deepseek-reasoner'],
  groq: ['llama-3.3-70b-versatile', 'llama-3.1-8b-instant', 'deepseek-r1-distill-llama-70b', 'qwen-2.5-32b'],
  openrouter: ['openai/gpt-4o-mini', 'anthropic/claude-3.5-sonnet', 'google/gemini-2.0-flash-001', 'meta-llama/llama-3.3-70b-instruct', 'deepseek/deepseek-chat'],
  mistral: ['mistral-small-latest', 'mistral-large-latest', 'open-mistral-nemo'],
};

const GEMINI_METHOD = /Image|Speech|Tts/;
const compareLabels = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true }).compare;

async function getJson(url: string, headers: Record<string, string>, errorPrefix: string, signal?: AbortSignal): Promise<any> {
  const response = await fetch(url, { method: 'GET', headers, ...(signal ? { signal } : {}) });
  if (!response.ok) throw new Error(`${errorPrefix}${response.status}`);
  return response.json();
}

const compatModelsUrl = (base: string) => {
  const trimmed = base.trim();
  const b = trimmed.endsWith('/') ? trimmed.slice(0, -1) : trimmed;
  return b.endsWith('/v1') ? `${b}/models` : `${b}/v1/models`;
};

export async function listProviderModels(config: Omit<AiProviderConfig, 'model'> & { model?: string }, signal?: AbortSignal): Promise<AiModelInfo[]> {
  const key = (config.apiKey ?? '').trim();
  const bearer: Record<string, string> = key ? { Authorization: `Bearer ${key}` } : {};
  let raw: { id: unknown; displayName?: unknown }[] = [];
  const cloud = config.provider !== 'ollama' && config.provider !== 'openai_compatible';
  if (cloud && key === '') return [];
  const pick = (list: unknown, f: (e: any) => { id: unknown; displayName?: unknown }) => (Array.isArray(list) ? list.map(f) : []);
  switch (config.provider) {
    case 'openai': {
      const data = await getJson(`${aiProviderHost('openai')}/v1/models`, bearer, 'OpenAI models HTTP ', signal);
      raw = pick(data?.data, (e) => ({ id: e?.id }));
      break;
    }
    case 'anthropic': {
      const data = await getJson(`${aiProviderHost('anthropic')}/v1/models`, { 'x-api-key': key, 'anthropic-version': '2023-06-01' }, 'Anthropic models HTTP ', signal);
      raw = pick(data?.data, (e) => ({ id: e?.id, displayName: e?.display_name }));
      break;
    }
    case 'gemini': {
      const data = await getJson(`${aiProviderHost('gemini')}/v1beta/models?key=${encodeURIComponent(key)}`, {}, 'Gemini models HTTP ', signal);
      const models = Array.isArray(data?.models) ? data.models : [];
      raw = models
        .filter((m: any) => {
          const methods = m?.supportedGenerationMethods;
          return !Array.isArray(methods) || methods.length === 0
            || methods.some((x: unknown) => typeof x === 'string' && (x === 'generateContent' || GEMINI_METHOD.test(x)));
        })
        .map((m: any) => ({ id: typeof m?.name === 'string' ? m.name.replace(/^models\//, '') : m?.name, displayName: m?.displayName }));
      break;
    }
    case 'ollama': {
      const data = await getJson(`${ollamaBaseUrl(config)}/api/tags`, {}, 'Ollama tags HTTP ', signal);
      raw = pick(data?.models, (e) => ({ id: typeof e?.name === 'string' && e.name.trim() ? e.name : e?.model }));
      break;
    }
    default: {
      const bases = providerBaseUrls() as Record<string, string>;
      const base = config.provider === 'openai_compatible' ? config.baseUrl ?? '' : bases[config.provider] ?? '';
      if (base.trim() === '') return [];
      const data = await getJson(compatModelsUrl(base), bearer, 'Local models HTTP ', signal);
      raw = pick(data?.data, (e) => ({ id: e?.id }));
    }
  }
  const out: AiModelInfo[] = [];
  for (const entry of raw) {
    const id = typeof entry.id === 'string' ? entry.id.trim() : '';
    if (id === '' || inferModelCapabilities(id).length === 0) continue;
    if (entry.displayName !== undefined) {
      const name = typeof entry.displayName === 'string' ? entry.displayName.trim() : '';
      if (name === '') continue;
      out.push({ id, displayName: name });
    } else out.push({ id });
  }
  return out.sort((a, b) => compareLabels(a.displayName ?? a.id, b.displayName ?? b.id));
}

export async function listModelsWithFallback(config: Omit<AiProviderConfig, 'model'> & { model?: string }, signal?: AbortSignal): Promise<AiModelInfo[]> {
  try {
    const live = await listProviderModels(config, signal);
    if (live.length > 0) return live;
  } catch {
    // fall back below
  }
  const fallback = (FALLBACK_CLOUD_MODEL_LISTS as Record<string, readonly string[] | undefined>)[config.provider];
  return fallback ? fallback.map((id) => ({ id })) : [];
}

// ---- profiles and features ----

export function listAiConnections(ai: AiSettings): AiConnectionOption[] {
  return usableAiConnections(ai);
}

export function hasAiConnection(ai: AiSettings): boolean {
  return ai.cloudProfiles.some((p) => typeof p.apiKey === 'string' && p.apiKey.trim() !== '') || ai.localProfiles.length > 0;
}

function featureConnectionIn(ai: AiSettings, features: AiSettings['features'], feature: AiFeature): AiConnectionRef | null {
  const usable = listAiConnections(ai);
  if (usable.length === 0) return null;
  const candidates = feature === 'chat'
    ? [features.chat?.connection, ai.chatConnection]
    : [features[feature]?.connection, features.chat?.connection, ai.chatConnection];
  for (const c of candidates) {
    const hit = usable.find((u) => sameConnection(u.ref, c));
    if (hit) return hit.ref;
  }
  return usable[0].ref;
}

export function featureConnection(ai: AiSettings, feature: AiFeature): AiConnectionRef | null {
  return featureConnectionIn(ai, ai.features, feature);
}

export function storedFeatureModel(ai: AiSettings, feature: AiFeature, ref: AiConnectionRef): string | undefined {
  const sel = ai.features[feature];
  const model = sel?.model?.trim();
  if (model && sameConnection(sel?.connection, ref)) return model;
  if (feature === 'chat') {
    const chat = ai.chatModel?.trim();
    if (chat && sameConnection(ai.chatConnection, ref)) return chat;
  }
  return undefined;
}

function profileDefaultModel(ai: AiSettings, ref: AiConnectionRef): string | null {
  if (ref.type === 'cloud') {
    const p = ai.cloudProfiles.find((x) => x.id === ref.profileId);
    return p ? p.defaultModel.trim() || CLOUD_DEFAULT_MODELS[p.provider] : null;
  }
  const p = ai.localProfiles.find((x) => x.id === ref.profileId);
  if (!p) return null;
  return p.defaultModel.trim() || (p.kind === 'ollama' ? 'llama3.2' : '');
}

export function featureModel(ai: AiSettings, feature: AiFeature, ref: AiConnectionRef, fetched?: readonly string[]): string {
  const catalog = currentAiModelCatalog();
  const capability = featureCapability(feature);
  const provider = matchCatalogProvider(catalog, ai, ref);
  const stored = storedFeatureModel(ai, feature, ref);
  if (stored && isModelUsable(stored, capability, provider)) return stored;
  const first = catalogModelsForFeature(catalog, ai, ref, feature, fetched)[0];
  if (first) return first;
  if (capability === 'chat' && provider) {
    const fallback = profileDefaultModel(ai, ref);
    if (fallback && providerCapabilities(provider, fallback).includes('chat')) return fallback;
  }
  return '';
}

/**
 * The model a feature's requests go out with on a connection; the pickers
 * show this one, so what the writer sees is what is sent. A chat feature
 * sends the model that `resolveAiProviderConfig` settles on; the fetched
 * list only fills in for features that have no request of their own yet.
 */
export function effectiveFeatureModel(ai: AiSettings, feature: AiFeature, ref: AiConnectionRef, fetched?: readonly string[]): string {
  const model = featureModel(ai, feature, ref);
  if (featureCapability(feature) === 'chat') return resolveAiProviderConfig(ai, ref, model)?.model ?? '';
  return model || featureModel(ai, feature, ref, fetched);
}

/** The request configuration of a feature: its connection with `effectiveFeatureModel`. */
export function featureAiConfig(ai: AiSettings, feature: AiFeature): AiProviderConfig | null {
  const ref = featureConnection(ai, feature);
  return ref ? resolveAiProviderConfig(ai, ref, featureModel(ai, feature, ref)) : null;
}

export function resolveAiProviderConfig(ai: AiSettings, ref: AiConnectionRef | null = featureConnection(ai, 'chat'), modelOverride?: string): AiProviderConfig | null {
  if (!ref) return null;
  const override = modelOverride?.trim();
  if (ref.type === 'cloud') {
    const p = ai.cloudProfiles.find((x) => x.id === ref.profileId);
    const key = p?.apiKey?.trim();
    if (!p || !key) return null;
    const model = override || storedFeatureModel(ai, 'chat', ref) || p.defaultModel.trim() || CLOUD_DEFAULT_MODELS[p.provider];
    return { provider: p.provider, model, apiKey: key };
  }
  const p = ai.localProfiles.find((x) => x.id === ref.profileId);
  const baseUrl = p?.baseUrl?.trim();
  if (!p || !baseUrl) return null;
  const model = override || storedFeatureModel(ai, 'chat', ref) || p.defaultModel.trim() || (p.kind === 'ollama' ? 'llama3.2' : '');
  if (!model) return null;
  if (p.kind === 'ollama') return { provider: 'ollama', model, baseUrl };
  const key = p.apiKey?.trim();
  return { provider: 'openai_compatible', model, baseUrl, ...(key ? { apiKey: key } : {}) };
}

export function normalizeFeatureSelections(ai: AiSettings): AiSettings {
  const features: AiSettings['features'] = { ...ai.features };
  if (ai.chatConnection && !features.chat?.connection) {
    features.chat = { connection: ai.chatConnection, model: ai.chatModel };
  }
  if (listAiConnections(ai).length === 0) return ai;
  const catalog = currentAiModelCatalog();
  for (const feature of AI_FEATURES) {
    const ref = featureConnectionIn(ai, features, feature);
    if (!ref) { delete features[feature]; continue; }
    const sel: AiFeatureSetting | undefined = features[feature];
    const stored = sel?.model?.trim();
    if (stored && sameConnection(sel?.connection, ref) && isModelUsable(stored, featureCapability(feature), matchCatalogProvider(catalog, ai, ref))) {
      features[feature] = { ...sel, connection: ref, model: stored };
      continue;
    }
    const model = featureModel(ai, feature, ref);
    if (model) features[feature] = { ...sel, connection: ref, model };
    else delete features[feature];
  }
  const next: AiSettings = { ...ai, features };
  const chat = features.chat;
  if (chat?.connection) {
    next.chatConnection = chat.connection;
    next.chatModel = chat.model;
  } else {
    delete next.chatConnection;
    delete next.chatModel;
  }
  return next;
}
