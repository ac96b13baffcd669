/**
 * Defaults of the settings record and the repair of a stored record
 * (`normalizeSettings`). One set of rules reads every older record; nothing
 * branches on the stored schema version.
 */
import { makeId } from '@/lib/model';
import {
  AI_FEATURES,
  CLOUD_DEFAULT_MODELS,
  CLOUD_PROVIDERS,
  SETTINGS_SCHEMA_VERSION,
  type AiConnectionRef,
  type AiFeatureSetting,
  type AiSettings,
  type AppSettings,
  type AppearanceSettings,
  type CloudAiProfile,
  type CloudProvider,
  type ExportDefaultSettings,
  type FlowSettings,
  type LocalAiProfile,
  type McpServerSettings,
} from './types';

export const AUTOSAVE_DELAY_RANGE = { min: 1, max: 30, fallback: 5 } as const;
export const REMOTE_CHECK_INTERVAL_RANGE = { min: 1, max: 60, fallback: 10 } as const;
export const CARD_IMAGE_PREVIEW_RANGE = { min: 48, max: 512, fallback: 150 } as const;
export const UNDO_HISTORY_RANGE = { min: 1, max: 256, fallback: 50 } as const;

/** The clamp rule of every bounded integer: not finite → default; round half up; limit. */
export function clampInteger(value: unknown, range: { min: number; max: number; fallback: number }): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return range.fallback;
  const rounded = Math.floor(value + 0.5);
  return Math.min(range.max, Math.max(range.min, rounded));
}

function userAgent(): string {
  try {
    return typeof navigator !== 'undefined' && typeof navigator.userAgent === 'string' ? navigator.userAgent : '';
  } catch {
    return '';
  }
}

export function defaultCanvasScroll(agent: string = userAgent()): 'zoom' | 'pan' {
  return agent.includes('Mac') ? 'pan' : 'zoom';
}

export function defaultAppearance(): AppearanceSettings {
  return { uiDensity: 'comfortable', baseTextSize: 'normal', editorTextSize: 'normal' };
}

export function defaultExportDefaults(): ExportDefaultSettings {
  return { engineTarget: 'unreal', dialogueFormat: 'csv' };
}

export function defaultFlowSettings(): FlowSettings {
  return {
    cardImagePreviewPx: CARD_IMAGE_PREVIEW_RANGE.fallback,
    aiChatContextModifier: 'ctrl',
    canvasDragModifier: 'middle',
    canvasScroll: defaultCanvasScroll(),
    leftClickMovesNodes: true,
    undoHistoryLimit: UNDO_HISTORY_RANGE.fallback,
    sharpFlowEdges: false,
    edgeDirectionAnimation: true,
    smartCardLayout: true,
    defaultNoteVisibility: 'private',
  };
}

export function defaultAiSettings(): AiSettings {
  return { cloudProfiles: [], localProfiles: [], features: {}, fetchModelsOnStartup: true, mcpServers: [] };
}

export function defaultSettings(): AppSettings {
  return {
    schemaVersion: SETTINGS_SCHEMA_VERSION,
    language: 'en',
    theme: 'dark',
    openLastProjectOnStartup: true,
    anonymousUsageAnalytics: false,
    autosaveEnabled: true,
    autosaveDelayMinutes: AUTOSAVE_DELAY_RANGE.fallback,
    remoteGitCheckEnabled: true,
    remoteGitCheckIntervalMinutes: REMOTE_CHECK_INTERVAL_RANGE.fallback,
    appearance: defaultAppearance(),
    exportDefaults: defaultExportDefaults(),
    flow: defaultFlowSettings(),
    ai: defaultAiSettings(),
  };
}

// ---------------------------------------------------------------------------

type Rec = Record<string, unknown>;

const isObject = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';
const isNonBlank = (value: unknown): value is string => isText(value) && value.trim() !== '';
const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  isText(value) && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
const bool = (value: unknown, fallback: boolean): boolean => (typeof value === 'boolean' ? value : fallback);
const textList = (value: unknown): string[] | undefined =>
  Array.isArray(value) ? value.filter((item): item is string => isText(item)) : undefined;

