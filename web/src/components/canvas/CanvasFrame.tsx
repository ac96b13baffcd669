/** Around the canvas: breadcrumbs, the card palette, the bottom-left controls and the drag hint. */
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronRight, ClipboardCopy, Download, GripVertical, LayoutGrid, Maximize, Minus, Plus, Spline, Waypoints, Workflow, Zap, ZapOff } from 'lucide-react';
import { ControlButton, useReactFlow } from '@xyflow/react';
import { useShallow } from 'zustand/react/shallow';
import type { FlowNodeKind } from '@/lib/model/types';
import { breadcrumbPath, NODE_KIND_DRAG_TYPE } from '@/lib/flow/canvasModel';
import { refreshFlowConnections } from '@/lib/flow/groupIo';
import { tidyFlowLayout } from '@/lib/flow/layout';
import { stableJson } from '@/lib/persistence/stableJson';
import { flowSnapshotFileName, saveTextFileAs } from '@/lib/persistence/fileDialogs';
import { CardHelpButton } from '@/components/cards/pickers/CardHelpButton';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { cardKindMenu } from '@/components/sidebar/cardKindStyles';
import { kindVisual } from '@/components/cards/cardShared';
import { SimulatedPlayerButton } from '@/components/simulation/SimulatedPlayerButton';
import { DialogueScriptButton } from '@/components/dialogue';

export function FlowBreadcrumbs() {
  const { t } = useTranslation();
  const path = useProjectStore(useShallow((s) => breadcrumbPath(s.currentProject, s.currentFlowId)));
  const [editing, setEditing] = useState<string | null>(null);
  const [text, setText] = useState('');
  const cancelled = useRef(false);
  const finish = (flowId: string, oldName: string) => {
    if (cancelled.current) {
      cancelled.current = false;
      setEditing(null);
      return;
    }
    const name = text.trim() === '' ? oldName : text.trim();
    useProjectStore.getState().renameFlow(flowId, name);
    setEditing(null);
  };
  return (
    <nav className="flow-breadcrumbs" aria-label="breadcrumbs">
      {path.map((flow, i) => (
        <span key={flow.id} className="flow-breadcrumb-item">
          {i > 0 ? <ChevronRight size={14} className="flow-breadcrumb-sep" /> : null}
          {editing === flow.id ? (
            <input
              autoFocus
              className="flow-breadcrumb-input"
              value={text}
              onChange={(e) => setText(e.target.value)}
              onBlur={() => finish(flow.id, flow.name)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
                if (e.key === 'Escape') {
                  cancelled.current = true;
                  (e.target as HTMLInputElement).blur();
                }
              }}
            />
          ) : (
            <button
              type="button"
              className={`flow-breadcrumb${i === path.length - 1 ? ' is-current' : ''}`}
              title={t('flow.renameFlowHint')}
              onClick={() => useProjectStore.getState().setCurrentFlow(flow.id)}
              onDoubleClick={() => {
                setText(flow.name);
                setEditing(flow.id);
              }}
            >
              {flow.name}
            </button>
          )}
        </span>
      ))}
    </nav>
  );
}

export function CanvasToolbar({ onCreate, children }: { onCreate(kind: FlowNodeKind): void; children?: ReactNode }) {
  const { t } = useTranslation();
  const nested = useProjectStore((s) => {
    const flow = s.currentFlowId && s.currentProject ? s.currentProject.data.flows[s.currentFlowId] : undefined;
    return flow ? (typeof flow.parentFlowId === 'string' && flow.parentFlowId !== '' ? 1 : 0) : -1;
  });
  const kinds = useMemo(() => (nested < 0 ? [] : cardKindMenu(nested === 1)), [nested]);
  return (
    <div className="flow-toolbar" role="toolbar">
      <SimulatedPlayerButton />
      <DialogueScriptButton />
      {children}
      <div className="flow-palette">
        {kinds.map((kind) => {
          const v = kindVisual(kind);
          const Icon = v.icon;
          const name = t(`flow.kinds.${kind}`);
          return (
            <span key={kind} className="flow-palette-entry">
            <button
              type="button"
              className="flow-palette-item"
              data-kind={kind}
              title={name}
              draggable
              onDragStart={(e) => {
                e.dataTransfer.setData(NODE_KIND_DRAG_TYPE, kind);
                e.dataTransfer.effectAllowed = 'copy';
              }}
              onClick={() => onCreate(kind)}
            >
              <GripVertical size={12} className="flow-palette-grip" />
              <Icon size={14} style={{ color: v.dot }} />
              <span>{name}</span>
            </button>
            <CardHelpButton kind={kind} variant="toolbar" />
            </span>
          );
        })}
      </div>
    </div>
  );
}

