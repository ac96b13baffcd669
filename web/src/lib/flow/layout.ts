/**
 * Automatic layouts: layered columns for connected cards, one row for the
 * rest, and the tidy layout of a whole flow.
 */
import type { FlowGraph, FlowPosition } from '@/lib/model/types';
import { cardRect, defaultCardSize, estimateCardSizes, rectsOverlap, type Size } from './placement';
import { shownEdges } from './shownEdges';

export interface Link {
  source: string;
  target: string;
}

type Sizes = ReadonlyMap<string, Size>;
const sizeOf = (sizes: Sizes, id: string): Size => sizes.get(id) ?? defaultCardSize;

export function connectedComponents(ids: readonly string[], links: readonly Link[]): string[][] {
  const inIds = new Set(ids);
  const neighbours = new Map<string, string[]>(ids.map((id) => [id, []]));
  const link = (a: string, b: string) => {
    const list = neighbours.get(a)!;
    if (!list.includes(b)) list.push(b);
  };
  for (const l of links) {
    if (!inIds.has(l.source) || !inIds.has(l.target)) continue;
    link(l.source, l.target);
    link(l.target, l.source);
  }
  const visited = new Set<string>();
  const components: string[][] = [];
  for (const start of ids) {
    if (visited.has(start)) continue;
    const component: string[] = [];
    const stack = [start];
    while (stack.length > 0) {
      const id = stack.pop()!;
      if (visited.has(id)) continue;
      visited.add(id);
      component.push(id);
      for (const n of neighbours.get(id)!) if (!visited.has(n)) stack.push(n);
    }
    components.push(component);
  }
  return components;
}

export function breadthFirstOrder(ids: readonly string[], links: readonly Link[]): string[] {
  const inIds = new Set(ids);
  const incoming = new Map<string, number>(ids.map((id) => [id, 0]));
  for (const l of links) if (inIds.has(l.target)) incoming.set(l.target, (incoming.get(l.target) ?? 0) + 1);
  const queue = ids.filter((id) => incoming.get(id) === 0);
  const visited = new Set<string>();
  const order: string[] = [];
  while (queue.length > 0) {
    const id = queue.shift()!;
    if (visited.has(id)) continue;
    visited.add(id);
    order.push(id);
    for (const l of links) if (l.source === id && inIds.has(l.target) && !visited.has(l.target)) queue.push(l.target);
  }
  for (const id of ids) if (!visited.has(id)) order.push(id);
  return order;
}

export function assignLayers(ids: readonly string[], links: readonly Link[]): Map<string, number> {
  const inIds = new Set(ids);
  const layers = new Map<string, number>();
  for (const id of breadthFirstOrder(ids, links)) {
    let layer = 0;
    for (const l of links) {
      if (l.target !== id || !inIds.has(l.source)) continue;
      layer = Math.max(layer, 1 + (layers.get(l.source) ?? 0));
    }
    layers.set(id, layer);
  }
  return layers;
}

export function maxCardWidth(ids: readonly string[], sizes: Sizes): number {
  if (ids.length === 0) return defaultCardSize.width;
  return Math.max(...ids.map((id) => sizeOf(sizes, id).width));
}

export function layoutSize(positions: ReadonlyMap<string, FlowPosition>, ids: readonly string[], sizes: Sizes): Size {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const id of ids) {
    const p = positions.get(id);
    if (!p) continue;
    const s = sizeOf(sizes, id);
    left = Math.min(left, p.x);
    top = Math.min(top, p.y);
    right = Math.max(right, p.x + s.width);
    bottom = Math.max(bottom, p.y + s.height);
  }
  if (left === Infinity) return { width: 0, height: 0 };
  return { width: right - left, height: bottom - top };
}

export interface Obstacle {
  position: FlowPosition;
  size?: Size;
}

export function layeredLayout(
  ids: readonly string[],
  links: readonly Link[],
  anchor: FlowPosition,
  obstacles: readonly Obstacle[] = [],
  sizes: Sizes = new Map(),
): Map<string, FlowPosition> {
  const layers = assignLayers(ids, links);
  const order = breadthFirstOrder(ids, links);
  const maxLayer = Math.max(-1, ...layers.values());
  const positions = new Map<string, FlowPosition>();
  let x = anchor.x;
  for (let layer = 0; layer <= maxLayer; layer++) {
    const column = order.filter((id) => layers.get(id) === layer);
    if (column.length === 0) continue;
    const total = column.reduce((sum, id) => sum + sizeOf(sizes, id).height, 0) + (column.length - 1) * 128;
    let y = anchor.y - total / 2;
    for (const id of column) {
      positions.set(id, { x, y });
      y += sizeOf(sizes, id).height + 128;
    }
    x += maxCardWidth(column, sizes) + 88;
  }
  if (obstacles.length === 0) return positions;
  const step = Math.max(240, ...obstacles.map((o) => o.size?.width ?? 240)) + 88;
  const rects = obstacles.map((o) => cardRect(o.position, o.size ?? defaultCardSize));
  for (const [dx, dy] of [
    [0, 0],
    [step, 0],
    [step, 80],
  ]) {
    const clear = [...positions].every(([id, p]) => {
      const r = cardRect({ x: p.x + dx, y: p.y + dy }, sizeOf(sizes, id));
      return !rects.some((o) => rectsOverlap(r, o));
    });
    if (clear) {
      if (dx === 0 && dy === 0) return positions;
      return new Map([...positions].map(([id, p]) => [id, { x: p.x + dx, y: p.y + dy }]));
    }
  }
  return positions;
}

