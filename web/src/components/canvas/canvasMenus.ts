/** What the canvas's menus share: closing on a left press outside them, and staying inside the window. */
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

export function useCloseOnOutsidePress(ref: RefObject<HTMLElement | null>, onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (e.button !== 0) return;
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      close.current();
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [ref]);
}

/** The menu's place: at the point, moved back inside the window when it would reach past an edge. */
export function useMenuPlace(ref: RefObject<HTMLElement | null>, x: number, y: number): { left: number; top: number } {
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) {
      setPlace({ left: x, top: y });
      return;
    }
    const r = el.getBoundingClientRect();
    setPlace({
      left: Math.max(4, Math.min(x, window.innerWidth - r.width - 4)),
      top: Math.max(4, Math.min(y, window.innerHeight - r.height - 4)),
    });
  }, [ref, x, y]);
  return place;
}
