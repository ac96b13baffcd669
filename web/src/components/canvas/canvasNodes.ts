/** The canvas's own records of cards and connections, rebuilt from the open flow. */
import type { Edge, Node } from '@xyflow/react';
import type { FlowEdge, FlowGraph, FlowNode, FlowNodeData, FlowNodeKind } from '@/lib/model/types';
import { orderParentsFirst } from '@/lib/flow/groupFrames';
import { cardIndexOf, carryCardIndex, edgeLabelText } from '@/lib/flow/handles';
import { shownEdge, shownEdges } from '@/lib/flow/shownEdges';
import type { ResolvedTheme } from '@/lib/settings/apply';

export type CanvasNodeData = FlowNodeData & { kind: FlowNodeKind };
export type CanvasNode = Node<CanvasNodeData>;
export type CanvasEdge = Edge<Record<string, unknown>>;

export interface EdgeTypeOptions {
  type: 'obstacle' | 'curved';
  style: { strokeWidth: number; stroke: string };
  reconnectable: false;
  className?: string;
}

export function edgeTypeOptions(sharp: boolean, direction: boolean): EdgeTypeOptions {
  const options: EdgeTypeOptions = {
    type: sharp ? 'obstacle' : 'curved',
    style: { strokeWidth: 2.5, stroke: '#94a3b8' },
    reconnectable: false,
  };
  if (direction) options.className = 'flow-edge-direction';
  return options;
}

const labelStyles = new Map<ResolvedTheme, ReturnType<typeof makeEdgeLabelStyle>>();

/** One style object per theme, so rebuilt connections compare equal to the ones they replace. */
export function edgeLabelStyle(theme: ResolvedTheme) {
  let style = labelStyles.get(theme);
  if (!style) labelStyles.set(theme, (style = makeEdgeLabelStyle(theme)));
  return style;
}

function makeEdgeLabelStyle(theme: ResolvedTheme) {
  const dark = theme === 'dark';
  return {
    labelStyle: { fontSize: 11, fontWeight: 500, fill: dark ? '#e4e4e7' : '#18181b' },
    labelShowBg: true,
    labelBgStyle: { fill: dark ? '#27272a' : '#fafafa', stroke: dark ? '#52525b' : '#d4d4d8', strokeWidth: 1 },
    labelBgPadding: [6, 4] as [number, number],
    labelBgBorderRadius: 4,
  };
}

export function toCanvasEdge(edge: FlowEdge, flow: Pick<FlowGraph, 'nodes'>, theme: ResolvedTheme, options: EdgeTypeOptions): CanvasEdge {
  if (edge.kind === 'annotation') {
    const out: CanvasEdge = {
      id: edge.id,
      source: edge.source,
      target: edge.target,
      sourceHandle: edge.sourceHandle ?? 'annotation-out',
      targetHandle: edge.targetHandle ?? 'annotation-in',
      type: 'annotation',
      selectable: true,
      focusable: true,
      reconnectable: false,
    };
    if (options.className) out.className = options.className;
    return out;
  }
  const out: CanvasEdge = {
    id: edge.id,
    source: edge.source,
    target: edge.target,
    sourceHandle: edge.sourceHandle ?? 'right',
    targetHandle: edge.targetHandle ?? 'left',
    type: options.type,
    style: options.style,
    reconnectable: false,
  };
  if (options.className) out.className = options.className;
  const label = edgeLabelText(flow, edge);
  if (label !== '') Object.assign(out, { label }, edgeLabelStyle(theme));
  return out;
}

export function toCanvasEdges(flow: FlowGraph, theme: ResolvedTheme, options: EdgeTypeOptions): CanvasEdge[] {
  return shownEdges(flow).map((e) => toCanvasEdge(e, flow, theme, options));
}

