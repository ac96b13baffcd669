/**
 * Where to get the local model servers the AI settings can talk to. The
 * addresses are build settings (VITE_QM_*_URL) with the products' public
 * pages as defaults.
 */
const env = (import.meta.env ?? {}) as Record<string, string | undefined>;

export interface LocalAiDownload {
  id: 'ollama' | 'lmstudio' | 'localai';
  download: string;
  models?: string;
}

export const LOCAL_AI_DOWNLOADS: readonly LocalAiDownload[] = [
  { id: 'ollama', download: env.VITE_QM_OLLAMA_URL || 'https://ollama.com/download', models: env.VITE_QM_OLLAMA_MODELS_URL || 'https://ollama.com/library' },
  { id: 'lmstudio', download: env.VITE_QM_LMSTUDIO_URL || 'https://lmstudio.ai/download' },
  { id: 'localai', download: env.VITE_QM_LOCALAI_URL || 'https://localai.io/basics/getting_started/' },
];

/** The products that serve a local profile's kind. */
export function downloadsForKind(kind: string): LocalAiDownload['id'][] {
  return kind === 'ollama' ? ['ollama'] : ['lmstudio', 'localai'];
}
