/**
 * A large flow seen from far off, and full cards only where the writer
 * looks. Below the overview zoom the library draws nothing of a large flow:
 * its cards are handed over hidden (with their box size, so fits and focus
 * requests still see them), and `OverviewLayer` draws every card as a bare
 * box and every connection as one stroke of a single path, with
 * `OverviewMiniMap` in place of the library's map. Closer in, the cards in
 * and around the view, the cards across their connections and the ends of
 * connections crossing the view become full cards as they come near; the
 * others are handed over as measured boxes without connection points, which
 * the library leaves undrawn while they are out of view. A card that was
 * never drawn as a full card is handed over without its measurement, so the
 * library draws it once and learns where its connection points are.
 */
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Panel, ViewportPortal, useReactFlow, useStore, useStoreApi, type NodeChange, type NodeProps, type ReactFlowState } from '@xyflow/react';
import { XYMinimap } from '@xyflow/system';
import { useTranslation } from 'react-i18next';
import type { BoxIndex } from '@/lib/flow/boxIndex';
import { cardsToReveal, neighboursOf, OVERVIEW_MIN_CARDS, OVERVIEW_ZOOM, overviewBoxPaths, overviewEdgePath, type OverviewCard as OverviewCardBox } from '@/lib/flow/canvasOverview';
import { estimateCardSize } from '@/lib/flow/placement';
import { kindVisual } from '@/components/cards/cardShared';
import { cardBox } from './lookupMoves';
import { useUiStore } from '@/stores/uiStore';
import type { CanvasEdge, CanvasNode } from './canvasNodes';

export const OVERVIEW_TYPE = 'overview';
/** How far beyond the view (a share of its width and height on each side) cards become full cards ahead of a pan. */
const REVEAL_MARGIN = 0.25;
/** Most cards made full cards in one frame. */
const REVEAL_PER_FRAME = 6;
const NO_EDGES: CanvasEdge[] = [];

const hiddenCopies = new WeakMap<CanvasNode, CanvasNode>();
const boxCopies = new WeakMap<CanvasNode, CanvasNode>();
const unmeasuredCopies = new WeakMap<CanvasNode, CanvasNode>();

const sizeOf = (n: CanvasNode) => {
  const { width, height } = cardBox(n, n.position);
  return { width, height };
};

/** In the overview: not drawn by the library, its box size kept for fits. */
function asHidden(n: CanvasNode): CanvasNode {
  let copy = hiddenCopies.get(n);
  if (!copy) {
    const { width, height } = sizeOf(n);
    hiddenCopies.set(n, (copy = { ...n, type: OVERVIEW_TYPE, hidden: true, initialWidth: width, initialHeight: height }));
  }
  return copy;
}

/** Out of view, closer in: a measured box with no connection points, which the library leaves undrawn until it comes into view. */
function asBox(n: CanvasNode): CanvasNode {
  let copy = boxCopies.get(n);
  if (!copy) boxCopies.set(n, (copy = { ...n, type: OVERVIEW_TYPE, measured: sizeOf(n), handles: [] }));
  return copy;
}

function asUnmeasured(n: CanvasNode): CanvasNode {
  if (!n.measured) return n;
  let copy = unmeasuredCopies.get(n);
  if (!copy) {
    copy = { ...n };
    delete copy.measured;
    unmeasuredCopies.set(n, copy);
  }
  return copy;
}

type Store = { getState(): ReactFlowState<CanvasNode, CanvasEdge>; subscribe(listener: (s: ReactFlowState<CanvasNode, CanvasEdge>, prev: ReactFlowState<CanvasNode, CanvasEdge>) => void): () => void };

/** Longest wait for the fit of a newly opened flow. */
const OPENING_MS = 400;

