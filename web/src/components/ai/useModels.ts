/** View hooks that keep the catalogue current and fetch live model lists. */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useSettingsStore } from '@/stores/settingsStore';
import type { AiConnectionRef, AiFeature, AiSettings } from '@/lib/settings/types';
import type { AiProviderConfig } from '@/lib/ai/gateway';
import {
  connectionKey, currentAiModelCatalog, featureAiConfig, listModelsWithFallback,
  loadAiModelCatalog, resolveAiProviderConfig, type AiConnectionOption, type AiModelCatalog, type AiModelInfo,
} from '@/lib/ai/catalog';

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

/**
 * Model lists shared by every picker: one request per distinct provider,
 * address and key, whichever hooks ask for it. A request nobody waits for
 * any more is cancelled; a finished non-empty list is reused for a while so
 * that the settings page's pickers and the profile editor, which all react
 * to the same edit, send one request between them.
 */
const LIST_REUSE_MS = 60_000;
interface SharedList { promise: Promise<AiModelInfo[]>; controller: AbortController; users: number; settledAt: number | null; empty: boolean }
const sharedLists = new Map<string, SharedList>();

function listSignature(config: Omit<AiProviderConfig, 'model'>): string {
  return JSON.stringify([config.provider, (config.baseUrl ?? '').trim(), (config.apiKey ?? '').trim()]);
}

/** Test seam: forget every shared list. */
export function resetSharedModelListsForTests(): void {
  for (const entry of sharedLists.values()) entry.controller.abort();
  sharedLists.clear();
}

interface ListLease { promise: Promise<AiModelInfo[]>; release: () => void }

function leaseModelList(config: Omit<AiProviderConfig, 'model'>, fresh: boolean): ListLease {
  const signature = listSignature(config);
  let entry = sharedLists.get(signature);
  const reusable = entry !== undefined && (entry.settledAt === null || (!entry.empty && Date.now() - entry.settledAt < LIST_REUSE_MS));
  if (!entry || !reusable || fresh) {
    const controller = new AbortController();
    const created: SharedList = { promise: Promise.resolve([]), controller, users: 0, settledAt: null, empty: false };
    created.promise = listModelsWithFallback(config, controller.signal).then((list) => {
      created.settledAt = Date.now();
      created.empty = list.length === 0;
      return list;
    });
    entry = created;
    sharedLists.set(signature, entry);
  }
  const held = entry;
  held.users += 1;
  let released = false;
  return {
    promise: held.promise,
    release: () => {
      if (released) return;
      released = true;
      held.users -= 1;
      if (held.users === 0 && held.settledAt === null) {
        held.controller.abort();
        if (sharedLists.get(signature) === held) sharedLists.delete(signature);
      }
    },
  };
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

  const lease = useRef<ListLease | null>(null);
  const fetchList = useMemo(() => (fresh: boolean) => {
    const { ai: now, ref: target } = latest.current;
    const run = ++generation.current;
    lease.current?.release();
    lease.current = null;
    const config = target ? listingConfig(now, target) : null;
    if (!config) {
      setModels([]);
      setError(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    setError(null);
    const held = leaseModelList(config, fresh);
    lease.current = held;
    held.promise.then(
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
      if (run !== generation.current) return;
      setLoading(false);
      held.release();
      if (lease.current === held) lease.current = null;
    });
  }, []);
  const refresh = useMemo(() => () => fetchList(true), [fetchList]);
  useEffect(() => () => {
    generation.current += 1;
    lease.current?.release();
  }, []);

  useEffect(() => {
    if (key === null) {
      generation.current += 1;
      lease.current?.release();
      lease.current = null;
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
    if (changed) {
      // The list being fetched is for input that has changed since: drop it.
      generation.current += 1;
      lease.current?.release();
      lease.current = null;
    }
    const timer = setTimeout(() => fetchList(false), MODEL_FETCH_DELAY_MS);
    return () => clearTimeout(timer);
    // The wait restarts only when what the list depends on changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, fetchList]);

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

  const leases = useRef<ListLease[]>([]);
  const dropLeases = () => {
    for (const held of leases.current) held.release();
    leases.current = [];
  };
  const fetchAll = useMemo(() => (fresh: boolean) => {
    const { ai: now, connections: list } = latest.current;
    const run = ++generation.current;
    dropLeases();
    if (list.length === 0) {
      setFetched({});
      setLoading(false);
      return;
    }
    setLoading(true);
    const held: ListLease[] = [];
    const answers = list.map((c) => {
      const config = listingConfig(now, c.ref);
      if (!config) return Promise.resolve([connectionKey(c.ref), [] as AiModelInfo[]] as const);
      const lease = leaseModelList(config, fresh);
      held.push(lease);
      return lease.promise.then((models) => [connectionKey(c.ref), models] as const);
    });
    leases.current = held;
    Promise.all(answers).then(
      (entries) => { if (run === generation.current) setFetched(Object.fromEntries(entries)); },
      () => {},
    ).finally(() => {
      if (run !== generation.current) return;
      setLoading(false);
      dropLeases();
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const refreshAll = useMemo(() => () => fetchAll(true), [fetchAll]);
  useEffect(() => () => {
    generation.current += 1;
    dropLeases();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Like the single list, a key is fetched once typing has paused.
  useEffect(() => {
    const first = seenKey.current === null;
    const changed = !first && seenKey.current !== key;
    seenKey.current = key;
    if (!changed && !(first && startupFetch)) return undefined;
    if (!first) {
      generation.current += 1;
      dropLeases();
    }
    // A picker that appears while the writer types (the first key makes a
    // connection usable) waits as well.
    const timer = setTimeout(() => fetchAll(false), MODEL_FETCH_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, fetchAll]);

  return { fetchedByConnection, loadingModels, refreshAll };
}

export function useFeatureAiConfig(feature: AiFeature): AiProviderConfig | null {
  const ai = useSettingsStore((s) => s.settings.ai);
  return useMemo(() => featureAiConfig(ai, feature), [ai, feature]);
}
