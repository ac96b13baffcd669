/**
 * The few settings the project store reads while it runs. Until the settings
 * store is connected (`connectStoreSettings`), the defaults apply: autosave
 * on, 5 minutes, an undo depth of 50. Tests set values with `setStoreSettings`.
 */
export interface StoreSettings {
  autosaveEnabled: boolean;
  /** 1 to 30. */
  autosaveDelayMinutes: number;
  /** `flow.undoHistoryLimit`, clamped by the undo history at each use. */
  undoHistoryLimit: number;
  /** `defaultNoteVisibility` for new note cards. */
  defaultNoteVisibility: string;
}

export const DEFAULT_STORE_SETTINGS: Readonly<StoreSettings> = Object.freeze({
  autosaveEnabled: true,
  autosaveDelayMinutes: 5,
  undoHistoryLimit: 50,
  defaultNoteVisibility: 'private',
});

let overrides: Partial<StoreSettings> = {};
let source: (() => Partial<StoreSettings>) | null = null;

/** The current values; the connected source wins over the defaults, overrides over both. */
export function getStoreSettings(): StoreSettings {
  const fromSource = source ? source() : {};
  const merged = { ...DEFAULT_STORE_SETTINGS, ...fromSource, ...overrides };
  return {
    autosaveEnabled: merged.autosaveEnabled !== false,
    autosaveDelayMinutes: clampDelay(merged.autosaveDelayMinutes),
    undoHistoryLimit: merged.undoHistoryLimit,
    defaultNoteVisibility:
      typeof merged.defaultNoteVisibility === 'string' ? merged.defaultNoteVisibility : 'private',
  };
}

function clampDelay(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_STORE_SETTINGS.autosaveDelayMinutes;
  return Math.min(30, Math.max(1, value));
}

/** Called once by the frame with a reader of the settings store. */
export function connectStoreSettings(read: (() => Partial<StoreSettings>) | null): void {
  source = read;
}

/** Sets values directly (tests, and callers without a settings store). */
export function setStoreSettings(values: Partial<StoreSettings>): void {
  overrides = { ...overrides, ...values };
}

export function resetStoreSettings(): void {
  overrides = {};
  source = null;
}
