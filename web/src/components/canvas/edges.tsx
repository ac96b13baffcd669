/** The three connection types and the reconnect handles near their ends. */
import { memo, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { BaseEdge, EdgeLabelRenderer, getBezierPath, useStore, type EdgeProps } from '@xyflow/react';
import {
  obstacleEdgePath,
  reconnectHandlePoints,
  shortCurvedPath,
  type Box,
  type HandleSide,
  type PathMeasure,
  type Point,
} from '@/lib/flow/edgeRoutes';
import { routeArea } from '@/lib/flow/boxIndex';
import { ObstacleIndexContext, useFlowEdgeReconnect } from './canvasContexts';
import type { CanvasEdge } from './canvasNodes';

export function curvedEdgePath(s: Point, t: Point, sourceSide: HandleSide, targetSide: HandleSide) {
  const short = shortCurvedPath(s, t, sourceSide, targetSide);
  if (short) return short;
  const [path, labelX, labelY] = getBezierPath({
    sourceX: s.x,
    sourceY: s.y,
    targetX: t.x,
    targetY: t.y,
    sourcePosition: (sourceSide ?? 'right') as never,
    targetPosition: (targetSide ?? 'left') as never,
    curvature: 0.25,
  });
  return { path, labelX, labelY };
}

/** Hover with a short delay on leaving, so the pointer can travel to a reconnect handle. */
export function useEdgeHover() {
  const [hovered, setHovered] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onEnter = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setHovered(true);
  }, []);
  const onLeave = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setHovered(false);
    }, 120);
  }, []);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return { hovered, onEnter, onLeave };
}

let measurePath: SVGPathElement | null = null;
function measureOf(path: string): PathMeasure | null {
  try {
    if (typeof document === 'undefined') return null;
    measurePath ??= document.createElementNS('http://www.w3.org/2000/svg', 'path');
    measurePath.setAttribute('d', path);
    const el = measurePath;
    const length = el.getTotalLength();
    return {
      length,
      pointAt: (d: number) => {
        const p = el.getPointAtLength(d);
        return { x: p.x, y: p.y };
      },
    };
  } catch {
    return null;
  }
}

/** Screen px from each end to a reconnect handle's centre. */
const HANDLE_OFFSET = 20;
/**
 * Screen px from the middle of a connection to a handle's centre at the
 * least: the handle's radius (7) and half of a free middle of 16, which keeps
 * a short connection's middle for clicks that are not reconnects.
 */
const MIDDLE_CLEARANCE = 15;

interface HandlesProps {
  edge: CanvasEdge;
  selected: boolean;
  hovered: boolean;
  source: Point;
  target: Point;
  sourceSide: HandleSide;
  targetSide: HandleSide;
  path: string;
}

function ActiveReconnectHandles({ edge, selected, source, target, sourceSide, targetSide, path }: HandlesProps) {
  const zoom = useStore((s) => s.transform[2]);
  const { beginReconnect, openEditor } = useFlowEdgeReconnect();
  const [over, setOver] = useState<'source' | 'target' | null>(null);
  const points = useMemo(
    () => reconnectHandlePoints(source, target, HANDLE_OFFSET / zoom, measureOf(path), sourceSide, targetSide, MIDDLE_CLEARANCE / zoom),
    [source.x, source.y, target.x, target.y, zoom, path, sourceSide, targetSide], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const handle = (end: 'source' | 'target') => {
    const p = points[end];
    const opacity = selected ? (over === end ? 0.95 : 0.7) : over === end ? 0.85 : 0.55;
    return (
      <div
        key={end}
        className={`nodrag nopan flow-edge-reconnect-handle flow-edge-reconnect-handle-${end}`}
        style={{ transform: `translate(-50%, -50%) translate(${p.x}px, ${p.y}px)`, opacity }}
        onPointerEnter={() => setOver(end)}
        onPointerLeave={() => setOver(null)}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.stopPropagation();
          e.preventDefault();
          beginReconnect(edge, end, e);
        }}
        onDoubleClick={(e) => openEditor?.(e, edge)}
        onContextMenu={(e) => openEditor?.(e, edge)}
      />
    );
  };
  return (
    <EdgeLabelRenderer>
      {handle('source')}
      {handle('target')}
    </EdgeLabelRenderer>
  );
}

export function EdgeReconnectHandles(props: HandlesProps) {
  const { dragging } = useFlowEdgeReconnect();
  const [handleHover, setHandleHover] = useState(false);
  const active = !dragging && (props.selected || props.hovered || handleHover);
  if (!active) return null;
  return (
    <div onPointerEnter={() => setHandleHover(true)} onPointerLeave={() => setHandleHover(false)} style={{ display: 'contents' }}>
      <ActiveReconnectHandles {...props} />
    </div>
  );
}

type FlowEdgeProps = EdgeProps<CanvasEdge>;

function edgeOf(props: FlowEdgeProps): CanvasEdge {
  return {
    id: props.id,
    source: props.source,
    target: props.target,
    sourceHandle: props.sourceHandleId ?? undefined,
    targetHandle: props.targetHandleId ?? undefined,
  };
}

