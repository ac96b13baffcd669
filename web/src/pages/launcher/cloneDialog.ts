/**
 * The clone dialog of the start page. Cloning lands with the cloud
 * collaboration work; until then there is no dialog and the page shows no
 * clone card.
 */
import type { ComponentType } from 'react';

export const CloneProjectDialog: ComponentType<{ onClose: () => void }> | null = null;
