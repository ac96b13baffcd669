/** The frame of every dialog: a backdrop, a header with title and close button, a body and an optional footer. */
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type PointerEvent as ReactPointerEvent } from 'react';
import { createPortal } from 'react-dom';
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

export interface ModalProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  movable?: boolean;
}

export interface MovableRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where a movable frame starts in a window of the given size. */
export function initialMovableRect(windowWidth: number, windowHeight: number, wide: boolean): MovableRect {
  const width = Math.min(wide ? 1120 : 520, Math.max(360, windowWidth - 48));
  const height = wide ? Math.max(360, windowHeight - 48) : Math.min(720, Math.max(360, windowHeight - 48));
  return {
    x: Math.max(24, Math.round((windowWidth - width) / 2)),
    y: Math.max(24, Math.round((windowHeight - height) / 2)),
    width,
    height,
  };
}

/** Keeps a dragged frame's corner within reach. */
export function clampMovablePosition(x: number, y: number, windowWidth: number, windowHeight: number): { x: number; y: number } {
  return {
    x: Math.min(Math.max(8, x), Math.max(8, windowWidth - 80)),
    y: Math.min(Math.max(8, y), Math.max(8, windowHeight - 48)),
  };
}

export function Modal({ title, onClose, children, footer, wide = false, movable = false }: ModalProps) {
  const { t } = useTranslation();
  const frameRef = useRef<HTMLDivElement>(null);
  const [rect, setRect] = useState<MovableRect | null>(() =>
    movable && typeof window !== 'undefined' ? initialMovableRect(window.innerWidth, window.innerHeight, wide) : null,
  );
  const drag = useRef<{ dx: number; dy: number } | null>(null);

  // The frame follows the size the writer gives it.
  useLayoutEffect(() => {
    if (!movable || !frameRef.current || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => {
      const box = entry.target.getBoundingClientRect();
      setRect((r) => (r && (r.width !== box.width || r.height !== box.height) ? { ...r, width: box.width, height: box.height } : r));
    });
    observer.observe(frameRef.current);
    return () => observer.disconnect();
  }, [movable]);

  const onHeaderPointerDown = useCallback(
    (event: ReactPointerEvent<HTMLDivElement>) => {
      if (!movable || !rect || event.button !== 0) return;
      if ((event.target as HTMLElement).closest('button')) return;
      drag.current = { dx: event.clientX - rect.x, dy: event.clientY - rect.y };
      (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
    },
    [movable, rect],
  );
  const onHeaderPointerMove = useCallback((event: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    const next = clampMovablePosition(event.clientX - drag.current.dx, event.clientY - drag.current.dy, window.innerWidth, window.innerHeight);
    setRect((r) => (r ? { ...r, ...next } : r));
  }, []);
  const onHeaderPointerUp = useCallback(() => {
    drag.current = null;
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const style = movable && rect
    ? {
        left: rect.x,
        top: rect.y,
        width: rect.width,
        height: rect.height,
        minWidth: wide ? 720 : 360,
        minHeight: 360,
        maxWidth: 'calc(100vw - 16px)',
        maxHeight: 'calc(100vh - 16px)',
      }
    : undefined;

  return createPortal(
    <div
      className="qm-modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={frameRef}
        role="dialog"
        aria-modal="true"
        className={`qm-modal ${wide ? 'qm-modal-wide' : 'qm-modal-narrow'} ${movable ? 'qm-modal-movable' : ''}`}
        style={style}
      >
        <div
          className="qm-modal-header"
          onPointerDown={onHeaderPointerDown}
          onPointerMove={onHeaderPointerMove}
          onPointerUp={onHeaderPointerUp}
        >
          <h2 className="qm-modal-title">{title}</h2>
          <button type="button" className="qm-icon-button" aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div className="qm-modal-body">{children}</div>
        {footer ? <div className="qm-modal-footer">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
