/** Story board placement: grid slots, connections, hierarchy links, colours, sizes and the tree layout. */
import { compareCodeUnits } from '@/lib/model/records';
import type { StoryBoardConnection, StoryCard, StoryCardKind, StorySideHandle } from '@/lib/model/types';
import { STORY_SIDE_HANDLES } from '@/lib/model/types';

export const STORY_GRID_COLUMNS = 4;
export const STORY_GRID_COLUMN_STEP = 320;
export const STORY_GRID_ROW_STEP = 220;
export const STORY_CARD_DEFAULT_SIZE = { width: 320, height: 120 } as const;
export const STORY_LAYOUT_SIBLING_GAP = 48;
export const STORY_LAYOUT_ROW_GAP = 96;
export const STORY_LAYOUT_TREE_GAP = 96;
export const STORY_LAYOUT_IDEA_COLUMN_GAP = 160;

export const storyKindColors: Readonly<Record<StoryCardKind, string>> = {
  act: '#ef4444',
  chapter: '#f97316',
  scene: '#eab308',
  beat: '#22c55e',
  idea: '#3b82f6',
};

export interface StoryPoint {
  x: number;
  y: number;
}

export function storyGridPosition(index: number): StoryPoint {
  return {
    x: (index % STORY_GRID_COLUMNS) * STORY_GRID_COLUMN_STEP,
    y: Math.floor(index / STORY_GRID_COLUMNS) * STORY_GRID_ROW_STEP,
  };
}

export function nextStoryGridPosition(cards: readonly StoryCard[]): StoryPoint {
  return storyGridPosition(cards.length);
}

export function storyCardSize(card: Pick<StoryCard, 'boardSize'>): { width: number; height: number } {
  return card.boardSize ? { width: card.boardSize.width, height: card.boardSize.height } : { ...STORY_CARD_DEFAULT_SIZE };
}

export function storyCardColor(card: Pick<StoryCard, 'color' | 'kind'>): string {
  return card.color !== undefined ? card.color : (storyKindColors[card.kind] ?? storyKindColors.idea);
}

export function sortStoryCards<T extends Pick<StoryCard, 'order' | 'id'>>(cards: readonly T[]): T[] {
  return [...cards].sort((a, b) => a.order - b.order || compareCodeUnits(a.id, b.id));
}

export function storyPairKey(a: string, b: string): string {
  return compareCodeUnits(a, b) <= 0 ? `${a}:${b}` : `${b}:${a}`;
}

export function isStorySideHandle(value: unknown): value is StorySideHandle {
  return typeof value === 'string' && (STORY_SIDE_HANDLES as readonly string[]).includes(value);
}

export function canConnectStoryCards(
  cards: readonly StoryCard[],
  connections: readonly StoryBoardConnection[],
  a: string,
  b: string,
): boolean {
  if (a === b) return false;
  if (!cards.some((card) => card.id === a) || !cards.some((card) => card.id === b)) return false;
  const key = storyPairKey(a, b);
  return !connections.some((connection) => storyPairKey(connection.sourceCardId, connection.targetCardId) === key);
}

export interface StoryHierarchyEdge {
  id: string;
  source: string;
  target: string;
}

export function storyHierarchyEdges(cards: readonly StoryCard[]): StoryHierarchyEdge[] {
  const ids = new Set(cards.map((card) => card.id));
  const edges: StoryHierarchyEdge[] = [];
  for (const card of cards) {
    if (card.parentId !== null && card.parentId !== undefined && ids.has(card.parentId)) {
      edges.push({ id: `story-hierarchy:${card.parentId}:${card.id}`, source: card.parentId, target: card.id });
    }
  }
  return edges;
}

/** Grid slots for unplaced cards; connections without self-links, missing ends, repeated pairs or bad handles. */
export function normalizeStoryBoard(
  cards: readonly StoryCard[],
  connections: readonly StoryBoardConnection[],
): { cards: StoryCard[]; connections: StoryBoardConnection[] } {
  const unplaced = cards.filter((card) => card.boardPosition === undefined);
  const slots = new Map<StoryCard, StoryPoint>();
  [...unplaced]
    .sort((a, b) => compareCodeUnits(a.id, b.id))
    .forEach((card, index) => slots.set(card, storyGridPosition(index)));
  const nextCards = cards.map((card) => {
    const slot = slots.get(card);
    return slot ? { ...card, boardPosition: slot } : card;
  });

  const ids = new Set(cards.map((card) => card.id));
  const seen = new Set<string>();
  const nextConnections: StoryBoardConnection[] = [];
  for (const connection of connections) {
    const { sourceCardId, targetCardId } = connection;
    if (sourceCardId === targetCardId || !ids.has(sourceCardId) || !ids.has(targetCardId)) continue;
    const key = storyPairKey(sourceCardId, targetCardId);
    if (seen.has(key)) continue;
    seen.add(key);
    const kept: StoryBoardConnection = { id: connection.id, sourceCardId, targetCardId };
    if (isStorySideHandle(connection.sourceHandle)) kept.sourceHandle = connection.sourceHandle;
    if (isStorySideHandle(connection.targetHandle)) kept.targetHandle = connection.targetHandle;
    nextConnections.push(kept);
  }
  return { cards: nextCards, connections: nextConnections };
}

export interface StoryLayoutEntry {
  id: string;
  position: StoryPoint;
}

