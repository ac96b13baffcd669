/**
 * The persistence of the settings record in the web view's local storage.
 * The written record never holds a key, whatever the mode.
 */
import type { KeyValueStorage } from '@/lib/persistence/registry';
import { stripSettingsSecrets } from '@/lib/secrets/secrets';
import { applySettings } from './apply';
import { defaultSettings, parseStoredSettings } from './normalize';
import { SETTINGS_STORAGE_KEY, type AppSettings } from './types';

/** The settings read and write one key of the page's storage. */
type PageStorage = Pick<KeyValueStorage, 'getItem' | 'setItem'>;

function pageStorage(): PageStorage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

export interface SettingsStorage {
  load(): AppSettings;
  save(settings: AppSettings): void;
  reset(): AppSettings;
}

export function createSettingsStorage(
  options: { storage?: () => PageStorage | null; apply?: (settings: AppSettings) => void } = {},
): SettingsStorage {
  const storage = options.storage ?? pageStorage;
  const apply = options.apply ?? applySettings;
  const storage_ = {
    load(): AppSettings {
      let settings: AppSettings;
      try {
        settings = parseStoredSettings(storage()?.getItem(SETTINGS_STORAGE_KEY) ?? null);
      } catch {
        settings = defaultSettings();
      }
      apply(settings);
      return settings;
    },
    save(settings: AppSettings): void {
      try {
        storage()?.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(stripSettingsSecrets(settings)));
      } catch (error) {
        console.warn('Failed to save settings', error);
      }
      apply(settings);
    },
    reset(): AppSettings {
      const settings = defaultSettings();
      storage_.save(settings);
      return settings;
    },
  };
  return storage_;
}
