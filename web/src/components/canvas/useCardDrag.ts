/**
 * The canvas's own card drag (the pan modifier's press on a card), as an
 * interaction state: the press plans which cards move; the first move past
 * the threshold snapshots them; moves touch only the library's lookup (no
 * node list, no store); the end writes the store once; a cancel (Escape or
 * a cancelled pointer) puts everything back.
 */
import { useCallback, useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from 'react';
import type { ReactFlowInstance } from '@xyflow/react';
import { dragEndEntries, draggedPositions, passedDragThreshold, planCardDrag, type DragCard } from '@/lib/flow/cardDrag';
import { useProjectStore } from '@/stores/projectStore';
import type { StartCardDrag } from './canvasContexts';
import type { CanvasFlags } from './canvasFlags';
import type { CanvasEdge, CanvasNode } from './canvasNodes';
import { moveInLookup } from './lookupMoves';

type LookupStore = Parameters<typeof moveInLookup>[0];

export interface CardDragDeps {
  rf: ReactFlowInstance<CanvasNode, CanvasEdge>;
  storeApi: LookupStore;
  nodesRef: MutableRefObject<CanvasNode[]>;
  setNodes: Dispatch<SetStateAction<CanvasNode[]>>;
  flags: MutableRefObject<CanvasFlags>;
  selectOnly(ids: string[]): void;
  afterFrames(count: number, fn: () => void): void;
  /** Told of the cards whose box moved, so routed connections near them update. */
  onBoxesMoved(moved: ReturnType<typeof moveInLookup>): void;
}

export const toDragCard = (n: CanvasNode): DragCard => ({
  id: n.id,
  position: n.position,
  selected: n.selected,
  parentId: n.parentId,
  groupId: typeof n.data.parentGroupId === 'string' ? n.data.parentGroupId : undefined,
});

export function useCardDrag({ rf, storeApi, nodesRef, setNodes, flags, selectOnly, afterFrames, onBoxesMoved }: CardDragDeps) {
  const [grabbing, setGrabbing] = useState(false);
  const deps = useRef({ onBoxesMoved });
  deps.current = { onBoxesMoved };

  const startCardDrag = useCallback<StartCardDrag>(
    (cardId, clientX, clientY, pointerId, element) => {
      const plan = planCardDrag(nodesRef.current.map(toDragCard), cardId);
      if (!plan) return;
      const f = flags.current;
      f.sync = { ...f.sync, dragFlowId: useProjectStore.getState().currentFlowId, ownWrite: true };
      f.suppress += 1;
      try {
        element.setPointerCapture(pointerId);
      } catch {
        // capture is a nicety
      }
      const zoom = rf.getZoom();
      let moved = false;
      let offset = { x: 0, y: 0 };
      let frame = 0;

      const apply = () => {
        frame = 0;
        deps.current.onBoxesMoved(moveInLookup(storeApi, draggedPositions(plan, offset.x, offset.y, zoom)));
      };
      const onMove = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        const sx = e.clientX - clientX;
        const sy = e.clientY - clientY;
        if (!moved && !passedDragThreshold(sx, sy)) return;
        if (!moved) {
          moved = true;
          setGrabbing(true);
          if (plan.group) selectOnly([plan.group]);
        }
        offset = { x: sx, y: sy };
        if (!frame) frame = requestAnimationFrame(apply);
      };
      const stop = () => {
        window.removeEventListener('pointermove', onMove, true);
        window.removeEventListener('pointerup', onUp, true);
        window.removeEventListener('pointercancel', onCancel, true);
        window.removeEventListener('keydown', onKey, true);
        if (frame) cancelAnimationFrame(frame);
        frame = 0;
        try {
          element.releasePointerCapture(pointerId);
        } catch {
          // already released
        }
        f.sync = { ...f.sync, dragFlowId: null };
        setGrabbing(false);
        afterFrames(1, () => {
          f.suppress = Math.max(0, f.suppress - 1);
        });
      };
      const onUp = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        stop();
        if (!moved) {
          f.sync = { ...f.sync, ownWrite: false };
          selectOnly([cardId]);
          return;
        }
        const entries = dragEndEntries(plan, offset.x, offset.y, zoom, nodesRef.current.map(toDragCard));
        const at = new Map(entries.map((e) => [e.id, e.position]));
        deps.current.onBoxesMoved(moveInLookup(storeApi, entries));
        setNodes((nds) => nds.map((n) => (plan.starts.has(n.id) && at.has(n.id) ? { ...n, position: at.get(n.id)! } : n)));
        f.sync = { ...f.sync, ownWrite: true };
        useProjectStore.getState().updateFlowNodePositions(entries);
      };
      const cancel = () => {
        stop();
        f.sync = { ...f.sync, ownWrite: false };
        if (moved) deps.current.onBoxesMoved(moveInLookup(storeApi, [...plan.starts].map(([id, position]) => ({ id, position }))));
      };
      const onCancel = (e: PointerEvent) => {
        if (e.pointerId === pointerId) cancel();
      };
      const onKey = (e: KeyboardEvent) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        cancel();
      };
      window.addEventListener('pointermove', onMove, true);
      window.addEventListener('pointerup', onUp, true);
      window.addEventListener('pointercancel', onCancel, true);
      window.addEventListener('keydown', onKey, true);
    },
    [rf, storeApi, nodesRef, setNodes, flags, selectOnly, afterFrames],
  );

  return { startCardDrag, grabbing };
}