/** The automatic tree layout: main trees side by side, idea trees stacked in a column to their right. */
export function storyBoardLayout(cards: readonly StoryCard[]): StoryLayoutEntry[] {
  const byId = new Map<string, StoryCard>();
  for (const card of cards) if (!byId.has(card.id)) byId.set(card.id, card);
  const unique = [...byId.values()];

  // 1. cycles of parent links
  const cyclic = new Set<string>();
  for (const card of unique) {
    const path: string[] = [];
    const onPath = new Map<string, number>();
    let current: StoryCard | undefined = card;
    while (current) {
      if (onPath.has(current.id)) {
        for (const id of path.slice(onPath.get(current.id))) cyclic.add(id);
        break;
      }
      onPath.set(current.id, path.length);
      path.push(current.id);
      current = current.parentId != null ? byId.get(current.parentId) : undefined;
    }
  }

  // 2. roots and children
  const mainRoots: StoryCard[] = [];
  const ideaRoots: StoryCard[] = [];
  const children = new Map<string, StoryCard[]>();
  for (const card of unique) {
    const isRoot = card.parentId == null || !byId.has(card.parentId) || cyclic.has(card.id);
    if (isRoot) {
      (card.kind === 'idea' ? ideaRoots : mainRoots).push(card);
    } else {
      const list = children.get(card.parentId as string) ?? [];
      list.push(card);
      children.set(card.parentId as string, list);
    }
  }
  const childrenOf = (card: StoryCard): StoryCard[] => children.get(card.id) ?? [];
  for (const [key, list] of children) children.set(key, sortStoryCards(list));
  const sortedMain = sortStoryCards(mainRoots);
  const sortedIdeas = sortStoryCards(ideaRoots);

  // 3. measure
  const depthOf = new Map<string, number>();
  const widthOf = new Map<string, number>();
  const rowHeights: number[] = [];
  const measure = (root: StoryCard) => {
    // iterative post-order so deep trees cannot overflow the stack
    const stack: Array<{ card: StoryCard; depth: number; visited: boolean }> = [{ card: root, depth: 0, visited: false }];
    while (stack.length > 0) {
      const top = stack[stack.length - 1];
      if (!top.visited) {
        top.visited = true;
        depthOf.set(top.card.id, top.depth);
        const height = storyCardSize(top.card).height;
        rowHeights[top.depth] = Math.max(rowHeights[top.depth] ?? 0, height);
        const kids = childrenOf(top.card);
        for (let i = kids.length - 1; i >= 0; i -= 1) stack.push({ card: kids[i], depth: top.depth + 1, visited: false });
      } else {
        stack.pop();
        const kids = childrenOf(top.card);
        let sum = 0;
        for (const kid of kids) sum += widthOf.get(kid.id) ?? 0;
        if (kids.length > 1) sum += STORY_LAYOUT_SIBLING_GAP * (kids.length - 1);
        widthOf.set(top.card.id, Math.max(storyCardSize(top.card).width, sum));
      }
    }
  };
  for (const root of sortedMain) measure(root);
  for (const root of sortedIdeas) measure(root);

  // 4. row tops
  const rowTops: number[] = [];
  let top = 0;
  for (let depth = 0; depth < rowHeights.length; depth += 1) {
    rowTops[depth] = top;
    top += (rowHeights[depth] ?? 0) + STORY_LAYOUT_ROW_GAP;
  }

  // 5. placement
  const positions = new Map<string, StoryPoint>();
  const place = (root: StoryCard, left: number, offset: number) => {
    const stack: Array<{ card: StoryCard; left: number }> = [{ card: root, left }];
    while (stack.length > 0) {
      const { card, left: l } = stack.pop() as { card: StoryCard; left: number };
      const subtree = widthOf.get(card.id) ?? 0;
      const own = storyCardSize(card).width;
      positions.set(card.id, { x: l + (subtree - own) / 2, y: rowTops[depthOf.get(card.id) ?? 0] + offset });
      const kids = childrenOf(card);
      if (kids.length === 0) continue;
      let span = 0;
      for (const kid of kids) span += widthOf.get(kid.id) ?? 0;
      span += STORY_LAYOUT_SIBLING_GAP * (kids.length - 1);
      let cursor = l + (subtree - span) / 2;
      for (const kid of kids) {
        stack.push({ card: kid, left: cursor });
        cursor += (widthOf.get(kid.id) ?? 0) + STORY_LAYOUT_SIBLING_GAP;
      }
    }
  };

  // 6. main roots side by side
  let left = 0;
  for (const root of sortedMain) {
    place(root, left, 0);
    left += (widthOf.get(root.id) ?? 0) + STORY_LAYOUT_TREE_GAP;
  }

  // 7. idea column
  const ideaLeft =
    sortedMain.length > 0 ? Math.max(0, left - STORY_LAYOUT_TREE_GAP) + STORY_LAYOUT_IDEA_COLUMN_GAP : 0;
  let offset = 0;
  for (const root of sortedIdeas) {
    place(root, ideaLeft, offset);
    let bottom = 0;
    const stack = [root];
    while (stack.length > 0) {
      const card = stack.pop() as StoryCard;
      bottom = Math.max(bottom, rowTops[depthOf.get(card.id) ?? 0] + storyCardSize(card).height);
      stack.push(...childrenOf(card));
    }
    offset += bottom + STORY_LAYOUT_TREE_GAP;
  }

  // 8. every card once, by id
  return [...positions.entries()]
    .sort(([a], [b]) => compareCodeUnits(a, b))
    .map(([id, position]) => ({ id, position }));
}
