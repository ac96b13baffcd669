/**
 * The story board's outline: rows in display order, which rows show, where a
 * drop lands, and the small labels a row carries. Pure; the page renders.
 */
import type { FlowGraph, StoryCard } from '@/lib/model/types';
import { sortStoryCards } from './board';
import type { StoryPlacement } from './storyTree';

export interface StoryOutlineRow {
  card: StoryCard;
  depth: number;
}

/** The card's parent chain, nearest first; ends after a missing id and before a repeated one. */
export function storyCardAncestors(cards: readonly StoryCard[], cardId: string): string[] {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const out: string[] = [];
  const seen = new Set<string>([cardId]);
  let parent = byId.get(cardId)?.parentId ?? null;
  while (parent !== null && !seen.has(parent)) {
    out.push(parent);
    seen.add(parent);
    const next = byId.get(parent);
    if (!next) break;
    parent = next.parentId ?? null;
  }
  return out;
}

export function hasLiveFlowLink(card: Pick<StoryCard, 'linkedFlowId'>, flows: readonly Pick<FlowGraph, 'id'>[]): boolean {
  return !!card.linkedFlowId && flows.some((f) => f.id === card.linkedFlowId);
}

/**
 * Rows depth first from the root level (a card whose parent is missing is a
 * root card); cards caught in a cycle of parents follow at depth 0 with
 * their remaining descendants.
 */
export function flattenStoryOutline(cards: readonly StoryCard[]): StoryOutlineRow[] {
  const ids = new Set(cards.map((c) => c.id));
  const groups = new Map<string | null, StoryCard[]>();
  for (const card of cards) {
    const parent = card.parentId !== null && ids.has(card.parentId) ? card.parentId : null;
    const list = groups.get(parent);
    if (list) list.push(card);
    else groups.set(parent, [card]);
  }
  for (const [key, list] of groups) groups.set(key, sortStoryCards(list));
  const rows: StoryOutlineRow[] = [];
  const emitted = new Set<string>();
  const walk = (card: StoryCard, depth: number) => {
    // An explicit stack keeps deep outlines off the call stack.
    const stack: StoryOutlineRow[] = [{ card, depth }];
    while (stack.length) {
      const row = stack.pop()!;
      if (emitted.has(row.card.id)) continue;
      emitted.add(row.card.id);
      rows.push(row);
      const children = groups.get(row.card.id) ?? [];
      for (let i = children.length - 1; i >= 0; i -= 1) stack.push({ card: children[i], depth: row.depth + 1 });
    }
  };
  for (const root of groups.get(null) ?? []) walk(root, 0);
  for (const card of sortStoryCards(cards)) if (!emitted.has(card.id)) walk(card, 0);
  return rows;
}

/** A row shows when every ancestor is expanded. */
export function isStoryRowVisible(cards: readonly StoryCard[], cardId: string, expanded: ReadonlySet<string>): boolean {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const seen = new Set<string>([cardId]);
  let parent = byId.get(cardId)?.parentId ?? null;
  while (parent !== null && byId.has(parent) && !seen.has(parent)) {
    if (!expanded.has(parent)) return false;
    seen.add(parent);
    parent = byId.get(parent)!.parentId ?? null;
  }
  return true;
}

/** Where a drop lands by the pointer's height within the row (0 top, 1 bottom). */
export function storyDropPlacement(fraction: number): StoryPlacement {
  if (fraction < 0.25) return 'before';
  if (fraction > 0.75) return 'after';
  return 'inside';
}

/** "09:00", or "09:00–17:30" when a different end time exists; empty without a start time. */
export function storyTimeLabel(card: Pick<StoryCard, 'timelineStartTime' | 'timelineEndTime'>): string {
  const start = card.timelineStartTime;
  if (!start) return '';
  const end = card.timelineEndTime;
  return end && end !== start ? `${start}–${end}` : start;
}
