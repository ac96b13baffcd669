/** One card of the open flow: header, label and content, toolbar, colour, picture, kind change, handles, resizing. */
import { memo, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { NodeToolbar, Position, useReactFlow, useStore, type NodeProps } from '@xyflow/react';
import { useTranslation } from 'react-i18next';
import { Layers, Palette, PenLine, Pencil, Replace, Trash2 } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { takeCanvasPatched } from '@/components/canvas/useCanvasStoreSync';
import { useUiStore } from '@/stores/uiStore';
import { useAssetUrl } from '@/components/assets/useAssetUrl';
import { CARD_RESIZE_BOUNDS } from '@/lib/flow/cardResize';
import { branchHandles, defaultBranchHandle, hasTimedChoice, isBranchingKind, isEnterableKind, remapBranchHandle } from '@/lib/flow/handles';
import type { FlowNodeKind, TaskState } from '@/lib/model/types';
import { CardServicesContext } from '@/components/canvas/canvasContexts';
import type { CanvasNode } from '@/components/canvas/canvasNodes';
import { CardHandles, pinReserveRem } from './CardHandles';
import './editors/editors.css';
import {
  CardColorPicker,
  cardInFlow,
  KIND_CHANGE_TARGETS,
  kindVisual,
  useDragSurface,
  useImageAsset,
  useNestedCardCount,
  useOutputPins,
  useRemeasureHandlesOn,
  useStoredCardText,
  useTypedText,
} from './cardShared';
import { useCardResize, useStoreResizeResult } from './useCardResize';
import { AudioCardPanel } from './AudioCardPanel';
import { useCardImagePick } from './useCardImagePick';
import { cardTextPreview } from './cardTextPreview';
import { NodeConditionEditor, NodeInstructionEditor } from './editors/StateRefEditors';
import { InventoryEditor, PuzzleEditor, TimerEditor, TriggerEditor } from './editors/GameDataEditors';
import { useDialogueCard } from './editors/DialogueCardParts';
import { CardHelpButton } from './pickers/CardHelpButton';
import { SketchPicker } from './pickers/SketchPicker';

const CONTENT_KINDS = new Set<FlowNodeKind>(['flow', 'dialogue', 'hub', 'task', 'clue']);
const TASK_STATE_COLOURS: Record<TaskState, string> = {
  notStarted: '#a1a1aa',
  active: '#0ea5e9',
  completed: '#22c55e',
  failed: '#ef4444',
};

const store = () => useProjectStore.getState();
const stopEvent = (e: { stopPropagation(): void }) => e.stopPropagation();

export function TaskStateSelect({ nodeId }: { nodeId: string }) {
  const { t } = useTranslation();
  const state = useProjectStore((s) => {
    const flow = s.currentFlowId && s.currentProject ? s.currentProject.data.flows[s.currentFlowId] : undefined;
    const value = cardInFlow(flow, nodeId)?.data.taskState;
    return typeof value === 'string' && value in TASK_STATE_COLOURS ? (value as TaskState) : 'notStarted';
  });
  return (
    <div className="flow-task-state">
      <span className="flow-task-dot" style={{ background: TASK_STATE_COLOURS[state] }} />
      <select
        className="nodrag nopan nowheel"
        value={state}
        aria-label={t(`flow.taskStates.${state}`)}
        onChange={(e) => store().updateFlowNodeTaskState(nodeId, e.target.value)}
      >
        {(Object.keys(TASK_STATE_COLOURS) as TaskState[]).map((s) => (
          <option key={s} value={s}>
            {t(`flow.taskStates.${s}`)}
          </option>
        ))}
      </select>
    </div>
  );
}

/**
 * Below this zoom a card's text cannot be read: an unselected card is drawn
 * as `FarCard`, the same box with its text as plain text and its connection
 * points, without fields, toolbar or resizing, which keeps large flows light
 * to open and pan.
 */
export const FAR_ZOOM = 0.4;
const farSelector = (s: { transform: [number, number, number] }) => s.transform[2] < FAR_ZOOM;

function CardImage({ assetId, previewPx, expanded, onToggle }: { assetId: unknown; previewPx: number; expanded: boolean; onToggle(): void }) {
  const { t } = useTranslation();
  const asset = useImageAsset(assetId);
  const url = useAssetUrl(asset);
  if (!asset) return null;
  const size = expanded ? previewPx : 40;
  return (
    <button
      type="button"
      className="flow-card-image nodrag nopan"
      title={asset.name}
      aria-label={expanded ? t('flow.imageCollapse') : t('flow.imageExpand')}
      style={{ width: size, height: size }}
      onClick={onToggle}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {url ? <img src={url} alt={asset.name} draggable={false} /> : <span className="flow-card-image-loading" />}
    </button>
  );
}

function KindChangeConfirm({ kind, onCancel, onConfirm }: { kind: FlowNodeKind; onCancel(): void; onConfirm(): void }) {
  const { t } = useTranslation();
  return createPortal(
    <div className="flow-modal-backdrop nodrag nopan" onPointerDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="flow-modal" role="dialog" aria-label={t('flow.swapConfirm.title')}>
        <h3>{t('flow.swapConfirm.title')}</h3>
        <p>{t('flow.swapConfirm.message', { kind: t(`flow.kinds.${kind}`) })}</p>
        <div className="flow-modal-footer">
          <button type="button" onClick={onCancel}>
            {t('common.cancel')}
          </button>
          <button type="button" className="flow-danger" onClick={onConfirm}>
            {t('flow.swapConfirm.confirm')}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

function OrdinaryCard({ id, data, selected, kind }: { id: string; data: CanvasNode['data']; selected: boolean; kind: FlowNodeKind }) {
  const { t } = useTranslation();
  const services = useContext(CardServicesContext);
  const flow = useReactFlow();
  const cardRef = useRef<HTMLDivElement>(null);
  const labelRef = useRef<HTMLInputElement>(null);
  const contentRef = useRef<HTMLTextAreaElement>(null);
  const [label, setLabel] = useTypedText(useStoredCardText(id, 'label', data.label));
  const [content, setContent] = useTypedText(useStoredCardText(id, 'content', data.content));
  const contentPreview = useMemo(() => cardTextPreview(content), [content]);
  const [editingLongContent, setEditingLongContent] = useState(false);
  const [popover, setPopover] = useState<string | null>(null);
  const [sketchPicking, setSketchPicking] = useState(false);
  const [pendingKind, setPendingKind] = useState<FlowNodeKind | null>(null);
  const [imageExpanded, setImageExpanded] = useState(false);
  const imagePick = useCardImagePick(id, data.imageAssetId, () => setImageExpanded(false));
  const isDialogue = kind === 'dialogue';
  const visual = kindVisual(kind);
  const Icon = visual.icon;
  const isPin = kind === 'outputPin';
  const enterable = isEnterableKind(kind);
  const pins = useOutputPins(data.childFlowId, enterable);
  const nestedCount = useNestedCardCount(enterable ? data.childFlowId : undefined);
  const nestedHasContent = useProjectStore((s) => {
    const child = data.childFlowId;
    const f = typeof child === 'string' && s.currentProject ? s.currentProject.data.flows[child] : undefined;
    return !!f && (f.nodes.length > 0 || f.edges.length > 0);
  });
  const parentGroupId = typeof data.parentGroupId === 'string' ? data.parentGroupId : null;
  const groupSelected = parentGroupId !== null && services.selectedIds.has(parentGroupId);
  const few = services.selectedCount < 2;
  const onlySelectedInGroup = parentGroupId === null || (selected && services.selectedCount === 1);
  const sketchId = typeof data.sketchId === 'string' && data.sketchId ? data.sketchId : undefined;
  const sketchName = useProjectStore((s) => {
    const sketch = sketchId && s.currentProject && Object.hasOwn(s.currentProject.data.sketches, sketchId) ? s.currentProject.data.sketches[sketchId] : undefined;
    return sketch ? sketch.name : undefined;
  });

  useEffect(() => {
    if (!selected) setImageExpanded(false);
  }, [selected]);
  useRemeasureHandlesOn(id, pins.map((p) => p.id).join(','));

  const setCanvasData = useCallback(
    (patch: Record<string, unknown>, type?: FlowNodeKind) =>
      flow.setNodes((nodes) =>
        nodes.map((n) => {
          if (n.id !== id) return n;
          const next = { ...n, data: { ...n.data, ...patch } };
          for (const [k, v] of Object.entries(patch)) if (v === undefined) delete (next.data as Record<string, unknown>)[k];
          if (type) next.type = type;
          return next;
        }),
      ),
    [flow, id],
  );

  const dialogue = useDialogueCard({
    enabled: isDialogue,
    id,
    data,
    label,
    content,
    popover,
    setPopover,
    setCanvasData,
    setLabel,
    setContent,
    enter: () => enter(),
  });
  const dialogOpen = pendingKind !== null || imagePick.picking || sketchPicking || dialogue.dialogOpen;
  const toolbarVisible = selected && few && !groupSelected && onlySelectedInGroup && !dialogOpen;
  const resizeEnabled = !isPin && few && !groupSelected && onlySelectedInGroup && !dialogOpen;
  useEffect(() => {
    if (!toolbarVisible) setPopover(null);
  }, [toolbarVisible]);
  useEffect(() => {
    setImageExpanded(false);
  }, [dialogue.pictureKey]);

  const onResizeEnd = useStoreResizeResult(id);
  const resize = useCardResize({ nodeId: id, enabled: resizeEnabled, cardRef, bounds: CARD_RESIZE_BOUNDS, onResizeEnd });
  const surface = useDragSurface(id, false);

  const pickColor = (color: string | null, closeAfter: boolean) => {
    setCanvasData({ color: color ?? undefined });
    store().updateFlowNodeColor(id, color ?? '');
    if (closeAfter) setPopover(null);
  };

  const applyKind = (next: FlowNodeKind) => {
    const old = kind;
    setCanvasData({ kind: next }, next);
    store().changeFlowNodeKind(id, next);
    if (isBranchingKind(next) && data.imageAssetId !== undefined) {
      setCanvasData({ imageAssetId: undefined });
      store().updateFlowNodeImage(id, null);
    }
    if (isBranchingKind(old) !== isBranchingKind(next) || (isBranchingKind(old) && isBranchingKind(next))) {
      const s = store();
      const current = s.currentFlowId && s.currentProject ? s.currentProject.data.flows[s.currentFlowId] : undefined;
      const changes: { edgeId: string; sourceHandle: string }[] = [];
      for (const edge of current?.edges ?? []) {
        if (edge.source !== id) continue;
        const handle = edge.sourceHandle ?? 'right';
        const isBranch = branchHandles.includes(handle);
        let target: string | undefined;
        if (isBranchingKind(next)) {
          if (!isBranch) target = defaultBranchHandle(next);
          else if (isBranchingKind(old) && old !== next) target = remapBranchHandle(handle, old, next);
        } else if (isBranch) target = 'right';
        if (target && target !== edge.sourceHandle) changes.push({ edgeId: edge.id, sourceHandle: target });
      }
      if (changes.length > 0) {
        const byId = new Map(changes.map((c) => [c.edgeId, c.sourceHandle]));
        flow.setEdges((edges) => edges.map((e) => (byId.has(e.id) ? { ...e, sourceHandle: byId.get(e.id)! } : e)));
        for (const c of changes) store().reconnectFlowEdge(c.edgeId, { sourceHandle: c.sourceHandle });
      }
    }
    setPopover(null);
  };

  const chooseKind = (next: FlowNodeKind) => {
    if (!isEnterableKind(next) && nestedHasContent) setPendingKind(next);
    else applyKind(next);
  };

  function enter() {
    if (!enterable || dialogOpen || imageExpanded) return;
    store().enterContainer(id);
  }

  const speakerColour = isDialogue && typeof dialogue.speaker?.color === 'string' && dialogue.speaker.color ? dialogue.speaker.color : null;
  const tint = speakerColour ?? (typeof data.color === 'string' && data.color ? data.color : null);
  const ownImage = useImageAsset(data.imageAssetId);
  const pictureId = ownImage ? data.imageAssetId : isDialogue ? dialogue.speaker?.imageAssetId : undefined;
  const cardSize = data.cardSize;
  const classes = ['flow-node-card', `flow-node-card-${kind}`];
  if (tint && !isPin) classes.push('is-coloured');
  if (selected) classes.push('is-selected');
  if (isPin) classes.push('flow-node-card-pin');
  if (cardSize) classes.push('has-card-size');
  if (resize.isResizing) classes.push('is-resizing');
  // Branch names stand inside the right border: the body keeps clear of them.
  if (kind === 'condition' || kind === 'puzzle' || (kind === 'timer' && hasTimedChoice(data))) classes.push('has-branch-labels');
  const showImage = kind !== 'condition' && kind !== 'puzzle' && !isPin;
  const labelPlaceholder = isPin ? t('flow.outputPin.labelPlaceholder') : isDialogue ? dialogue.labelPlaceholder : t('flow.labelPlaceholder');
  const contentPlaceholder = isDialogue ? dialogue.contentPlaceholder : t('flow.contentPlaceholder');

  return (
    <div
      ref={cardRef}
      className={classes.join(' ')}
      data-resize-edge={resize.hoverEdge ?? undefined}
      style={{
        ...(cardSize && !resize.isResizing ? { minHeight: cardSize.height } : {}),
        ...(pins.length > 0 ? { paddingBottom: `${pinReserveRem(pins.length)}rem` } : {}),
        ...(tint && isPin ? ({ '--flow-card-tint': `${tint}22` } as React.CSSProperties) : {}),
        ...(tint && !isPin ? ({ '--flow-card-tint': `${tint}1a`, '--flow-card-colour': tint } as React.CSSProperties) : {}),
      }}
      onPointerMove={resize.handleCardPointerMove}
      onPointerLeave={resize.handleCardPointerLeave}
      onPointerDownCapture={(e) => {
        // Dialogs opened from the card are portals: their presses reach the card through React, not through the page.
        if (!cardRef.current?.contains(e.target as Node)) return;
        if ((e.target as Element).closest?.('.react-flow__handle')) return;
        resize.tryStartResize(e);
      }}
      onDoubleClick={(e) => {
        if (dialogOpen || !cardRef.current?.contains(e.target as Node)) return;
        // A double click in a field selects a word; only the card itself enters.
        if ((e.target as Element).closest?.('input, textarea, select, [contenteditable="true"]')) return;
        enter();
      }}
    >
      <div className="flow-node-card-accent" style={{ background: isPin && tint ? tint : visual.bar }} />
      <div
        className={`flow-node-card-drag-surface${services.leftClickMovesNodes ? ' can-grab' : ''}`}
        onPointerDown={surface.onPointerDown}
        onMouseDown={surface.onMouseDown}
      />
      <div className="flow-node-card-content">
        <div className="flow-node-card-header">
          <Icon size={14} style={{ color: isPin && tint ? tint : visual.dot }} />
          <span className="flow-node-card-kind">{t(`flow.kinds.${kind}`)}</span>
          <CardHelpButton kind={kind} nodeId={id} />
          <span className="flow-node-card-badges">
            {sketchName !== undefined ? (
              <span className="flow-badge flow-sketch-badge" title={t('flow.sketchBadge', { name: sketchName.trim() || t('sketches.usage.untitled') })}>
                <PenLine size={12} /> <span className="flow-sketch-badge-name">{sketchName.trim() || t('sketches.usage.untitled')}</span>
              </span>
            ) : null}
            {isDialogue ? dialogue.badge : null}
            {enterable && kind !== 'dialogue' && nestedCount > 0 ? (
              <span className="flow-badge" title={t('flow.nestedBadge', { count: nestedCount })}>
                <Layers size={12} /> {nestedCount}
              </span>
            ) : null}
          </span>
          {showImage ? (
            <CardImage
              assetId={pictureId}
              previewPx={services.cardImagePreviewPx}
              expanded={imageExpanded}
              onToggle={() => setImageExpanded((v) => !v)}
            />
          ) : null}
        </div>
        {isDialogue ? dialogue.beforeLabel : null}
        <input
          ref={labelRef}
          className="flow-node-card-label nodrag nopan nowheel"
          value={label}
          placeholder={labelPlaceholder}
          aria-label={labelPlaceholder}
          onChange={(e) => {
            setLabel(e.target.value);
            store().updateFlowNodeLabel(id, e.target.value);
            // A change the canvas patched onto this card is there already; any other is handed to the card here.
            if (!takeCanvasPatched(id)) setCanvasData({ label: e.target.value });
          }}
        />
        {kind === 'task' ? <TaskStateSelect nodeId={id} /> : null}
        {CONTENT_KINDS.has(kind) ? (
          // The field grows with its text through a hidden copy of the text in the same grid cell, so no card measures itself.
          // An empty field is as tall as its placeholder, which is then never cut off.
          <div className="flow-node-card-text-wrap" data-text={`${contentPreview.text || contentPlaceholder} `}>
            {contentPreview.truncated && !editingLongContent ? (
              // A long text is drawn as its start; the field with the whole text comes with editing.
              <div
                className="flow-node-card-text is-preview nodrag nopan nowheel"
                role="textbox"
                tabIndex={0}
                aria-label={contentPlaceholder}
                data-truncated="true"
                style={{ whiteSpace: 'pre-wrap', overflowWrap: 'break-word', cursor: 'text' }}
                onFocus={() => setEditingLongContent(true)}
              >
                {contentPreview.text}
              </div>
            ) : (
              <textarea
                ref={contentRef}
                rows={1}
                className="flow-node-card-text nodrag nopan nowheel"
                value={content}
                placeholder={contentPlaceholder}
                aria-label={contentPlaceholder}
                autoFocus={contentPreview.truncated}
                style={contentPreview.truncated ? { overflowY: 'auto' } : undefined}
                onBlur={() => setEditingLongContent(false)}
                onChange={(e) => {
                  setContent(e.target.value);
                  store().updateFlowNodeContent(id, e.target.value);
                  if (!takeCanvasPatched(id)) setCanvasData({ content: e.target.value });
                }}
              />
            )}
          </div>
        ) : null}
        {kind === 'condition' ? <NodeConditionEditor cardId={id} /> : null}
        {kind === 'instruction' ? <NodeInstructionEditor cardId={id} /> : null}
        {kind === 'puzzle' ? <PuzzleEditor cardId={id} /> : null}
        {kind === 'trigger' ? <TriggerEditor cardId={id} /> : null}
        {kind === 'inventory' ? <InventoryEditor cardId={id} /> : null}
        {kind === 'timer' ? <TimerEditor cardId={id} /> : null}
        {kind === 'audio' ? <AudioCardPanel cardId={id} /> : null}
        {isPin ? <p className="flow-node-card-hint">{t('flow.outputPin.hint')}</p> : null}
        {isDialogue ? dialogue.afterContent : null}
        {enterable && !isDialogue ? (
          <button type="button" className="flow-node-card-enter" onClick={enter}>
            {t('flow.enter')}
          </button>
        ) : null}
      </div>
      <CardHandles kind={kind} data={data} pins={pins} />
      {toolbarVisible ? (
      <NodeToolbar isVisible position={Position.Top} offset={8} className="flow-card-toolbar nodrag nopan">
        {isDialogue ? dialogue.toolbarFirst : null}
        <button type="button" title={t('flow.toolbar.edit')} aria-label={t('flow.toolbar.edit')} onClick={() => labelRef.current?.focus()}>
          <Pencil size={14} />
        </button>
        <button
          type="button"
          title={t('flow.toolbar.color')}
          aria-label={t('flow.toolbar.color')}
          className={popover === 'color' ? 'is-active' : undefined}
          onClick={() => setPopover((p) => (p === 'color' ? null : 'color'))}
        >
          <Palette size={14} />
        </button>
        {showImage ? imagePick.button : null}
        {!isPin ? (
          <button
            type="button"
            title={t('flow.toolbar.sketch')}
            aria-label={t('flow.toolbar.sketch')}
            className={sketchName !== undefined ? 'is-active' : undefined}
            onClick={() => setSketchPicking(true)}
          >
            <PenLine size={14} />
          </button>
        ) : null}
        {isDialogue ? dialogue.toolbarAfterSketch : null}
        {!isPin ? (
          <button
            type="button"
            title={t('flow.toolbar.swap')}
            aria-label={t('flow.toolbar.swap')}
            className={popover === 'kind' ? 'is-active' : undefined}
            onClick={() => setPopover((p) => (p === 'kind' ? null : 'kind'))}
          >
            <Replace size={14} />
          </button>
        ) : null}
        <span className="flow-toolbar-divider" />
        <button
          type="button"
          className="flow-danger"
          title={t('flow.toolbar.delete')}
          aria-label={t('flow.toolbar.delete')}
          onClick={() => void flow.deleteElements({ nodes: [{ id }] })}
        >
          <Trash2 size={14} />
        </button>
        {popover === 'color' ? <CardColorPicker currentColor={tint ?? undefined} onPick={pickColor} /> : null}
        {popover === 'kind' ? (
          <div className="flow-card-popover flow-kind-row">
            {KIND_CHANGE_TARGETS.filter((k) => k !== kind).map((k) => {
              const KindIcon = kindVisual(k).icon;
              return (
                <button key={k} type="button" title={t(`flow.kinds.${k}`)} aria-label={t(`flow.kinds.${k}`)} onClick={() => chooseKind(k)}>
                  <KindIcon size={14} style={{ color: kindVisual(k).dot }} />
                </button>
              );
            })}
          </div>
        ) : null}
        {isDialogue ? dialogue.popover : null}
      </NodeToolbar>
      ) : null}
      {imagePick.dialog}
      {isDialogue ? dialogue.dialogs : null}
      {sketchPicking ? (
        <span className="nodrag nopan" onPointerDown={stopEvent} onMouseDown={stopEvent} onClick={stopEvent} onDoubleClick={stopEvent} onWheel={stopEvent}>
          <SketchPicker
            selectedSketchId={sketchId ?? null}
            selectedSketchExists={sketchName !== undefined}
            onSelect={(next) => {
              setCanvasData({ sketchId: next });
              store().updateFlowNodeSketch(id, next);
            }}
            onClear={() => {
              setCanvasData({ sketchId: undefined });
              store().updateFlowNodeSketch(id, null);
            }}
            onOpen={() => {
              useUiStore.getState().setSelectedSketchId(sketchId ?? null);
              useUiStore.getState().setActiveView('sketches');
            }}
            onClose={() => setSketchPicking(false)}
          />
        </span>
      ) : null}
      {pendingKind ? (
        <KindChangeConfirm
          kind={pendingKind}
          onCancel={() => setPendingKind(null)}
          onConfirm={() => {
            const k = pendingKind;
            setPendingKind(null);
            applyKind(k);
          }}
        />
      ) : null}
    </div>
  );
}

/**
 * About the height of a kind's editor, so a far card keeps the size it has
 * up close and its connections do not jump when the zoom crosses over.
 */
function editorHeight(kind: FlowNodeKind, data: CanvasNode['data']): number {
  const rows = (list: unknown) => (Array.isArray(list) ? list.length : 0);
  switch (kind) {
    case 'condition':
      return data.condition && (data.condition.variableId || data.condition.ref) ? 49 : 22;
    case 'instruction':
      return data.instruction && (data.instruction.variableId || data.instruction.ref) ? 49 : 22;
    case 'puzzle':
      return 122 + Math.max(0, rows(data.puzzle?.requirements) - 1) * 25;
    case 'trigger':
      return 79 + Math.max(0, rows(data.trigger?.parameters) - 1) * 25;
    case 'inventory':
      return 128;
    case 'timer':
      return typeof data.timer?.timedChoiceSeconds === 'number' && data.timer.timedChoiceSeconds > 0 ? 170 : 80;
    default:
      return 0;
  }
}

/** A card seen from too far to read or edit: the same box, plain text, its connection points. */
function FarCard({ id, data, kind }: { id: string; data: CanvasNode['data']; kind: FlowNodeKind }) {
  const services = useContext(CardServicesContext);
  const visual = kindVisual(kind);
  const isPin = kind === 'outputPin';
  const pins = useOutputPins(data.childFlowId, isEnterableKind(kind));
  const surface = useDragSurface(id, false);
  const tint = typeof data.color === 'string' && data.color ? data.color : null;
  const storedLabel = useStoredCardText(id, 'label', data.label);
  const storedContent = useStoredCardText(id, 'content', data.content);
  const label = typeof storedLabel === 'string' ? storedLabel : '';
  const content = typeof storedContent === 'string' ? storedContent : '';
  const classes = ['flow-node-card', `flow-node-card-${kind}`, 'is-far'];
  if (isPin) classes.push('flow-node-card-pin');
  if (data.cardSize) classes.push('has-card-size');
  if (tint && !isPin) classes.push('is-coloured');
  return (
    <div
      className={classes.join(' ')}
      style={{
        ...(data.cardSize ? { minHeight: data.cardSize.height } : {}),
        ...(pins.length > 0 ? { paddingBottom: `${pinReserveRem(pins.length)}rem` } : {}),
        ...(tint && isPin ? ({ '--flow-card-tint': `${tint}22` } as React.CSSProperties) : {}),
        ...(tint && !isPin ? ({ '--flow-card-tint': `${tint}1a`, '--flow-card-colour': tint } as React.CSSProperties) : {}),
      }}
    >
      <div className="flow-node-card-accent" style={{ background: isPin && tint ? tint : visual.bar }} />
      <div
        className={`flow-node-card-drag-surface${services.leftClickMovesNodes ? ' can-grab' : ''}`}
        onPointerDown={surface.onPointerDown}
        onMouseDown={surface.onMouseDown}
      />
      <div className="flow-node-card-content">
        <div className="flow-node-card-header is-static" />
        <div className="flow-node-card-label is-static">{label}</div>
        {kind === 'task' ? <div className="flow-task-state is-static" /> : null}
        {CONTENT_KINDS.has(kind) ? (
          <div className="flow-node-card-text-wrap" data-text={`${cardTextPreview(content).text} `}>
            <div className="flow-node-card-text is-static" />
          </div>
        ) : null}
        {editorHeight(kind, data) > 0 ? <div className="flow-card-editor is-static" style={{ height: editorHeight(kind, data) }} /> : null}
        {isEnterableKind(kind) ? <div className="flow-node-card-enter is-static" /> : null}
      </div>
      <CardHandles kind={kind} data={data} pins={pins} />
    </div>
  );
}

export const FlowCard = memo(function FlowCard({ id, data, selected, type }: NodeProps<CanvasNode>) {
  const kind = (typeof data.kind === 'string' ? data.kind : type) as FlowNodeKind;
  const far = useStore(farSelector);
  if (far && !selected) return <FarCard id={id} data={data} kind={kind} />;
  return <OrdinaryCard id={id} data={data} selected={!!selected} kind={kind} />;
});
