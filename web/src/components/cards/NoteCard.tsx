/** A sticky note on the canvas: title and text, private or public, linked to cards by note links. */
import { memo, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { Handle, NodeToolbar, Position, useConnection, type NodeProps } from '@xyflow/react';
import { useTranslation } from 'react-i18next';
import { Globe, Lock, StickyNote, Trash2 } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { NOTE_RESIZE_BOUNDS } from '@/lib/flow/cardResize';
import { CardServicesContext } from '@/components/canvas/canvasContexts';
import type { CanvasNode } from '@/components/canvas/canvasNodes';
import { useDragSurface, useRemeasureHandlesOn, useStoredCard, useTypedText } from './cardShared';
import { useCardResize, useStoreResizeResult } from './useCardResize';
import { cardTextPreview } from './cardTextPreview';

const store = () => useProjectStore.getState();

export const NoteCard = memo(function NoteCard({ id, selected }: NodeProps<CanvasNode>) {
  const { t } = useTranslation();
  const services = useContext(CardServicesContext);
  const card = useStoredCard(id);
  const data = card?.data;
  const isPublic = data?.noteVisibility === 'public';
  const [title, setTitle] = useTypedText(data?.label);
  const [body, setBody] = useTypedText(data?.content);
  const bodyPreview = useMemo(() => cardTextPreview(body), [body]);
  const [editingLongBody, setEditingLongBody] = useState(false);
  const cardRef = useRef<HTMLDivElement>(null);
  const connecting = useConnection((c) => c.inProgress);
  const [justConnected, setJustConnected] = useState(false);
  const wasConnecting = useRef(false);

  useEffect(() => {
    if (wasConnecting.current && !connecting) {
      setJustConnected(true);
      const timer = setTimeout(() => setJustConnected(false), 250);
      wasConnecting.current = connecting;
      return () => clearTimeout(timer);
    }
    wasConnecting.current = connecting;
    return undefined;
  }, [connecting]);

  const sizeKey = `${data?.cardSize?.width ?? ''}x${data?.cardSize?.height ?? ''}`;
  useRemeasureHandlesOn(id, sizeKey);

  const onResizeEnd = useStoreResizeResult(id);
  const resize = useCardResize({ nodeId: id, enabled: true, cardRef, bounds: NOTE_RESIZE_BOUNDS, onResizeEnd });
  const surface = useDragSurface(id, true);
  const toolbarVisible = !!selected && !connecting && !justConnected;
  const stop = { onPointerDown: (e: React.SyntheticEvent) => e.stopPropagation(), onMouseDown: (e: React.SyntheticEvent) => e.stopPropagation(), onDoubleClick: (e: React.SyntheticEvent) => e.stopPropagation() };

  return (
    <div
      ref={cardRef}
      className={`flow-node-card flow-note-card${isPublic ? ' is-public' : ''}${selected ? ' is-selected' : ''}${resize.isResizing ? ' is-resizing' : ''}`}
      data-resize-edge={resize.hoverEdge ?? undefined}
      style={data?.cardSize && !resize.isResizing ? { minHeight: data.cardSize.height } : undefined}
      onPointerMove={resize.handleCardPointerMove}
      onPointerLeave={resize.handleCardPointerLeave}
      onPointerDownCapture={(e) => {
        if ((e.target as Element).closest?.('.react-flow__handle')) return;
        resize.tryStartResize(e);
      }}
    >
      <div
        className={`flow-node-card-drag-surface${services.leftClickMovesNodes ? ' can-grab' : ''}`}
        onPointerDown={(e) => {
          if (resize.isResizing || resize.hoverEdge) return;
          surface.onPointerDown(e);
        }}
        onMouseDown={surface.onMouseDown}
      />
      <div className="flow-node-card-content">
        <div className="flow-node-card-header">
          <StickyNote size={14} className="flow-note-icon" />
          <input
            className="flow-node-card-label nodrag nopan nowheel"
            value={title}
            placeholder={t('flow.note.titlePlaceholder')}
            aria-label={t('flow.note.titlePlaceholder')}
            onChange={(e) => {
              setTitle(e.target.value);
              store().updateFlowNodeLabel(id, e.target.value);
            }}
          />
        </div>
        {bodyPreview.truncated && !editingLongBody ? (
          // A long body is drawn as its start; the field with the whole text comes with editing.
          <div
            className="flow-node-card-text is-preview nodrag nopan nowheel"
            role="textbox"
            tabIndex={0}
            aria-label={t('flow.note.bodyPlaceholder')}
            data-truncated="true"
            style={{ whiteSpace: 'pre-wrap', overflowWrap: 'break-word', cursor: 'text' }}
            onFocus={() => setEditingLongBody(true)}
          >
            {bodyPreview.text}
          </div>
        ) : (
          <textarea
            className="flow-node-card-text nodrag nopan nowheel"
            value={body}
            rows={3}
            placeholder={t('flow.note.bodyPlaceholder')}
            aria-label={t('flow.note.bodyPlaceholder')}
            autoFocus={bodyPreview.truncated}
            style={bodyPreview.truncated ? { overflowY: 'auto' } : undefined}
            onBlur={() => setEditingLongBody(false)}
            onChange={(e) => {
              setBody(e.target.value);
              store().updateFlowNodeContent(id, e.target.value);
            }}
          />
        )}
      </div>
      <Handle id="annotation-in" type="target" position={Position.Left} className="flow-handle flow-note-handle" />
      <Handle id="annotation-out" type="source" position={Position.Right} className="flow-handle flow-note-handle" />
      {toolbarVisible ? (
      <NodeToolbar isVisible position={Position.Top} offset={8} className="flow-card-toolbar nodrag nopan">
        <button
          type="button"
          {...stop}
          title={isPublic ? t('flow.note.makePrivate') : t('flow.note.makePublic')}
          onClick={() => {
            if (!justConnected) store().updateFlowNodeNoteVisibility(id, isPublic ? 'private' : 'public');
          }}
        >
          {isPublic ? <Globe size={14} color="#0ea5e9" /> : <Lock size={14} color="#f59e0b" />}
          <span>{isPublic ? t('flow.note.visibility.public') : t('flow.note.visibility.private')}</span>
        </button>
        <button type="button" {...stop} className="flow-danger" aria-label={t('flow.note.delete')} title={t('flow.note.delete')} onClick={() => store().deleteFlowNodes([id])}>
          <Trash2 size={14} />
        </button>
      </NodeToolbar>
      ) : null}
    </div>
  );
});
