// What a "Models per feature" picker computes when it opens: its options over
// seven connections whose fetched lists hold 100, 250 and 500 models each
// (OpenAI, Anthropic and Gemini keys, an Ollama server and three
// OpenAI-compatible servers the catalogue knows by address: LM Studio,
// DeepSeek, Mistral — the latter two offer only their listed models).
// Printed beside a floor measured in the same run — one pass over the same
// ids with a Set, making the same option values — and the ratio. A ratio
// that grows with the lists means a list search per option.
//
//   npx vitest bench --run bench/aiPickers.bench.ts
import { bench, describe } from 'vitest';
import type { AiSettings, CloudAiProfile, LocalAiProfile } from '@/lib/settings/types';
import { connectionKey, listAiConnections, type AiModelInfo } from '@/lib/ai/catalog';
import { featureModelOptions, modelOptionValue } from '@/lib/ai/pickers';
import { median } from './timing';

const PROVIDERS = ['openai', 'anthropic', 'gemini'] as const;
const LOCAL: LocalAiProfile[] = [
  { id: 'l_ollama', kind: 'ollama', label: 'Ollama', baseUrl: 'http://localhost:11434', defaultModel: '' },
  { id: 'l_lmstudio', kind: 'openai_compatible', label: 'LM Studio', baseUrl: 'http://localhost:1234/v1', defaultModel: '' },
  { id: 'l_deepseek', kind: 'openai_compatible', label: 'DeepSeek', baseUrl: 'http://localhost:8000/deepseek/v1', defaultModel: '' },
  { id: 'l_mistral', kind: 'openai_compatible', label: 'Mistral', baseUrl: 'http://localhost:8001/mistral/v1', defaultModel: '' },
];

function setup(perConnection: number) {
  const cloudProfiles: CloudAiProfile[] = PROVIDERS.map((provider) => ({ id: `p_${provider}`, provider, label: '', apiKey: 'k', defaultModel: '' }));
  const ai: AiSettings = { cloudProfiles, localProfiles: LOCAL, features: {}, mcpServers: [] };
  const connections = listAiConnections(ai);
  const fetched: Record<string, AiModelInfo[]> = {};
  for (const c of connections) {
    fetched[connectionKey(c.ref)] = Array.from({ length: perConnection }, (_, i) => ({ id: `${c.ref.profileId}-chat-${String(i).padStart(4, '0')}`, displayName: `Model ${i}` }));
  }
  return { ai, connections, fetched };
}


function measured(size: number) {
  const { ai, connections, fetched } = setup(size);
  const work = () => featureModelOptions(ai, 'chat', connections, fetched, connections[0].ref, '');
  const floor = () => {
    const seen = new Set<string>();
    const out: { value: string; label: string }[] = [];
    for (const c of connections) {
      for (const m of fetched[connectionKey(c.ref)]) {
        const value = modelOptionValue(c.ref, m.id);
        if (seen.has(value)) continue;
        seen.add(value);
        out.push({ value, label: `${c.label} — ${m.displayName}` });
      }
    }
    return out;
  };
  return { size: size * connections.length, work, floor };
}

describe('feature model picker options', () => {
  const runs = [100, 250, 500].map(measured);
  // Warm every size before timing any, so the first size carries no compile time.
  for (let i = 0; i < 30; i += 1) for (const r of runs) { r.work(); r.floor(); }
  const lines = runs.map((r) => {
    const w = median(r.work, 51);
    const f = median(r.floor, 51);
    return `${String(r.size).padStart(5)} ids: ${w.toFixed(3).padStart(8)} ms  floor ${f.toFixed(3).padStart(8)} ms  ratio ${(w / f).toFixed(2).padStart(6)}  (${r.work().length} options)`;
  });
  for (const r of runs) bench(`${r.size} ids`, () => { r.work(); }, { iterations: 5, time: 0 });
  console.log(['', 'featureModelOptions, seven connections', ...lines, ''].join('\n'));
});
