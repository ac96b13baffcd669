/** The label of one connection, edited in place; a choice connection also shows its inspector below. */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { useCloseOnOutsidePress, useMenuPlace } from './canvasMenus';
import './structure.css';

export interface LabelEditorState {
  edgeId: string;
  x: number;
  y: number;
  text: string;
}

export function EdgeLabelEditor({
  state,
  onSave,
  onClose,
  inspector,
}: {
  state: LabelEditorState;
  onSave(text: string): void;
  onClose(): void;
  /** Shown below the buttons for a choice connection (the connection inspector). */
  inspector?: ReactNode;
}) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const [text, setText] = useState(state.text);
  const insideProps = useCloseOnOutsidePress(ref, onClose);
  const place = useMenuPlace(ref, state.x, state.y);
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return createPortal(
    <div
      ref={ref}
      className="flow-menu flow-label-editor"
      role="dialog"
      aria-label={t('flow.edge.labelTitle')}
      data-testid="edge-label-editor"
      style={{ left: place.left, top: place.top, zIndex: 970 }}
      onContextMenu={(e) => e.preventDefault()}
      {...insideProps}
    >
      <h4>{t('flow.edge.labelTitle')}</h4>
      <input
        ref={input}
        value={text}
        placeholder={t('flow.edge.labelPlaceholder')}
        aria-label={t('flow.edge.labelTitle')}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            onSave(text);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onClose();
          }
        }}
      />
      <div className="flow-label-editor-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="is-primary" onClick={() => onSave(text)}>
          {t('flow.edge.save')}
        </button>
      </div>
      {inspector}
    </div>,
    document.body,
  );
}
