/**
 * Connects the stores to each other and to the page's real services: the
 * project store gets storage, the writer queue, the change detector, asset
 * URLs and dialogs; it reads its settings from the settings store and
 * reports usage events through the analytics sender.
 */
import { loadAiModelCatalog, normalizeFeatureSelections } from '@/lib/ai/catalog';
import { connectStoreSettings } from '@/lib/settings/accessor';
import { connectUsageEvents } from '@/lib/telemetry/hook';
import { captureUsageEvent } from '@/lib/telemetry/usage';
import { applyUndoHistoryLimit, useProjectStore } from '@/stores/projectStore';
import { bindDefaultProjectStoreServices } from '@/stores/projectStoreBindings';
import { hasStoreServices } from '@/stores/projectStoreServices';
import { connectSettingsStoreHooks, useSettingsStore } from '@/stores/settingsStore';

let connected = false;

export function connectStores(): void {
  if (connected) return;
  connected = true;
  if (!hasStoreServices()) bindDefaultProjectStoreServices();
  connectStoreSettings(() => {
    const s = useSettingsStore.getState().settings;
    return {
      autosaveEnabled: s.autosaveEnabled,
      autosaveDelayMinutes: s.autosaveDelayMinutes,
      undoHistoryLimit: s.flow.undoHistoryLimit,
      defaultNoteVisibility: s.flow.defaultNoteVisibility,
    };
  });
  connectUsageEvents((name, props) => {
    void captureUsageEvent(name, { enabled: useSettingsStore.getState().settings.anonymousUsageAnalytics }, props ?? {});
  });
  connectSettingsStoreHooks({
    rescheduleAutosave: () => useProjectStore.getState().rescheduleAutosave(),
    applyUndoHistoryLimit: (limit) => applyUndoHistoryLimit(limit),
    openProjectFolder: () => useProjectStore.getState().projectPath,
    loadAiModelCatalog: async () => {
      await loadAiModelCatalog();
    },
    reconcileFeatureModels: normalizeFeatureSelections,
  });
}
