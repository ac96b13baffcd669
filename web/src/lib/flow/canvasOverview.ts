/**
 * The overview of a large flow: below the zoom at which a card's text is
 * under a pixel high, every card is drawn as its bare box and every
 * connection as one stroke of a single path, instead of a full card with
 * fields and connection points each. Closer in, a card becomes a full card
 * when it first comes into view; so do the cards at the other end of its
 * connections, which the connections need to be drawn.
 */
import type { Box } from './edgeRoutes';

/** Below this zoom a large flow is drawn as its overview (the grid's dots merge there too). */
export const OVERVIEW_ZOOM = 0.25;
/** Flows with more cards than this get the overview; smaller ones always draw full cards. */
export const OVERVIEW_MIN_CARDS = 100;

export const usesOverview = (cardCount: number, zoom: number): boolean => cardCount > OVERVIEW_MIN_CARDS && zoom < OVERVIEW_ZOOM;

type Side = 'left' | 'right' | 'top' | 'bottom';

/** The side a connection leaves or enters a card by; other handles (branches, pins) sit on the right when leaving, the left when entering. */
export function handleSide(handle: string | null | undefined, end: 'source' | 'target'): Side {
  if (handle === 'left' || handle === 'right' || handle === 'top' || handle === 'bottom') return handle;
  return end === 'source' ? 'right' : 'left';
}

function anchor(b: Box, side: Side): [number, number] {
  switch (side) {
    case 'left':
      return [b.x, b.y + b.height / 2];
    case 'right':
      return [b.x + b.width, b.y + b.height / 2];
    case 'top':
      return [b.x + b.width / 2, b.y];
    default:
      return [b.x + b.width / 2, b.y + b.height];
  }
}

const OUT: Record<Side, [number, number]> = { left: [-1, 0], right: [1, 0], top: [0, -1], bottom: [0, 1] };
const r = (v: number) => Math.round(v);

export interface OverviewEdge {
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  hidden?: boolean;
}

/**
 * One SVG path for all connections whose two cards have boxes: a curve from
 * side to side, bending out of each card the way its connection point faces.
 */
export function overviewEdgePath(edges: readonly OverviewEdge[], boxOf: (id: string) => Box | undefined, bend = 50): string {
  const parts: string[] = [];
  for (const e of edges) {
    if (e.hidden) continue;
    const s = boxOf(e.source);
    const t = boxOf(e.target);
    if (!s || !t) continue;
    const ss = handleSide(e.sourceHandle, 'source');
    const ts = handleSide(e.targetHandle, 'target');
    const [sx, sy] = anchor(s, ss);
    const [tx, ty] = anchor(t, ts);
    const [sdx, sdy] = OUT[ss];
    const [tdx, tdy] = OUT[ts];
    parts.push(`M${r(sx)} ${r(sy)}C${r(sx + sdx * bend)} ${r(sy + sdy * bend)} ${r(tx + tdx * bend)} ${r(ty + tdy * bend)} ${r(tx)} ${r(ty)}`);
  }
  return parts.join('');
}

/**
 * Which cards to make full cards when `ids` come into view: those cards and
 * the cards across their connections, less the ones already full.
 */
export function cardsToReveal(ids: Iterable<string>, neighbours: ReadonlyMap<string, readonly string[]>, revealed: ReadonlySet<string>): string[] {
  const out = new Set<string>();
  for (const id of ids) {
    if (!revealed.has(id)) out.add(id);
    for (const n of neighbours.get(id) ?? []) if (!revealed.has(n)) out.add(n);
  }
  return [...out];
}

/** Each card's connected cards, both ways. */
export function neighboursOf(edges: readonly { source: string; target: string }[]): Map<string, string[]> {
  const map = new Map<string, string[]>();
  const add = (a: string, b: string) => {
    const list = map.get(a);
    if (list) list.push(b);
    else map.set(a, [b]);
  };
  for (const e of edges) {
    if (e.source === e.target) continue;
    add(e.source, e.target);
    add(e.target, e.source);
  }
  return map;
}

export interface OverviewCard {
  id: string;
  kind: string;
  box: Box;
  color?: string | null;
  selected?: boolean;
  publicNote?: boolean;
}

export interface OverviewPaths {
  /** Boxes of ordinary cards (their fill and grey border). */
  cards: string;
  notes: string;
  publicNotes: string;
  groups: string;
  selected: string;
  /** Left bars by colour. */
  bars: Map<string, string>;
  /** Coloured cards' light backgrounds by fill colour. */
  tints: Map<string, string>;
  /** Coloured cards' borders by colour. */
  borders: Map<string, string>;
}

const rect = (b: Box, w = b.width) => `M${r(b.x)} ${r(b.y)}h${r(w)}v${r(b.height)}h${-r(w)}z`;
const append = (map: Map<string, string>, key: string, d: string) => map.set(key, (map.get(key) ?? '') + d);

/**
 * The overview's boxes as a handful of paths (one per look), so drawing
 * thousands of cards costs a few elements. A coloured card keeps its kind's
 * bar; the colour tints its background (more strongly for an output pin)
 * and, but for output pins, draws its border.
 */
export function overviewBoxPaths(cards: readonly OverviewCard[], barOf: (kind: string) => string): OverviewPaths {
  const out: OverviewPaths = { cards: '', notes: '', publicNotes: '', groups: '', selected: '', bars: new Map(), tints: new Map(), borders: new Map() };
  for (const c of cards) {
    const d = rect(c.box);
    if (c.kind === 'group') out.groups += d;
    else if (c.kind === 'note') {
      if (c.publicNote) out.publicNotes += d;
      else out.notes += d;
    } else {
      out.cards += d;
      if (c.color) {
        const pin = c.kind === 'outputPin';
        append(out.tints, `${c.color}${pin ? '22' : '1a'}`, d);
        if (!pin) append(out.borders, c.color, d);
      }
      append(out.bars, barOf(c.kind), rect(c.box, 4));
    }
    if (c.selected) out.selected += d;
  }
  return out;
}
