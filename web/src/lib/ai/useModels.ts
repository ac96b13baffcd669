/** View hooks that keep the catalogue current and fetch live model lists. */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useSettingsStore } from '@/stores/settingsStore';
import type { AiConnectionRef, AiFeature, AiSettings } from '@/lib/settings/types';
import type { AiProviderConfig } from './gateway';
import {
  connectionKey, currentAiModelCatalog, featureAiConfig, listModelsWithFallback,
  loadAiModelCatalog, resolveAiProviderConfig, type AiConnectionOption, type AiModelCatalog, type AiModelInfo,
} from './catalog';

export const MODEL_FETCH_DELAY_MS = 400;

export function useAiModelCatalog(): AiModelCatalog {
  const [catalog, setCatalog] = useState(currentAiModelCatalog);
  useEffect(() => {
    let live = true;
    void loadAiModelCatalog().then((c) => { if (live) setCatalog(c); });
    return () => { live = false; };
  }, []);
  return catalog;
}

/**
 * The configuration a model list is fetched with. A local OpenAI-compatible
 * server without any model yet is asked with its address and key alone, or
 * the writer could never pick its first model.
 */
export function listingConfig(ai: AiSettings, ref: AiConnectionRef): Omit<AiProviderConfig, 'model'> | null {
  const resolved = resolveAiProviderConfig(ai, ref);
  if (resolved) return resolved;
  if (ref.type !== 'local') return null;
  const p = ai.localProfiles.find((x) => x.id === ref.profileId);
  const baseUrl = p?.baseUrl?.trim();
  if (!p || !baseUrl) return null;
  const key = p.apiKey?.trim();
  return { provider: p.kind, baseUrl, ...(key ? { apiKey: key } : {}) };
}

function singleChangeKey(ai: AiSettings, ref: AiConnectionRef | null): string | null {
  if (!ref) return null;
  if (ref.type === 'cloud') {
    const p = ai.cloudProfiles.find((x) => x.id === ref.profileId);
    return `${p?.apiKey ?? ''}:${p?.provider ?? ''}`;
  }
  const p = ai.localProfiles.find((x) => x.id === ref.profileId);
  return `${p?.baseUrl ?? ''}:${p?.apiKey ?? ''}:${p?.kind ?? ''}`;
}

export interface ConnectionModels {
  models: AiModelInfo[];
  loading: boolean;
  error: null | 'empty' | 'failed';
  refresh: () => void;
}

export function useConnectionModels(ref: AiConnectionRef | null): ConnectionModels {
  const ai = useSettingsStore((s) => s.settings.ai);
  const [models, setModels] = useState<AiModelInfo[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<ConnectionModels['error']>(null);
  const latest = useRef({ ai, ref });
  latest.current = { ai, ref };
  const generation = useRef(0);
  const seenKey = useRef<string | null>(null);
  const key = singleChangeKey(ai, ref);
  const startupFetch = ai.fetchModelsOnStartup !== false;

  const refresh = useMemo(() => () => {
    const { ai: now, ref: target } = latest.current;
    const run = ++generation.current;
    const config = target ? listingConfig(now, target) : null;
    if (!config) {
      setModels([]);
      setError(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    setError(null);
    listModelsWithFallback(config).then(
      (list) => {
        if (run !== generation.current) return;
        setModels(list);
        setError(list.length === 0 ? 'empty' : null);
      },
      () => {
        if (run !== generation.current) return;
        setModels([]);
        setError('failed');
      },
    ).finally(() => {
      if (run === generation.current) setLoading(false);
    });
  }, []);

  useEffect(() => {
    if (key === null) {
      generation.current += 1;
      seenKey.current = null;
      setModels([]);
      setError(null);
      setLoading(false);
      return undefined;
    }
    const first = seenKey.current === null;
    const changed = !first && seenKey.current !== key;
    seenKey.current = key;
    if (!changed && !(first && startupFetch)) return undefined;
    const timer = setTimeout(refresh, MODEL_FETCH_DELAY_MS);
    return () => clearTimeout(timer);
    // The wait restarts only when what the list depends on changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, refresh]);

  return { models, loading, error, refresh };
}

function multiChangeKey(ai: AiSettings, connections: readonly AiConnectionOption[]): string {
  return connections.map((c) => {
    const config = resolveAiProviderConfig(ai, c.ref);
    return config
      ? [c.ref.type, c.ref.profileId, config.apiKey ?? '', config.baseUrl ?? '', config.provider].join(':')
      : [c.ref.type, c.ref.profileId, 'empty'].join(':');
  }).join('|');
}

export function useModelsByConnection(connections: readonly AiConnectionOption[]) {
  const ai = useSettingsStore((s) => s.settings.ai);
  const [fetchedByConnection, setFetched] = useState<Record<string, AiModelInfo[]>>({});
  const [loadingModels, setLoading] = useState(false);
  const latest = useRef({ ai, connections });
  latest.current = { ai, connections };
  const generation = useRef(0);
  const seenKey = useRef<string | null>(null);
  const key = multiChangeKey(ai, connections);
  const startupFetch = ai.fetchModelsOnStartup !== false;

  const refreshAll = useMemo(() => () => {
    const { ai: now, connections: list } = latest.current;
    const run = ++generation.current;
    if (list.length === 0) {
      setFetched({});
      setLoading(false);
      return;
    }
    setLoading(true);
    Promise.all(list.map(async (c) => {
      const config = listingConfig(now, c.ref);
      return [connectionKey(c.ref), config ? await listModelsWithFallback(config) : []] as const;
    })).then(
      (entries) => { if (run === generation.current) setFetched(Object.fromEntries(entries)); },
      () => {},
    ).finally(() => { if (run === generation.current) setLoading(false); });
  }, []);

  useEffect(() => {
    const first = seenKey.current === null;
    const changed = !first && seenKey.current !== key;
    seenKey.current = key;
    if (changed || (first && startupFetch)) refreshAll();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, refreshAll]);

  return { fetchedByConnection, loadingModels, refreshAll };
}

export function useFeatureAiConfig(feature: AiFeature): AiProviderConfig | null {
  const ai = useSettingsStore((s) => s.settings.ai);
  return useMemo(() => featureAiConfig(ai, feature), [ai, feature]);
}
