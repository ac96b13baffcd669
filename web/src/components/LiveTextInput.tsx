/**
 * Inputs that store every change but show the writer's own text while
 * focused: the store trims names, normalises tags and turns an emptied number
 * box into 0, and showing that under the caret would make "Old Smith", "a, b"
 * or "-3" untypable. On leaving, the stored form shows.
 */
import { useState, type InputHTMLAttributes, type TextareaHTMLAttributes } from 'react';

function useDraft(stored: string, onText: (text: string) => void) {
  const [draft, setDraft] = useState<string | null>(null);
  return {
    value: draft ?? stored,
    onFocus: () => setDraft(stored),
    onBlur: () => setDraft(null),
    onChange: (e: { target: { value: string } }) => {
      setDraft(e.target.value);
      onText(e.target.value);
    },
  };
}

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'onFocus' | 'onBlur'>;
type AreaProps = Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'value' | 'onChange' | 'onFocus' | 'onBlur'>;

export function LiveTextInput({ value, onText, ...rest }: InputProps & { value: string; onText(text: string): void }) {
  return <input {...rest} {...useDraft(value, onText)} />;
}

export function LiveTextArea({ value, onText, ...rest }: AreaProps & { value: string; onText(text: string): void }) {
  return <textarea {...rest} {...useDraft(value, onText)} />;
}

/** A number box: the typed number is stored, an emptied box stores 0. */
export function LiveNumberInput({ value, onNumber, ...rest }: InputProps & { value: number; onNumber(n: number): void }) {
  const draft = useDraft(String(value), (text) => {
    if (text.trim() === '') {
      onNumber(0);
      return;
    }
    const n = Number(text);
    if (Number.isFinite(n)) onNumber(n);
  });
  return <input type="number" step="any" {...rest} {...draft} />;
}