export function isCloudProvider(value: unknown): value is CloudProvider {
  return isText(value) && (CLOUD_PROVIDERS as readonly string[]).includes(value);
}

function readAppearance(value: unknown): AppearanceSettings {
  const d = defaultAppearance();
  if (!isObject(value)) return d;
  return {
    uiDensity: oneOf(value.uiDensity, ['compact', 'comfortable', 'spacious'], d.uiDensity),
    baseTextSize: oneOf(value.baseTextSize, ['small', 'normal', 'large'], d.baseTextSize),
    editorTextSize: oneOf(value.editorTextSize, ['small', 'normal', 'large'], d.editorTextSize),
  };
}

function readExportDefaults(value: unknown): ExportDefaultSettings {
  const d = defaultExportDefaults();
  if (!isObject(value)) return d;
  return {
    engineTarget: oneOf(value.engineTarget, ['unreal'], d.engineTarget),
    dialogueFormat: oneOf(value.dialogueFormat, ['csv', 'markdown', 'json', 'jsonl'], d.dialogueFormat),
  };
}

function readFlow(value: unknown): FlowSettings {
  const d = defaultFlowSettings();
  const f: Rec = isObject(value) ? value : {};
  return {
    cardImagePreviewPx: clampInteger(f.cardImagePreviewPx, CARD_IMAGE_PREVIEW_RANGE),
    aiChatContextModifier: oneOf(f.aiChatContextModifier, ['ctrl', 'alt', 'shift', 'meta'], d.aiChatContextModifier),
    canvasDragModifier: oneOf(f.canvasDragModifier, ['ctrl', 'alt', 'shift', 'meta', 'middle'], d.canvasDragModifier),
    canvasScroll: oneOf(f.canvasScroll, ['zoom', 'pan'], d.canvasScroll),
    leftClickMovesNodes: f.leftClickMovesNodes !== false,
    undoHistoryLimit: clampInteger(f.undoHistoryLimit, UNDO_HISTORY_RANGE),
    sharpFlowEdges: typeof f.sharpFlowEdges === 'boolean' ? f.sharpFlowEdges : f.obstacleEdgeRouting !== false,
    edgeDirectionAnimation: bool(f.edgeDirectionAnimation, d.edgeDirectionAnimation),
    smartCardLayout: f.smartCardLayout !== false,
    defaultNoteVisibility: f.defaultNoteVisibility === 'public' ? 'public' : 'private',
  };
}

export function readConnection(value: unknown): AiConnectionRef | undefined {
  if (!isObject(value)) return undefined;
  if ((value.type !== 'cloud' && value.type !== 'local') || !isText(value.profileId)) return undefined;
  return { type: value.type, profileId: value.profileId };
}

function readCloudProfile(value: unknown): CloudAiProfile | null {
  if (!isObject(value) || !isCloudProvider(value.provider)) return null;
  const provider = value.provider;
  return {
    id: isText(value.id) && value.id !== '' ? value.id : makeId('aicloud'),
    provider,
    label: isText(value.label) ? value.label : provider,
    apiKey: isText(value.apiKey) ? value.apiKey : '',
    defaultModel: isNonBlank(value.defaultModel) ? value.defaultModel : CLOUD_DEFAULT_MODELS[provider],
  };
}

function readLocalProfile(value: unknown): LocalAiProfile | null {
  if (!isObject(value)) return null;
  if (value.kind !== 'ollama' && value.kind !== 'openai_compatible') return null;
  if (!isNonBlank(value.baseUrl)) return null;
  const profile: LocalAiProfile = {
    id: isText(value.id) && value.id !== '' ? value.id : makeId('ailocal'),
    kind: value.kind,
    label: isText(value.label) ? value.label : value.kind,
    baseUrl: value.baseUrl.trim(),
    defaultModel: isText(value.defaultModel) ? value.defaultModel : '',
  };
  if (isText(value.apiKey)) profile.apiKey = value.apiKey;
  return profile;
}

