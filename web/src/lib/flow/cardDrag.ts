/**
 * Which cards a card drag moves and where. A member of a group moves its
 * group (the members ride along inside it); a selected card moves every
 * selected top-level card; any other card moves alone. Pure, so the drag
 * hook only has to apply the answer.
 */
import type { FlowPosition } from '@/lib/model/types';

/** The part of a canvas card a drag needs. */
export interface DragCard {
  id: string;
  position: FlowPosition;
  selected?: boolean;
  /** The group the canvas binds the card to. */
  parentId?: string;
  /** The stored group membership (set even before the canvas binds it). */
  groupId?: string;
}

export interface CardDragPlan {
  /** The card under the pointer. */
  grabbed: string;
  /** The group that moves in place of a member, if the grabbed card is one. */
  group: string | null;
  /** Start positions of the cards that move, in canvas order. */
  starts: Map<string, FlowPosition>;
}

/** Pointer travel (screen px) before a press becomes a drag. */
export const DRAG_THRESHOLD = 4;

/** The drag of a card, or null when nothing can move (a member whose group is not on the canvas). */
export function planCardDrag(cards: readonly DragCard[], cardId: string): CardDragPlan | null {
  const card = cards.find((c) => c.id === cardId);
  if (!card) return null;
  const parentId = card.parentId ?? card.groupId;
  if (parentId) {
    const group = cards.find((c) => c.id === parentId);
    if (!group) return null;
    return { grabbed: cardId, group: group.id, starts: new Map([[group.id, { ...group.position }]]) };
  }
  const moving = card.selected ? cards.filter((c) => c.selected && !c.parentId) : [card];
  if (!moving.includes(card)) moving.push(card);
  return { grabbed: cardId, group: null, starts: new Map(moving.map((c) => [c.id, { ...c.position }])) };
}

/** Whether a press has travelled far enough (screen px) to be a drag. */
export function passedDragThreshold(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD;
}

/** Canvas positions of the moving cards for a screen-pixel pointer offset at a zoom. */
export function draggedPositions(plan: CardDragPlan, screenDx: number, screenDy: number, zoom: number): { id: string; position: FlowPosition }[] {
  const dx = screenDx / zoom;
  const dy = screenDy / zoom;
  return [...plan.starts].map(([id, s]) => ({ id, position: { x: s.x + dx, y: s.y + dy } }));
}

/**
 * What the end of a drag stores: the moved cards, and for a moved group its
 * members at their (unchanged, group-relative) positions, so the store
 * writes the group and its members as one step.
 */
export function dragEndEntries(
  plan: CardDragPlan,
  screenDx: number,
  screenDy: number,
  zoom: number,
  cards: readonly DragCard[],
): { id: string; position: FlowPosition }[] {
  const entries = draggedPositions(plan, screenDx, screenDy, zoom);
  if (plan.group) {
    for (const c of cards) if (c.parentId === plan.group) entries.push({ id: c.id, position: { ...c.position } });
  }
  return entries;
}
