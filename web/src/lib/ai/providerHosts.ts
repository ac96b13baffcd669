/**
 * The public API hosts of the seven cloud providers. The desktop window's
 * content policy admits exactly these origins (src/app/app_config.hpp); a
 * test build may point them at a local fake server instead.
 */
export type CloudProviderKind = 'openai' | 'anthropic' | 'gemini' | 'deepseek' | 'groq' | 'openrouter' | 'mistral';

export const DEFAULT_AI_PROVIDER_HOSTS: Readonly<Record<CloudProviderKind, string>> = {
  openai: 'https://api.openai.com',
  anthropic: 'https://api.anthropic.com',
  gemini: 'https://generativelanguage.googleapis.com',
  deepseek: 'https://api.deepseek.com',
  groq: 'https://api.groq.com',
  openrouter: 'https://openrouter.ai',
  mistral: 'https://api.mistral.ai',
};

let hosts: Record<CloudProviderKind, string> = { ...DEFAULT_AI_PROVIDER_HOSTS };

const env = (import.meta.env ?? {}) as Record<string, unknown>;
const testBuild = env.MODE === 'test' || env.VITE_QM_TEST === '1' || env.VITE_QM_TEST === 'true';

export function aiProviderHost(kind: CloudProviderKind): string {
  if (testBuild) {
    // Browser and desktop tests set this before the page loads.
    const page = (globalThis as { __qmTestAiHosts?: Partial<Record<CloudProviderKind, unknown>> }).__qmTestAiHosts;
    const host = page?.[kind];
    if (typeof host === 'string' && host !== '') return host;
  }
  return hosts[kind];
}

/** Test builds only: send the named providers somewhere else (a fake server). */
export function overrideAiProviderHosts(next: Partial<Record<CloudProviderKind, string>> | null): void {
  if (!testBuild) throw new Error('provider hosts are fixed outside test builds');
  hosts = next ? { ...hosts, ...next } : { ...DEFAULT_AI_PROVIDER_HOSTS };
}

/** Chat-completions bases of the providers that speak that dialect under their own host. */
export function providerBaseUrls(): Record<'deepseek' | 'groq' | 'openrouter' | 'mistral', string> {
  return {
    deepseek: aiProviderHost('deepseek'),
    groq: `${aiProviderHost('groq')}/openai/v1`,
    openrouter: `${aiProviderHost('openrouter')}/api/v1`,
    mistral: `${aiProviderHost('mistral')}/v1`,
  };
}
