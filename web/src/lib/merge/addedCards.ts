/**
 * Cards new on Main that an update brings into the Draft. Both sides place a
 * new card at the first free spot they see, so a card from Main can land on
 * one the writer added meanwhile: such a card is moved aside to free space
 * (its position is layout, never a decision), and every card from Main is
 * listed for the update's summary.
 */
import { cardGap, estimateCardSize, rectsOverlap, type Rect } from '@/lib/flow/placement';
import type { FlowNode, Project } from '@/lib/model';
import { isPlainObject } from '@/lib/model/records';
import type { MergeAddedCard } from './types';
import { isIdentified, own } from './values';

function flowsOf(project: Project): Record<string, unknown> {
  const data = own(project as unknown as Record<string, unknown>, 'data');
  const flows = isPlainObject(data) ? own(data, 'flows') : undefined;
  return isPlainObject(flows) ? flows : {};
}

function cardsOf(flow: unknown): Record<string, unknown>[] {
  const nodes = isPlainObject(flow) ? own(flow, 'nodes') : undefined;
  return Array.isArray(nodes) ? nodes.filter(isIdentified) : [];
}

function allCardIds(project: Project): Set<string> {
  const ids = new Set<string>();
  const flows = flowsOf(project);
  for (const key of Object.keys(flows)) for (const card of cardsOf(flows[key])) ids.add(card.id as string);
  return ids;
}

function positionOf(card: Record<string, unknown>): { x: number; y: number } | null {
  const position = own(card, 'position');
  if (!isPlainObject(position)) return null;
  const { x, y } = position as { x: unknown; y: unknown };
  return typeof x === 'number' && Number.isFinite(x) && typeof y === 'number' && Number.isFinite(y) ? { x, y } : null;
}

function rectOf(card: Record<string, unknown>, at = positionOf(card)): Rect | null {
  if (!at) return null;
  const size = estimateCardSize(card as unknown as FlowNode);
  return { x: at.x, y: at.y, width: size.width, height: size.height };
}

/** Cards inside one group share its coordinates; group frames hold their members and never count as covering. */
const spaceOf = (card: Record<string, unknown>): string => {
  const data = own(card, 'data');
  const parent = isPlainObject(data) ? own(data, 'parentGroupId') : undefined;
  return typeof parent === 'string' ? parent : '';
};

const labelOf = (card: Record<string, unknown>): string => {
  const data = own(card, 'data');
  const label = isPlainObject(data) ? own(data, 'label') : undefined;
  return typeof label === 'string' ? label.trim() : '';
};

/**
 * Moves each card only Main added off any card it covers in the merged flow,
 * in place in the preview; returns the cards only Main added.
 */
export function placeAddedCards(base: Project, main: Project, draft: Project, preview: Project): MergeAddedCard[] {
  const inBase = allCardIds(base);
  const inMain = allCardIds(main);
  const inDraft = allCardIds(draft);
  const added: MergeAddedCard[] = [];
  const flows = flowsOf(preview);
  for (const flowId of Object.keys(flows)) {
    const cards = cardsOf(flows[flowId]);
    const incoming = new Set(cards.filter((c) => inMain.has(c.id as string) && !inBase.has(c.id as string) && !inDraft.has(c.id as string)).map((c) => c.id as string));
    if (incoming.size === 0) continue;
    // what stays where it is: every card but the incoming ones, which join as they are placed
    const settled = cards.filter((c) => !incoming.has(c.id as string) && c.kind !== 'group');
    for (const card of cards) {
      if (!incoming.has(card.id as string)) continue;
      const entry: MergeAddedCard = { flowId, cardId: card.id as string, label: labelOf(card), nudged: false };
      const rect = card.kind === 'group' ? null : rectOf(card);
      if (rect) {
        const others = settled.filter((c) => spaceOf(c) === spaceOf(card)).map((c) => rectOf(c)).filter((r): r is Rect => r !== null);
        if (others.some((r) => rectsOverlap(rect, r, 0))) {
          const free = freeSpotNear(rect, others);
          card.position = { x: free.x, y: free.y };
          entry.nudged = true;
        }
        settled.push(card);
      }
      added.push(entry);
    }
  }
  return added;
}

/** The nearest spot to the right, then row by row below, where the card covers nothing (with the usual gap). */
function freeSpotNear(rect: Rect, others: readonly Rect[]): { x: number; y: number } {
  const columnStep = rect.width + cardGap;
  const rowStep = rect.height + cardGap;
  for (let row = 0; row < 20; row += 1) {
    for (let column = 0; column < 10; column += 1) {
      if (row === 0 && column === 0) continue;
      const candidate = { ...rect, x: rect.x + column * columnStep, y: rect.y + row * rowStep };
      if (!others.some((r) => rectsOverlap(candidate, r))) return candidate;
    }
  }
  const bottom = Math.max(...others.map((r) => r.y + r.height));
  return { x: rect.x, y: bottom + cardGap };
}
