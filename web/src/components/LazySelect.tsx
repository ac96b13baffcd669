/**
 * A choice whose long option list is built only once the writer reaches for
 * it (pointer down or focus). Until then it holds the leading entries and the
 * current value alone, so a page of many such choices costs what is shown.
 */
import { useMemo, useState, type SelectHTMLAttributes } from 'react';

export interface LazyOption {
  value: string;
  label: string;
}

type Props = Omit<SelectHTMLAttributes<HTMLSelectElement>, 'value' | 'onChange' | 'children'> & {
  value: string;
  /** The current value's label, shown while the list is not built yet. */
  currentLabel?: string;
  leading?: readonly LazyOption[];
  options: () => readonly LazyOption[];
  onValue(value: string): void;
};

export function LazySelect({ value, currentLabel, leading = [], options, onValue, onFocus, onPointerDown, ...rest }: Props) {
  const [open, setOpen] = useState(false);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const all = useMemo(() => (open ? options() : null), [open, options]);
  const list = all ?? (leading.some((o) => o.value === value) ? [] : [{ value, label: currentLabel ?? value }]);
  return (
    <select
      {...rest}
      value={value}
      onFocus={(e) => {
        setOpen(true);
        onFocus?.(e);
      }}
      onPointerDown={(e) => {
        setOpen(true);
        onPointerDown?.(e);
      }}
      onChange={(e) => onValue(e.target.value)}
    >
      {leading.map((o) => (
        <option key={`lead:${o.value}`} value={o.value}>
          {o.label}
        </option>
      ))}
      {list.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}
