/**
 * Panning with the configured modifier: the armed class while the key (or
 * the middle button) is down, and the canvas's own middle-button pan, which
 * starts only on empty canvas.
 */
import { useEffect, useRef, useState, type RefObject } from 'react';
import type { ReactFlowInstance } from '@xyflow/react';
import type { CanvasEdge, CanvasNode } from './canvasNodes';

export const KEY_NAMES: Record<string, string> = { alt: 'Alt', ctrl: 'Control', shift: 'Shift', meta: 'Meta' };

export interface MovingLayer {
  begin(): void;
  end(): void;
}

/**
 * While the view moves, the canvas's content is one composited layer: a pan
 * or zoom frame then moves a finished picture instead of painting every card
 * and connection again. When the view rests the layer is dropped, so text
 * is drawn sharp at the new zoom. A short grace period keeps a wheel turn or
 * a pan that pauses from dropping and rebuilding the layer between steps.
 */
export function useMovingLayer(canvasRef: RefObject<HTMLDivElement | null>): MovingLayer {
  const state = useRef({ count: 0, timer: 0 as ReturnType<typeof setTimeout> | 0 });
  const layer = useRef<MovingLayer | null>(null);
  if (!layer.current) {
    // A data attribute, not a class: the canvas's class list is React's and is rewritten on render.
    const set = (on: boolean) => canvasRef.current?.toggleAttribute('data-moving', on);
    layer.current = {
      begin() {
        const s = state.current;
        if (s.timer) clearTimeout(s.timer);
        s.timer = 0;
        s.count += 1;
        set(true);
      },
      end() {
        const s = state.current;
        s.count = Math.max(0, s.count - 1);
        if (s.count > 0) return;
        if (s.timer) clearTimeout(s.timer);
        s.timer = setTimeout(() => {
          s.timer = 0;
          if (s.count === 0) set(false);
        }, 200);
      },
    };
  }
  useEffect(
    () => () => {
      if (state.current.timer) clearTimeout(state.current.timer);
    },
    [],
  );
  return layer.current;
}

export function usePanModifier(
  canvasRef: RefObject<HTMLDivElement | null>,
  modifier: string,
  rf: ReactFlowInstance<CanvasNode, CanvasEdge>,
  movingLayer: MovingLayer,
): boolean {
  const [panning, setPanning] = useState(false);
  useEffect(() => {
    const body = document.body;
    const arm = (on: boolean) => body.classList.toggle('flow-canvas-drag-armed', on);
    const el = canvasRef.current;
    if (!el) return undefined;
    if (modifier === 'middle') {
      const onDown = (e: PointerEvent) => {
        if (e.button !== 1) return;
        arm(true);
        const target = e.target as Element | null;
        if (!target || !el.contains(target) || target.closest('.react-flow__node')) return;
        if (target.closest('.react-flow__minimap, .react-flow__controls, .react-flow__panel, .flow-canvas-bottom')) return;
        if (!target.closest('.react-flow__pane, .react-flow__viewport, .react-flow__renderer')) return;
        e.preventDefault();
        e.stopPropagation();
        const pointerId = e.pointerId;
        try {
          (target as Element).setPointerCapture(pointerId);
        } catch {
          // capture is a nicety
        }
        let lastX = e.clientX;
        let lastY = e.clientY;
        let started = false;
        const move = (ev: PointerEvent) => {
          if (ev.pointerId !== pointerId) return;
          const dx = ev.clientX - lastX;
          const dy = ev.clientY - lastY;
          lastX = ev.clientX;
          lastY = ev.clientY;
          if (dx === 0 && dy === 0) return;
          if (!started) {
            started = true;
            setPanning(true);
            movingLayer.begin();
          }
          const vp = rf.getViewport();
          void rf.setViewport({ x: vp.x + dx, y: vp.y + dy, zoom: vp.zoom });
        };
        const up = (ev: PointerEvent) => {
          if (ev.pointerId !== pointerId) return;
          window.removeEventListener('pointermove', move, true);
          window.removeEventListener('pointerup', up, true);
          window.removeEventListener('pointercancel', up, true);
          if (started) movingLayer.end();
          setPanning(false);
          arm(false);
        };
        window.addEventListener('pointermove', move, true);
        window.addEventListener('pointerup', up, true);
        window.addEventListener('pointercancel', up, true);
      };
      const onUp = (e: PointerEvent | MouseEvent) => {
        if (e.button === 1) arm(false);
      };
      const onCancel = () => arm(false);
      const onAux = (e: MouseEvent) => {
        if (e.button === 1 && el.contains(e.target as Node)) e.preventDefault();
      };
      el.addEventListener('pointerdown', onDown, true);
      el.addEventListener('pointerup', onUp, true);
      el.addEventListener('pointercancel', onCancel, true);
      el.addEventListener('mousedown', onAux, true);
      window.addEventListener('mouseup', onUp);
      window.addEventListener('blur', onCancel);
      return () => {
        el.removeEventListener('pointerdown', onDown, true);
        el.removeEventListener('pointerup', onUp, true);
        el.removeEventListener('pointercancel', onCancel, true);
        el.removeEventListener('mousedown', onAux, true);
        window.removeEventListener('mouseup', onUp);
        window.removeEventListener('blur', onCancel);
        arm(false);
      };
    }
    const keyName = KEY_NAMES[modifier];
    const down = (e: KeyboardEvent) => e.key === keyName && arm(true);
    const up = (e: KeyboardEvent) => e.key === keyName && arm(false);
    const blur = () => arm(false);
    window.addEventListener('keydown', down, true);
    window.addEventListener('keyup', up, true);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keydown', down, true);
      window.removeEventListener('keyup', up, true);
      window.removeEventListener('blur', blur);
      arm(false);
    };
  }, [canvasRef, modifier, rf, movingLayer]);

  return panning;
}
