/** Page actions shared by the toolbar, the empty state and the dialogs. */
import { entityCsvSample, entityCsvSampleFileName } from '@/lib/entities/csv';
import type { EntityTemplate } from '@/lib/model/types';
import { saveTextFileAs } from '@/lib/persistence/fileDialogs';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';

const store = () => useProjectStore.getState();
const ui = () => useUiStore.getState();

/** Makes a new template active with nothing expanded; shared by the empty state and the toolbar. */
export function createTemplate(name: string) {
  const id = store().addEntityTemplate(name);
  if (id) {
    ui().setSelectedEntityTemplateId(id);
    ui().setSelectedEntityId(null);
  }
}

/** Selects a template and one of its entities (a new entity, an import's or a generator's answer). */
export function showEntity(templateId: string, entityId: string | null | undefined) {
  ui().setSelectedEntityTemplateId(templateId);
  ui().setSelectedEntityId(entityId || null);
}

// A failed write leaves the page as it was; the save dialog itself is the feedback.
export function saveEntityCsvSample(template: EntityTemplate, title: string) {
  void saveTextFileAs(title, entityCsvSampleFileName(template), entityCsvSample(template), [{ name: 'CSV', extensions: ['csv'] }], 'text/csv').catch(
    () => undefined,
  );
}

