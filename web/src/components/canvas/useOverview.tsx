/**
 * A large flow seen from far off, and full cards only where the writer
 * looks. Below the overview zoom every card of a large flow is an
 * `OverviewCard` (its bare box) and all connections are one path
 * (`OverviewEdges`); the library gets no connections to draw. Closer in, the
 * cards in and around the view become full cards as they come near, with the
 * cards at the other end of their connections; a card that was never drawn
 * as a full card is handed over without its measurement, so the library
 * draws it once and learns where its connection points are.
 */
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ViewportPortal, useStore, type NodeChange, type NodeProps, type ReactFlowState } from '@xyflow/react';
import type { BoxIndex } from '@/lib/flow/boxIndex';
import { cardsToReveal, neighboursOf, OVERVIEW_MIN_CARDS, OVERVIEW_ZOOM, overviewEdgePath } from '@/lib/flow/canvasOverview';
import { estimateCardSize } from '@/lib/flow/placement';
import { kindVisual } from '@/components/cards/cardShared';
import type { CanvasEdge, CanvasNode } from './canvasNodes';

export const OVERVIEW_TYPE = 'overview';
/** How far beyond the view (a share of its width and height on each side) cards become full cards ahead of a pan. */
const REVEAL_MARGIN = 0.25;
const NO_EDGES: CanvasEdge[] = [];

const overviewCopies = new WeakMap<CanvasNode, CanvasNode>();
const unmeasuredCopies = new WeakMap<CanvasNode, CanvasNode>();

function asOverview(n: CanvasNode): CanvasNode {
  let copy = overviewCopies.get(n);
  if (!copy) overviewCopies.set(n, (copy = { ...n, type: OVERVIEW_TYPE }));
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

  // The cards in and near the view become full cards (only outside the overview).
  useEffect(() => {
    if (!large) return undefined;
    let frame = 0;
    const check = () => {
      frame = 0;
      const s = storeApi.getState();
      const [x, y, zoom] = s.transform;
      if (zoom < OVERVIEW_ZOOM || !s.width || !s.height || openingRef.current) return;
      const w = s.width / zoom;
      const h = s.height / zoom;
      const area = { x: -x / zoom - w * REVEAL_MARGIN, y: -y / zoom - h * REVEAL_MARGIN, width: w * (1 + 2 * REVEAL_MARGIN), height: h * (1 + 2 * REVEAL_MARGIN) };
      const ids = cardsToReveal(
        index.query(area).map(([id]) => id),
        neighboursRef.current,
        revealed.current,
      );
      if (ids.length === 0) return;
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

  const shown = useMemo(() => {
    if (!large) return nodes;
    if (active) {
      revealed.current.clear();
      pending.current.clear();
      return nodes.map((n) => (n.hidden ? n : asOverview(n)));
    }
    return nodes.map((n) => {
      if (n.hidden) return n;
      if (!revealed.current.has(n.id)) return asOverview(n);
      return pending.current.has(n.id) ? asUnmeasured(n) : n;
    });
    // `version` counts the reveals kept in the refs.
  }, [nodes, large, active, version]); // eslint-disable-line react-hooks/exhaustive-deps

  return { nodes: shown, edges: active ? NO_EDGES : edges, active, noteChanges };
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

/** All connections of the overview as one path, redrawn when a card box changes. */
export function OverviewEdges({ edges, index }: { edges: readonly CanvasEdge[]; index: BoxIndex }) {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let frame = 0;
    const stop = index.subscribeAll(() => {
      if (!frame) frame = requestAnimationFrame(() => {
        frame = 0;
        setTick((t) => t + 1);
      });
    });
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [index]);
  const d = useMemo(() => overviewEdgePath(edges, (id) => index.get(id)), [edges, index, tick]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <ViewportPortal>
      <svg className="flow-overview-edges" width={1} height={1}>
        <path d={d} />
      </svg>
    </ViewportPortal>
  );
}