function useSnapshotText(): () => { text: string; fileName: string } | null {
  return () => {
    const { currentProject, currentFlowId } = useProjectStore.getState();
    if (!currentProject || !currentFlowId || !Object.hasOwn(currentProject.data.flows, currentFlowId)) return null;
    const flow = currentProject.data.flows[currentFlowId];
    const text = stableJson({
      exportedAt: new Date().toISOString(),
      project: { id: currentProject.meta.id, name: currentProject.meta.name },
      flow: refreshFlowConnections(flow),
    });
    return { text, fileName: flowSnapshotFileName(currentProject.meta.name, flow.name) };
  };
}

export function CanvasControls() {
  const { t } = useTranslation();
  const flowSettings = useSettingsStore((s) => s.settings.flow);
  const update = useSettingsStore((s) => s.updateFlowSettings);
  const snapshot = useSnapshotText();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), 1600);
    return () => clearTimeout(timer);
  }, [copied]);
  const sharp = flowSettings.sharpFlowEdges;
  const direction = flowSettings.edgeDirectionAnimation;
  const tidy = () => {
    const s = useProjectStore.getState();
    const flow = s.currentFlowId && s.currentProject ? s.currentProject.data.flows[s.currentFlowId] : undefined;
    if (!flow) return;
    const entries = tidyFlowLayout(flow);
    if (entries.length > 0) s.updateFlowNodePositions(entries);
    useProjectStore.getState().normalizeCurrentFlowEdgeHandles();
  };
  const copyTitle = copied ? t('flow.canvas.copyCurrentFlowCopied') : t('flow.canvas.copyCurrentFlow');
  return (
    <div className="flow-canvas-controls react-flow__controls-like">
      <button
        type="button"
        aria-pressed={sharp}
        title={sharp ? t('flow.canvas.sharpEdgesOn') : t('flow.canvas.curvedEdgesOn')}
        onClick={() => update({ sharpFlowEdges: !sharp })}
      >
        {sharp ? <Workflow size={14} /> : <Spline size={14} />}
      </button>
      <button type="button" title={t('flow.canvas.tidyLayout')} onClick={tidy}>
        <LayoutGrid size={14} />
      </button>
      <button
        type="button"
        title={copyTitle}
        aria-label={copyTitle}
        onClick={() => {
          const snap = snapshot();
          if (!snap) return;
          navigator.clipboard?.writeText(snap.text).then(
            () => setCopied(true),
            () => undefined,
          );
        }}
      >
        <ClipboardCopy size={14} />
      </button>
      <button
        type="button"
        title={t('flow.canvas.exportCurrentFlow')}
        onClick={() => {
          const snap = snapshot();
          if (snap) void saveTextFileAs(t('flow.canvas.exportCurrentFlow'), snap.fileName, snap.text);
        }}
      >
        <Download size={14} />
      </button>
      <button
        type="button"
        aria-pressed={direction}
        title={direction ? t('flow.canvas.edgeDirectionOn') : t('flow.canvas.edgeDirectionOff')}
        onClick={() => update({ edgeDirectionAnimation: !direction })}
      >
        {direction ? <Zap size={14} /> : <ZapOff size={14} />}
      </button>
    </div>
  );
}

/** User zoom stays within these; a fit may go lower to show a large flow whole. */
export const USER_MIN_ZOOM = 0.5;
export const USER_MAX_ZOOM = 2;
const ZOOM_STEP = 1.2;

/** The canvas's zoom and fit buttons, with their bounds and titles from the string tables. */
export function ZoomControls() {
  const { t } = useTranslation();
  const rf = useReactFlow();
  return (
    <>
      <ControlButton
        className="react-flow__controls-zoomin"
        title={t('flow.canvas.zoomIn')}
        aria-label={t('flow.canvas.zoomIn')}
        onClick={() => {
          const zoom = rf.getZoom();
          if (zoom < USER_MAX_ZOOM) void rf.zoomTo(Math.min(USER_MAX_ZOOM, zoom * ZOOM_STEP));
        }}
      >
        <Plus size={14} />
      </ControlButton>
      <ControlButton
        className="react-flow__controls-zoomout"
        title={t('flow.canvas.zoomOut')}
        aria-label={t('flow.canvas.zoomOut')}
        onClick={() => {
          const zoom = rf.getZoom();
          if (zoom > USER_MIN_ZOOM) void rf.zoomTo(Math.max(USER_MIN_ZOOM, zoom / ZOOM_STEP));
        }}
      >
        <Minus size={14} />
      </ControlButton>
      <ControlButton className="react-flow__controls-fitview" title={t('flow.canvas.fitView')} aria-label={t('flow.canvas.fitView')} onClick={() => void rf.fitView()}>
        <Maximize size={14} />
      </ControlButton>
    </>
  );
}

export function CanvasDragHint() {
  const { t } = useTranslation();
  const modifier = useSettingsStore((s) => s.settings.flow.canvasDragModifier);
  const text =
    modifier === 'middle'
      ? t('flow.canvas.dragHintMiddle')
      : t('flow.canvas.dragHintModifier', { modifier: t(`settings.flow.modifiers.${modifier}`) });
  return (
    <span className="flow-canvas-drag-hint">
      <Waypoints size={12} /> {text}
    </span>
  );
}
