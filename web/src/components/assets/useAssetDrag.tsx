/**
 * Moving a file by dragging its tile onto a folder row. Nothing shows before
 * the pointer has moved 6 px; from then on the page selects no text, the
 * cursor is a closed hand, a name label follows the pointer and the folder row
 * under it is lit. Release over another folder's row moves the file there.
 */
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import type { Asset } from '@/lib/model';

export const DRAG_THRESHOLD_PX = 6;

export function dragHasStarted(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD_PX;
}

function folderUnder(x: number, y: number): string | null {
  const element = document.elementFromPoint?.(x, y) as HTMLElement | null;
  return element?.closest<HTMLElement>('[data-asset-folder-drop]')?.dataset.assetFolderDrop ?? null;
}

interface DragState {
  asset: Asset;
  x: number;
  y: number;
  over: string | null;
}

export function useAssetDrag(options: { enabled: boolean; onDrop(asset: Asset, folderId: string): Promise<void> | void }) {
  const [state, setState] = useState<DragState | null>(null);
  const cleanup = useRef<(() => void) | null>(null);
  const onDrop = useRef(options.onDrop);
  onDrop.current = options.onDrop;

  useEffect(() => () => cleanup.current?.(), []);

  const begin = useCallback(
    (event: ReactPointerEvent, asset: Asset) => {
      if (!options.enabled || event.button !== 0) return;
      cleanup.current?.();
      const startX = event.clientX;
      const startY = event.clientY;
      let started = false;
      let over: string | null = null;
      const body = document.body.style;
      const saved = { userSelect: body.userSelect, cursor: body.cursor };
      const move = (e: PointerEvent) => {
        if (!started) {
          if (!dragHasStarted(e.clientX - startX, e.clientY - startY)) return;
          started = true;
          body.userSelect = 'none';
          body.cursor = 'grabbing';
        }
        over = folderUnder(e.clientX, e.clientY);
        setState({ asset, x: e.clientX, y: e.clientY, over });
      };
      const end = (e: PointerEvent, cancelled: boolean) => {
        stop();
        if (!started || cancelled) return;
        const target = folderUnder(e.clientX, e.clientY) ?? over;
        if (target && target !== asset.folderId) void onDrop.current(asset, target);
      };
      const up = (e: PointerEvent) => end(e, false);
      const cancel = (e: PointerEvent) => end(e, true);
      const stop = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        window.removeEventListener('pointercancel', cancel);
        body.userSelect = saved.userSelect;
        body.cursor = saved.cursor;
        cleanup.current = null;
        setState(null);
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
      window.addEventListener('pointercancel', cancel);
      cleanup.current = stop;
    },
    [options.enabled],
  );

  const label: ReactNode = state
    ? createPortal(
        <div className="qm-asset-drag-label" style={{ left: state.x + 12, top: state.y + 12 }}>
          {state.asset.name}
        </div>,
        document.body,
      )
    : null;

  return { begin, label, draggingId: state?.asset.id ?? null, overFolderId: state?.over ?? null };
}
