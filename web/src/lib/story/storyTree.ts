/**
 * Tree edits of the story board's cards and thread-list edits. Each returns a
 * new list; sibling orders of the lists a move touches are renumbered from 0.
 */
import { makeId } from '@/lib/model/ids';
import type { StoryCard, StoryThread } from '@/lib/model/types';
import { sortStoryCards } from './board';
import { filterThreadIds, normalizeStoryThreads } from './threads';

export type StoryTreeMove = 'up' | 'down' | 'indent' | 'outdent';
export type StoryPlacement = 'before' | 'after' | 'inside';

const parentOf = (card: Pick<StoryCard, 'parentId'>): string | null =>
  typeof card.parentId === 'string' ? card.parentId : null;

function siblingsOf(cards: readonly StoryCard[], parentId: string | null, exceptId?: string): StoryCard[] {
  return sortStoryCards(cards.filter((c) => parentOf(c) === parentId && c.id !== exceptId));
}

/** True when `ancestorId` is `id` itself or one of its ancestors (cycle-safe). */
export function isStoryAncestor(cards: readonly StoryCard[], ancestorId: string, id: string): boolean {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const seen = new Set<string>();
  let current: string | null = id;
  while (current !== null && !seen.has(current)) {
    if (current === ancestorId) return true;
    seen.add(current);
    const card = byId.get(current);
    current = card ? parentOf(card) : null;
  }
  return false;
}

/** Applies parent and order for the listed sibling groups; every other card is kept as it is. */
function applyGroups(cards: readonly StoryCard[], groups: { parentId: string | null; ids: string[] }[]): StoryCard[] {
  const placement = new Map<string, { parentId: string | null; order: number }>();
  for (const group of groups) group.ids.forEach((id, order) => placement.set(id, { parentId: group.parentId, order }));
  return cards.map((card) => {
    const place = placement.get(card.id);
    if (!place || (parentOf(card) === place.parentId && card.order === place.order)) return card;
    return { ...card, parentId: place.parentId, order: place.order };
  });
}

export function newStoryCard(time: string, parentId: string | null): StoryCard {
  return {
    id: makeId('story'),
    parentId,
    kind: 'idea',
    title: 'Untitled story card',
    summary: '',
    content: '',
    order: 0,
    createdAt: time,
    updatedAt: time,
  };
}

export function moveStoryCardInTree(cards: readonly StoryCard[], cardId: string, move: StoryTreeMove): StoryCard[] {
  const card = cards.find((c) => c.id === cardId);
  if (!card) return [...cards];
  const parentId = parentOf(card);
  const siblings = siblingsOf(cards, parentId);
  const index = siblings.findIndex((c) => c.id === cardId);
  const ids = siblings.map((c) => c.id);
  switch (move) {
    case 'up':
    case 'down': {
      const other = move === 'up' ? index - 1 : index + 1;
      if (other < 0 || other >= ids.length) return [...cards];
      [ids[index], ids[other]] = [ids[other], ids[index]];
      return applyGroups(cards, [{ parentId, ids }]);
    }
    case 'indent': {
      if (index <= 0) return [...cards];
      const newParent = siblings[index - 1];
      // Only damaged data has the sibling above inside the card's own branch.
      if (isStoryAncestor(cards, cardId, newParent.id)) return [...cards];
      const rest = ids.filter((id) => id !== cardId);
      const children = siblingsOf(cards, newParent.id, cardId).map((c) => c.id);
      return applyGroups(cards, [
        { parentId, ids: rest },
        { parentId: newParent.id, ids: [...children, cardId] },
      ]);
    }
    case 'outdent': {
      if (parentId === null) return [...cards];
      const parent = cards.find((c) => c.id === parentId);
      if (!parent) return [...cards];
      const grandParentId = parentOf(parent);
      if (grandParentId !== null && isStoryAncestor(cards, cardId, grandParentId)) return [...cards];
      const rest = ids.filter((id) => id !== cardId);
      const uncles = siblingsOf(cards, grandParentId, cardId).map((c) => c.id);
      uncles.splice(uncles.indexOf(parent.id) + 1, 0, cardId);
      return applyGroups(cards, [
        { parentId, ids: rest },
        { parentId: grandParentId, ids: uncles },
      ]);
    }
    default:
      return [...cards];
  }
}

