/**
 * Making, reconnecting and deleting connections by dragging: handle
 * resolution, drops on card bodies and near card sides, and the reconnect
 * drag started from the handles near a connection's ends.
 */
import { useCallback, useRef, useState } from 'react';
import type { Connection, FinalConnectionState, OnConnectStartParams, ReactFlowInstance } from '@xyflow/react';
import { makeId } from '@/lib/model/ids';
import type { FlowEdge, FlowNodeKind } from '@/lib/model/types';
import { cardConnectionToward, enterableOutputPins, isBranchingKind, isValidFlowConnection, branchHandlesOf, resolveConnectHandle, type CardEnd } from '@/lib/flow/handles';
import { defaultCardSize, handleAnchor } from '@/lib/flow/placement';
import { findEdgeDropTarget } from '@/lib/flow/edgeDrop';
import { passedDragThreshold } from '@/lib/flow/cardDrag';
import { isStorableConnection, resolveGroupPortConnection } from '@/lib/flow/groupPorts';
import type { CreateCardRequest } from './CreateCardMenu';
import { currentFlowOf } from './useCanvasStoreSync';
import { useProjectStore } from '@/stores/projectStore';
import type { CanvasEdge, CanvasNode } from './canvasNodes';

interface ConnectStart {
  fromNodeId: string;
  fromHandleType: 'source' | 'target';
  fromHandleId: string | null;
}

interface Point {
  x: number;
  y: number;
}

export interface ReconnectLine {
  from: Point;
  to: Point;
}

const SNAP_RADIUS = 88;

/** The card element of this canvas under a screen point. */
export function cardUnderPoint(canvas: HTMLElement | null, x: number, y: number): string | null {
  if (!canvas || typeof document.elementsFromPoint !== 'function') return null;
  for (const el of document.elementsFromPoint(x, y)) {
    const node = el.closest?.('.react-flow__node');
    if (node && canvas.contains(node)) return node.getAttribute('data-id');
  }
  return null;
}

/** Among the card's drawn output pin handles, the one nearest to the pointer. */
export function nearestContainerPinHandle(canvas: HTMLElement | null, cardId: string, pointer: Point | null): string | null {
  if (!canvas || !pointer) return null;
  const node = canvas.querySelector(`.react-flow__node[data-id="${CSS.escape(cardId)}"]`);
  if (!node) return null;
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const el of node.querySelectorAll('.container-output-handle')) {
    const r = el.getBoundingClientRect();
    const d = Math.hypot(r.left + r.width / 2 - pointer.x, r.top + r.height / 2 - pointer.y);
    if (d < bestDistance) {
      bestDistance = d;
      best = el.getAttribute('data-handleid');
    }
  }
  return best;
}

function clientPoint(event: MouseEvent | TouchEvent): Point | null {
  if ('changedTouches' in event) {
    const t = event.changedTouches[0];
    return t ? { x: t.clientX, y: t.clientY } : null;
  }
  return { x: event.clientX, y: event.clientY };
}