export function useOverview(nodes: CanvasNode[], edges: CanvasEdge[], storeApi: Store, index: BoxIndex, flowId: string | null) {
  const large = nodes.length > OVERVIEW_MIN_CARDS;
  // A newly opened flow is seen whole until its fit lands, so nothing is drawn for the view it opened in.
  const [openedFlow, setOpenedFlow] = useState(flowId);
  const [opening, setOpening] = useState(false);
  if (openedFlow !== flowId) {
    setOpenedFlow(flowId);
    setOpening(true);
  }
  useEffect(() => {
    if (!opening) return undefined;
    let frame = 0;
    const done = () => {
      if (!frame) frame = requestAnimationFrame(() => setOpening(false));
    };
    const timer = setTimeout(done, OPENING_MS);
    const stop = storeApi.subscribe((s, prev) => {
      if (s.transform !== prev.transform) done();
    });
    return () => {
      stop();
      clearTimeout(timer);
      cancelAnimationFrame(frame);
    };
  }, [opening, storeApi]);
  const far = useStore(useCallback((s: { transform: [number, number, number] }) => large && s.transform[2] < OVERVIEW_ZOOM, [large]));
  const active = far || (large && opening);
  /** Cards drawn as full cards; emptied in the overview. */
  const revealed = useRef(new Set<string>());
  /** Full cards the library has not measured as such yet. */
  const pending = useRef(new Set<string>());
  const [version, setVersion] = useState(0);
  const neighbours = useMemo(() => (large ? neighboursOf(edges) : new Map<string, string[]>()), [edges, large]);
  const openingRef = useRef(opening);
  openingRef.current = opening;
  const neighboursRef = useRef(neighbours);
  neighboursRef.current = neighbours;
  const edgesRef = useRef(edges);
  edgesRef.current = edges;

  // The cards in and near the view become full cards (only outside the overview).
  useEffect(() => {
    if (!large) return undefined;
    let frame = 0;
    let lastArea: { x: number; y: number; width: number; height: number } | null = null;
    let lastEdges: readonly CanvasEdge[] | null = null;
    /** The area the connections were last looked through, and the view it was made for. */
    let scanned: { area: { x: number; y: number; width: number; height: number }; view: { x: number; y: number; width: number; height: number } } | null = null;
    const check = () => {
      frame = 0;
      const s = storeApi.getState();
      const [x, y, zoom] = s.transform;
      if (zoom < OVERVIEW_ZOOM || !s.width || !s.height || openingRef.current) return;
      const w = s.width / zoom;
      const h = s.height / zoom;
      const view = { x: -x / zoom, y: -y / zoom, width: w, height: h };
      const area = { x: view.x - w * REVEAL_MARGIN, y: view.y - h * REVEAL_MARGIN, width: w * (1 + 2 * REVEAL_MARGIN), height: h * (1 + 2 * REVEAL_MARGIN) };
      // The cards in view first, then those around it.
      const near = index.query(view).map(([id]) => id);
      for (const [id] of index.query(area)) near.push(id);
      // Connections crossing the view need both their cards, wherever they are. They are looked for through
      // the area around the view, so a pan within half its margin cannot bring a new one into view: a pan
      // frame looks through every connection only once the view has gone that far.
      const edgesChanged = lastEdges !== edgesRef.current;
      const moved = !lastArea || edgesChanged || lastArea.x !== area.x || lastArea.y !== area.y || lastArea.width !== area.width || lastArea.height !== area.height;
      lastArea = area;
      lastEdges = edgesRef.current;
      const rescan =
        moved &&
        (!scanned ||
          edgesChanged ||
          scanned.view.width !== view.width ||
          scanned.view.height !== view.height ||
          Math.abs(scanned.view.x - view.x) > (w * REVEAL_MARGIN) / 2 ||
          Math.abs(scanned.view.y - view.y) > (h * REVEAL_MARGIN) / 2);
      if (rescan) scanned = { area, view };
      if (rescan) for (const e of edgesRef.current) {
        if (revealed.current.has(e.source) && revealed.current.has(e.target)) continue;
        const a = index.get(e.source);
        const b = index.get(e.target);
        if (!a || !b) continue;
        const x0 = Math.min(a.x, b.x);
        const y0 = Math.min(a.y, b.y);
        const x1 = Math.max(a.x + a.width, b.x + b.width);
        const y1 = Math.max(a.y + a.height, b.y + b.height);
        if (x1 >= area.x && x0 <= area.x + area.width && y1 >= area.y && y0 <= area.y + area.height) near.push(e.source, e.target);
      }
      const due = cardsToReveal(near, neighboursRef.current, revealed.current);
      if (due.length === 0) return;
      // A few cards a frame: zooming in over a crowd spreads its drawing over frames instead of one long stall.
      const ids = due.slice(0, REVEAL_PER_FRAME);
      if (due.length > ids.length) {
        lastArea = null;
        scanned = null;
        schedule();
      }
      for (const id of ids) {
        revealed.current.add(id);
        pending.current.add(id);
      }
      setVersion((v) => v + 1);
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(check);
    };
    const stopStore = storeApi.subscribe((s, prev) => {
      if (s.transform !== prev.transform || s.width !== prev.width || s.height !== prev.height) schedule();
    });
    const stopIndex = index.subscribeAll(schedule);
    schedule();
    return () => {
      stopStore();
      stopIndex();
      cancelAnimationFrame(frame);
    };
  }, [large, storeApi, index, opening]);

  /** Called with the library's node changes: a full card's first measurement ends its wait. */
  const noteChanges = useCallback(
    (changes: readonly NodeChange<CanvasNode>[]) => {
      if (pending.current.size === 0) return;
      const lookup = storeApi.getState().nodeLookup;
      for (const c of changes) {
        if (c.type === 'dimensions' && pending.current.has(c.id) && lookup.get(c.id)?.type !== OVERVIEW_TYPE) pending.current.delete(c.id);
      }
    },
    [storeApi],
  );

  const last = useRef<{ nodes: CanvasNode[]; shown: CanvasNode[]; version: number } | null>(null);
  const shown = useMemo(() => {
    if (!large) return nodes;
    if (active) {
      last.current = null;
      revealed.current.clear();
      pending.current.clear();
      return nodes.map((n) => (n.hidden ? n : asHidden(n)));
    }
    const drawn = (n: CanvasNode) => {
      if (n.hidden) return n;
      if (!revealed.current.has(n.id)) return asBox(n);
      return pending.current.has(n.id) ? asUnmeasured(n) : n;
    };
    // An edit of a few cards (typing) redraws those cards only: the others keep
    // what they were drawn as, unless a reveal or a measurement changed it since.
    const prev = last.current;
    let out: CanvasNode[];
    if (prev && prev.version === version && prev.nodes.length === nodes.length && pending.current.size === 0) {
      let copy: CanvasNode[] | null = null;
      for (let i = 0; i < nodes.length; i += 1) {
        if (nodes[i] === prev.nodes[i]) continue;
        const next = drawn(nodes[i]);
        if (next === prev.shown[i]) continue;
        copy ??= prev.shown.slice();
        copy[i] = next;
      }
      out = copy ?? prev.shown;
    } else {
      out = nodes.map(drawn);
    }
    // Kept only while no card waits for its measurement, which ends without a new version.
    last.current = pending.current.size === 0 ? { nodes, shown: out, version } : null;
    return out;
    // `version` counts the reveals kept in the refs.
  }, [nodes, large, active, version]); // eslint-disable-line react-hooks/exhaustive-deps

  // The library looks through every connection it holds on every change of the view: it is handed only
  // those between full cards (the others have no connection points to be drawn between).
  const lastEdgesShown = useRef<CanvasEdge[]>(NO_EDGES);
  const shownEdges = useMemo(() => {
    if (!large) return edges;
    if (active) return NO_EDGES;
    const open = revealed.current;
    const out = edges.filter((e) => open.has(e.source) && open.has(e.target));
    const prev = lastEdgesShown.current;
    const same = prev.length === out.length && out.every((e, i) => e === prev[i]);
    if (!same) lastEdgesShown.current = out;
    return lastEdgesShown.current;
    // `version` counts the reveals kept in the refs.
  }, [edges, large, active, version]); // eslint-disable-line react-hooks/exhaustive-deps

  return { nodes: shown, edges: shownEdges, active, far, large, noteChanges };
}

