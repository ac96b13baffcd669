// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetSettingsStoreForTests, useSettingsStore } from '@/stores/settingsStore';
import type { AiSettings } from '@/lib/settings/types';
import { useMemo } from 'react';
import { listAiConnections } from '@/lib/ai/catalog';
import { resetSharedModelListsForTests, useConnectionModels, useModelsByConnection } from './useModels';

const calls: { resolve: (v: unknown) => void; url: string; init?: RequestInit }[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  resetSettingsStoreForTests();
  calls.length = 0;
  resetSharedModelListsForTests();
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) => new Promise((resolve) => calls.push({ url, init, resolve })));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const setAi = (ai: Partial<AiSettings>) =>
  act(() => useSettingsStore.setState((s) => ({ settings: { ...s.settings, ai: { ...s.settings.ai, ...ai } } })));
const local = (baseUrl: string) => ({ id: 'l', kind: 'openai_compatible' as const, label: '', baseUrl, defaultModel: '' });
const answer = (ids: string[]) => ({ ok: true, status: 200, json: async () => ({ data: ids.map((id) => ({ id })) }) });

describe('useConnectionModels', () => {
  it('waits 400 ms, restarts the wait only when the change key changes, and drops an answer overtaken by a newer fetch', async () => {
    setAi({ localProfiles: [local('http://localhost:1234/v1')] });
    const { result } = renderHook(() => useConnectionModels({ type: 'local', profileId: 'l' }));
    await act(async () => { vi.advanceTimersByTime(300); });
    setAi({ fetchModelsOnStartup: true }); // same change key: the wait goes on
    await act(async () => { vi.advanceTimersByTime(100); });
    expect(calls).toHaveLength(1);
    act(() => result.current.refresh());
    expect(calls).toHaveLength(2);
    await act(async () => { calls[1].resolve(answer(['newer'])); });
    await act(async () => { calls[0].resolve(answer(['older'])); });
    expect(result.current.models.map((m) => m.id)).toEqual(['newer']);
    setAi({ localProfiles: [local('http://localhost:1234/v2')] });
    await act(async () => { vi.advanceTimersByTime(399); });
    expect(calls).toHaveLength(2);
    await act(async () => { vi.advanceTimersByTime(1); });
    expect(calls[2].url).toBe('http://localhost:1234/v2/v1/models');
  });

  it('with fetching on startup off nothing is asked until an edit', async () => {
    setAi({ fetchModelsOnStartup: false, localProfiles: [local('http://localhost:1234/v1')] });
    renderHook(() => useConnectionModels({ type: 'local', profileId: 'l' }));
    await act(async () => { vi.advanceTimersByTime(1000); });
    expect(calls).toHaveLength(0);
    setAi({ localProfiles: [local('http://localhost:1234/v1/')] });
    await act(async () => { vi.advanceTimersByTime(400); });
    expect(calls).toHaveLength(1);
  });
});

describe('model lists while the writer types', () => {
  const cloud = (apiKey: string) => ({ id: 'o', provider: 'openai' as const, label: '', apiKey, defaultModel: '' });
  /** The settings page: the profile editor's list and a picker per feature, all watching the same profile. */
  function renderSettingsLists() {
    return renderHook(() => {
      const ai = useSettingsStore((st) => st.settings.ai);
      const connections = useMemo(() => listAiConnections(ai), [ai]);
      useModelsByConnection(connections);
      useModelsByConnection(connections);
      useModelsByConnection(connections);
      return useConnectionModels({ type: 'cloud', profileId: 'o' });
    });
  }
  const typeKey = async (key: string) => {
    for (let i = 1; i <= key.length; i += 1) {
      setAi({ cloudProfiles: [cloud(key.slice(0, i))] });
      await act(async () => { vi.advanceTimersByTime(120); });
    }
  };
  const bearerOf = (call: (typeof calls)[number]) => (call.init?.headers as Record<string, string> | undefined)?.Authorization;

  it('a typed key yields one request, carrying the whole key, shared by every list', async () => {
    setAi({ cloudProfiles: [cloud('')] });
    renderSettingsLists();
    await typeKey('sk-fake-0123456789abcd');
    expect(calls).toHaveLength(0);
    await act(async () => { vi.advanceTimersByTime(400); });
    expect(calls.map((c) => c.url)).toEqual(['https://api.openai.com/v1/models']);
    expect(bearerOf(calls[0])).toBe('Bearer sk-fake-0123456789abcd');
  });

  it('cancels a request whose key changed before it answered', async () => {
    setAi({ cloudProfiles: [cloud('')] });
    renderSettingsLists();
    await typeKey('sk-one');
    await act(async () => { vi.advanceTimersByTime(400); });
    expect(calls).toHaveLength(1);
    await typeKey('sk-one-two');
    expect(calls[0].init?.signal?.aborted).toBe(true);
    await act(async () => { vi.advanceTimersByTime(400); });
    expect(calls.map(bearerOf)).toEqual(['Bearer sk-one', 'Bearer sk-one-two']);
  });
});
