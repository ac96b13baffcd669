/**
 * How a choice of the simulated player reads: a connection's own label or
 * branch as it is, and a side or pin connection without a label as the pin's
 * label or "Next" (never a handle id).
 */
import type { TFunction } from 'i18next';
import { parseContainerOutHandle } from '@/lib/flow/handles';
import type { Project } from '@/lib/model/types';

const SIDES = new Set(['right', 'left', 'top', 'bottom']);

function pinLabel(project: Project | null | undefined, pinId: string): string {
  if (!project) return '';
  for (const flow of Object.values(project.data.flows)) {
    const pin = flow.nodes.find((n) => n.id === pinId);
    if (pin) return typeof pin.data.label === 'string' ? pin.data.label.trim() : '';
  }
  return '';
}

/** The text of a choice label from the simulation (a connection label, else its source handle). */
export function choiceText(project: Project | null | undefined, label: string, t: TFunction): string {
  const pin = parseContainerOutHandle(label);
  if (pin) return pinLabel(project, pin.pinNodeId) || t('ai.simulatedPlayer.next');
  if (SIDES.has(label)) return t('ai.simulatedPlayer.next');
  return label;
}