/** A card in the overview: its box in the kind's colours, nothing inside. */
export const OverviewCard = memo(function OverviewCard({ data, width, height, selected }: NodeProps<CanvasNode>) {
  const kind = data.kind;
  const size = width && height ? { width, height } : estimateCardSize({ kind, data });
  const tint = typeof data.color === 'string' && data.color ? data.color : null;
  const classes = ['flow-overview-card', `flow-overview-${kind}`];
  if (selected) classes.push('is-selected');
  if (kind === 'note' && data.noteVisibility === 'public') classes.push('is-public');
  const style: React.CSSProperties = { width: size.width, height: size.height };
  if (kind !== 'group' && kind !== 'note') {
    style.borderLeftColor = kindVisual(kind).bar;
    if (tint && kind !== 'outputPin') {
      style.borderTopColor = tint;
      style.borderRightColor = tint;
      style.borderBottomColor = tint;
    }
    if (tint) style.backgroundImage = `linear-gradient(${tint}${kind === 'outputPin' ? '22' : '1a'}, ${tint}${kind === 'outputPin' ? '22' : '1a'})`;
  }
  return <div className={classes.join(' ')} style={style} />;
});

/** A number that changes after each change of a card box, at most once a frame (or once per `everyMs`). */
function useIndexTick(index: BoxIndex, everyMs = 0): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const bump = () => {
      frame = 0;
      timer = null;
      setTick((t) => t + 1);
    };
    const stop = index.subscribeAll(() => {
      if (everyMs > 0) {
        if (!timer) timer = setTimeout(bump, everyMs);
      } else if (!frame) frame = requestAnimationFrame(bump);
    });
    return () => {
      stop();
      cancelAnimationFrame(frame);
      if (timer) clearTimeout(timer);
    };
  }, [index, everyMs]);
  return tick;
}

