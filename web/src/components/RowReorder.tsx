/**
 * Drag-and-drop reordering of list and table rows. Every list uses one drag
 * data type; a row accepts only drags that began in its own list, since a
 * foreign position would reorder the wrong list.
 */
import type { DragEvent } from 'react';
import { GripVertical } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import './RowReorder.css';

export const ROW_REORDER_TYPE = 'application/x-quillmark-reorder-index';

// The list a drag in this window began in; the data itself is unreadable until the drop.
let dragList: string | null = null;

export function RowReorderHandle({ list, position, disabled = false }: { list: string; position: number; disabled?: boolean }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className="qm-reorder-handle"
      draggable={!disabled}
      disabled={disabled}
      aria-label={t('common.reorderRow')}
      title={t('common.reorderRow')}
      data-reorder-handle={list}
      onDragStart={(e) => {
        e.dataTransfer.setData(ROW_REORDER_TYPE, String(position));
        e.dataTransfer.effectAllowed = 'move';
        dragList = list;
      }}
      onDragEnd={() => {
        dragList = null;
      }}
    >
      <GripVertical size={14} aria-hidden />
    </button>
  );
}

function accepts(e: DragEvent, list: string): boolean {
  return dragList === list && Array.from(e.dataTransfer.types).includes(ROW_REORDER_TYPE);
}

/** Handlers that make a row a drop target of its list: onReorder(dragged position, own position). */
export function rowReorderDropTarget(list: string, position: number, onReorder: (from: number, to: number) => void) {
  return {
    onDragOver(e: DragEvent<HTMLElement>) {
      if (!accepts(e, list)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'move';
      e.currentTarget.classList.add('is-reorder-over');
    },
    onDragLeave(e: DragEvent<HTMLElement>) {
      if (!e.currentTarget.contains(e.relatedTarget as Node | null)) e.currentTarget.classList.remove('is-reorder-over');
    },
    onDrop(e: DragEvent<HTMLElement>) {
      e.currentTarget.classList.remove('is-reorder-over');
      if (!accepts(e, list)) return;
      e.preventDefault();
      dragList = null;
      const text = e.dataTransfer.getData(ROW_REORDER_TYPE);
      const from = text.trim() === '' ? NaN : Number(text);
      if (!Number.isInteger(from) || from === position) return;
      onReorder(from, position);
    },
  };
}
