/** The clone dialog of the start page (its card shows while Git is available on the desktop). */
import type { ComponentType } from 'react';
import { CloneProjectDialog as Dialog } from './CloneProjectDialog';

export const CloneProjectDialog: ComponentType<{ onClose: () => void }> | null = Dialog;