/** How often the map of a large flow redraws its boxes while cards move: a map's box cannot show one frame's move. */
const MAP_REDRAW_MS = 150;

interface LayerProps {
  nodes: readonly CanvasNode[];
  edges: readonly CanvasEdge[];
  index: BoxIndex;
}

/**
 * The overview's one layer: every card's box in its kind's colours and all
 * connections, as a few paths. A click selects the card under the pointer;
 * a double click zooms to it.
 */
export function OverviewLayer({ nodes, edges, index }: LayerProps) {
  const rf = useReactFlow<CanvasNode, CanvasEdge>();
  const tick = useIndexTick(index);
  const d = useMemo(() => overviewEdgePath(edges, (id) => index.get(id)), [edges, index, tick]); // eslint-disable-line react-hooks/exhaustive-deps
  const paths = useMemo(() => {
    const cards: OverviewCardBox[] = [];
    for (const n of nodes) {
      const box = n.hidden ? undefined : index.get(n.id);
      if (!box) continue;
      const color = typeof n.data.color === 'string' && n.data.color ? n.data.color : null;
      cards.push({ id: n.id, kind: n.data.kind, box, color, selected: !!n.selected, publicNote: n.data.noteVisibility === 'public' });
    }
    return { ...overviewBoxPaths(cards, (kind) => kindVisual(kind).bar), count: cards.length };
  }, [nodes, index, tick]); // eslint-disable-line react-hooks/exhaustive-deps
  const cardAt = (e: React.MouseEvent) => {
    const p = rf.screenToFlowPosition({ x: e.clientX, y: e.clientY });
    const hits = index.query({ x: p.x, y: p.y, width: 0, height: 0 }).filter(([id]) => rf.getNode(id)?.data.kind !== 'group');
    return hits.length > 0 ? hits[hits.length - 1][0] : null;
  };
  const many = (map: Map<string, string>, className: string, prop: 'fill' | 'stroke') =>
    [...map].map(([colour, path]) => <path key={colour} className={className} style={{ [prop]: colour }} d={path} />);
  return (
    <ViewportPortal>
      <svg
        className="flow-overview-layer"
        width={1}
        height={1}
        data-testid="flow-overview"
        data-cards={paths.count}
        onClick={(e) => {
          const id = cardAt(e);
          if (id) useUiStore.getState().setSelectedFlowNodeIds([id]);
        }}
        onDoubleClick={(e) => {
          const id = cardAt(e);
          if (id) useUiStore.getState().setFocusFlowNodeId(id);
        }}
      >
        <path className="flow-overview-edges" d={d} />
        <path className="flow-overview-groups" d={paths.groups} />
        <path className="flow-overview-cards" d={paths.cards} />
        {many(paths.tints, 'flow-overview-tint', 'fill')}
        {many(paths.borders, 'flow-overview-border', 'stroke')}
        {many(paths.bars, 'flow-overview-bar', 'fill')}
        <path className="flow-overview-notes" d={paths.notes} />
        <path className="flow-overview-notes is-public" d={paths.publicNotes} />
        <path className="flow-overview-selected" d={paths.selected} />
      </svg>
    </ViewportPortal>
  );
}

/** Why a drag does nothing in the overview, shown while it is. */
export function OverviewHint() {
  const { t } = useTranslation();
  return (
    <Panel position="bottom-center" className="flow-overview-hint" data-testid="flow-overview-hint">
      {t('flow.canvas.overviewHint')}
    </Panel>
  );
}

