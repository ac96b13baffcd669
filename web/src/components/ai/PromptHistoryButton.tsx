/** The clock button beside a one-shot AI prompt field: its scope's recent prompts in a pop-up. */
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { History, X } from 'lucide-react';
import { listPromptHistory, promptHistoryPreview, removePromptHistory, type PromptHistoryEntry } from '@/lib/ai/promptHistory';
import './ai.css';

export function PromptHistoryButton({ scope, onSelect, className }: { scope: string; onSelect(text: string): void; className?: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [entries, setEntries] = useState<PromptHistoryEntry[]>([]);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open) setEntries(listPromptHistory(scope));
  }, [open, scope]);

  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [open]);

  const choose = (entry: PromptHistoryEntry) => {
    onSelect(entry.text);
    setOpen(false);
  };
  const onKey = (event: KeyboardEvent, entry: PromptHistoryEntry) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      choose(entry);
    }
  };

  return (
    <div ref={root} className={`qm-prompt-history${className ? ` ${className}` : ''}`}>
      <button
        type="button"
        className={`qm-icon-button qm-prompt-history-toggle${open ? ' is-active' : ''}`}
        title={t('ai.promptHistory.title')}
        aria-label={t('ai.promptHistory.title')}
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <History size={15} aria-hidden />
      </button>
      {open ? (
        <div className="qm-prompt-history-pop" role="listbox" aria-label={t('ai.promptHistory.title')}>
          {entries.length === 0 ? (
            <div className="qm-prompt-history-empty">{t('ai.promptHistory.empty')}</div>
          ) : (
            entries.map((entry) => (
              <div
                key={entry.id}
                role="option"
                aria-selected={false}
                tabIndex={0}
                className="qm-prompt-history-entry"
                onClick={() => choose(entry)}
                onKeyDown={(event) => onKey(event, entry)}
              >
                <span className="qm-prompt-history-text">{promptHistoryPreview(entry.text)}</span>
                <button
                  type="button"
                  className="qm-prompt-history-delete"
                  title={t('ai.promptHistory.delete')}
                  aria-label={t('ai.promptHistory.delete')}
                  onClick={(event) => {
                    event.stopPropagation();
                    setEntries(removePromptHistory(scope, entry.id));
                  }}
                >
                  <X size={13} aria-hidden />
                </button>
              </div>
            ))
          )}
        </div>
      ) : null}
    </div>
  );
}
