/** The short notice in which the canvas reports warnings: one text at a time, gone 6 s after the last was set. */
import { useCallback, useEffect, useRef, useState } from 'react';

export const NOTICE_MS = 6000;

export function useCanvasNotice(): { notice: string | null; showNotice(texts: string | readonly string[]): void } {
  const [notice, setNotice] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const showNotice = useCallback((texts: string | readonly string[]) => {
    const text = typeof texts === 'string' ? texts : texts.join(' ');
    // An empty warning list sets no notice.
    if (text.trim() === '') return;
    if (timer.current) clearTimeout(timer.current);
    setNotice(text);
    timer.current = setTimeout(() => {
      timer.current = null;
      setNotice(null);
    }, NOTICE_MS);
  }, []);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return { notice, showNotice };
}

export function CanvasNotice({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="flow-canvas-notice" role="status" data-testid="canvas-notice">
      {text}
    </div>
  );
}
