/**
 * The settings store: the one place the user interface reads and changes its
 * preferences. Every action writes the whole record at once (without keys);
 * API keys move only between the form and the credential store.
 */
import { create } from 'zustand';
import { makeId } from '@/lib/model';
import {
  AUTOSAVE_DELAY_RANGE,
  CARD_IMAGE_PREVIEW_RANGE,
  REMOTE_CHECK_INTERVAL_RANGE,
  UNDO_HISTORY_RANGE,
  clampInteger,
  defaultSettings,
  orderMcpServer,
} from '@/lib/settings/normalize';
import { createSettingsStorage, type SettingsStorage } from '@/lib/settings/storage';
import { sameConnection, usableAiConnections } from '@/lib/settings/aiConnections';
import { disconnectMcpServer, importCodexMcpConfig } from '@/lib/settings/mcpCommands';
import {
  CLOUD_DEFAULT_MODELS,
  type AiConnectionRef,
  type AiFeature,
  type AiSettings,
  type AppSettings,
  type AppearanceSettings,
  type CloudAiProfile,
  type CloudProvider,
  type ExportDefaultSettings,
  type FlowSettings,
  type LocalAiKind,
  type LocalAiProfile,
  type McpServerSettings,
} from '@/lib/settings/types';
import {
  cloudSecretAccount,
  deleteAllProfileSecrets,
  deleteApiSecret,
  deleteMcpServerSecrets,
  detachRemovedProfile,
  hasCredentialStore,
  hydrateSettingsSecrets,
  localSecretAccount,
  saveCloudApiKey,
  saveLocalApiKey,
  setApiSecret,
  setMcpEnvSecret,
} from '@/lib/secrets/secrets';

export type TopLevelSettingsPatch = Partial<
  Pick<
    AppSettings,
    | 'language'
    | 'theme'
    | 'openLastProjectOnStartup'
    | 'anonymousUsageAnalytics'
    | 'autosaveEnabled'
    | 'autosaveDelayMinutes'
    | 'remoteGitCheckEnabled'
    | 'remoteGitCheckIntervalMinutes'
  >
>;

import type { CodexImportResult } from '@/lib/settings/mcpCommands';

export type { CodexImportedServer, CodexImportResult } from '@/lib/settings/mcpCommands';

/**
 * What the settings store needs from the rest of the page. The frame
 * connects the project store; the AI catalogue connects its two steps.
 */
export interface SettingsStoreHooks {
  /** Resolves once the AI model catalogue is loaded (failures absorbed there). */
  loadAiModelCatalog(): Promise<void>;
  /** Makes every feature choice name a usable connection and an acceptable model. */
  reconcileFeatureModels(ai: AiSettings): AiSettings;
  rescheduleAutosave(): void;
  applyUndoHistoryLimit(limit: number): void;
  /** The open project's folder (Codex import of file-system servers). */
  openProjectFolder(): string | null;
}

const noHooks: SettingsStoreHooks = {
  loadAiModelCatalog: () => Promise.resolve(),
  reconcileFeatureModels: (ai) => ai,
  rescheduleAutosave: () => undefined,
  applyUndoHistoryLimit: () => undefined,
  openProjectFolder: () => null,
};

let hooks: SettingsStoreHooks = { ...noHooks };
let storage: SettingsStorage = createSettingsStorage();

export function connectSettingsStoreHooks(next: Partial<SettingsStoreHooks>): void {
  hooks = { ...hooks, ...next };
}

/** Replaces the record's persistence (tests). */
export function setSettingsStorage(next: SettingsStorage): void {
  storage = next;
}

