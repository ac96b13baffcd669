/** What the canvas's menus share: closing on a left press outside them, and staying inside the window. */
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';

/**
 * Closes a menu or editor on a left press outside it. A press in a dialog the
 * editor opened itself (drawn elsewhere in the page, but inside the editor in
 * the component tree) counts as inside: spread the returned props on the
 * editor's root element so that such presses are recognised.
 */
export function useCloseOnOutsidePress(
  ref: RefObject<HTMLElement | null>,
  onClose: () => void,
): { onPointerDownCapture: () => void } {
  const close = useRef(onClose);
  close.current = onClose;
  const pressedInside = useRef(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onPress = (e: PointerEvent) => {
      if (e.button !== 0) return;
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      // The component tree hears of the press after this listener: decide once the press has been dispatched.
      pressedInside.current = false;
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (!pressedInside.current) close.current();
        pressedInside.current = false;
      }, 0);
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      if (timer) clearTimeout(timer);
    };
  }, [ref]);
  return useMemo(() => ({ onPointerDownCapture: () => void (pressedInside.current = true) }), []);
}

/**
 * The menu's place: at the point, moved back inside the window when it would
 * reach past an edge, and moved again whenever the menu grows or shrinks.
 */
export function useMenuPlace(ref: RefObject<HTMLElement | null>, x: number, y: number): { left: number; top: number } {
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) {
      setPlace({ left: x, top: y });
      return;
    }
    const fit = () => {
      const r = el.getBoundingClientRect();
      const left = Math.max(4, Math.min(x, window.innerWidth - r.width - 4));
      const top = Math.max(4, Math.min(y, window.innerHeight - r.height - 4));
      setPlace((p) => (p.left === left && p.top === top ? p : { left, top }));
    };
    fit();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(fit);
    observer.observe(el);
    window.addEventListener('resize', fit);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', fit);
    };
  }, [ref, x, y]);
  return place;
}
