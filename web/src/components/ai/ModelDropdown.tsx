/**
 * The drop-down list of models: a list-box trigger showing the current
 * model, and the list of options. "field" opens below a full-width button,
 * "inline" above a compact text button. A press outside or Escape closes it.
 */
import { useEffect, useId, useRef, useState } from 'react';

export interface ModelOption {
  value: string;
  label: string;
}

export interface ModelDropdownProps {
  options: readonly ModelOption[];
  selectedValue: string;
  displayLabel: string;
  loading?: boolean;
  loadingLabel?: string;
  onSelect: (value: string) => void;
  title?: string;
  variant?: 'inline' | 'field';
  disabled?: boolean;
}

export function ModelDropdown({
  options,
  selectedValue,
  displayLabel,
  loading = false,
  loadingLabel,
  onSelect,
  title,
  variant = 'inline',
  disabled = false,
}: ModelDropdownProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const listId = useId();

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  // With nothing to list, a selected value is still offered as itself.
  const shown = options.length === 0 && selectedValue !== '' ? [{ value: selectedValue, label: displayLabel }] : options;
  const label = loading && loadingLabel ? `${displayLabel} · ${loadingLabel}` : displayLabel;

  return (
    <div ref={root} className={`qm-model-dropdown qm-model-dropdown-${variant}`}>
      <button
        type="button"
        className={variant === 'field' ? 'qm-button qm-model-dropdown-field' : 'qm-model-dropdown-inline-button'}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        title={title}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
      >
        {label}
      </button>
      {open ? (
        <ul id={listId} role="listbox" aria-label={title} className="qm-model-dropdown-list">
          {shown.map((option) => (
            <li
              key={option.value}
              role="option"
              aria-selected={option.value === selectedValue}
              className={option.value === selectedValue ? 'qm-model-dropdown-selected' : undefined}
              onClick={() => {
                onSelect(option.value);
                setOpen(false);
              }}
            >
              {option.label}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
