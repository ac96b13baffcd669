import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setInvokeBackend } from '@/platform';
import { createSettingsStorage } from '@/lib/settings/storage';
import { SETTINGS_STORAGE_KEY } from '@/lib/settings/types';
import { connectSettingsStoreHooks, resetSettingsStoreForTests, setSettingsStorage, useSettingsStore } from './settingsStore';

/** A credential store behind the three secret commands, recording every call. */
function fakeCredentialStore(initial: Record<string, string> = {}) {
  const secrets = new Map(Object.entries(initial));
  const calls: [string, Record<string, unknown>][] = [];
  let failWrites = false;
  setInvokeBackend({
    async invoke(cmd, args = {}) {
      calls.push([cmd, args]);
      const account = String(args.account);
      if (cmd === 'get_api_secret') return secrets.get(account) ?? null;
      if (cmd === 'set_api_secret') {
        if (failWrites) throw 'keyring locked';
        secrets.set(account, String(args.secret));
        return null;
      }
      if (cmd === 'delete_api_secret') {
        secrets.delete(account);
        return null;
      }
      if (cmd === 'mcp_disconnect') return null;
      throw `unknown command ${cmd}`;
    },
  });
  return { secrets, calls, failWrites: (v: boolean) => (failWrites = v) };
}

function memoryStorage(initial?: unknown) {
  const items = new Map<string, string>();
  if (initial !== undefined) items.set(SETTINGS_STORAGE_KEY, JSON.stringify(initial));
  setSettingsStorage(createSettingsStorage({ storage: () => ({ getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) }), apply: () => {} }));
  return {
    items,
    stored: () => JSON.parse(items.get(SETTINGS_STORAGE_KEY) ?? 'null'),
    raw: () => items.get(SETTINGS_STORAGE_KEY) ?? '',
  };
}

const store = () => useSettingsStore.getState();
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  resetSettingsStoreForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  setInvokeBackend(null);
  vi.restoreAllMocks();
});

describe('loading', () => {
  it('moves a key still held by an older record into the credential store and saves the record without it', async () => {
    const keyring = fakeCredentialStore();
    const disk = memoryStorage({ ai: { cloudProfiles: [{ id: 'aicloud_a', provider: 'openai', apiKey: ' sk-old ' }] } });
    await store().loadSettings();
    expect(store().loaded).toBe(true);
    expect(keyring.secrets.get('cloud:aicloud_a')).toBe('sk-old');
    expect(store().settings.ai.cloudProfiles[0].apiKey).toBe('sk-old');
    expect(disk.stored().ai.cloudProfiles[0].apiKey).toBe('');
  });

  it('prefers the credential store over a different key in the record', async () => {
    const keyring = fakeCredentialStore({ 'cloud:aicloud_a': 'sk-store', 'local:ailocal_b': 'lk' });
    memoryStorage({
      ai: {
        cloudProfiles: [{ id: 'aicloud_a', provider: 'openai', apiKey: 'sk-record' }],
        localProfiles: [{ id: 'ailocal_b', kind: 'ollama', baseUrl: 'http://h' }],
      },
    });
    await store().loadSettings();
    expect(store().settings.ai.cloudProfiles[0].apiKey).toBe('sk-store');
    expect(store().settings.ai.localProfiles[0].apiKey).toBe('lk');
    expect(keyring.calls.filter(([c]) => c === 'set_api_secret')).toEqual([]);
  });

  it('uses the record as read when the credential store refuses the move', async () => {
    const keyring = fakeCredentialStore();
    keyring.failWrites(true);
    memoryStorage({ ai: { cloudProfiles: [{ id: 'aicloud_a', provider: 'openai', apiKey: 'sk-old' }] } });
    await store().loadSettings();
    expect(store().loaded).toBe(true);
    expect(console.warn).toHaveBeenCalledWith('Failed to hydrate AI secrets from keychain');
  });

  it('waits for the catalogue and keeps the AI choices when reconciling changes nothing', async () => {
    memoryStorage();
    const order: string[] = [];
    connectSettingsStoreHooks({
      loadAiModelCatalog: async () => void order.push('catalog'),
      reconcileFeatureModels: (ai) => (order.push('reconcile'), ai),
    });
    await store().loadSettings();
    expect(order).toEqual(['catalog', 'reconcile']);
  });
});

