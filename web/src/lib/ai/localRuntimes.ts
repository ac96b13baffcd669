/**
 * The local model runners a writer can install to use AI without a cloud
 * key. The settings page shows them as download cards and, under each local
 * profile, links to the runners that serve the profile's kind; the manual
 * points at the same list. The addresses are build settings (VITE_QM_*_URL)
 * with the products' public pages as defaults.
 */

export type LocalServerKind = 'ollama' | 'openai_compatible';

export interface LocalRuntimeLink {
  id: 'ollama' | 'lmstudio' | 'localai';
  kinds: readonly LocalServerKind[];
  downloadUrl: string;
  modelLibraryUrl?: string;
  nameKey: string;
  descriptionKey: string;
}

const env = (import.meta.env ?? {}) as Record<string, string | undefined>;

export const LOCAL_AI_RUNTIMES: readonly LocalRuntimeLink[] = [
  {
    id: 'ollama',
    kinds: ['ollama'],
    downloadUrl: env.VITE_QM_OLLAMA_URL || 'https://ollama.com/download',
    modelLibraryUrl: env.VITE_QM_OLLAMA_MODELS_URL || 'https://ollama.com/library',
    nameKey: 'ai.settings.downloads.ollama.name',
    descriptionKey: 'ai.settings.downloads.ollama.description',
  },
  {
    id: 'lmstudio',
    kinds: ['openai_compatible'],
    downloadUrl: env.VITE_QM_LMSTUDIO_URL || 'https://lmstudio.ai/download',
    nameKey: 'ai.settings.downloads.lmstudio.name',
    descriptionKey: 'ai.settings.downloads.lmstudio.description',
  },
  {
    id: 'localai',
    kinds: ['openai_compatible'],
    downloadUrl: env.VITE_QM_LOCALAI_URL || 'https://localai.io/basics/getting_started/',
    nameKey: 'ai.settings.downloads.localai.name',
    descriptionKey: 'ai.settings.downloads.localai.description',
  },
];

/** The runners that serve a local profile of this kind, in list order. */
export function runtimesForKind(kind: string): LocalRuntimeLink[] {
  return LOCAL_AI_RUNTIMES.filter((runtime) => (runtime.kinds as readonly string[]).includes(kind));
}
