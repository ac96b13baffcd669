/**
 * The model list of one AI connection, as the settings page's profile
 * picker reads it. Until the AI model catalogue provides live lists
 * (`useConnectionModels`), the list is empty and there is nothing to
 * refresh, so the picker offers the stored model alone.
 */
export interface ProfileModelInfo {
  id: string;
  name?: string;
}

export interface ProfileModelList {
  models: readonly ProfileModelInfo[];
  loading: boolean;
  error: null | 'empty' | 'failed';
  refresh?: () => void;
}

const NO_MODELS: ProfileModelList = { models: [], loading: false, error: null };

export function useProfileModels(): ProfileModelList {
  return NO_MODELS;
}