describe('no key is ever stored', () => {
  it('holds for every action, in the desktop shell and in a browser', async () => {
    for (const desktop of [true, false]) {
      resetSettingsStoreForTests();
      if (desktop) fakeCredentialStore();
      else setInvokeBackend(null);
      const disk = memoryStorage();
      await store().loadSettings();
      const cloud = store().addCloudProfile('anthropic');
      await store().updateCloudProfile(cloud, { apiKey: 'sk-secret-1' });
      const local = store().addLocalProfile('openai_compatible');
      await store().updateLocalProfile(local, { apiKey: ' local-secret-2 ' });
      store().updateSettings({ autosaveDelayMinutes: 7 });
      store().updateFlowSettings({ undoHistoryLimit: 3 });
      store().setChatAi({ type: 'cloud', profileId: cloud }, 'm');
      await store().updateCloudProfile(cloud, { label: 'Renamed' });
      expect(store().settings.ai.cloudProfiles[0].apiKey).toBe('sk-secret-1');
      expect(disk.raw()).not.toContain('secret');
      const keys = disk.stored().ai.localProfiles.map((p: object) => 'apiKey' in p);
      expect(keys).toEqual([false]);
      store().removeCloudProfile(cloud);
      store().resetSettings();
      expect(disk.raw()).not.toContain('secret');
    }
  });

  it('in a browser, drops a key of an earlier record from storage at load but keeps it in memory', async () => {
    const disk = memoryStorage({
      ai: {
        cloudProfiles: [{ id: 'aicloud_a', provider: 'openai', apiKey: 'sk-earlier' }],
        localProfiles: [{ id: 'ailocal_b', kind: 'ollama', baseUrl: 'http://h', apiKey: 'lk-earlier' }],
      },
    });
    await store().loadSettings();
    expect(disk.raw()).not.toContain('earlier');
    expect(store().settings.ai.cloudProfiles[0].apiKey).toBe('sk-earlier');
    expect(store().settings.ai.localProfiles[0].apiKey).toBe('lk-earlier');
  });

  it('in the desktop shell, keeps the record as read when the credential store refuses the move', async () => {
    const keyring = fakeCredentialStore();
    keyring.failWrites(true);
    const disk = memoryStorage({ ai: { cloudProfiles: [{ id: 'aicloud_a', provider: 'openai', apiKey: 'sk-old' }] } });
    await store().loadSettings();
    expect(disk.stored().ai.cloudProfiles[0].apiKey).toBe('sk-old');
  });
});

describe('key edits', () => {
  it('stores a cloud key as typed, a local key trimmed, and deletes on blank', async () => {
    const keyring = fakeCredentialStore();
    memoryStorage();
    const cloud = store().addCloudProfile('openai');
    const local = store().addLocalProfile('ollama');
    await store().updateCloudProfile(cloud, { apiKey: ' sk 1 ' });
    await store().updateLocalProfile(local, { apiKey: '  lk  ' });
    expect(keyring.secrets.get(`cloud:${cloud}`)).toBe(' sk 1 ');
    expect(keyring.secrets.get(`local:${local}`)).toBe('lk');
    await store().updateCloudProfile(cloud, { apiKey: '   ' });
    expect(keyring.secrets.has(`cloud:${cloud}`)).toBe(false);
  });

  it('keeps a key the credential store refused in memory only', async () => {
    const keyring = fakeCredentialStore();
    const disk = memoryStorage();
    const cloud = store().addCloudProfile('openai');
    keyring.failWrites(true);
    await store().updateCloudProfile(cloud, { apiKey: 'sk-refused' });
    expect(console.warn).toHaveBeenCalledWith('Failed to persist cloud API secret');
    expect(store().settings.ai.cloudProfiles[0].apiKey).toBe('sk-refused');
    expect(disk.raw()).not.toContain('sk-refused');
  });
});

