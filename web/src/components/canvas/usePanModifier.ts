/**
 * Panning with the configured modifier: the armed class while the key (or
 * the middle button) is down, and the canvas's own middle-button pan, which
 * starts only on empty canvas.
 */
import { useEffect, useState, type RefObject } from 'react';
import type { ReactFlowInstance } from '@xyflow/react';
import type { CanvasEdge, CanvasNode } from './canvasNodes';

export const KEY_NAMES: Record<string, string> = { alt: 'Alt', ctrl: 'Control', shift: 'Shift', meta: 'Meta' };

export function usePanModifier(canvasRef: RefObject<HTMLDivElement | null>, modifier: string, rf: ReactFlowInstance<CanvasNode, CanvasEdge>): boolean {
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
          }
          const vp = rf.getViewport();
          void rf.setViewport({ x: vp.x + dx, y: vp.y + dy, zoom: vp.zoom });
        };
        const up = (ev: PointerEvent) => {
          if (ev.pointerId !== pointerId) return;
          window.removeEventListener('pointermove', move, true);
          window.removeEventListener('pointerup', up, true);
          window.removeEventListener('pointercancel', up, true);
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
  }, [canvasRef, modifier, rf]);

  return panning;
}
