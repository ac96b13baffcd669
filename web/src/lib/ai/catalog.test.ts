import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startFakeAiProvider, type FakeAiProvider } from '../../../e2e/fakeAiProvider.mjs';
import type { AiFeature, AiSettings } from '@/lib/settings/types';
import {
  BUILT_IN_AI_MODEL_CATALOG, catalogModelsForFeature, effectiveFeatureModel, featureAiConfig, featureConnection, featureModel, inferModelCapabilities,
  isExcludedModelId, listModelsWithFallback, listProviderModels, matchCatalogProvider, modelDisplayName,
  normalizeAiModelCatalog, normalizeFeatureSelections, prettifyModelId, resolveAiProviderConfig, setCurrentAiModelCatalog,
} from './catalog';
import { overrideAiProviderHosts } from './providerHosts';

const shipped = normalizeAiModelCatalog(JSON.parse(readFileSync(fileURLToPath(new URL('../../../public/ai-model-catalog.json', import.meta.url)), 'utf8')));
const builtIn = normalizeAiModelCatalog(BUILT_IN_AI_MODEL_CATALOG);

function settings(partial: Partial<AiSettings>): AiSettings {
  return { cloudProfiles: [], localProfiles: [], features: {}, mcpServers: [], ...partial };
}
const cloud = (id: string, provider: any, apiKey = 'k', defaultModel = '') => ({ id, provider, label: '', apiKey, defaultModel });
const local = (id: string, kind: 'ollama' | 'openai_compatible', baseUrl: string, defaultModel = '') => ({ id, kind, label: '', baseUrl, defaultModel });

afterEach(() => setCurrentAiModelCatalog(builtIn));

describe('model id rules', () => {
  it.each([
    ['gemma-2b', []], ['text-embedding-3-small', []], ['whisper-1', []], ['babbage-002', []], ['ft:gpt-4o:me', []],
    ['dall-e-3', ['image']], ['gpt-4o-mini-tts', ['tts']], ['tts-1', ['tts']], ['llama3.2', ['chat']],
    ['gemini-2.0-flash-preview-image-generation', ['image']], ['imagen-tts-x', ['tts', 'image']], ['GPT-4o', ['chat']],
  ])('%s → %j', (id, caps) => {
    expect(inferModelCapabilities(id)).toEqual(caps);
    expect(isExcludedModelId(id)).toBe(caps.length === 0);
  });

  it.each([['gpt-4o-mini', 'GPT 4o Mini'], ['o3-mini', 'O3 Mini'], ['llama3.2', 'Llama3.2'], ['meta-llama/llama-3.3-70b', 'Meta Llama Llama 3.3 70b'], ['a__b--c', 'A B C']])('prettify %s', (id, name) => {
    expect(prettifyModelId(id)).toBe(name);
  });
});