export interface SettingsStore {
  settings: AppSettings;
  loaded: boolean;
  loadSettings(): Promise<void>;
  updateSettings(patch: TopLevelSettingsPatch): void;
  updateAppearanceSettings(patch: Partial<AppearanceSettings>): void;
  updateExportDefaultSettings(patch: Partial<ExportDefaultSettings>): void;
  updateFlowSettings(patch: Partial<FlowSettings>): void;
  updateAiSettings(patch: Partial<AiSettings>): void;
  addCloudProfile(provider: CloudProvider): string;
  /** False when a key in the patch was refused by the credential store (or read back differently). */
  updateCloudProfile(id: string, patch: Partial<Omit<CloudAiProfile, 'id'>>): Promise<boolean>;
  removeCloudProfile(id: string): void;
  addLocalProfile(kind: LocalAiKind): string;
  updateLocalProfile(id: string, patch: Partial<Omit<LocalAiProfile, 'id'>>): Promise<boolean>;
  removeLocalProfile(id: string): void;
  setFeatureAi(feature: AiFeature, connection: AiConnectionRef | undefined, model: string | undefined): void;
  setChatAi(connection: AiConnectionRef | undefined, model: string | undefined): void;
  toggleFeatureMcpServer(feature: AiFeature, serverId: string, on: boolean): void;
  addMcpServer(): string;
  updateMcpServer(id: string, patch: Partial<Omit<McpServerSettings, 'id'>>): void;
  removeMcpServer(id: string): Promise<void>;
  setMcpEnvKey(serverId: string, name: string, value: string): Promise<void>;
  importCodexMcpServers(path?: string | null): Promise<CodexImportResult>;
  resetSettings(): void;
}

function recordHoldsKeys(settings: AppSettings): boolean {
  return (
    settings.ai.cloudProfiles.some((p) => typeof p.apiKey === 'string' && p.apiKey !== '') ||
    settings.ai.localProfiles.some((p) => typeof p.apiKey === 'string' && p.apiKey !== '')
  );
}


function setAiKey<T extends object>(obj: T, key: keyof T, value: unknown): T {
  const next = { ...obj } as Record<string, unknown>;
  if (value === undefined) delete next[key as string];
  else next[key as string] = value;
  return next as T;
}

/** Applies a change record whose `undefined` values mean "remove the key". */
function mergeAi(ai: AiSettings, patch: Partial<AiSettings>): AiSettings {
  let next = { ...ai };
  for (const key of Object.keys(patch) as (keyof AiSettings)[]) next = setAiKey(next, key, patch[key]);
  return next;
}

/** A new profile joins: keep the chat choice when still usable, else pick one. */
function chooseChatAfterAdd(ai: AiSettings, added: AiConnectionRef, addedModel: string): AiSettings {
  const usable = usableAiConnections(ai);
  if (ai.chatConnection && usable.some((c) => sameConnection(c.ref, ai.chatConnection))) return ai;
  let choice: AiConnectionRef;
  if (added.type === 'cloud') {
    choice = usable[0]?.ref ?? added;
  } else {
    choice = usable.find((c) => c.group === 'local')?.ref ?? usable[0]?.ref ?? added;
  }
  const model = addedModel;
  return {
    ...ai,
    chatConnection: { ...choice },
    chatModel: model,
    features: { ...ai.features, chat: { ...(ai.features.chat ?? {}), connection: { ...choice }, model } },
  };
}

