/**
 * The local model runners a writer can install to use AI without a cloud
 * key. The settings page shows them as download cards and, under each local
 * profile, links to the runners that serve the profile's kind.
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

export const LOCAL_AI_RUNTIMES: readonly LocalRuntimeLink[] = [
  {
    id: 'ollama',
    kinds: ['ollama'],
    downloadUrl: 'https://ollama.com/download',
    modelLibraryUrl: 'https://ollama.com/library',
    nameKey: 'ai.settings.downloads.ollama.name',
    descriptionKey: 'ai.settings.downloads.ollama.description',
  },
  {
    id: 'lmstudio',
    kinds: ['openai_compatible'],
    downloadUrl: 'https://lmstudio.ai/',
    nameKey: 'ai.settings.downloads.lmstudio.name',
    descriptionKey: 'ai.settings.downloads.lmstudio.description',
  },
  {
    id: 'localai',
    kinds: ['openai_compatible'],
    downloadUrl: 'https://localai.io/',
    nameKey: 'ai.settings.downloads.localai.name',
    descriptionKey: 'ai.settings.downloads.localai.description',
  },
];

/** The runners that serve a local profile of this kind, in list order. */
export function runtimesForKind(kind: string): LocalRuntimeLink[] {
  return LOCAL_AI_RUNTIMES.filter((runtime) => (runtime.kinds as readonly string[]).includes(kind));
}