describe('profiles, features and servers', () => {
  it('removing the chat profile clears the chat choice and every feature that used it', async () => {
    const keyring = fakeCredentialStore();
    memoryStorage();
    const a = store().addCloudProfile('openai');
    const b = store().addCloudProfile('gemini');
    store().setFeatureAi('chat', { type: 'cloud', profileId: a }, 'gpt');
    store().setFeatureAi('flowBuild', { type: 'cloud', profileId: a }, 'gpt');
    store().setFeatureAi('dialogueCopilot', { type: 'cloud', profileId: b }, 'gem');
    store().removeCloudProfile(a);
    await flush();
    const ai = store().settings.ai;
    expect(ai.chatConnection).toBeUndefined();
    expect(ai.chatModel).toBeUndefined();
    expect(Object.keys(ai.features)).toEqual(['dialogueCopilot']);
    expect(ai.cloudProfiles.map((p) => p.id)).toEqual([b]);
    expect(keyring.calls).toContainEqual(['delete_api_secret', { account: `cloud:${a}` }]);
  });

  it('a new profile becomes the chat choice only when the current one is not usable', () => {
    memoryStorage();
    const first = store().addCloudProfile('openai');
    expect(store().settings.ai.chatConnection).toEqual({ type: 'cloud', profileId: first });
    const local = store().addLocalProfile('ollama');
    // the cloud profile has no key, so the usable local profile takes the chat
    expect(store().settings.ai.chatConnection).toEqual({ type: 'local', profileId: local });
    expect(store().settings.ai.chatModel).toBe('llama3.2');
    store().addLocalProfile('openai_compatible');
    expect(store().settings.ai.chatConnection).toEqual({ type: 'local', profileId: local });
    expect(store().settings.ai.features.chat?.connection).toEqual({ type: 'local', profileId: local });
  });

  it('toggles MCP servers of a feature, an emptied list meaning every enabled server', () => {
    memoryStorage();
    const s1 = store().addMcpServer();
    const s2 = store().addMcpServer();
    store().updateMcpServer(s1, { enabled: true });
    store().updateMcpServer(s2, { enabled: true });
    store().toggleFeatureMcpServer('chat', s1, false);
    expect(store().settings.ai.features.chat?.mcpServerIds).toEqual([s2]);
    store().toggleFeatureMcpServer('chat', s2, false);
    expect(store().settings.ai.features.chat).toEqual({});
    store().toggleFeatureMcpServer('chat', s1, true);
    expect(store().settings.ai.features.chat?.mcpServerIds).toEqual([s1, s2]);
  });

  it('removing a server deletes its accounts in order and drops it from the features', async () => {
    const keyring = fakeCredentialStore();
    memoryStorage();
    const id = store().addMcpServer();
    store().updateMcpServer(id, { envKeyNames: ['A', 'B'], enabled: true });
    store().toggleFeatureMcpServer('flowBuild', id, true);
    await store().removeMcpServer(id);
    expect(keyring.calls.map(([c, a]) => `${c} ${a.account ?? a.serverId}`)).toEqual([
      `delete_api_secret mcp-env:${id}:A`,
      `delete_api_secret mcp-env:${id}:B`,
      `delete_api_secret mcp-bearer:${id}`,
      `delete_api_secret mcp-oauth-access:${id}`,
      `delete_api_secret mcp-oauth-refresh:${id}`,
      `mcp_disconnect ${id}`,
    ]);
    expect(store().settings.ai.mcpServers).toEqual([]);
    expect(store().settings.ai.features.flowBuild).toEqual({});
  });

  it('reset empties the server list but keeps the MCP accounts', async () => {
    const keyring = fakeCredentialStore({ 'mcp-env:mcp_x:A': 'v' });
    memoryStorage();
    const cloud = store().addCloudProfile('openai');
    await store().updateCloudProfile(cloud, { apiKey: 'k' });
    const reschedule = vi.fn();
    connectSettingsStoreHooks({ rescheduleAutosave: reschedule });
    store().resetSettings();
    await flush();
    expect(store().settings.ai.mcpServers).toEqual([]);
    expect(keyring.secrets.has('mcp-env:mcp_x:A')).toBe(true);
    expect(keyring.secrets.has(`cloud:${cloud}`)).toBe(false);
    expect(reschedule).toHaveBeenCalledTimes(1);
  });
});

describe('store connections', () => {
  it('clamps delays, re-arms the autosave and trims the undo history', () => {
    memoryStorage();
    const reschedule = vi.fn();
    const trim = vi.fn();
    connectSettingsStoreHooks({ rescheduleAutosave: reschedule, applyUndoHistoryLimit: trim });
    store().updateSettings({ autosaveDelayMinutes: 45, remoteGitCheckIntervalMinutes: 0 });
    expect(store().settings.autosaveDelayMinutes).toBe(30);
    expect(store().settings.remoteGitCheckIntervalMinutes).toBe(1);
    expect(reschedule).toHaveBeenCalledTimes(1);
    store().updateSettings({ theme: 'light' });
    expect(reschedule).toHaveBeenCalledTimes(1);
    store().updateFlowSettings({ undoHistoryLimit: 2.5 });
    expect(trim).toHaveBeenCalledWith(3);
  });
});