export const useSettingsStore = create<SettingsStore>()((set, get) => {
  const save = (settings: AppSettings) => {
    set({ settings });
    storage.save(settings);
  };
  const saveCurrent = () => storage.save(get().settings);
  const updateAi = (fn: (ai: AiSettings) => AiSettings) => {
    const current = get().settings;
    save({ ...current, ai: fn(current.ai) });
  };

  // Stores the key and reads it back; false when the credential store
  // refused it or holds something else, so the page can say so instead of
  // the key vanishing at the next start.
  const changeProfileKey = async (profileId: string, key: string, kind: 'cloud' | 'local'): Promise<boolean> => {
    let kept = true;
    if (hasCredentialStore()) {
      try {
        kept = kind === 'cloud' ? await saveCloudApiKey(profileId, key) : await saveLocalApiKey(profileId, key);
      } catch {
        kept = false;
      }
      if (!kept) console.warn(kind === 'cloud' ? 'Failed to persist cloud API secret' : 'Failed to persist local API secret');
    }
    // Whatever the settings are now (several key writes may overlap).
    saveCurrent();
    return kept;
  };

  return {
    settings: defaultSettings(),
    loaded: false,

    async loadSettings() {
      try {
        await hooks.loadAiModelCatalog();
      } catch {
        // the catalogue falls back to its built-in copy
      }
      let settings = storage.load();
      let moved = false;
      // A record written by an older version may still hold keys. In a browser
      // they stay in memory for the session only, so the record is rewritten
      // without them at once. In the desktop shell the keys leave the record
      // once the credential store holds them (a refused move keeps the record).
      let strip = !hasCredentialStore() && recordHoldsKeys(settings);
      try {
        const hydrated = await hydrateSettingsSecrets(settings);
        settings = hydrated.settings;
        moved = hydrated.migratedLegacy;
      } catch {
        console.warn('Failed to hydrate AI secrets from keychain');
        strip = false;
      }
      const before = settings.ai;
      let reconciled = before;
      try {
        reconciled = hooks.reconcileFeatureModels(before);
      } catch {
        reconciled = before;
      }
      const usable = usableAiConnections(reconciled).length > 0;
      const chatChanged =
        !sameConnection(before.chatConnection, reconciled.chatConnection) &&
        !(before.chatConnection === undefined && reconciled.chatConnection === undefined);
      const changed =
        chatChanged ||
        before.chatModel !== reconciled.chatModel ||
        JSON.stringify(before.features) !== JSON.stringify(reconciled.features);
      settings = { ...settings, ai: reconciled };
      if (moved || strip || (changed && usable)) storage.save(settings);
      set({ settings, loaded: true });
    },

    updateSettings(patch) {
      const next: AppSettings = { ...get().settings };
      for (const [key, value] of Object.entries(patch)) {
        if (value === undefined) continue;
        (next as unknown as Record<string, unknown>)[key] = value;
      }
      if ('autosaveDelayMinutes' in patch) next.autosaveDelayMinutes = clampInteger(patch.autosaveDelayMinutes, AUTOSAVE_DELAY_RANGE);
      if ('remoteGitCheckIntervalMinutes' in patch) {
        next.remoteGitCheckIntervalMinutes = clampInteger(patch.remoteGitCheckIntervalMinutes, REMOTE_CHECK_INTERVAL_RANGE);
      }
      save(next);
      if ('autosaveEnabled' in patch || 'autosaveDelayMinutes' in patch) hooks.rescheduleAutosave();
    },

    updateAppearanceSettings(patch) {
      const s = get().settings;
      save({ ...s, appearance: { ...s.appearance, ...patch } });
    },

    updateExportDefaultSettings(patch) {
      const s = get().settings;
      save({ ...s, exportDefaults: { ...s.exportDefaults, ...patch } });
    },

    updateFlowSettings(patch) {
      const s = get().settings;
      const flow = { ...s.flow, ...patch };
      if ('cardImagePreviewPx' in patch) flow.cardImagePreviewPx = clampInteger(patch.cardImagePreviewPx, CARD_IMAGE_PREVIEW_RANGE);
      if ('undoHistoryLimit' in patch) flow.undoHistoryLimit = clampInteger(patch.undoHistoryLimit, UNDO_HISTORY_RANGE);
      save({ ...s, flow });
      if ('undoHistoryLimit' in patch) hooks.applyUndoHistoryLimit(flow.undoHistoryLimit);
    },

    updateAiSettings(patch) {
      updateAi((ai) => mergeAi(ai, patch));
    },

    addCloudProfile(provider) {
      const profile: CloudAiProfile = {
        id: makeId('aicloud'),
        provider,
        label: provider,
        apiKey: '',
        defaultModel: CLOUD_DEFAULT_MODELS[provider],
      };
      updateAi((ai) =>
        chooseChatAfterAdd({ ...ai, cloudProfiles: [...ai.cloudProfiles, profile] }, { type: 'cloud', profileId: profile.id }, profile.defaultModel),
      );
      return profile.id;
    },

    async updateCloudProfile(id, patch) {
      const s = get().settings;
      if (!s.ai.cloudProfiles.some((p) => p.id === id)) return true;
      const ai = { ...s.ai, cloudProfiles: s.ai.cloudProfiles.map((p) => (p.id === id ? { ...p, ...patch, id } : p)) };
      set({ settings: { ...s, ai } });
      if (!('apiKey' in patch)) {
        saveCurrent();
        return true;
      }
      return changeProfileKey(id, patch.apiKey ?? '', 'cloud');
    },

    removeCloudProfile(id) {
      const ref: AiConnectionRef = { type: 'cloud', profileId: id };
      if (hasCredentialStore()) void deleteApiSecret(cloudSecretAccount(id)).catch(() => undefined);
      updateAi((ai) => {
        const merged = mergeAi(ai, detachRemovedProfile(ai, ref));
        return { ...merged, cloudProfiles: merged.cloudProfiles.filter((p) => p.id !== id) };
      });
    },

    addLocalProfile(kind) {
      const profile: LocalAiProfile =
        kind === 'ollama'
          ? { id: makeId('ailocal'), kind, label: 'Ollama', baseUrl: 'http://localhost:11434', defaultModel: 'llama3.2' }
          : { id: makeId('ailocal'), kind, label: 'Local LLM', baseUrl: 'http://localhost:1234/v1', defaultModel: '' };
      updateAi((ai) =>
        chooseChatAfterAdd({ ...ai, localProfiles: [...ai.localProfiles, profile] }, { type: 'local', profileId: profile.id }, profile.defaultModel),
      );
      return profile.id;
    },

    async updateLocalProfile(id, patch) {
      const s = get().settings;
      if (!s.ai.localProfiles.some((p) => p.id === id)) return true;
      const ai = { ...s.ai, localProfiles: s.ai.localProfiles.map((p) => (p.id === id ? { ...p, ...patch, id } : p)) };
      set({ settings: { ...s, ai } });
      if (!('apiKey' in patch)) {
        saveCurrent();
        return true;
      }
      return changeProfileKey(id, patch.apiKey ?? '', 'local');
    },

    removeLocalProfile(id) {
      const ref: AiConnectionRef = { type: 'local', profileId: id };
      if (hasCredentialStore()) void deleteApiSecret(localSecretAccount(id)).catch(() => undefined);
      updateAi((ai) => {
        const merged = mergeAi(ai, detachRemovedProfile(ai, ref));
        return { ...merged, localProfiles: merged.localProfiles.filter((p) => p.id !== id) };
      });
    },

    setFeatureAi(feature, connection, model) {
      updateAi((ai) => {
        const entry = setAiKey(setAiKey({ ...(ai.features[feature] ?? {}) }, 'connection', connection), 'model', model);
        let next: AiSettings = { ...ai, features: { ...ai.features, [feature]: entry } };
        if (feature === 'chat') {
          next = setAiKey(setAiKey(next, 'chatConnection', connection), 'chatModel', model);
        }
        return next;
      });
    },

    setChatAi(connection, model) {
      get().setFeatureAi('chat', connection, model);
    },

    toggleFeatureMcpServer(feature, serverId, on) {
      updateAi((ai) => {
        const enabled = ai.mcpServers.filter((s) => s.enabled).map((s) => s.id);
        const current = ai.features[feature]?.mcpServerIds;
        let ids: string[];
        if (!current || current.length === 0) {
          ids = on ? (enabled.includes(serverId) ? enabled : [...enabled, serverId]) : enabled.filter((x) => x !== serverId);
        } else {
          ids = on ? (current.includes(serverId) ? current : [...current, serverId]) : current.filter((x) => x !== serverId);
        }
        const entry = setAiKey({ ...(ai.features[feature] ?? {}) }, 'mcpServerIds', ids.length > 0 ? ids : undefined);
        return { ...ai, features: { ...ai.features, [feature]: entry } };
      });
    },

    addMcpServer() {
      const server: McpServerSettings = orderMcpServer({
        id: makeId('mcp'),
        label: 'MCP server',
        enabled: false,
        transport: 'stdio',
        command: 'npx',
        args: ['-y', '@modelcontextprotocol/server-everything'],
        envKeyNames: [],
        approvalMode: 'prompt',
      });
      updateAi((ai) => ({ ...ai, mcpServers: [...ai.mcpServers, server] }));
      return server.id;
    },

    updateMcpServer(id, patch) {
      updateAi((ai) => ({
        ...ai,
        mcpServers: ai.mcpServers.map((s) => (s.id === id ? orderMcpServer({ ...s, ...patch, id }) : s)),
      }));
    },

    async removeMcpServer(id) {
      const server = get().settings.ai.mcpServers.find((s) => s.id === id);
      if (!server) return;
      try {
        await deleteMcpServerSecrets(server);
      } catch {
        // a missing credential store entry must not keep the server listed
      }
      await disconnectMcpServer(id);
      updateAi((ai) => {
        const features: AiSettings['features'] = {};
        for (const [feature, entry] of Object.entries(ai.features) as [AiFeature, AiSettings['features'][AiFeature]][]) {
          if (!entry) continue;
          if (!entry.mcpServerIds) {
            features[feature] = entry;
            continue;
          }
          const left = entry.mcpServerIds.filter((x) => x !== id);
          features[feature] = setAiKey({ ...entry }, 'mcpServerIds', left.length > 0 ? left : undefined);
        }
        return { ...ai, features, mcpServers: ai.mcpServers.filter((s) => s.id !== id) };
      });
    },

    async setMcpEnvKey(serverId, name, value) {
      await setMcpEnvSecret(serverId, name, value);
    },

    async importCodexMcpServers(path) {
      const result = await importCodexMcpConfig(path);
      if (!result || !Array.isArray(result.imported) || result.imported.length === 0) return result;
      const folder = hooks.openProjectFolder();
      const added: McpServerSettings[] = [];
      for (const imported of result.imported) {
        const roots =
          imported.filesystemRoots && imported.filesystemRoots.length > 0
            ? imported.filesystemRoots
            : imported.transport === 'stdio' && folder && imported.args.some((a) => a.includes('server-filesystem'))
              ? [folder]
              : undefined;
        const server: McpServerSettings = {
          id: makeId('mcp'),
          label: imported.label,
          enabled: imported.enabled,
          transport: imported.transport,
          command: imported.command,
          args: imported.args,
          envKeyNames: imported.envKeyNames,
          approvalMode: 'prompt',
        };
        if (imported.transport === 'http') server.url = imported.url;
        if (roots) server.filesystemRoots = roots;
        if (imported.toolAllowlist) server.toolAllowlist = imported.toolAllowlist;
        added.push(orderMcpServer(server));
        const values = result.envValues?.[imported.codexName] ?? {};
        for (const [name, value] of Object.entries(values)) await setMcpEnvSecret(server.id, name, value);
      }
      updateAi((ai) => ({ ...ai, mcpServers: [...ai.mcpServers, ...added] }));
      return result;
    },

    resetSettings() {
      void deleteAllProfileSecrets(get().settings.ai).catch(() => undefined);
      const settings = storage.reset();
      set({ settings });
      hooks.rescheduleAutosave();
    },
  };
});

/** Fresh store for tests. */
export function resetSettingsStoreForTests(): void {
  hooks = { ...noHooks };
  storage = createSettingsStorage();
  useSettingsStore.setState({ settings: defaultSettings(), loaded: false });
}