function toCanvasNode(card: FlowNode, byId: ReadonlyMap<string, FlowNode>, selected: ReadonlySet<string>): CanvasNode {
  const node: CanvasNode = {
    id: card.id,
    type: card.kind,
    position: { x: card.position.x, y: card.position.y },
    data: { ...card.data, kind: card.kind },
    className: 'nopan',
  };
  const parentId = card.data.parentGroupId;
  const parent = typeof parentId === 'string' ? byId.get(parentId) : undefined;
  const groupSelected = !!parent && selected.has(parent.id);
  node.selected = selected.has(card.id) && !groupSelected;
  if (card.kind === 'group') {
    const collapsed = card.data.groupCollapsed === true;
    const size = collapsed ? { width: 180, height: 36 } : (card.data.groupSize ?? { width: 320, height: 200 });
    node.style = { width: size.width, height: size.height };
    node.zIndex = selected.has(card.id) ? 1000 : -1;
    node.className = 'nopan flow-group-frame';
  } else if (card.kind === 'note') {
    node.style = { width: card.data.cardSize?.width ?? 220 };
    node.zIndex = 5;
  } else if (card.data.cardSize) {
    node.style = { width: card.data.cardSize.width };
  }
  if (parent && parent.kind === 'group') {
    node.parentId = parent.id;
    node.extent = 'parent';
    node.expandParent = false;
    node.zIndex = groupSelected ? 1001 : 0;
    if (parent.data.groupCollapsed === true) node.hidden = true;
  }
  return node;
}

/** Canvas nodes of the flow in parents-first order; members of a selected group are not shown selected. */
export function toCanvasNodes(flow: FlowGraph, selectedIds: readonly string[]): CanvasNode[] {
  const byId = new Map(flow.nodes.map((n) => [n.id, n]));
  const selected = new Set(selectedIds);
  return orderParentsFirst(flow.nodes).map((card) => toCanvasNode(card, byId, selected));
}

function shallowEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) if ((a as Record<string, unknown>)[k] !== (b as Record<string, unknown>)[k]) return false;
  return true;
}

const NODE_FIELDS = ['type', 'className', 'zIndex', 'parentId', 'extent', 'expandParent', 'hidden'] as const;

function sameNode(next: CanvasNode, prev: CanvasNode): boolean {
  if (!!next.selected !== !!prev.selected || prev.dragging) return false;
  if (next.position.x !== prev.position.x || next.position.y !== prev.position.y) return false;
  for (const k of NODE_FIELDS) if (next[k] !== prev[k]) return false;
  return shallowEqual(next.data, prev.data) && shallowEqual(next.style, prev.style);
}

/**
 * The rebuilt list with every card that did not change kept as the same
 * object (so its memoised card and the library's lookup skip it), and the
 * measured sizes kept on the others, so connections do not wait for a new
 * measurement.
 */
export function keepUnchanged(next: CanvasNode[], previous: readonly CanvasNode[]): CanvasNode[] {
  if (previous.length === 0) return next;
  const old = new Map(previous.map((n) => [n.id, n]));
  let same = next.length === previous.length;
  const out = next.map((n, i) => {
    const prev = old.get(n.id);
    if (prev && sameNode(n, prev)) {
      if (previous[i] !== prev) same = false;
      return prev;
    }
    same = false;
    return prev?.measured ? { ...n, measured: prev.measured } : n;
  });
  return same ? (previous as CanvasNode[]) : out;
}

/** The rebuilt connections with unchanged ones kept as the same objects; a selected connection is rebuilt, as before. */
export function keepUnchangedEdges(next: CanvasEdge[], previous: readonly CanvasEdge[]): CanvasEdge[] {
  if (previous.length === 0) return next;
  const old = new Map(previous.map((e) => [e.id, e]));
  let same = next.length === previous.length;
  const out = next.map((e, i) => {
    const prev = old.get(e.id);
    if (prev && !prev.selected && shallowEqual(e, prev)) {
      if (previous[i] !== prev) same = false;
      return prev;
    }
    same = false;
    return e;
  });
  return same ? (previous as CanvasEdge[]) : out;
}

/** Card data that places a card among others (groups and frames): a change to it rebuilds the whole canvas. */
const PLACING_KEYS = ['parentGroupId', 'groupCollapsed', 'groupSize', 'groupManualSize', 'groupIo'] as const;
/** Most cards an edit may touch and still be patched in place. */
const PATCH_LIMIT = 4;

/**
 * Card data every card draws from the store itself: a change of these alone
 * needs no new canvas card, so typing never hands the canvas a new list.
 */
export const STORE_READ_KEYS: ReadonlySet<string> = new Set(['label', 'content']);

