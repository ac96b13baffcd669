/**
 * The model list of one AI connection, as the settings page's profile
 * picker reads it: the live list of the profile (or the provider's offline
 * list when that cannot be had), refreshed when its key, address or kind
 * changes.
 */
import type { AiConnectionRef } from '@/lib/settings/types';
import { useConnectionModels } from '@/components/ai/useModels';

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

export function useProfileModels(ref: AiConnectionRef | null): ProfileModelList {
  const list = useConnectionModels(ref);
  return {
    models: list.models.map((m) => ({ id: m.id, ...(m.displayName ? { name: m.displayName } : {}) })),
    loading: list.loading,
    error: list.error,
    refresh: ref ? list.refresh : undefined,
  };
}