export function layoutComponent(ids: readonly string[], links: readonly Link[], anchor: FlowPosition, sizes: Sizes) {
  const positions = layeredLayout(ids, links, anchor, [], sizes);
  const { width, height } = layoutSize(positions, ids, sizes);
  return { positions, width, height };
}

export function rowLayout(ids: readonly string[], anchor: FlowPosition, sizes: Sizes): Map<string, FlowPosition> {
  const positions = new Map<string, FlowPosition>();
  let x = anchor.x;
  for (const id of ids) {
    positions.set(id, { x, y: anchor.y });
    x += sizeOf(sizes, id).width + 48;
  }
  return positions;
}

/** New positions for every top-level card of the flow. */
export function tidyFlowLayout(flow: FlowGraph): { id: string; position: FlowPosition }[] {
  const cards = flow.nodes.filter((n) => typeof n.data?.parentGroupId !== 'string' || n.data.parentGroupId === '');
  if (cards.length === 0) return [];
  const ids = cards.map((c) => c.id);
  const inIds = new Set(ids);
  const links = shownEdges(flow).filter((e) => inIds.has(e.source) && inIds.has(e.target));
  const anchor = { x: Math.min(...cards.map((c) => c.position.x)), y: Math.min(...cards.map((c) => c.position.y)) };
  const sizes = estimateCardSizes(cards);
  let positions: Map<string, FlowPosition>;
  if (links.length === 0) positions = rowLayout(ids, anchor, sizes);
  else {
    positions = new Map();
    let x = anchor.x;
    for (const component of connectedComponents(ids, links)) {
      const laid = layoutComponent(component, links, { x, y: anchor.y }, sizes);
      for (const [id, p] of laid.positions) positions.set(id, p);
      x += laid.width + 144;
    }
  }
  return ids.map((id) => ({ id, position: positions.get(id)! }));
}

/**
 * Breadth-first order of `ids` in which a link may also lead to a card that
 * is not in `ids` (an existing card a plan connects to): such a card takes
 * its place in the order, so the cards after it move along.
 */
export function planLayoutOrder(ids: readonly string[], links: readonly Link[]): string[] {
  const inIds = new Set(ids);
  const incoming = new Map<string, number>(ids.map((id) => [id, 0]));
  const outgoing = new Map<string, string[]>();
  for (const l of links) {
    if (inIds.has(l.target)) incoming.set(l.target, (incoming.get(l.target) ?? 0) + 1);
    const list = outgoing.get(l.source);
    if (list) list.push(l.target);
    else outgoing.set(l.source, [l.target]);
  }
  const queue = ids.filter((id) => incoming.get(id) === 0);
  const visited = new Set<string>();
  const order: string[] = [];
  for (let head = 0; head < queue.length; head++) {
    const id = queue[head];
    if (visited.has(id)) continue;
    visited.add(id);
    order.push(id);
    for (const target of outgoing.get(id) ?? []) if (!visited.has(target)) queue.push(target);
  }
  for (const id of ids) if (!visited.has(id)) order.push(id);
  return order;
}

const planStep = defaultCardSize.width + 32;

/** One row from the origin, 272 apart, in plan order (cards the plan leads to take a slot). */
export function planRowLayout(ids: readonly string[], links: readonly Link[], origin: FlowPosition): Map<string, FlowPosition> {
  const positions = new Map<string, FlowPosition>();
  planLayoutOrder(ids, links).forEach((id, i) => {
    if (!positions.has(id)) positions.set(id, { x: origin.x + i * planStep, y: origin.y });
  });
  return positions;
}

/** A row centred between two cards whose cards step up and down by about 60. */
export function branchZigzagLayout(
  ids: readonly string[],
  links: readonly Link[],
  sourcePosition: FlowPosition,
  targetPosition: FlowPosition,
): Map<string, FlowPosition> {
  const order = planLayoutOrder(ids, links);
  const n = order.length;
  const centre = { x: (sourcePosition.x + targetPosition.x) / 2, y: (sourcePosition.y + targetPosition.y) / 2 };
  const startX = centre.x - Math.max(planStep, (n - 1) * planStep) / 2;
  const rowStep = defaultCardSize.height + 32;
  const positions = new Map<string, FlowPosition>();
  order.forEach((id, i) => {
    if (!positions.has(id)) positions.set(id, { x: startX + i * planStep, y: centre.y + ((i % 3) - 1) * rowStep * 0.35 });
  });
  return positions;
}

/** A staggered row descending from left to right, centred between the two cards. */
export function layoutBetweenCards(
  ids: readonly string[],
  links: readonly Link[],
  sourcePosition: FlowPosition,
  targetPosition: FlowPosition,
  sizes: Sizes = new Map(),
): Map<string, FlowPosition> {
  const positions = new Map<string, FlowPosition>();
  const order = breadthFirstOrder(ids, links);
  const n = order.length;
  if (n === 0) return positions;
  const pitch = maxCardWidth(ids, sizes) + 88;
  const rowStep = Math.max(...ids.map((id) => sizeOf(sizes, id).height)) + 96;
  const left = Math.min(sourcePosition.x, targetPosition.x) + 0.35 * pitch;
  const right = Math.max(sourcePosition.x, targetPosition.x) - 0.35 * pitch;
  const span = Math.max(pitch, right - left);
  const startX = left + Math.max(0, (span - (n - 1) * pitch) / 2);
  const midY = (sourcePosition.y + targetPosition.y) / 2;
  order.forEach((id, k) => {
    positions.set(id, { x: startX + k * pitch, y: n === 1 ? midY : midY + (k - (n - 1) / 2) * rowStep });
  });
  return positions;
}
