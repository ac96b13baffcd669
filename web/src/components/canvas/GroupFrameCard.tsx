/**
 * A group card drawn as a frame around its members: a header that names,
 * collapses and dissolves the group; while collapsed, the ports through which
 * its boundary connections run; when selected, its tint and resizing.
 */
import { memo, useCallback, useContext, useEffect, useRef, useState } from 'react';
import { Handle, NodeToolbar, Position, useReactFlow, useUpdateNodeInternals, type NodeProps } from '@xyflow/react';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight, Layers, Maximize2, Ungroup } from 'lucide-react';
import { GROUP_RESIZE_BOUNDS, type ResizeRect } from '@/lib/flow/cardResize';
import { groupInHandle, groupOutHandle } from '@/lib/flow/groupPorts';
import type { GroupIoPort } from '@/lib/model/types';
import { useProjectStore } from '@/stores/projectStore';
import { CardColorPicker, useDragSurface } from '@/components/cards/cardShared';
import { useCardResize } from '@/components/cards/useCardResize';
import { CardServicesContext } from './canvasContexts';
import type { CanvasNode } from './canvasNodes';
import './structure.css';

export const COLLAPSED_GROUP_SIZE = { width: 180, height: 36 };
const DEFAULT_GROUP_SIZE = { width: 320, height: 200 };

const store = () => useProjectStore.getState();
const ports = (list: unknown): GroupIoPort[] => (Array.isArray(list) ? (list as GroupIoPort[]) : []);

/** Port i of n sits at (i + 1) / (n + 1) of the frame's height. */
export const portOffset = (i: number, n: number) => `${((i + 1) / (n + 1)) * 100}%`;

function GroupName({ id, stored }: { id: string; stored: string }) {
  const { t } = useTranslation();
  const [text, setText] = useState(stored);
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setText(stored);
  }, [stored]);
  return (
    <input
      className="flow-group-name nodrag nopan"
      value={text}
      placeholder={t('flow.group.namePlaceholder')}
      aria-label={t('flow.group.namePlaceholder')}
      onFocus={() => {
        editing.current = true;
      }}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        editing.current = false;
        if (text !== stored) store().updateFlowNodeLabel(id, text);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
      }}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    />
  );
}