const MAP_WIDTH = 200;
const MAP_HEIGHT = 150;
const MAP_OFFSET_SCALE = 5;
type MapState = { transform: [number, number, number]; width: number; height: number };
const viewOf = (s: MapState) => ({ x: -s.transform[0] / s.transform[2], y: -s.transform[1] / s.transform[2], width: s.width / s.transform[2], height: s.height / s.transform[2] });
const sameView = (a: ReturnType<typeof viewOf>, b: ReturnType<typeof viewOf>) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

/**
 * The map of a large flow, in place of the library's map (which leaves out
 * the cards the library does not draw and follows every card on every
 * change): the same frame, boxes and view mask as one path, panned and
 * zoomed the same way.
 */
export function OverviewMiniMap({ index, bgColor, maskColor }: { index: BoxIndex; bgColor: string; maskColor: string }) {
  const tick = useIndexTick(index, MAP_REDRAW_MS);
  const storeApi = useStoreApi<CanvasNode, CanvasEdge>();
  const view = useStore(viewOf, sameView);
  const panZoom = useStore((s) => s.panZoom);
  const flowWidth = useStore((s) => s.width);
  const flowHeight = useStore((s) => s.height);
  const translateExtent = useStore((s) => s.translateExtent);
  const svg = useRef<SVGSVGElement>(null);
  const viewScaleRef = useRef(1);
  const minimap = useRef<ReturnType<typeof XYMinimap> | null>(null);
  const content = useMemo(() => {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    let d = '';
    for (const id of index.ids()) {
      const b = index.get(id)!;
      x0 = Math.min(x0, b.x);
      y0 = Math.min(y0, b.y);
      x1 = Math.max(x1, b.x + b.width);
      y1 = Math.max(y1, b.y + b.height);
      d += `M${Math.round(b.x)} ${Math.round(b.y)}h${Math.round(b.width)}v${Math.round(b.height)}h${-Math.round(b.width)}z`;
    }
    return { d, bounds: x0 <= x1 ? { x0, y0, x1, y1 } : null };
  }, [index, tick]); // eslint-disable-line react-hooks/exhaustive-deps
  const b = content.bounds;
  const bx0 = Math.min(b?.x0 ?? view.x, view.x);
  const by0 = Math.min(b?.y0 ?? view.y, view.y);
  const bw = Math.max(b?.x1 ?? view.x + view.width, view.x + view.width) - bx0;
  const bh = Math.max(b?.y1 ?? view.y + view.height, view.y + view.height) - by0;
  const viewScale = Math.max(bw / MAP_WIDTH, bh / MAP_HEIGHT);
  viewScaleRef.current = viewScale;
  const vw = viewScale * MAP_WIDTH;
  const vh = viewScale * MAP_HEIGHT;
  const offset = MAP_OFFSET_SCALE * viewScale;
  const x = bx0 - (vw - bw) / 2 - offset;
  const y = by0 - (vh - bh) / 2 - offset;
  const width = vw + offset * 2;
  const height = vh + offset * 2;

  useEffect(() => {
    if (!svg.current || !panZoom) return undefined;
    const instance = XYMinimap({
      domNode: svg.current,
      panZoom,
      getTransform: () => storeApi.getState().transform,
      getViewScale: () => viewScaleRef.current,
    });
    minimap.current = instance;
    return () => {
      instance.destroy();
      minimap.current = null;
    };
  }, [panZoom, storeApi]);
  useEffect(() => {
    minimap.current?.update({ translateExtent, width: flowWidth, height: flowHeight, inversePan: false, pannable: true, zoomStep: 1, zoomable: true });
  }, [panZoom, translateExtent, flowWidth, flowHeight]);

  return (
    <Panel
      position="bottom-right"
      className="react-flow__minimap"
      style={{ '--xy-minimap-background-color-props': bgColor, '--xy-minimap-mask-background-color-props': maskColor } as React.CSSProperties}
      data-testid="rf__minimap"
    >
      <svg ref={svg} width={MAP_WIDTH} height={MAP_HEIGHT} viewBox={`${x} ${y} ${width} ${height}`} className="react-flow__minimap-svg">
        <path className="react-flow__minimap-node" d={content.d} />
        <path
          className="react-flow__minimap-mask"
          d={`M${x - offset},${y - offset}h${width + offset * 2}v${height + offset * 2}h${-width - offset * 2}z M${view.x},${view.y}h${view.width}v${view.height}h${-view.width}z`}
          fillRule="evenodd"
          pointerEvents="none"
        />
      </svg>
    </Panel>
  );
}
