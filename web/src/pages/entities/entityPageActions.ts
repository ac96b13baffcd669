/** Page actions shared by the toolbar, the empty state and the dialogs. */
import type { AiProviderConfig } from '@/lib/ai/gateway';
import { generateEntityFields } from '@/lib/ai/entityGenerator';
import { entityCsvSample, entityCsvSampleFileName } from '@/lib/entities/csv';
import type { EntityTemplate } from '@/lib/model/types';
import { saveTextFileAs } from '@/lib/persistence/fileDialogs';
import { projectGeneration, useProjectStore } from '@/stores/projectStore';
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

/**
 * Brings a freshly made entity's editor into view and puts the caret in its
 * name (the "name" field, else its first text field). The row is built by the
 * list a few frames later, so this looks for it on the next frames and gives
 * up quietly after a second.
 */
export function revealEntityEditor(entityId: string, frames = 60) {
  const editor = document.querySelector<HTMLElement>(`[data-entity-editor="${CSS.escape(entityId)}"]`);
  if (!editor) {
    if (frames > 0) requestAnimationFrame(() => revealEntityEditor(entityId, frames - 1));
    return;
  }
  const row = editor.closest<HTMLElement>('[data-entity-row]') ?? editor;
  row.scrollIntoView({ block: 'nearest' });
  const name =
    editor.querySelector<HTMLInputElement>('[data-entity-input="name"] input') ??
    editor.querySelector<HTMLInputElement>('[data-entity-input] input:not([type]), [data-entity-input] input[type="text"]');
  name?.focus({ preventScroll: true });
}

// A failed write leaves the page as it was; the save dialog itself is the feedback.
export function saveEntityCsvSample(template: EntityTemplate, title: string) {
  void saveTextFileAs(title, entityCsvSampleFileName(template), entityCsvSample(template), [{ name: 'CSV', extensions: ['csv'] }], 'text/csv').catch(
    () => undefined,
  );
}


/** The open project as one value: a folder, an id and the store's generation (a reload is another opening). */
function openProjectKey(): string | null {
  const { currentProject, projectPath } = store();
  return currentProject ? `${projectPath ?? ''}\u0000${currentProject.meta.id}\u0000${projectGeneration()}` : null;
}

/**
 * Asks the model for a template's fields and creates the entity: in the
 * project and template it was asked for, or not at all when another project
 * was opened or the template removed while the answer was on its way.
 * Returns the new entity's id, or null when nothing was created.
 */
export async function generateEntityInto(
  config: AiProviderConfig | null,
  templateId: string,
  description: string,
  generate: typeof generateEntityFields = generateEntityFields,
): Promise<string | null> {
  const asked = openProjectKey();
  const template = store().currentProject?.data.entityTemplates.find((tm) => tm.id === templateId);
  if (!asked || !template) return null;
  const data = await generate(config, template, description);
  if (openProjectKey() !== asked || !store().currentProject?.data.entityTemplates.some((tm) => tm.id === templateId)) return null;
  const id = store().addEntity(templateId);
  if (!id) return null;
  store().applyEntityData(id, data);
  return id;
}