export function placeStoryCard(
  cards: readonly StoryCard[],
  cardId: string,
  targetId: string,
  placement: StoryPlacement,
): StoryCard[] {
  const card = cards.find((c) => c.id === cardId);
  const target = cards.find((c) => c.id === targetId);
  if (!card || !target || cardId === targetId) return [...cards];
  // The card may not land inside its own subtree.
  if (isStoryAncestor(cards, cardId, targetId)) return [...cards];
  const oldParent = parentOf(card);
  const newParent = placement === 'inside' ? target.id : parentOf(target);
  const newSiblings = siblingsOf(cards, newParent, cardId).map((c) => c.id);
  if (placement === 'inside') newSiblings.push(cardId);
  else if (placement === 'before' || placement === 'after') {
    const at = newSiblings.indexOf(target.id) + (placement === 'after' ? 1 : 0);
    newSiblings.splice(at, 0, cardId);
  } else return [...cards];
  const groups = [{ parentId: newParent, ids: newSiblings }];
  if (oldParent !== newParent) groups.unshift({ parentId: oldParent, ids: siblingsOf(cards, oldParent, cardId).map((c) => c.id) });
  return applyGroups(cards, groups);
}

export function removeStoryCardKeepChildren(cards: readonly StoryCard[], cardId: string): StoryCard[] {
  const card = cards.find((c) => c.id === cardId);
  if (!card) return [...cards];
  const parentId = parentOf(card);
  // A card caught in a cycle of parents would hand its children itself as parent.
  if (parentId !== null && isStoryAncestor(cards, cardId, parentId)) return [...cards];
  const ids: string[] = [];
  for (const sibling of siblingsOf(cards, parentId)) {
    if (sibling.id === cardId) ids.push(...siblingsOf(cards, cardId).map((c) => c.id));
    else ids.push(sibling.id);
  }
  return applyGroups(
    cards.filter((c) => c.id !== cardId),
    [{ parentId, ids }],
  );
}

export function appendStoryThread(threads: readonly StoryThread[], thread: StoryThread): StoryThread[] {
  return normalizeStoryThreads([...threads, { ...thread, order: threads.length }]);
}

export function patchStoryThread(
  threads: readonly StoryThread[],
  id: string,
  patch: { name?: unknown; color?: unknown },
): StoryThread[] {
  return normalizeStoryThreads(
    threads.map((thread) => {
      if (thread.id !== id) return thread;
      const next = { ...thread };
      if (typeof patch.name === 'string') next.name = patch.name;
      if (Object.hasOwn(patch, 'color')) next.color = typeof patch.color === 'string' ? patch.color : '';
      return next;
    }),
  );
}

export function reorderStoryThreadList(threads: readonly StoryThread[], from: number, to: number): StoryThread[] {
  const list = normalizeStoryThreads(threads);
  const inRange = (i: number) => Number.isInteger(i) && i >= 0 && i < list.length;
  if (!inRange(from) || !inRange(to)) return list;
  const [moved] = list.splice(from, 1);
  list.splice(to, 0, moved);
  return list.map((thread, order) => (thread.order === order ? thread : { ...thread, order }));
}

export function removeStoryThread(
  threads: readonly StoryThread[],
  cards: readonly StoryCard[],
  id: string,
): { threads: StoryThread[]; cards: StoryCard[] } {
  const nextThreads = normalizeStoryThreads(threads.filter((t) => t.id !== id));
  const nextCards = cards.map((card) => {
    if (!Array.isArray(card.threadIds) || !card.threadIds.includes(id)) return card;
    const next = { ...card };
    const kept = card.threadIds.filter((t) => t !== id);
    if (kept.length > 0) next.threadIds = kept;
    else delete next.threadIds;
    return next;
  });
  return { threads: nextThreads, cards: nextCards };
}

/** A card's thread ids reduced to existing threads; the key goes when none remain. */
export function withFilteredThreadIds(card: StoryCard, threadIds: string[] | undefined, threads: readonly StoryThread[]): StoryCard {
  const filtered = filterThreadIds(threadIds, threads);
  const next = { ...card };
  if (filtered) next.threadIds = filtered;
  else delete next.threadIds;
  return next;
}