describe('catalogue', () => {
  it('normalises bad input to the built-in copy and drops malformed entries one by one', () => {
    expect(normalizeAiModelCatalog('x')).toEqual(builtIn);
    const c = normalizeAiModelCatalog({ version: 'two', providers: [
      { id: 'a', match: { type: 'cloud', cloudProvider: 'openai' }, allowDynamicModels: 'yes', models: [{ id: 'm', label: ' L ', capabilities: ['chat', 'video'] }, { displayName: 'no id' }] },
      { id: 'no-match' }, { match: { type: 'cloud' } },
    ] });
    expect(c.version).toBe(1);
    expect(c.providers).toEqual([{ id: 'a', label: 'a', match: { type: 'cloud', cloudProvider: 'openai' }, allowDynamicModels: false, dynamicDefaultCapabilities: [], models: [{ id: 'm', displayName: 'L', capabilities: ['chat'] }] }]);
  });

  it('matches local profiles by kind and address, the DeepSeek entry before LM Studio', () => {
    const ai = settings({ localProfiles: [local('l1', 'openai_compatible', 'http://localhost:1234/v1'), local('l2', 'openai_compatible', 'http://DeepSeek.local:1234/v1'), local('l3', 'ollama', 'http://x')] });
    expect(matchCatalogProvider(shipped, ai, { type: 'local', profileId: 'l1' })?.id).toBe('lmstudio');
    expect(matchCatalogProvider(shipped, ai, { type: 'local', profileId: 'l2' })?.id).toBe('deepseek');
    expect(matchCatalogProvider(shipped, ai, { type: 'local', profileId: 'l3' })?.id).toBe('ollama');
    expect(catalogModelsForFeature(shipped, ai, { type: 'local', profileId: 'l2' }, 'chat', ['qwen'])).toEqual(['deepseek-chat', 'deepseek-reasoner']);
    expect(catalogModelsForFeature(shipped, ai, { type: 'local', profileId: 'l1' }, 'chat', ['qwen', 'text-embedding-x', 'qwen'])).toEqual(['qwen']);
  });

  it.each([['the built-in copy', builtIn], ['the shipped file', shipped]])('with %s a local compatible server on any port lists its own models for every text feature', (_name, catalog) => {
    setCurrentAiModelCatalog(catalog);
    const ref = { type: 'local' as const, profileId: 'l' };
    const ai = settings({ localProfiles: [local('l', 'openai_compatible', 'http://127.0.0.1:4793/v1', 'fake-writer-1')] });
    const fetched = ['fake-writer-1', 'fake-coder-2', 'fake-embedding-1', 'fake-image-generation'];
    for (const feature of ['chat', 'dialogueCopilot', 'flowBuild'] as const) {
      expect(catalogModelsForFeature(catalog, ai, ref, feature, fetched)).toEqual(['fake-writer-1', 'fake-coder-2']);
      expect(featureModel(ai, feature, ref)).toBe('fake-writer-1');
    }
    expect(catalogModelsForFeature(catalog, ai, ref, 'imageGen', fetched)).toEqual(['fake-image-generation']);
    // An Ollama server is still matched by its kind only.
    expect(matchCatalogProvider(catalog, settings({ localProfiles: [local('o', 'ollama', 'http://127.0.0.1:4793')] }), { type: 'local', profileId: 'o' })?.id).toBe('ollama');
  });

  it('with the shipped file a Groq profile matches nothing yet is the connection and sends its default model', () => {
    setCurrentAiModelCatalog(shipped);
    const ai = settings({ cloudProfiles: [cloud('g', 'groq')] });
    expect(matchCatalogProvider(shipped, ai, { type: 'cloud', profileId: 'g' })).toBeNull();
    expect(featureConnection(ai, 'chat')).toEqual({ type: 'cloud', profileId: 'g' });
    expect(resolveAiProviderConfig(ai)).toEqual({ provider: 'groq', model: 'llama-3.3-70b-versatile', apiKey: 'k' });
    const kept = normalizeFeatureSelections({ ...ai, features: { chat: { connection: { type: 'cloud', profileId: 'g' }, model: 'mixtral-8x7b' } } });
    expect(kept.features.chat?.model).toBe('mixtral-8x7b');
    expect(normalizeFeatureSelections(ai).features.chat).toBeUndefined();
  });

  it('load repair: OpenAI alone fills the planned features, Anthropic alone removes them, an image model for chat is replaced', () => {
    setCurrentAiModelCatalog(shipped);
    const openai = normalizeFeatureSelections(settings({ cloudProfiles: [cloud('o', 'openai')], features: { chat: { connection: { type: 'cloud', profileId: 'o' }, model: 'dall-e-3', mcpServerIds: ['s'] } } }));
    expect(openai.features.imageGen?.model).toBe('dall-e-3');
    expect(openai.features.textToSpeech?.model).toBe('gpt-4o-mini-tts');
    expect(openai.features.chat).toEqual({ connection: { type: 'cloud', profileId: 'o' }, model: 'gpt-4o-mini', mcpServerIds: ['s'] });
    expect(openai.chatModel).toBe('gpt-4o-mini');
    const anthropic = normalizeFeatureSelections(settings({ cloudProfiles: [cloud('a', 'anthropic')] }));
    expect(anthropic.features.imageGen).toBeUndefined();
    expect(anthropic.features.textToSpeech).toBeUndefined();
    expect(anthropic.features.dialogueCopilot?.connection).toEqual({ type: 'cloud', profileId: 'a' });
  });

  it('a local compatible profile without any model resolves to nothing; the dialogue copilot follows chat', () => {
    const ai = settings({ localProfiles: [local('l', 'openai_compatible', 'http://localhost:1234/v1')], cloudProfiles: [cloud('o', 'openai')], features: { chat: { connection: { type: 'local', profileId: 'l' } } } });
    expect(resolveAiProviderConfig(ai, { type: 'local', profileId: 'l' })).toBeNull();
    expect(featureConnection(ai, 'dialogueCopilot')).toEqual({ type: 'local', profileId: 'l' });
    expect(featureConnection(settings({ cloudProfiles: [cloud('o', 'openai')] }), 'dialogueCopilot')).toEqual({ type: 'cloud', profileId: 'o' });
    expect(featureModel(ai, 'chat', { type: 'local', profileId: 'l' }, ['qwen2'])).toBe('qwen2');
    expect(modelDisplayName(builtIn, ai, { type: 'cloud', profileId: 'o' }, 'gpt-4o')).toBe('GPT-4o');
  });
});