/** Reads one MCP server entry; null drops it. */
export function readMcpServer(value: unknown): McpServerSettings | null {
  if (!isObject(value)) return null;
  const transport: 'stdio' | 'http' = value.transport === 'http' ? 'http' : 'stdio';
  const command = isText(value.command) ? value.command.trim() : transport === 'stdio' ? 'npx' : '';
  const args = textList(value.args) ?? [];
  const envKeyNames = textList(value.envKeyNames) ?? [];
  const url = isText(value.url) ? value.url.trim() : '';
  const filesystemRoots = textList(value.filesystemRoots);
  const toolAllowlist = textList(value.toolAllowlist);
  if (transport === 'http' ? url === '' : command === '') return null;
  const server: McpServerSettings = {
    id: isText(value.id) && value.id !== '' ? value.id : makeId('mcp'),
    label: isText(value.label) ? value.label : 'MCP server',
    enabled: value.enabled === true,
    transport,
    command: transport === 'stdio' ? command : '',
    args: transport === 'stdio' ? args : [],
    envKeyNames,
    approvalMode: value.approvalMode === 'auto' ? 'auto' : 'prompt',
  };
  if (transport === 'http') {
    server.url = url;
    server.httpAuth = value.httpAuth === 'oauth' ? 'oauth' : 'bearer';
  }
  if (transport === 'stdio' && filesystemRoots) server.filesystemRoots = filesystemRoots;
  if (toolAllowlist) server.toolAllowlist = toolAllowlist;
  // Written in the documented key order.
  return orderMcpServer(server);
}

const MCP_KEY_ORDER: (keyof McpServerSettings)[] = [
  'id',
  'label',
  'enabled',
  'transport',
  'command',
  'args',
  'url',
  'httpAuth',
  'envKeyNames',
  'filesystemRoots',
  'toolAllowlist',
  'approvalMode',
];

export function orderMcpServer(server: McpServerSettings): McpServerSettings {
  const out: Rec = {};
  for (const key of MCP_KEY_ORDER) if (server[key] !== undefined) out[key] = server[key];
  return out as unknown as McpServerSettings;
}

function readMcpServers(value: unknown): McpServerSettings[] {
  if (!Array.isArray(value)) return [];
  return value.map(readMcpServer).filter((s): s is McpServerSettings => s !== null);
}

function readFeatures(value: unknown, chatConnection: AiConnectionRef | undefined): AiSettings['features'] {
  const features: AiSettings['features'] = {};
  if (!isObject(value)) return features;
  for (const feature of AI_FEATURES) {
    const entry = value[feature];
    if (!isObject(entry)) continue;
    const connection = readConnection(entry.connection);
    const model = isText(entry.model) ? entry.model : undefined;
    const mcpServerIds = textList(entry.mcpServerIds);
    if (!connection && !(mcpServerIds && mcpServerIds.length > 0)) {
      if (model !== undefined && model.trim() !== '' && chatConnection) {
        features[feature] = { connection: { ...chatConnection }, model: model.trim() };
      }
      continue;
    }
    const setting: AiFeatureSetting = {};
    if (connection) setting.connection = connection;
    if (model !== undefined) setting.model = model;
    if (mcpServerIds) setting.mcpServerIds = mcpServerIds;
    features[feature] = setting;
  }
  return features;
}

function readCurrentAi(ai: Rec): AiSettings {
  const cloudProfiles = (Array.isArray(ai.cloudProfiles) ? ai.cloudProfiles : [])
    .map(readCloudProfile)
    .filter((p): p is CloudAiProfile => p !== null);
  const localProfiles = (Array.isArray(ai.localProfiles) ? ai.localProfiles : [])
    .map(readLocalProfile)
    .filter((p): p is LocalAiProfile => p !== null);
  const chatConnection = readConnection(ai.chatConnection);
  const chatModel = isText(ai.chatModel) ? ai.chatModel : undefined;
  const features = readFeatures(ai.features, chatConnection);
  if (chatConnection && !features.chat) {
    features.chat = { connection: { ...chatConnection } };
    if (chatModel !== undefined) features.chat.model = chatModel;
  }
  const result: AiSettings = {
    cloudProfiles,
    localProfiles,
    features,
    fetchModelsOnStartup: typeof ai.fetchModelsOnStartup === 'boolean' ? ai.fetchModelsOnStartup : true,
    mcpServers: readMcpServers(ai.mcpServers),
  };
  if (chatConnection) result.chatConnection = chatConnection;
  if (chatModel !== undefined) result.chatModel = chatModel;
  return result;
}

