/**
 * The dialogs the File menu opens ("Export audio script", "Export to game
 * engine"). Their own features register them here; an item whose dialog is
 * not registered is shown disabled.
 */
import type { ComponentType } from 'react';

export type FileMenuDialogId = 'dialogueScript' | 'engineExport';

const dialogs = new Map<FileMenuDialogId, ComponentType<{ onClose: () => void }>>();

export function registerFileMenuDialog(id: FileMenuDialogId, component: ComponentType<{ onClose: () => void }>): void {
  dialogs.set(id, component);
}

export function fileMenuDialog(id: FileMenuDialogId): ComponentType<{ onClose: () => void }> | undefined {
  return dialogs.get(id);
}
