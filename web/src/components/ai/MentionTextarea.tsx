/**
 * A prompt text area that offers "@" mentions: typing "@" and a few letters
 * opens a list of matching project resources above the text; the arrows move
 * (wrapping), Enter or Tab takes, Escape closes. The candidates are built by
 * the host once per project change, never per keystroke.
 */
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { filterMentionCandidates, findMentionQuery, type PromptMention } from '@/lib/ai/mentions';
import './ai.css';

export interface MentionTextareaProps {
  value: string;
  onChange: (text: string) => void;
  mentions: readonly PromptMention[];
  disabled?: boolean;
  rows?: number;
  placeholder?: string;
  className?: string;
}

interface OpenList { start: number; end: number; items: PromptMention[] }

export function MentionTextarea({ value, onChange, mentions, disabled = false, rows = 5, placeholder, className }: MentionTextareaProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const [list, setList] = useState<OpenList | null>(null);
  const [active, setActive] = useState(0);
  const caretAfter = useRef<number | null>(null);

  useLayoutEffect(() => {
    const caret = caretAfter.current;
    if (caret === null || !area.current) return;
    caretAfter.current = null;
    area.current.focus();
    area.current.setSelectionRange(caret, caret);
  }, [value]);

  const refresh = (text: string, caret: number) => {
    const query = findMentionQuery(text, caret);
    if (!query) {
      setList(null);
      return;
    }
    setList({ start: query.start, end: query.end, items: filterMentionCandidates(mentions, query.query) });
    setActive(0);
  };

  const take = (mention: PromptMention) => {
    if (!list) return;
    const inserted = `@${mention.handle}`;
    caretAfter.current = list.start + inserted.length;
    setList(null);
    onChange(value.slice(0, list.start) + inserted + value.slice(list.end));
  };

  const open = !disabled && list !== null && list.items.length > 0;

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!open || !list) return;
    const count = list.items.length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setActive((i) => (i + (event.key === 'ArrowDown' ? 1 : count - 1)) % count);
    } else if (event.key === 'Enter' || event.key === 'Tab') {
      event.preventDefault();
      take(list.items[Math.min(active, count - 1)]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      setList(null);
    }
  };

  return (
    <div className={`qm-mention-textarea ${className ?? ''}`}>
      {open && list ? (
        <ul className="qm-mention-list" role="listbox">
          {list.items.map((m, i) => (
            <li
              key={`${m.kind}:${m.handle}`}
              role="option"
              aria-selected={i === active}
              className={i === active ? 'qm-mention-item is-active' : 'qm-mention-item'}
              onMouseDown={(e) => {
                e.preventDefault();
                take(m);
              }}
            >
              <span className="qm-mention-handle">@{m.handle}</span>
              {m.detail ? <span className="qm-mention-detail">{m.detail}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
      <textarea
        ref={area}
        value={value}
        rows={rows}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(e) => {
          onChange(e.target.value);
          refresh(e.target.value, e.target.selectionStart ?? e.target.value.length);
        }}
        onClick={(e) => refresh(e.currentTarget.value, e.currentTarget.selectionStart ?? 0)}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}
