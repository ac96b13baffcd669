/** Resizing a card by dragging its edges and corners; the canvas node shows the live size, the card stores the result. */
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { useReactFlow, useUpdateNodeInternals } from '@xyflow/react';
import { useProjectStore } from '@/stores/projectStore';
import { resizeChanged, resizedRect, resizeEdgeAt, type ResizeBounds, type ResizeEdge, type ResizeRect, type ResizeStart } from '@/lib/flow/cardResize';

export interface CardResizeOptions {
  nodeId: string;
  enabled: boolean;
  cardRef: RefObject<HTMLElement | null>;
  bounds: ResizeBounds;
  onResizeEnd(rect: ResizeRect): void;
}

export function useCardResize({ nodeId, enabled, cardRef, bounds, onResizeEnd }: CardResizeOptions) {
  const flow = useReactFlow();
  const [hoverEdge, setHoverEdge] = useState<ResizeEdge | null>(null);
  const [isResizing, setIsResizing] = useState(false);
  const start = useRef<ResizeStart | null>(null);
  const cleanup = useRef<(() => void) | null>(null);
  const latest = useRef({ bounds, onResizeEnd });
  latest.current = { bounds, onResizeEnd };

  const zoneAt = useCallback(
    (clientX: number, clientY: number): ResizeEdge | null => {
      const el = cardRef.current;
      if (!el) return null;
      // The header row is where a card is grabbed to move it.
      const header = el.querySelector('.flow-node-card-header')?.getBoundingClientRect();
      if (header && clientX >= header.left && clientX <= header.right && clientY >= header.top && clientY <= header.bottom) return null;
      const r = el.getBoundingClientRect();
      return resizeEdgeAt(clientX - r.left, clientY - r.top, r.width, r.height);
    },
    [cardRef],
  );

  useEffect(() => {
    if (enabled) return;
    cleanup.current?.();
    cleanup.current = null;
    start.current = null;
    setHoverEdge(null);
    setIsResizing(false);
  }, [enabled]);

  useEffect(() => () => cleanup.current?.(), []);

  const handleCardPointerMove = useCallback(
    (e: ReactPointerEvent) => {
      if (!enabled || start.current) return;
      setHoverEdge(zoneAt(e.clientX, e.clientY));
    },
    [enabled, zoneAt],
  );
  const handleCardPointerLeave = useCallback(() => {
    if (!start.current) setHoverEdge(null);
  }, []);

  const tryStartResize = useCallback(
    (e: ReactPointerEvent): boolean => {
      if (!enabled || e.button !== 0 || !cardRef.current) return false;
      const edge = zoneAt(e.clientX, e.clientY);
      if (!edge) return false;
      const node = flow.getNode(nodeId);
      const internal = flow.getInternalNode(nodeId);
      const styleW = node?.style?.width;
      const styleH = node?.style?.height;
      const rendered = cardRef.current.getBoundingClientRect();
      const zoom = flow.getZoom();
      const width =
        typeof styleW === 'number' ? styleW : (internal?.measured.width ?? (rendered.width ? rendered.width / zoom : bounds.minWidth));
      const height =
        typeof styleH === 'number' ? styleH : (internal?.measured.height ?? (rendered.height ? rendered.height / zoom : bounds.minHeight));
      const position = node?.position ?? { x: 0, y: 0 };
      const before = { style: node?.style, position };
      let moved = false;
      start.current = { edge, x: position.x, y: position.y, width, height, pointerX: e.clientX, pointerY: e.clientY };
      setIsResizing(true);
      setHoverEdge(edge);
      e.preventDefault();
      e.stopPropagation();

      const move = (ev: PointerEvent) => {
        const s = start.current;
        if (!s) return;
        if (ev.clientX === s.pointerX && ev.clientY === s.pointerY && !moved) return;
        moved = true;
        const rect = resizedRect(s, ev.clientX, ev.clientY, flow.getZoom(), latest.current.bounds);
        flow.setNodes((nodes) =>
          nodes.map((n) =>
            n.id === nodeId
              ? { ...n, position: { x: rect.x, y: rect.y }, style: { ...n.style, width: rect.width, height: rect.height } }
              : n,
          ),
        );
      };
      const end = (ev: PointerEvent) => {
        const s = start.current;
        remove();
        cleanup.current = null;
        start.current = null;
        setIsResizing(false);
        if (!s) return;
        const rect = resizedRect(s, ev.clientX, ev.clientY, flow.getZoom(), latest.current.bounds);
        // A press that changed nothing stores nothing: no size, no undo step, no unsaved mark.
        if (moved && resizeChanged(s, rect)) latest.current.onResizeEnd(rect);
        else if (moved) flow.setNodes((nodes) => nodes.map((n) => (n.id === nodeId ? { ...n, style: before.style, position: before.position } : n)));
        setHoverEdge(zoneAt(ev.clientX, ev.clientY));
      };
      const remove = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', end);
        window.removeEventListener('pointercancel', end);
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', end);
      window.addEventListener('pointercancel', end);
      cleanup.current = remove;
      return true;
    },
    [enabled, cardRef, zoneAt, flow, nodeId, bounds.minWidth, bounds.minHeight],
  );

  return { hoverEdge, isResizing, handleCardPointerMove, handleCardPointerLeave, tryStartResize };
}

/** The end of a resize as every card kind stores it: the new size and position, then fresh handle positions. */
export function useStoreResizeResult(nodeId: string): (rect: ResizeRect) => void {
  const updateNodeInternals = useUpdateNodeInternals();
  return useCallback(
    (rect: ResizeRect) => {
      const store = useProjectStore.getState();
      store.updateFlowNodeCardSize(nodeId, { width: rect.width, height: rect.height });
      store.updateFlowNodePositions([{ id: nodeId, position: { x: rect.x, y: rect.y } }]);
      requestAnimationFrame(() => updateNodeInternals(nodeId));
    },
    [nodeId, updateNodeInternals],
  );
}