describe('the model shown is the model sent', () => {
  const lm = { type: 'local' as const, profileId: 'l' };
  const fetchedLocal = ['fake-coder-2', 'fake-writer-1'];
  const CASES: [string, AiSettings, AiFeature, readonly string[] | undefined, string][] = [
    ['a fresh local profile with a default model and a fetched list', settings({ localProfiles: [local('l', 'openai_compatible', 'http://localhost:1234/v1', 'fake-writer-1')] }), 'chat', fetchedLocal, 'fake-writer-1'],
    ['the same profile for the dialogue copilot', settings({ localProfiles: [local('l', 'openai_compatible', 'http://localhost:1234/v1', 'fake-writer-1')] }), 'dialogueCopilot', fetchedLocal, 'fake-writer-1'],
    ['a local profile without any model shows none while nothing can be sent', settings({ localProfiles: [local('l', 'openai_compatible', 'http://localhost:1234/v1')] }), 'flowBuild', fetchedLocal, ''],
    ['a stored choice on the connection', settings({ localProfiles: [local('l', 'openai_compatible', 'http://localhost:1234/v1', 'fake-writer-1')], features: { chat: { connection: lm, model: 'fake-coder-2' } } }), 'chat', fetchedLocal, 'fake-coder-2'],
    ['a server on a port the catalogue does not name', settings({ localProfiles: [local('l', 'openai_compatible', 'http://127.0.0.1:4793/v1', 'fake-writer-1')] }), 'chat', fetchedLocal, 'fake-writer-1'],
    ['a cloud key: the catalogue\'s first model', settings({ cloudProfiles: [cloud('o', 'openai', 'k', 'gpt-4.1')] }), 'chat', ['gpt-4.1', 'gpt-4o'], 'gpt-4o-mini'],
    ['Ollama with its own default', settings({ localProfiles: [local('l', 'ollama', 'http://localhost:11434')] }), 'flowBuild', ['qwen3', 'llama3.2'], 'llama3.2'],
  ];

  it.each(CASES)('%s', (_name, ai, feature, fetched, shown) => {
    const ref = featureConnection(ai, feature)!;
    expect(effectiveFeatureModel(ai, feature, ref, fetched)).toBe(shown);
    expect(featureAiConfig(ai, feature)?.model ?? '').toBe(shown);
  });
});

describe('live model lists against the fake', () => {
  let fake: FakeAiProvider;
  beforeAll(async () => {
    fake = await startFakeAiProvider();
    overrideAiProviderHosts({ openai: fake.base('openai'), anthropic: fake.base('anthropic'), gemini: fake.base('gemini'), groq: fake.base('groq'), deepseek: fake.base('deepseek') });
  });
  afterAll(async () => { overrideAiProviderHosts(null); await fake.close(); });

  it.each([
    ['openai', { provider: 'openai', apiKey: 'k' }, ['gpt-4o', 'text-embedding-3-small', 'dall-e-3', 'davinci-002'], ['dall-e-3', 'gpt-4o'], '/v1/models'],
    ['groq', { provider: 'groq', apiKey: 'k' }, ['llama-3.1-8b', 'whisper-large'], ['llama-3.1-8b'], '/openai/v1/models'],
    ['deepseek', { provider: 'deepseek', apiKey: 'k' }, ['deepseek-chat', '1234-model'], ['1234-model', 'deepseek-chat'], '/v1/models'],
    ['anthropic', { provider: 'anthropic', apiKey: 'k' }, [{ id: 'b', display_name: 'Zeta' }, { id: 'a', display_name: 'Alpha' }, { id: 'c', display_name: ' ' }], ['a', 'b'], '/v1/models'],
    ['gemini', { provider: 'gemini', apiKey: 'k' }, [{ name: 'models/g1', displayName: 'G1', supportedGenerationMethods: ['embedContent'] }, { name: 'models/g2', displayName: 'G2' }, { name: 'models/g3', displayName: 'G3', supportedGenerationMethods: ['predictImage'] }], ['g2', 'g3'], '/v1beta/models'],
    ['ollama', { provider: 'ollama', baseUrl: 'BASE/' }, ['mistral', 'llama3.2'], ['llama3.2', 'mistral'], '/api/tags'],
    ['openai_compatible', { provider: 'openai_compatible', baseUrl: 'BASE' }, ['qwen'], ['qwen'], '/v1/models'],
  ] as const)('%s', async (kind, cfg, list, ids, path) => {
    fake.reset();
    fake.setModels(kind, [...list]);
    const config = { ...cfg, ...('baseUrl' in cfg ? { baseUrl: cfg.baseUrl.replace('BASE', fake.base(kind)) } : {}) };
    const models = await listProviderModels(config as any);
    expect(models.map((m) => m.id)).toEqual(ids);
    expect(fake.log.map((e) => [e.method, e.path, e.deviation])).toEqual([['GET', path, undefined]]);
  });

  it('a failed list names the provider and status; the fallback swallows it; a cloud profile without key sends nothing', async () => {
    fake.reset();
    fake.failModels('openai', 401);
    await expect(listProviderModels({ provider: 'openai', apiKey: 'k' })).rejects.toThrow('OpenAI models HTTP 401');
    expect((await listModelsWithFallback({ provider: 'openai', apiKey: 'k' })).map((m) => m.id)).toEqual(['gpt-4o-mini', 'gpt-4o', 'gpt-4.1-mini', 'gpt-4.1', 'o3-mini']);
    fake.failModels('ollama', 500);
    expect(await listModelsWithFallback({ provider: 'ollama', baseUrl: fake.base('ollama') })).toEqual([]);
    fake.reset();
    expect(await listProviderModels({ provider: 'gemini', apiKey: ' ' })).toEqual([]);
    expect(fake.log).toHaveLength(0);
  });
});
