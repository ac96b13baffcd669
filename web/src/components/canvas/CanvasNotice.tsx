/** The short notice in which the canvas reports warnings: one text at a time, gone 6 s after the last was set. */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { TFunction } from 'i18next';
import { NOTHING_TO_PASTE } from '@/lib/flow/selectionTransfer';

export const NOTICE_MS = 6000;

const BOUNDARY = /^Skipped (\d+) connection\(s\) that crossed the selection boundary\.$/;

/** A warning of copy, cut or paste in the interface language; one without a text of its own is shown as it came. */
export function localizedWarning(text: string, t: TFunction): string {
  const boundary = BOUNDARY.exec(text);
  if (boundary) return t('flow.clipboard.boundaryWarning', { count: Number(boundary[1]) });
  if (text === NOTHING_TO_PASTE) return t('flow.clipboard.nothingToPaste');
  return text;
}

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
