/** The application's preferences record and its parts. */

export const SETTINGS_SCHEMA_VERSION = 9;
export const SETTINGS_STORAGE_KEY = 'quillmark:settings';

export type Language = 'en' | 'hu';
export type ThemeSetting = 'dark' | 'light' | 'system';
export type UiDensity = 'compact' | 'comfortable' | 'spacious';
export type TextSize = 'small' | 'normal' | 'large';
export type ModifierKey = 'ctrl' | 'alt' | 'shift' | 'meta';
export type DragModifier = ModifierKey | 'middle';
export type CanvasScroll = 'zoom' | 'pan';
export type NoteVisibility = 'private' | 'public';
export type DialogueFormat = 'csv' | 'markdown' | 'json' | 'jsonl';

export interface AppearanceSettings {
  uiDensity: UiDensity;
  baseTextSize: TextSize;
  editorTextSize: TextSize;
}

export interface ExportDefaultSettings {
  engineTarget: 'unreal';
  dialogueFormat: DialogueFormat;
}

export interface FlowSettings {
  cardImagePreviewPx: number;
  aiChatContextModifier: ModifierKey;
  canvasDragModifier: DragModifier;
  canvasScroll: CanvasScroll;
  leftClickMovesNodes: boolean;
  undoHistoryLimit: number;
  sharpFlowEdges: boolean;
  edgeDirectionAnimation: boolean;
  smartCardLayout: boolean;
  defaultNoteVisibility: NoteVisibility;
}

export const AI_FEATURES = ['chat', 'dialogueCopilot', 'flowBuild', 'imageGen', 'textToSpeech'] as const;
export type AiFeature = (typeof AI_FEATURES)[number];

export const CLOUD_PROVIDERS = ['gemini', 'openai', 'anthropic', 'deepseek', 'groq', 'openrouter', 'mistral'] as const;
export type CloudProvider = (typeof CLOUD_PROVIDERS)[number];

export const CLOUD_DEFAULT_MODELS: Readonly<Record<CloudProvider, string>> = {
  gemini: 'gemini-2.0-flash',
  openai: 'gpt-4o-mini',
  anthropic: 'claude-3-5-haiku-latest',
  deepseek: 'deepseek-chat',
  groq: 'llama-3.3-70b-versatile',
  openrouter: 'openai/gpt-4o-mini',
  mistral: 'mistral-small-latest',
};

export type LocalAiKind = 'ollama' | 'openai_compatible';

export interface AiConnectionRef {
  type: 'cloud' | 'local';
  profileId: string;
}

export interface AiFeatureSetting {
  connection?: AiConnectionRef;
  model?: string;
  mcpServerIds?: string[];
}

export interface CloudAiProfile {
  id: string;
  provider: CloudProvider;
  label: string;
  apiKey: string;
  defaultModel: string;
}

export interface LocalAiProfile {
  id: string;
  kind: LocalAiKind;
  label: string;
  baseUrl: string;
  defaultModel: string;
  apiKey?: string;
}

export interface McpServerSettings {
  id: string;
  label: string;
  enabled: boolean;
  transport: 'stdio' | 'http';
  command: string;
  args: string[];
  url?: string;
  httpAuth?: 'bearer' | 'oauth';
  envKeyNames: string[];
  filesystemRoots?: string[];
  toolAllowlist?: string[];
  approvalMode: 'prompt' | 'auto';
}

export interface AiSettings {
  cloudProfiles: CloudAiProfile[];
  localProfiles: LocalAiProfile[];
  features: Partial<Record<AiFeature, AiFeatureSetting>>;
  fetchModelsOnStartup?: boolean;
  mcpServers: McpServerSettings[];
  chatConnection?: AiConnectionRef;
  chatModel?: string;
}

export interface AppSettings {
  schemaVersion: number;
  language: Language;
  theme: ThemeSetting;
  openLastProjectOnStartup: boolean;
  anonymousUsageAnalytics: boolean;
  autosaveEnabled: boolean;
  autosaveDelayMinutes: number;
  remoteGitCheckEnabled: boolean;
  remoteGitCheckIntervalMinutes: number;
  appearance: AppearanceSettings;
  exportDefaults: ExportDefaultSettings;
  flow: FlowSettings;
  ai: AiSettings;
}