/**
 * A connection's label, drawn in the label layer above the cards, so that a
 * choice's text never hides under a neighbouring card. A double or right
 * click on it edits the connection, as on its line.
 */
function EdgeLabel({ props, x, y }: { props: FlowEdgeProps; x: number; y: number }) {
  const { openEditor } = useFlowEdgeReconnect();
  const text = props.labelStyle as { fill?: string; fontSize?: number; fontWeight?: number } | undefined;
  const bg = props.labelBgStyle as { fill?: string; stroke?: string } | undefined;
  const [px, py] = props.labelBgPadding ?? [6, 4];
  const edge = edgeOf(props);
  return (
    <EdgeLabelRenderer>
      <div
        className={`flow-edge-label nodrag${props.selected ? ' is-selected' : ''}`}
        data-edge-id={props.id}
        style={{
          transform: `translate(-50%, -50%) translate(${x}px, ${y}px)`,
          color: text?.fill,
          fontSize: text?.fontSize,
          fontWeight: text?.fontWeight,
          background: props.labelShowBg === false ? undefined : bg?.fill,
          border: props.labelShowBg === false ? undefined : `1px solid ${bg?.stroke ?? 'transparent'}`,
          padding: `${py}px ${px}px`,
          borderRadius: props.labelBgBorderRadius ?? 4,
        }}
        onDoubleClick={(e) => openEditor?.(e, edge)}
        onContextMenu={(e) => openEditor?.(e, edge)}
      >
        {props.label}
      </div>
    </EdgeLabelRenderer>
  );
}

function DrawnEdge({ props, path, labelX, labelY }: { props: FlowEdgeProps; path: string; labelX: number; labelY: number }) {
  const { hovered, onEnter, onLeave } = useEdgeHover();
  const source = { x: props.sourceX, y: props.sourceY };
  const target = { x: props.targetX, y: props.targetY };
  return (
    <g onMouseEnter={onEnter} onMouseLeave={onLeave} className={hovered ? 'flow-edge-hovered' : undefined}>
      <BaseEdge id={props.id} path={path} style={props.style} markerEnd={props.markerEnd} interactionWidth={props.interactionWidth ?? 18} />
      {props.label ? <EdgeLabel props={props} x={labelX} y={labelY} /> : null}
      <EdgeReconnectHandles
        edge={edgeOf(props)}
        selected={!!props.selected}
        hovered={hovered}
        source={source}
        target={target}
        sourceSide={props.sourcePosition}
        targetSide={props.targetPosition}
        path={path}
      />
    </g>
  );
}

export const ObstacleEdge = memo(function ObstacleEdge(props: FlowEdgeProps) {
  const index = useContext(ObstacleIndexContext);
  const { sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition, source, target } = props;
  // Only the cards near the path can change the route; hear of changes there and nowhere else.
  const area = useMemo(() => routeArea({ x: sourceX, y: sourceY }, { x: targetX, y: targetY }), [sourceX, sourceY, targetX, targetY]);
  const subscribe = useCallback((changed: () => void) => index.subscribe(area, changed), [index, area]);
  const version = useSyncExternalStore(subscribe, () => index.versionOf(area));
  const routed = useMemo(() => {
    const obstacles: Box[] = [];
    const selfRects: Box[] = [];
    for (const [id, rect] of index.query(area)) {
      if (id === source || id === target) selfRects.push(rect);
      else obstacles.push(rect);
    }
    return obstacleEdgePath({ x: sourceX, y: sourceY }, { x: targetX, y: targetY }, sourcePosition, targetPosition, obstacles, {
      selfRects,
    });
  }, [index, area, version, sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition, source, target]); // eslint-disable-line react-hooks/exhaustive-deps
  return <DrawnEdge props={props} path={routed.path} labelX={routed.labelX} labelY={routed.labelY} />;
});

export const CurvedEdge = memo(function CurvedEdge(props: FlowEdgeProps) {
  const { sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition } = props;
  const curved = useMemo(
    () => curvedEdgePath({ x: sourceX, y: sourceY }, { x: targetX, y: targetY }, sourcePosition, targetPosition),
    [sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition],
  );
  return <DrawnEdge props={props} path={curved.path} labelX={curved.labelX} labelY={curved.labelY} />;
});

export const AnnotationEdge = memo(function AnnotationEdge(props: FlowEdgeProps) {
  const { sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition } = props;
  const curved = curvedEdgePath({ x: sourceX, y: sourceY }, { x: targetX, y: targetY }, sourcePosition, targetPosition);
  return (
    <BaseEdge
      id={props.id}
      path={curved.path}
      interactionWidth={18}
      style={{ stroke: '#a8a29e', strokeWidth: 1.5, strokeDasharray: '7 5', fill: 'none' }}
    />
  );
});

export const edgeTypes = { obstacle: ObstacleEdge, curved: CurvedEdge, annotation: AnnotationEdge };