export function useCanvasConnections(
  rf: ReactFlowInstance<CanvasNode, CanvasEdge>,
  canvasRef: React.RefObject<HTMLDivElement | null>,
  setEdges: (fn: (edges: CanvasEdge[]) => CanvasEdge[]) => void,
  /** Opens the create-card menu for a connection released on empty canvas. */
  openCreateCardMenu?: (request: CreateCardRequest) => void,
) {
  const start = useRef<ConnectStart | null>(null);
  const made = useRef(false);
  const pointer = useRef<Point | null>(null);
  const [dragging, setDragging] = useState(false);
  const [reconnectLine, setReconnectLine] = useState<ReconnectLine | null>(null);

  const kindOf = useCallback((id: string) => rf.getNode(id)?.data.kind as FlowNodeKind | undefined, [rf]);
  const isValidConnection = useCallback(
    (c: Connection | CanvasEdge) => isValidFlowConnection({ source: c.source, target: c.target, sourceHandle: c.sourceHandle, targetHandle: c.targetHandle }, kindOf),
    [kindOf],
  );

  const resolve = useCallback(
    (cardId: string, handleType: 'source' | 'target', handleId: string | null | undefined, at: Point | null) => {
      const { currentProject, currentFlowId } = useProjectStore.getState();
      return resolveConnectHandle({
        kind: kindOf(cardId),
        handleType,
        handleId,
        pins: enterableOutputPins(currentProject, currentFlowId, cardId),
        nearestPin: () => nearestContainerPinHandle(canvasRef.current, cardId, at),
      });
    },
    [kindOf, canvasRef],
  );

  const makeConnection = useCallback(
    (c: { source: string; target: string; sourceHandle: string; targetHandle: string }) => {
      if (!isValidConnection(c)) return;
      // A connection drawn onto a collapsed group's port is stored between the real cards; an unknown port stores nothing.
      const flow = currentFlowOf();
      const resolved = flow ? resolveGroupPortConnection(flow, c) : c;
      if (!flow || !isStorableConnection(flow, resolved)) return;
      const source = rf.getNode(resolved.source);
      const target = rf.getNode(resolved.target);
      if (!source || !target) return;
      const edge: FlowEdge = {
        id: makeId('edge'),
        source: resolved.source,
        target: resolved.target,
        sourceHandle: resolved.sourceHandle,
        targetHandle: resolved.targetHandle,
        autoRoute: false,
      };
      if (source.data.kind === 'note' || target.data.kind === 'note') {
        edge.kind = 'annotation';
        if (source.data.kind === 'note') edge.sourceHandle = 'annotation-out';
        if (target.data.kind === 'note') edge.targetHandle = 'annotation-in';
      }
      useProjectStore.getState().connectFlowEdge(edge);
      start.current = null;
    },
    [isValidConnection, rf],
  );

  /** A completed connection: the dragged end's handle is resolved from the recorded start. */
  const completeConnection = useCallback(
    (c: { source: string | null; target: string | null; sourceHandle?: string | null; targetHandle?: string | null }) => {
      if (!c.source || !c.target) return;
      const s = start.current;
      let sourceHandle = c.sourceHandle ?? null;
      let targetHandle = c.targetHandle ?? null;
      if (s && c.source === s.fromNodeId && s.fromHandleType === 'source') {
        sourceHandle = resolve(c.source, 'source', s.fromHandleId ?? c.sourceHandle, pointer.current);
      } else if (s && c.target === s.fromNodeId && s.fromHandleType === 'target') {
        targetHandle = resolve(c.target, 'target', s.fromHandleId ?? c.targetHandle, pointer.current);
        if (targetHandle === null) return;
        sourceHandle = resolve(c.source, 'source', c.sourceHandle, pointer.current);
      } else {
        sourceHandle = resolve(c.source, 'source', c.sourceHandle, pointer.current);
      }
      if (sourceHandle === null) return;
      if (targetHandle === null) targetHandle = resolve(c.target, 'target', null, pointer.current);
      if (targetHandle === null) return;
      makeConnection({ source: c.source, target: c.target, sourceHandle, targetHandle });
      made.current = true;
    },
    [resolve, makeConnection],
  );

  const trackPointer = useCallback((e: PointerEvent) => {
    pointer.current = { x: e.clientX, y: e.clientY };
  }, []);

  const onConnectStart = useCallback(
    (event: MouseEvent | TouchEvent, params: OnConnectStartParams) => {
      if (!params.nodeId) return;
      start.current = { fromNodeId: params.nodeId, fromHandleType: params.handleType ?? 'source', fromHandleId: params.handleId ?? null };
      made.current = false;
      pointer.current = clientPoint(event);
      window.addEventListener('pointermove', trackPointer, true);
      setDragging(true);
    },
    [trackPointer],
  );

  const onConnect = useCallback((c: Connection) => completeConnection(c), [completeConnection]);

  const endOf = (node: CanvasNode): CardEnd => {
    const internal = rf.getInternalNode(node.id);
    return { id: node.id, kind: node.data.kind, position: internal?.internals.positionAbsolute ?? node.position, data: node.data };
  };

  const onConnectEnd = useCallback(
    (event: MouseEvent | TouchEvent, state: FinalConnectionState) => {
      window.removeEventListener('pointermove', trackPointer, true);
      setDragging(false);
      const s = start.current;
      if (made.current) {
        start.current = null;
        made.current = false;
        return;
      }
      const fromId = state.fromNode?.id ?? s?.fromNodeId;
      const fromNode = fromId ? rf.getNode(fromId) : undefined;
      if (!fromId || !fromNode) return;
      const handleType = (state.fromHandle?.type ?? s?.fromHandleType ?? 'source') as 'source' | 'target';
      const at = clientPoint(event);
      pointer.current = at;
      const handle = resolve(fromId, handleType, s?.fromHandleId ?? state.fromHandle?.id ?? null, at);
      if (handle === null) return;
      const kind = fromNode.data.kind;
      if (isBranchingKind(kind) && !branchHandlesOf(kind).includes(handle)) return;
      if (!at) return;
      const startEnd = endOf(fromNode);
      const toward = (other: CanvasNode) => {
        const c = cardConnectionToward(startEnd, handleType, handle, endOf(other));
        return c && isValidConnection(c) ? c : null;
      };
      let found: ReturnType<typeof toward> = null;
      const underId = cardUnderPoint(canvasRef.current, at.x, at.y);
      const under = underId && underId !== fromId ? rf.getNode(underId) : undefined;
      if (under && under.data.kind !== 'group') found = toward(under);
      if (!found) {
        const flowPoint = rf.screenToFlowPosition(at);
        const limit = SNAP_RADIUS / Math.max(rf.getZoom(), 0.05);
        let best = Infinity;
        for (const node of rf.getNodes()) {
          if (node.id === fromId || node.data.kind === 'group' || node.hidden) continue;
          const position = rf.getInternalNode(node.id)?.internals.positionAbsolute ?? node.position;
          for (const side of ['left', 'right', 'top', 'bottom']) {
            const a = handleAnchor(position, defaultCardSize, side);
            const d = Math.hypot(a.x - flowPoint.x, a.y - flowPoint.y);
            if (d <= limit && d < best) {
              const c = toward(node);
              if (c) {
                best = d;
                found = c;
              }
            }
          }
        }
      }
      if (found) {
        completeConnection(found);
        made.current = false;
        return;
      }
      // Released on empty canvas: the create-card menu, splitting the connection under the pointer when there is one.
      start.current = null;
      if (!openCreateCardMenu) return;
      const flowPoint = rf.screenToFlowPosition(at);
      const positions = new Map(rf.getNodes().map((n) => [n.id, rf.getInternalNode(n.id)?.internals.positionAbsolute ?? n.position]));
      const target = findEdgeDropTarget(flowPoint, rf.getEdges(), positions, { excludeNodeId: fromId });
      const base = { fromNodeId: fromId, fromHandleType: handleType, fromHandleId: handle };
      if (target) {
        const { x, y } = rf.flowToScreenPosition(target.flowCenter);
        openCreateCardMenu({ ...base, x, y, flowPos: target.flowCenter, splitEdgeId: target.edgeId });
      } else {
        openCreateCardMenu({ ...base, x: at.x, y: at.y, flowPos: flowPoint });
      }
    },
    [trackPointer, rf, resolve, isValidConnection, canvasRef, completeConnection, openCreateCardMenu],
  );

  /** A reconnect drag of one end of a connection, from its own handle near that end. */
  const beginReconnect = useCallback(
    (edge: CanvasEdge, end: 'source' | 'target', event: PointerEvent | React.PointerEvent) => {
      const anchorId = end === 'source' ? edge.target : edge.source;
      const anchorHandle = end === 'source' ? edge.targetHandle : edge.sourceHandle;
      const canvas = canvasRef.current;
      const anchorEl = canvas?.querySelector(
        `.react-flow__node[data-id="${CSS.escape(anchorId)}"] .react-flow__handle[data-handleid="${CSS.escape(anchorHandle ?? '')}"]`,
      );
      const from = (() => {
        if (anchorEl) {
          const r = anchorEl.getBoundingClientRect();
          return rf.screenToFlowPosition({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
        }
        return rf.screenToFlowPosition({ x: event.clientX, y: event.clientY });
      })();
      const pointerId = event.pointerId;
      const pressed = { x: event.clientX, y: event.clientY };
      // The drag starts once the pointer has moved: a press and release on the
      // handle (a click, or half of a double click) is no reconnect.
      let moved = false;
      const move = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        if (!moved) {
          if (!passedDragThreshold(e.clientX - pressed.x, e.clientY - pressed.y)) return;
          moved = true;
          setDragging(true);
        }
        setReconnectLine({ from, to: rf.screenToFlowPosition({ x: e.clientX, y: e.clientY }) });
      };
      const finish = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        window.removeEventListener('pointermove', move, true);
        window.removeEventListener('pointerup', finish, true);
        window.removeEventListener('pointercancel', finish, true);
        setReconnectLine(null);
        setDragging(false);
        if (e.type !== 'pointerup') return;
        if (!moved && !passedDragThreshold(e.clientX - pressed.x, e.clientY - pressed.y)) return;
        const target = handleNear(canvas, e.clientX, e.clientY);
        if (target) {
          const next =
            end === 'source'
              ? { source: target.nodeId, sourceHandle: target.handleId, target: edge.target, targetHandle: edge.targetHandle ?? null }
              : { source: edge.source, sourceHandle: edge.sourceHandle ?? null, target: target.nodeId, targetHandle: target.handleId };
          const flow = currentFlowOf();
          const resolved = flow && isValidConnection(next as Connection) ? resolveGroupPortConnection(flow, next) : null;
          if (flow && resolved && isStorableConnection(flow, resolved)) {
            useProjectStore.getState().reconnectFlowEdge(edge.id, {
              source: resolved.source,
              target: resolved.target,
              sourceHandle: resolved.sourceHandle ?? undefined,
              targetHandle: resolved.targetHandle ?? undefined,
              autoRoute: false,
            });
            return;
          }
        }
        setEdges((edges) => edges.filter((x) => x.id !== edge.id));
        useProjectStore.getState().deleteFlowEdges([edge.id]);
      };
      window.addEventListener('pointermove', move, true);
      window.addEventListener('pointerup', finish, true);
      window.addEventListener('pointercancel', finish, true);
    },
    [canvasRef, rf, isValidConnection, setEdges],
  );

  return { isValidConnection, onConnectStart, onConnect, onConnectEnd, beginReconnect, dragging, reconnectLine };
}

/** The connection handle under the point, or the nearest one within the snapping radius. */
function handleNear(canvas: HTMLElement | null, x: number, y: number): { nodeId: string; handleId: string | null } | null {
  if (!canvas) return null;
  const read = (el: Element) => {
    const nodeId = el.getAttribute('data-nodeid');
    return nodeId ? { nodeId, handleId: el.getAttribute('data-handleid') } : null;
  };
  if (typeof document.elementsFromPoint === 'function') {
    for (const el of document.elementsFromPoint(x, y)) {
      const h = el.closest?.('.react-flow__handle');
      if (h && canvas.contains(h) && !h.classList.contains('flow-handle-alias')) return read(h);
    }
  }
  let best: Element | null = null;
  let bestDistance = SNAP_RADIUS;
  for (const h of canvas.querySelectorAll('.react-flow__handle:not(.flow-handle-alias)')) {
    const r = h.getBoundingClientRect();
    const d = Math.hypot(r.left + r.width / 2 - x, r.top + r.height / 2 - y);
    if (d <= bestDistance) {
      bestDistance = d;
      best = h;
    }
  }
  return best ? read(best) : null;
}
