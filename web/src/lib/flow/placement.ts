/**
 * Card geometry that does not depend on drawing: assumed card sizes, handle
 * points, overlap, and where a new card goes. Canvas units; a card's position
 * is its top-left corner.
 */
import type { FlowNode, FlowPosition } from '@/lib/model/types';

export interface Size {
  width: number;
  height: number;
}

export interface Rect extends Size {
  x: number;
  y: number;
}

export const defaultCardSize: Readonly<Size> = Object.freeze({ width: 240, height: 140 });
export const cardGap = 32;
export const edgeHitDistance = 48;

/** A scene card: a dialogue card with an inner flow or a non-empty cast list. */
export function isSceneDialogue(card: Pick<FlowNode, 'kind' | 'data'>): boolean {
  if (card.kind !== 'dialogue') return false;
  const data = card.data ?? ({} as FlowNode['data']);
  return (
    (typeof data.childFlowId === 'string' && data.childFlowId !== '') ||
    (Array.isArray(data.speakerEntityIds) && data.speakerEntityIds.length > 0)
  );
}

const isSize = (v: unknown): v is Size =>
  !!v &&
  typeof v === 'object' &&
  typeof (v as Size).width === 'number' &&
  typeof (v as Size).height === 'number';

export function estimateCardSize(card: Pick<FlowNode, 'kind' | 'data'>): Size {
  const data = card.data ?? ({} as FlowNode['data']);
  if (card.kind === 'group') return isSize(data.groupSize) ? { ...data.groupSize } : { width: 320, height: 200 };
  if (isSize(data.cardSize)) return { width: data.cardSize.width, height: data.cardSize.height };
  const width = 240;
  switch (card.kind) {
    case 'dialogue': {
      if (!isSceneDialogue(card)) return { width, height: 220 };
      let height = 308;
      const content = typeof data.content === 'string' ? data.content.trim() : '';
      if (content !== '') height += Math.min(20 * content.split(/\r?\n/).length, 140);
      if (data.imageAssetId || data.speakerEntityId) height = Math.max(height, 250);
      return { width, height: Math.min(height, 520) };
    }
    case 'condition':
    case 'puzzle':
      return { width, height: 240 };
    case 'instruction':
      return { width, height: 230 };
    case 'trigger':
    case 'inventory':
    case 'timer':
    case 'audio':
      return { width, height: 180 };
    case 'hub':
    case 'task':
    case 'clue':
      return { width, height: 130 };
    default:
      return { width, height: 140 };
  }
}

export function estimateCardSizes(cards: readonly FlowNode[]): Map<string, Size> {
  return new Map(cards.map((c) => [c.id, estimateCardSize(c)]));
}

export function cardRect(position: FlowPosition, size: Size = defaultCardSize): Rect {
  return { x: position.x, y: position.y, width: size.width, height: size.height };
}

export function rectsOverlap(a: Rect, b: Rect, gap = cardGap): boolean {
  return !(
    a.x + a.width + gap <= b.x ||
    b.x + b.width + gap <= a.x ||
    a.y + a.height + gap <= b.y ||
    b.y + b.height + gap <= a.y
  );
}

/** The first free default-size slot, row by row from the anchor (14 rows of 10 columns). */
export function findFreeSlot(cards: readonly Pick<FlowNode, 'position'>[], anchor: FlowPosition): FlowPosition {
  const rects = cards.map((c) => cardRect(c.position));
  const columnStep = defaultCardSize.width + cardGap;
  const rowStep = defaultCardSize.height + cardGap;
  for (let row = 0; row < 14; row++) {
    for (let column = 0; column < 10; column++) {
      const candidate = { x: anchor.x + column * columnStep, y: anchor.y + row * rowStep };
      const rect = cardRect(candidate);
      if (!rects.some((r) => rectsOverlap(rect, r))) return candidate;
    }
  }
  return { x: anchor.x, y: anchor.y + cards.length * rowStep };
}

export function busiestRowY(cards: readonly Pick<FlowNode, 'position'>[], fallbackY: number): number {
  if (cards.length === 0) return fallbackY;
  const counts = new Map<number, number>();
  let best = Number.NaN;
  let bestCount = 0;
  for (const card of cards) {
    const rounded = Math.floor(card.position.y / 40 + 0.5) * 40;
    const count = (counts.get(rounded) ?? 0) + 1;
    counts.set(rounded, count);
  }
  for (const card of cards) {
    const rounded = Math.floor(card.position.y / 40 + 0.5) * 40;
    const count = counts.get(rounded)!;
    if (count > bestCount) {
      best = rounded;
      bestCount = count;
    }
  }
  return best;
}

export function smartSlot(cards: readonly Pick<FlowNode, 'position'>[], anchor: FlowPosition): FlowPosition {
  if (cards.length === 0) return { ...anchor };
  const right = Math.max(anchor.x, ...cards.map((c) => c.position.x + defaultCardSize.width));
  return { x: 48 + right, y: busiestRowY(cards, anchor.y) };
}

export function placeNewCard(cards: readonly Pick<FlowNode, 'position'>[], anchor: FlowPosition, smart: boolean): FlowPosition {
  return smart ? smartSlot(cards, anchor) : findFreeSlot(cards, anchor);
}

export function handleAnchorOffset(handleId: string | undefined | null, size: Size = defaultCardSize): FlowPosition {
  const { width: w, height: h } = size;
  if (typeof handleId === 'string' && handleId.startsWith('container-out:')) return { x: w, y: 0.85 * h };
  switch (handleId) {
    case 'top':
      return { x: w / 2, y: 0 };
    case 'bottom':
      return { x: w / 2, y: h };
    case 'left':
      return { x: 0, y: h / 2 };
    case 'right':
    case 'annotation-out':
      return { x: w, y: h / 2 };
    case 'annotation-in':
      return { x: 0, y: 0.18 * h };
    case 'true':
    case 'solved':
    case 'next':
      return { x: w, y: 0.42 * h };
    case 'false':
    case 'failed':
      return { x: w, y: 0.52 * h };
    case 'locked':
    case 'timeout':
      return { x: w, y: 0.74 * h };
    default:
      return { x: w / 2, y: h / 2 };
  }
}

export function handleAnchor(position: FlowPosition, size: Size, handleId: string | undefined | null): FlowPosition {
  const offset = handleAnchorOffset(handleId, size);
  return { x: position.x + offset.x, y: position.y + offset.y };
}

export function defaultHandleAnchor(position: FlowPosition, handleId: string | undefined | null): FlowPosition {
  return handleAnchor(position, defaultCardSize, handleId);
}
