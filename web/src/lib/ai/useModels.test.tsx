// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetSettingsStoreForTests, useSettingsStore } from '@/stores/settingsStore';
import type { AiSettings } from '@/lib/settings/types';
import { useConnectionModels } from './useModels';

const calls: { resolve: (v: unknown) => void; url: string }[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  resetSettingsStoreForTests();
  calls.length = 0;
  vi.stubGlobal('fetch', (url: string) => new Promise((resolve) => calls.push({ url, resolve })));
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