/** The older single-provider form {provider, apiKey, model, ollamaBaseUrl}. */
function readLegacyAi(ai: Rec): AiSettings {
  const cloudProfiles: CloudAiProfile[] = [];
  const localProfiles: LocalAiProfile[] = [];
  const provider = ai.provider;
  const model = isNonBlank(ai.model) ? ai.model : undefined;
  if ((provider === 'gemini' || provider === 'openai' || provider === 'anthropic') && isNonBlank(ai.apiKey)) {
    cloudProfiles.push({
      id: makeId('aicloud'),
      provider,
      label: provider,
      apiKey: ai.apiKey,
      defaultModel: model ?? CLOUD_DEFAULT_MODELS[provider],
    });
  } else if (provider === 'ollama') {
    localProfiles.push({
      id: makeId('ailocal'),
      kind: 'ollama',
      label: 'Ollama',
      baseUrl: isNonBlank(ai.ollamaBaseUrl) ? ai.ollamaBaseUrl.trim() : 'http://localhost:11434',
      defaultModel: model ?? 'llama3.2',
    });
  }
  const result: AiSettings = { cloudProfiles, localProfiles, features: {}, mcpServers: readMcpServers(ai.mcpServers) };
  const chosen = cloudProfiles[0]
    ? { ref: { type: 'cloud' as const, profileId: cloudProfiles[0].id }, model: cloudProfiles[0].defaultModel }
    : localProfiles[0]
      ? { ref: { type: 'local' as const, profileId: localProfiles[0].id }, model: localProfiles[0].defaultModel }
      : null;
  if (chosen) {
    result.chatConnection = chosen.ref;
    result.chatModel = chosen.model;
    result.features = { chat: { connection: { ...chosen.ref }, model: chosen.model } };
  }
  return result;
}

function readAi(value: unknown): AiSettings {
  if (!isObject(value)) return defaultAiSettings();
  if ('cloudProfiles' in value || 'localProfiles' in value) return readCurrentAi(value);
  return readLegacyAi(value);
}

/** Repairs a parsed stored record (any version) into a current one. */
export function normalizeSettings(value: unknown): AppSettings {
  if (!isObject(value)) return defaultSettings();
  const d = defaultSettings();
  return {
    schemaVersion: SETTINGS_SCHEMA_VERSION,
    language: oneOf(value.language, ['en', 'hu'], d.language),
    theme: oneOf(value.theme, ['dark', 'light', 'system'], d.theme),
    openLastProjectOnStartup: bool(value.openLastProjectOnStartup, d.openLastProjectOnStartup),
    anonymousUsageAnalytics: bool(value.anonymousUsageAnalytics, d.anonymousUsageAnalytics),
    autosaveEnabled: bool(value.autosaveEnabled, d.autosaveEnabled),
    autosaveDelayMinutes: clampInteger(value.autosaveDelayMinutes, AUTOSAVE_DELAY_RANGE),
    remoteGitCheckEnabled: bool(value.remoteGitCheckEnabled, d.remoteGitCheckEnabled),
    remoteGitCheckIntervalMinutes: clampInteger(value.remoteGitCheckIntervalMinutes, REMOTE_CHECK_INTERVAL_RANGE),
    appearance: readAppearance(value.appearance),
    exportDefaults: readExportDefaults(value.exportDefaults),
    flow: readFlow(value.flow),
    ai: readAi(value.ai),
  };
}

/** Parses stored text; anything unreadable gives the defaults. */
export function parseStoredSettings(text: string | null): AppSettings {
  if (text === null) return defaultSettings();
  try {
    return normalizeSettings(JSON.parse(text));
  } catch {
    return defaultSettings();
  }
}
