/**
 * Bringing a dialogue script into the open flow. The scenes come already read
 * (the dialog reads them for its preview), so what is imported is exactly what
 * the writer saw.
 */
import { importDialogueScenes, type DialogueImportOptions, type DialogueImportResult } from '@/lib/dialogue/importScenes';
import type { DialogueImportScene } from '@/lib/dialogue/scriptImport';
import type { StoreContext } from './projectStoreTypes';

export interface DialogueScriptActions {
  /** One undoable edit; null, with nothing changed, when the script cannot be imported. */
  importDialogueScript(scenes: DialogueImportScene[], options?: DialogueImportOptions): DialogueImportResult | null;
}

export function createDialogueScriptActions(ctx: StoreContext): DialogueScriptActions {
  return {
    importDialogueScript(scenes, options = {}) {
      const { currentProject, currentFlowId } = ctx.getState();
      if (!currentProject || !currentFlowId || !Array.isArray(scenes)) return null;
      let result: DialogueImportResult | null = null;
      try {
        const ok = ctx.commit(
          (project) => {
            result = importDialogueScenes(project, currentFlowId, scenes, {
              createMissingCharacters: options?.createMissingCharacters === true,
            });
            return result.project;
          },
          { historyBatch: false },
        );
        return ok ? result : null;
      } catch {
        // The edit path runs the updater before it records anything, so a
        // throw leaves neither a change nor an undo step.
        return null;
      }
    },
  };
}
