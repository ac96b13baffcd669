/**
 * The story board's script view reads one branch of the card tree as text.
 * Its reading tree treats a card whose parent is missing, or whose walk up
 * comes back on itself, as a root, so every card is readable exactly once.
 */
import type { StoryCard } from '@/lib/model/types';
import { sortStoryCards } from './board';

export interface StoryScriptSelection {
  rootId: string;
  childId: string | null;
  focusId?: string;
}

/** Effective parent of each card in the reading tree (null: a root). */
function readingParents(cards: readonly StoryCard[]): Map<string, string | null> {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const parents = new Map<string, string | null>();
  for (const card of cards) {
    const parent = card.parentId;
    if (parent === null || !byId.has(parent)) {
      parents.set(card.id, null);
      continue;
    }
    // The walk up must reach a root without passing a card twice.
    const seen = new Set<string>([card.id]);
    let current: string | null = parent;
    let cyclic = false;
    while (current !== null) {
      if (seen.has(current)) {
        cyclic = true;
        break;
      }
      seen.add(current);
      const next = byId.get(current);
      current = next && next.parentId !== null && byId.has(next.parentId) ? next.parentId : null;
    }
    parents.set(card.id, cyclic ? null : parent);
  }
  return parents;
}

export function storyReadingRoots(cards: readonly StoryCard[]): StoryCard[] {
  const parents = readingParents(cards);
  return sortStoryCards(cards.filter((c) => parents.get(c.id) === null));
}

export function storyReadingChildren(cards: readonly StoryCard[], cardId: string): StoryCard[] {
  const parents = readingParents(cards);
  return sortStoryCards(cards.filter((c) => parents.get(c.id) === cardId));
}

/** The card and everything below it, depth first in pre-order. */
export function storyReadingBranch(cards: readonly StoryCard[], cardId: string): StoryCard[] {
  const start = cards.find((c) => c.id === cardId);
  if (!start) return [];
  const parents = readingParents(cards);
  const children = new Map<string, StoryCard[]>();
  for (const card of sortStoryCards(cards)) {
    const parent = parents.get(card.id);
    if (parent) children.set(parent, [...(children.get(parent) ?? []), card]);
  }
  const out: StoryCard[] = [];
  const seen = new Set<string>();
  const stack = [start];
  while (stack.length) {
    const card = stack.pop()!;
    if (seen.has(card.id)) continue;
    seen.add(card.id);
    out.push(card);
    const kids = children.get(card.id) ?? [];
    for (let i = kids.length - 1; i >= 0; i -= 1) stack.push(kids[i]);
  }
  return out;
}

export function validateScriptSelection(
  cards: readonly StoryCard[],
  selection: StoryScriptSelection | null | undefined,
): StoryScriptSelection | null {
  if (!selection) return null;
  if (!storyReadingRoots(cards).some((r) => r.id === selection.rootId)) return null;
  if (selection.childId !== null && !storyReadingChildren(cards, selection.rootId).some((c) => c.id === selection.childId)) {
    return { ...selection, childId: null };
  }
  return selection;
}

export function scriptSelectionFor(cards: readonly StoryCard[], cardId: string): StoryScriptSelection | null {
  for (const root of storyReadingRoots(cards)) {
    if (root.id === cardId) return { rootId: root.id, childId: null, focusId: cardId };
    if (!storyReadingBranch(cards, root.id).some((c) => c.id === cardId)) continue;
    const child = storyReadingChildren(cards, root.id).find((c) => storyReadingBranch(cards, c.id).some((d) => d.id === cardId));
    return { rootId: root.id, childId: child ? child.id : null, focusId: cardId };
  }
  return null;
}

/** The next or previous root (no child chosen) or child of the root, wrapping at both ends. */
export function stepScriptSelection(
  cards: readonly StoryCard[],
  selection: StoryScriptSelection,
  step: 1 | -1,
): StoryScriptSelection {
  const items = selection.childId === null ? storyReadingRoots(cards) : storyReadingChildren(cards, selection.rootId);
  const current = selection.childId === null ? selection.rootId : selection.childId;
  const index = items.findIndex((c) => c.id === current);
  if (index < 0 || items.length === 0) return { rootId: selection.rootId, childId: selection.childId };
  const next = items[(index + step + items.length) % items.length];
  return selection.childId === null ? { rootId: next.id, childId: null } : { rootId: selection.rootId, childId: next.id };
}
