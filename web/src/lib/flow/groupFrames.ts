/** Group membership on the canvas: parents before members, absolute card places. */
import type { FlowGraph, FlowNode, FlowPosition } from '@/lib/model/types';

/** Each card once, its parent group (when in the list) placed before it. */
export function orderParentsFirst<T extends Pick<FlowNode, 'id' | 'data'>>(cards: readonly T[]): T[] {
  const byId = new Map<string, T>();
  for (const card of cards) if (!byId.has(card.id)) byId.set(card.id, card);
  const placed = new Set<string>();
  const visiting = new Set<string>();
  const out: T[] = [];
  const place = (card: T) => {
    if (placed.has(card.id) || visiting.has(card.id)) return;
    visiting.add(card.id);
    const parentId = card.data?.parentGroupId;
    if (typeof parentId === 'string' && parentId !== card.id) {
      const parent = byId.get(parentId);
      if (parent) place(parent);
    }
    visiting.delete(card.id);
    if (placed.has(card.id)) return;
    placed.add(card.id);
    out.push(card);
  };
  for (const card of cards) place(card);
  return out;
}

/** The card's canvas position: its own plus those of its enclosing groups. */
export function absoluteCardPosition(card: FlowNode, flow: Pick<FlowGraph, 'nodes'>): FlowPosition {
  let x = card.position.x;
  let y = card.position.y;
  const seen = new Set<string>([card.id]);
  let current = card;
  while (typeof current.data?.parentGroupId === 'string') {
    const parentId = current.data.parentGroupId;
    if (seen.has(parentId)) break;
    const parent = flow.nodes.find((n) => n.id === parentId);
    if (!parent) break;
    seen.add(parentId);
    x += parent.position.x;
    y += parent.position.y;
    current = parent;
  }
  return { x, y };
}