function onlyStoreReadKeysDiffer(a: FlowNodeData, b: FlowNodeData): boolean {
  for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
    if (a[key] !== b[key] && !STORE_READ_KEYS.has(key)) return false;
  }
  return true;
}

export interface CanvasPatch {
  /** The changed cards, as canvas cards. */
  nodes: Map<string, CanvasNode>;
  /** Only text the cards read from the store changed: the canvas cards may stay as they are. */
  textOnly: boolean;
  /** The shown connections of those cards, by id. */
  edges: Map<string, CanvasEdge>;
}

/**
 * When an edit of the open flow changed only the text, colour or size of a
 * few free-standing cards (typing in a card), the canvas cards and
 * connections to replace; null when the canvas is to be rebuilt whole. The
 * other cards and connections cannot have changed, so a keystroke costs what
 * it changes, not what the flow holds.
 */
export function planCardPatch(
  before: FlowGraph,
  after: FlowGraph,
  selectedIds: readonly string[],
  theme: ResolvedTheme,
  options: EdgeTypeOptions,
): CanvasPatch | null {
  if (before.edges !== after.edges || before.nodes.length !== after.nodes.length) return null;
  const changed: FlowNode[] = [];
  const changedAt: number[] = [];
  let textOnly = true;
  let grouped = false;
  for (let i = 0; i < after.nodes.length; i += 1) {
    const a = before.nodes[i];
    const b = after.nodes[i];
    if (a === b) continue;
    if (!a || !b || a.id !== b.id || a.kind !== b.kind || b.kind === 'group' || changed.length >= PATCH_LIMIT) return null;
    if (a.position.x !== b.position.x || a.position.y !== b.position.y) return null;
    for (const key of PLACING_KEYS) if (a.data[key] !== b.data[key]) return null;
    if (textOnly && !onlyStoreReadKeysDiffer(a.data, b.data)) textOnly = false;
    if (b.data.parentGroupId !== undefined) grouped = true;
    changed.push(b);
    changedAt.push(i);
  }
  // A card in a group is drawn within its frame: only a change of text, which leaves the canvas cards as they are, is patched.
  if (changed.length === 0 || (grouped && !textOnly)) return null;
  carryCardIndex(before.nodes, after.nodes, changedAt);
  const byId = cardIndexOf(after.nodes);
  const selected = new Set(selectedIds);
  const ids = new Set(changed.map((n) => n.id));
  const nodes = new Map(changed.map((card) => [card.id, toCanvasNode(card, byId, selected)]));
  const edges = new Map<string, CanvasEdge>();
  for (const edge of after.edges) {
    if (!ids.has(edge.source) && !ids.has(edge.target)) continue;
    const shown = shownEdge(after, edge, byId);
    // A connection shown elsewhere than between its own cards (a collapsed group's port) takes the whole rebuild.
    if (!shown || shown.id !== edge.id || shown.source !== edge.source || shown.target !== edge.target) return null;
    edges.set(edge.id, toCanvasEdge(shown, after, theme, options));
  }
  return { nodes, edges, textOnly };
}

/** The canvas list with the patched cards in place: an unchanged card stays the same object, a changed one keeps its measurement. */
export function applyNodePatch(list: CanvasNode[], patch: ReadonlyMap<string, CanvasNode>): CanvasNode[] {
  return patchList(list, patch, (next, n) => keepUnchanged([next], [n])[0]);
}

/** The list with the few patched entries replaced in a copy (found by id, not by a lookup of every entry); the same list when none changed. */
function patchList<T extends { id: string }>(list: T[], patch: ReadonlyMap<string, T>, keep: (next: T, current: T) => T): T[] {
  let out: T[] | null = null;
  for (const [id, next] of patch) {
    const i = list.findIndex((n) => n.id === id);
    if (i < 0) continue;
    const kept = keep(next, list[i]);
    if (kept === list[i]) continue;
    out ??= list.slice();
    out[i] = kept;
  }
  return out ?? list;
}

/** The same list when no connection changed: the library then keeps its connection lookup. */
export function applyEdgePatch(list: CanvasEdge[], patch: ReadonlyMap<string, CanvasEdge>): CanvasEdge[] {
  return patchList(list, patch, (next, e) => keepUnchangedEdges([next], [e])[0]);
}