export const GroupFrameCard = memo(function GroupFrameCard({ id, data, selected }: NodeProps<CanvasNode>) {
  const { t } = useTranslation();
  const services = useContext(CardServicesContext);
  const flow = useReactFlow<CanvasNode>();
  const updateNodeInternals = useUpdateNodeInternals();
  const frameRef = useRef<HTMLDivElement>(null);
  const collapsed = data.groupCollapsed === true;
  const manual = data.groupManualSize === true;
  const tint = typeof data.color === 'string' && data.color !== '' ? data.color : undefined;
  const few = services.selectedCount < 2;
  const inputs = collapsed ? ports(data.groupIo?.inputs) : [];
  const outputs = collapsed ? ports(data.groupIo?.outputs) : [];
  const surface = useDragSurface(id, false);

  const setCanvasNode = useCallback(
    (fn: (n: CanvasNode) => CanvasNode) => flow.setNodes((nodes) => nodes.map((n) => (n.id === id ? fn(n) : n))),
    [flow, id],
  );

  const onResizeEnd = useCallback(
    (rect: ResizeRect) => {
      store().updateFlowGroupSize(id, { width: rect.width, height: rect.height }, true);
      store().updateFlowNodePositions([{ id, position: { x: rect.x, y: rect.y } }]);
    },
    [id],
  );
  const resize = useCardResize({ nodeId: id, enabled: !collapsed && !!selected && few, cardRef: frameRef, bounds: GROUP_RESIZE_BOUNDS, onResizeEnd });

  const portKey = `${inputs.map((p) => p.id).join(',')}|${outputs.map((p) => p.id).join(',')}|${collapsed}`;
  const lastPortKey = useRef(portKey);
  useEffect(() => {
    if (lastPortKey.current === portKey) return;
    lastPortKey.current = portKey;
    updateNodeInternals(id);
  }, [portKey, id, updateNodeInternals]);

  const toggle = () => {
    const nextCollapsed = !collapsed;
    const size = nextCollapsed ? COLLAPSED_GROUP_SIZE : (data.groupSize ?? DEFAULT_GROUP_SIZE);
    // The canvas shows the new state at once; the store follows in the same step.
    flow.setNodes((nodes) =>
      nodes.map((n) => {
        if (n.id === id) return { ...n, data: { ...n.data, groupCollapsed: nextCollapsed }, style: { ...n.style, width: size.width, height: size.height } };
        if (n.parentId === id) return { ...n, hidden: nextCollapsed };
        return n;
      }),
    );
    store().toggleFlowGroupCollapsed(id);
  };

  const fit = () => {
    store().refreshFlowGroupBounds(id);
    const stored = useProjectStore.getState();
    const card = stored.currentProject && stored.currentFlowId ? stored.currentProject.data.flows[stored.currentFlowId]?.nodes.find((n) => n.id === id) : undefined;
    setCanvasNode((n) => {
      const next = { ...n, data: { ...n.data, groupManualSize: false } };
      if (!collapsed && card?.data.groupSize) next.style = { ...n.style, width: card.data.groupSize.width, height: card.data.groupSize.height };
      return next;
    });
  };

  const pickColor = (color: string | null) => {
    setCanvasNode((n) => {
      const next = { ...n, data: { ...n.data } };
      if (color) next.data.color = color;
      else delete next.data.color;
      return next;
    });
    store().updateFlowNodeColor(id, color ?? '');
  };

  const style: React.CSSProperties = {};
  if (tint) {
    style.borderColor = `${tint}cc`;
    style.background = collapsed ? `linear-gradient(${tint}22, ${tint}22), rgba(0,0,0,0.12)` : `linear-gradient(${tint}18, ${tint}18), rgba(0,0,0,0.03)`;
    if (selected) style.boxShadow = `0 0 0 2px ${tint}55`;
  }
  const stop = (e: React.PointerEvent | React.MouseEvent) => e.stopPropagation();
  const label = typeof data.label === 'string' ? data.label : '';

  return (
    <>
      {selected && few ? (
        <NodeToolbar position={Position.Top} className="flow-group-toolbar-wrap">
          <div className="flow-card-toolbar flow-group-toolbar nodrag nopan" title={t('flow.group.colorHint')}>
            {manual ? (
              <>
                <button type="button" onClick={fit} title={t('flow.group.autoFit')}>
                  <Maximize2 size={13} /> {t('flow.group.autoFit')}
                </button>
                <span className="flow-toolbar-divider" />
              </>
            ) : null}
            <CardColorPicker currentColor={tint} onPick={(c) => pickColor(c)} />
          </div>
        </NodeToolbar>
      ) : null}
      <div
        ref={frameRef}
        className={`flow-node-card flow-group-frame-box${selected ? ' is-selected' : ''}${collapsed ? ' is-collapsed' : ''}${tint ? ' is-coloured' : ''}`}
        style={style}
        data-resize-edge={resize.hoverEdge ?? undefined}
        onPointerMove={resize.handleCardPointerMove}
        onPointerLeave={resize.handleCardPointerLeave}
        onPointerDownCapture={(e) => {
          if ((e.target as Element).closest('.react-flow__handle')) return;
          resize.tryStartResize(e);
        }}
      >
        <div className="flow-node-card-drag-surface" onPointerDown={surface.onPointerDown} onMouseDown={surface.onMouseDown} />
        <div className="flow-node-card-header flow-group-frame-header">
          <button
            type="button"
            className="flow-group-chevron nodrag nopan"
            title={collapsed ? t('flow.group.expand') : t('flow.group.collapse')}
            aria-label={collapsed ? t('flow.group.expand') : t('flow.group.collapse')}
            onPointerDown={stop}
            onClick={toggle}
          >
            {collapsed ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
          </button>
          <Layers size={14} style={{ color: tint ?? '#94a3b8', flex: 'none' }} />
          <GroupName id={id} stored={label} />
          <button
            type="button"
            className="flow-group-ungroup nodrag nopan"
            title={t('flow.group.ungroup')}
            onPointerDown={stop}
            onClick={() => store().ungroupFlowGroup(id)}
          >
            <Ungroup size={13} />
            {collapsed ? null : <span>{t('flow.group.ungroup')}</span>}
          </button>
        </div>
        {collapsed ? null : (
          <p className="flow-group-hint" title={t('flow.group.hint')}>
            {t('flow.group.hint')}
          </p>
        )}
        {inputs.map((port, i) => (
          <Handle
            key={port.id}
            id={groupInHandle(port.id)}
            type="target"
            position={Position.Left}
            className="flow-handle flow-group-port"
            style={{ top: portOffset(i, inputs.length) }}
            title={t('flow.group.ioInput', { label: port.label })}
          />
        ))}
        {outputs.map((port, i) => (
          <Handle
            key={port.id}
            id={groupOutHandle(port.id)}
            type="source"
            position={Position.Right}
            className="flow-handle flow-group-port"
            style={{ top: portOffset(i, outputs.length) }}
            title={t('flow.group.ioOutput', { label: port.label })}
          />
        ))}
      </div>
    </>
  );
});
