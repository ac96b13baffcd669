/**
 * Bringing a dialogue script into the open flow. The scenes come already read
 * (the dialog reads them for its preview), so what is imported is exactly what
 * the writer saw.
 */
import { importDialogueScenes, type DialogueImportOptions, type DialogueImportResult } from '@/lib/dialogue/importScenes';
import type { DialogueImportScene } from '@/lib/dialogue/scriptImport';
import { applyCanvasPackage, buildCanvasPackage, type CanvasPackage, type CanvasPackageImportResult } from '@/lib/flow/canvasPackage';
import { normalizeProject, syncDerivedVariables } from '@/lib/model/normalize';
import type { FlowPosition } from '@/lib/model/types';
import { validateProject } from '@/lib/model/validate';
import { useUiStore } from './uiStore';
import type { StoreContext } from './projectStoreTypes';

export interface DialogueScriptActions {
  /** One undoable edit; null, with nothing changed, when the script cannot be imported. */
  importDialogueScript(scenes: DialogueImportScene[], options?: DialogueImportOptions): DialogueImportResult | null;
  /** The open flow as a package; null without one. */
  exportCanvasPackage(): CanvasPackage | null;
  /**
   * One undoable edit that selects the new flow card; null without an open
   * flow or under the merge lock. A package whose result this program could
   * not save throws, with nothing changed.
   */
  importCanvasPackage(pkg: CanvasPackage, position: FlowPosition): CanvasPackageImportResult | null;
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

    exportCanvasPackage() {
      const { currentProject, currentFlowId } = ctx.getState();
      if (!currentProject || !currentFlowId || !Object.hasOwn(currentProject.data.flows, currentFlowId)) return null;
      return buildCanvasPackage(currentProject, currentFlowId);
    },

    importCanvasPackage(pkg, position) {
      const { currentProject, currentFlowId } = ctx.getState();
      if (!currentProject || !currentFlowId || !Object.hasOwn(currentProject.data.flows, currentFlowId)) return null;
      let result: CanvasPackageImportResult | null = null;
      // A package comes from elsewhere: what it makes must pass as a project file would, or nothing changes.
      const ok = ctx.commit(
        (project) => {
          const applied = applyCanvasPackage(project, currentFlowId, pkg, position);
          const next = validateProject(normalizeProject(syncDerivedVariables(applied.project)));
          result = { ...applied, project: next };
          return next;
        },
        { historyBatch: false },
      );
      if (!ok || !result) return null;
      const done: CanvasPackageImportResult = result;
      if (done.pastedNodeIds.length > 0) useUiStore.getState().setSelectedFlowNodeIds(done.pastedNodeIds);
      return done;
    },
  };
}
