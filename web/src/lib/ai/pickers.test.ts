import { afterEach, describe, expect, it } from 'vitest';
import type { AiSettings } from '@/lib/settings/types';
import { BUILT_IN_AI_MODEL_CATALOG, listAiConnections, normalizeAiModelCatalog, setCurrentAiModelCatalog } from './catalog';
import { connectionLabel, featureModelOptions, fetchedModelLabel, modelOptionValue, parseModelOptionValue } from './pickers';

afterEach(() => setCurrentAiModelCatalog(normalizeAiModelCatalog(BUILT_IN_AI_MODEL_CATALOG)));

const ai = (partial: Partial<AiSettings>): AiSettings => ({ cloudProfiles: [], localProfiles: [], features: {}, mcpServers: [], ...partial });
const openai = { id: 'o', provider: 'openai' as const, label: 'Work', apiKey: 'k', defaultModel: '' };
const ollama = { id: 'l', kind: 'ollama' as const, label: '', baseUrl: 'http://localhost:11434', defaultModel: '' };

describe('option values', () => {
  it.each([
    ['cloud:o:gpt-4o', { connection: { type: 'cloud', profileId: 'o' }, model: 'gpt-4o' }],
    ['local:l:qwen:7b', { connection: { type: 'local', profileId: 'l' }, model: 'qwen:7b' }],
    ['local::m', null], ['remote:a:b', null], ['cloud:a', null],
  ])('%s', (value, parsed) => {
    expect(parseModelOptionValue(value)).toEqual(parsed);
  });
  it('round-trips', () => {
    expect(parseModelOptionValue(modelOptionValue({ type: 'local', profileId: 'x' }, 'a:b'))?.model).toBe('a:b');
  });
});

describe('featureModelOptions', () => {
  it('one connection: plain names, fetched names first, the "deepseek" id listed by its order', () => {
    const settings = ai({ cloudProfiles: [openai] });
    const options = featureModelOptions(settings, 'imageGen', listAiConnections(settings), {}, null, '');
    expect(options).toEqual([{ value: 'cloud:o:dall-e-3', label: 'DALL·E 3' }, { value: 'cloud:o:dall-e-2', label: 'DALL·E 2' }]);
    const tts = featureModelOptions(settings, 'textToSpeech', listAiConnections(settings), { 'cloud:o': [{ id: 'gpt-4o-mini-tts', displayName: ' Fetched TTS ' }] }, null, '');
    expect(tts[0]).toEqual({ value: 'cloud:o:gpt-4o-mini-tts', label: 'Fetched TTS' });
  });

  it('two connections: labels carry the connection; a usable current model not listed goes first', () => {
    const settings = ai({ cloudProfiles: [openai], localProfiles: [ollama] });
    const options = featureModelOptions(settings, 'chat', listAiConnections(settings), { 'local:l': [{ id: 'qwen2' }] }, { type: 'local', profileId: 'l' }, 'phi3');
    expect(options[0]).toEqual({ value: 'local:l:phi3', label: 'ollama — Phi3' });
    expect(options.map((o) => o.label)).toContain('Work — GPT-4o Mini');
    expect(options.map((o) => o.label)).toContain('ollama — Qwen2');
    expect(featureModelOptions(settings, 'chat', listAiConnections(settings), {}, { type: 'local', profileId: 'l' }, 'text-embedding-x')[0].value).not.toBe('local:l:text-embedding-x');
  });

  it('labels', () => {
    const settings = ai({ cloudProfiles: [openai] });
    expect(connectionLabel(settings, { type: 'cloud', profileId: 'o' })).toBe('Work');
    expect(connectionLabel(settings, { type: 'cloud', profileId: 'x' })).toBe('Unknown');
    expect(fetchedModelLabel([{ id: 'a', displayName: ' ' }], 'a')).toBe('a');
  });
});
