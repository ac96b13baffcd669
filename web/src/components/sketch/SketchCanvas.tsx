/**
 * The interactive drawing surface of one sketch. Gestures are previewed
 * without touching the project and each finished gesture is one store
 * action. Gesture state lives in a ref so window handlers read current values
 * between redraws; the stroke in progress is written straight into one path
 * once per frame, so drawing never redraws the element views.
 *
 * The finished elements sit in a layer of their own that the browser keeps
 * as one composited picture: a pan only moves that picture, and the stroke
 * in progress, the selection and the guides are drawn in an overlay above
 * it, so neither makes the browser repaint the elements underneath.
 */
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { useTranslation } from 'react-i18next';
import type { SketchElement, SketchShapeElement } from '@/lib/model/types';
import {
  clipboardElements,
  copySelection,
  createTextElement,
  RESIZE_HANDLES,
  resizeHandlePoint,
  selectionBounds,
  topmostElementAt,
  type ResizeHandle,
} from '@/lib/sketch/elements';
import { elementBounds, orderAbove } from '@/lib/sketch/elementOps';
import {
  clampZoom,
  isLineShape,
  lineEndpoints,
  normalizeRect,
  panViewport,
  screenToWorld,
  viewportTransform,
  worldToScreen,
  zoomViewportAt,
  type SketchBox,
  type SketchPoint,
  type SnapGuide,
} from '@/lib/sketch/geometry';
import { createPenTracker, isPalmTouch, isPenEraser, trackPenEvent } from '@/lib/sketch/penInput';
import { DEFAULT_STAMP_SIZE } from '@/lib/sketch/stamps';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { PLACEHOLDER_GREY, SketchElementView } from './SketchElementView';
import { strokeOutlinePath, visibleLayerStacks } from '@/lib/sketch/strokeOutline';
import { toolShape, isTypingTarget, type SketchTool } from './sketchTools';
import {
  EndpointGesture,
  EraseGesture,
  GRID_STEP,
  MarqueeGesture,
  MoveGesture,
  PanGesture,
  ResizeGesture,
  ScatterGesture,
  ShapeGesture,
  StampGesture,
  StrokeGesture,
  usableLayerId,
  type Gesture,
  type GestureContext,
  type GestureSettings,
} from './gestures';
import { gridded as griddedPoint } from './gestures/context';

const HIT_TOLERANCE_PX = 8;
const WHEEL_ZOOM = 1.15;
const HANDLE_PX = 7;
const ENDPOINT_RADIUS_PX = 5;
const SELECTION_COLOR = '#6366f1';

/** The drawing settings, sketch and view the gestures read, and the tool and selection of the canvas. */
export interface SketchCanvasProps extends GestureSettings {
  tool: SketchTool;
  onSelectionChange(ids: string[]): void;
}

const boxTransform = (from: SketchBox, to: SketchBox): string | undefined =>
  from.w > 0 && from.h > 0 ? `translate(${to.x} ${to.y}) scale(${to.w / from.w} ${to.h / from.h}) translate(${-from.x} ${-from.y})` : undefined;

const isLine = (element: SketchElement | undefined): element is SketchShapeElement => element?.kind === 'shape' && isLineShape(element.shape);

/**
 * How a pan moves the elements, whichever costs the engine least (measured
 * at 5,000 elements): WebKit moves a translated box holding the drawing
 * without drawing it again, while Chromium draws such a box's overflowing
 * contents anew every frame but only re-rasters a group inside a
 * canvas-sized surface moved by a CSS transform, which WebKit in turn
 * repaints whole.
 */
const PAN_BY_BOX = typeof navigator !== 'undefined' && /AppleWebKit/.test(navigator.userAgent) && !/Chrome\/|Chromium\//.test(navigator.userAgent);

/**
 * One element, dimmed while an eraser or an endpoint drag holds it; redrawn
 * only when that changes. A move or resize preview sets the group's
 * transform directly (`useSelectionShift`), so React never owns it.
 */
const CanvasElement = memo(function CanvasElement({ element, dim }: { element: SketchElement; dim: boolean }) {
  return (
    <g data-sketch-element={element.id} opacity={dim ? 0.25 : undefined}>
      <SketchElementView element={element} />
    </g>
  );
});

/**
 * Shows a move or resize preview by setting one transform on the selected
 * elements' groups: a frame of the gesture costs the selection, never a
 * render of the whole drawing. The groups are looked up once per selection
 * and drawing, and every group shifted is put back when the preview ends.
 */
function useSelectionShift(world: { current: SVGGElement | null }, selected: ReadonlySet<string>, stacks: unknown, transform: string | undefined) {
  const found = useRef<{ selected: ReadonlySet<string>; stacks: unknown; groups: SVGGElement[] } | null>(null);
  const shifted = useRef<{ groups: SVGGElement[]; transform: string } | null>(null);
  useLayoutEffect(() => {
    const root = world.current;
    let cached = found.current;
    if (transform && root && selected.size > 0 && (!cached || cached.selected !== selected || cached.stacks !== stacks)) {
      const groups: SVGGElement[] = [];
      for (const g of root.querySelectorAll<SVGGElement>('g[data-sketch-element]')) if (selected.has(g.dataset.sketchElement ?? '')) groups.push(g);
      cached = found.current = { selected, stacks, groups };
    }
    const next = transform && root && selected.size > 0 && cached ? cached.groups : [];
    const before = shifted.current;
    if (before && before.groups === next && before.transform === transform) return;
    if (before) for (const g of before.groups) g.removeAttribute('transform');
    shifted.current = null;
    if (!transform || next.length === 0) return;
    for (const g of next) g.setAttribute('transform', transform);
    shifted.current = { groups: next, transform };
  });
}

interface WorldLayersProps {
  stacks: ReturnType<typeof visibleLayerStacks>;
  marked: ReadonlySet<string> | null;
  /** The marked set grows in place during an eraser sweep; its size tells a redraw is due. */
  markedCount: number;
  endpointId: string | null;
}

/** Every visible layer's elements; nothing here depends on the viewport, so a pan never reaches it. */
const WorldLayers = memo(function WorldLayers({ stacks, marked, endpointId }: WorldLayersProps) {
  return (
    <>
      {stacks.map(({ layer, elements }) => (
        <g key={layer.id} data-layer={layer.id} opacity={layer.opacity}>
          {elements.map((element) => (
            <CanvasElement
              key={element.id}
              element={element}
              dim={!!marked?.has(element.id) || element.id === endpointId}
            />
          ))}
        </g>
      ))}
    </>
  );
});

/** The dashed outline of each selected element; a move shifts their group, never the outlines themselves. */
const SelectionOutlines = memo(function SelectionOutlines({ boxes, px }: { boxes: readonly { id: string; box: SketchBox }[]; px: number }) {
  return (
    <>
      {boxes.map(({ id, box: b }) => (
        <rect
          key={id}
          data-selection-outline
          x={b.x}
          y={b.y}
          width={b.w}
          height={b.h}
          fill="none"
          stroke={SELECTION_COLOR}
          strokeWidth={px}
          strokeDasharray={`${4 * px} ${3 * px}`}
          pointerEvents="none"
        />
      ))}
    </>
  );
});

function DragPreview({ element }: { element: SketchElement }) {
  return <SketchElementView element={element} />;
}

export function SketchCanvas(props: SketchCanvasProps) {
  const { t } = useTranslation();
  const { sketch, tool, viewport, snapToGridEnabled } = props;
  const zoom = clampZoom(viewport.zoom);
  const propsRef = useRef(props);
  propsRef.current = props;
  const containerRef = useRef<HTMLDivElement>(null);
  const worldRef = useRef<SVGGElement>(null);
  const livePathRef = useRef<SVGPathElement>(null);
  const cursorRef = useRef<SVGRectElement>(null);
  const gestureRef = useRef<Gesture | null>(null);
  const guidesRef = useRef<SnapGuide[]>([]);
  const trackerRef = useRef(createPenTracker());
  const frameRef = useRef(0);
  const [, setRedraw] = useState(0);
  const redraw = useCallback(() => setRedraw((n) => n + 1), []);
  const [selection, setSelectionState] = useState<string[]>([]);
  const selectionRef = useRef<string[]>([]);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const editingRef = useRef<{ id: string; text: string } | null>(null);
  editingRef.current = editing;
  const editorRef = useRef<HTMLInputElement>(null);

  const setSelection = useCallback((ids: string[]) => {
    selectionRef.current = ids;
    setSelectionState(ids);
    propsRef.current.onSelectionChange(ids);
  }, []);

  // Ids that disappeared (an undo, a delete) leave the selection.
  useEffect(() => {
    const present = new Set(sketch.elements.map((e) => e.id));
    const kept = selectionRef.current.filter((id) => present.has(id));
    if (kept.length !== selectionRef.current.length) setSelection(kept);
  }, [sketch.elements, setSelection]);

  // Any tool but select starts without a selection.
  useEffect(() => {
    if (tool !== 'select' && selectionRef.current.length > 0) setSelection([]);
  }, [tool, setSelection]);

  const store = () => useProjectStore.getState();

  // Read once per gesture: asking for it per sample forces a layout in every pointer move.
  const gestureRectRef = useRef<DOMRect | null>(null);
  const localPoint = (event: { clientX: number; clientY: number }): SketchPoint => {
    const rect = (gestureRef.current ? gestureRectRef.current : null) ?? containerRef.current?.getBoundingClientRect();
    return { x: event.clientX - (rect?.left ?? 0), y: event.clientY - (rect?.top ?? 0) };
  };
  const worldPoint = (event: { clientX: number; clientY: number }) => screenToWorld(localPoint(event), propsRef.current.viewport);
  const gridded = (p: SketchPoint) => griddedPoint(propsRef.current, p);
  const unit = (px: number) => px / clampZoom(propsRef.current.viewport.zoom);
  // What the gestures read and change of the canvas; they see the props of
  // the latest render through the ref.
  const gestureContext = useMemo<GestureContext>(
    () => ({
      settings: () => propsRef.current,
      worldPoint,
      selection: () => selectionRef.current,
      setSelection,
      setGuides: (guides) => {
        guidesRef.current = guides;
      },
      store,
    }),
    // worldPoint and store read only refs and the store itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [setSelection],
  );

  // ---------------------------------------------------------------------
  // The stroke in progress: one path, rebuilt at most once per frame.

  const drawLiveStroke = useCallback(() => {
    frameRef.current = 0;
    const gesture = gestureRef.current;
    const path = livePathRef.current;
    if (!path) return;
    if (gesture?.kind !== 'stroke') {
      path.setAttribute('d', '');
      return;
    }
    const pressureEnabled = gesture.samples.some((s) => typeof s.pressure === 'number');
    path.setAttribute('d', strokeOutlinePath(gesture.samples, { size: propsRef.current.size, pressureEnabled }));
    path.setAttribute('fill', propsRef.current.color);
  }, []);
  const scheduleLiveStroke = useCallback(() => {
    if (frameRef.current === 0) frameRef.current = requestAnimationFrame(drawLiveStroke);
  }, [drawLiveStroke]);
  useEffect(
    () => () => {
      if (frameRef.current) cancelAnimationFrame(frameRef.current);
    },
    [],
  );

  // ---------------------------------------------------------------------
  // Labels

  const commitLabel = useCallback((mode: 'commit' | 'cancel') => {
    const current = editingRef.current;
    if (!current) return;
    editingRef.current = null;
    setEditing(null);
    const p = propsRef.current;
    const stored = p.sketch.elements.find((e) => e.id === current.id);
    if (!stored || stored.kind !== 'text') return;
    const text = mode === 'commit' ? (editorRef.current?.value ?? current.text) : stored.text;
    useProjectStore.getState().setSketchTextContent(p.sketch.id, current.id, text);
  }, []);

  const startEditing = (id: string, text: string) => {
    const next = { id, text };
    editingRef.current = next;
    setEditing(next);
  };

  useLayoutEffect(() => {
    if (!editing) return;
    const input = editorRef.current;
    if (input && document.activeElement !== input) {
      input.focus();
      input.select();
    }
  }, [editing]);

  // ---------------------------------------------------------------------
  // Pointer down

  const matchesDragModifier = (event: ReactPointerEvent | PointerEvent) => {
    const modifier = useSettingsStore.getState().settings.flow?.canvasDragModifier ?? 'middle';
    if (modifier === 'middle') return event.button === 1;
    if (event.button !== 0) return false;
    return modifier === 'ctrl' ? event.ctrlKey : modifier === 'alt' ? event.altKey : modifier === 'shift' ? event.shiftKey : event.metaKey;
  };

  const capture = (event: ReactPointerEvent) => {
    try {
      (event.currentTarget as Element).setPointerCapture(event.pointerId);
    } catch {
      // A pointer that cannot be captured still ends on the window's up.
    }
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const now = performance.now();
    trackPenEvent(trackerRef.current, event.nativeEvent, now);
    if (isPalmTouch(event.nativeEvent, trackerRef.current, now)) return;
    if ((event.target as Element).closest?.('.sketch-label-editor')) return;
    if (!gestureRef.current) gestureRectRef.current = containerRef.current?.getBoundingClientRect() ?? null;
    if (editingRef.current) commitLabel('commit');
    const p = propsRef.current;
    const screen = localPoint(event);

    if (matchesDragModifier(event)) {
      gestureRef.current = new PanGesture(gestureContext, event.pointerId, event.nativeEvent);
      capture(event);
      event.preventDefault();
      return;
    }
    const eraserEnd = isPenEraser(event.nativeEvent);
    if (event.button !== 0 && !eraserEnd) return;
    if (gestureRef.current && gestureRef.current.kind !== 'pan') return;

    const position = screenToWorld(screen, p.viewport);
    const target = event.target as Element;
    const selected = selectionRef.current;
    const ctx = gestureContext;
    const pointer = event.nativeEvent;
    const begin = (gesture: Gesture) => {
      gestureRef.current = gesture;
      if (gesture.kind === 'stroke') scheduleLiveStroke();
      else redraw();
    };

    if (p.tool === 'select' && !eraserEnd) {
      const endpoint = target.closest?.('[data-line-endpoint]')?.getAttribute('data-line-endpoint');
      const line = selected.length === 1 ? p.sketch.elements.find((e) => e.id === selected[0]) : undefined;
      if ((endpoint === 'from' || endpoint === 'to') && isLine(line)) {
        capture(event);
        begin(new EndpointGesture(ctx, event.pointerId, line, endpoint));
        return;
      }
      const handle = target.closest?.('[data-resize-handle]')?.getAttribute('data-resize-handle') as ResizeHandle | null | undefined;
      const box = selected.length > 0 ? selectionBounds(p.sketch, selected) : undefined;
      if (handle && RESIZE_HANDLES.includes(handle) && box) {
        capture(event);
        begin(new ResizeGesture(ctx, event.pointerId, pointer, handle, box));
        return;
      }
    }

    capture(event);

    if (p.tool === 'eraser' || eraserEnd) {
      begin(new EraseGesture(ctx, event.pointerId, pointer));
      return;
    }
    if (p.tool === 'stamp' || p.tool === 'scatter') {
      if (!p.stamp) return;
      if (p.tool === 'stamp') begin(new StampGesture(ctx, event.pointerId, pointer, p.stamp));
      else begin(new ScatterGesture(ctx, event.pointerId, pointer, p.stamp, ((Date.now() | 0) ^ (event.pointerId << 16)) >>> 0));
      return;
    }
    const shape = toolShape(p.tool);
    if (shape) {
      begin(new ShapeGesture(ctx, event.pointerId, pointer, shape));
      return;
    }
    if (p.tool === 'text') {
      event.preventDefault();
      const hit = topmostElementAt(p.sketch, position, unit(HIT_TOLERANCE_PX));
      if (hit?.kind === 'text') {
        startEditing(hit.id, hit.text);
        return;
      }
      const active = usableLayerId(p.sketch, p.activeLayerId);
      if (!active) return;
      const label = createTextElement(gridded(position), {
        layerId: active,
        order: orderAbove(p.sketch.elements),
        color: p.color,
        fontSize: Math.max(16, p.size * 3),
        opacity: p.opacity,
      });
      store().addSketchElement(p.sketch.id, label);
      startEditing(label.id, '');
      return;
    }
    if (p.tool === 'select') {
      const hit = topmostElementAt(p.sketch, position, unit(HIT_TOLERANCE_PX));
      if (hit) {
        // Dragging any member of a selection moves all of it; a press on an
        // element outside it selects that element alone.
        const member = selected.includes(hit.id);
        let next: string[];
        if (event.shiftKey) next = member ? selected.filter((id) => id !== hit.id) : [...selected, hit.id];
        else next = member ? selected : [hit.id];
        if (next !== selected) setSelection(next);
        const box = next.includes(hit.id) ? selectionBounds(p.sketch, next) : undefined;
        if (box) {
          const narrowTo = !event.shiftKey && member && selected.length > 1 ? hit.id : undefined;
          begin(new MoveGesture(ctx, event.pointerId, pointer, box, narrowTo));
        } else redraw();
      } else {
        if (!event.shiftKey) setSelection([]);
        begin(new MarqueeGesture(ctx, event.pointerId, pointer));
      }
      return;
    }
    begin(new StrokeGesture(ctx, event.pointerId, pointer));
  };

  // ---------------------------------------------------------------------
  // Moves and releases, on the window so that a release outside still ends the gesture.

  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      const gesture = gestureRef.current;
      if (!gesture || gesture.pointerId !== event.pointerId) return;
      const changed = gesture.move(event);
      if (gesture.kind === 'stroke') scheduleLiveStroke();
      else if (changed) redraw();
    };

    const onUp = (event: PointerEvent) => {
      trackPenEvent(trackerRef.current, event, performance.now());
      const gesture = gestureRef.current;
      if (!gesture || gesture.pointerId !== event.pointerId) return;
      try {
        if (containerRef.current?.hasPointerCapture(event.pointerId)) containerRef.current.releasePointerCapture(event.pointerId);
      } catch {
        // Already released.
      }
      gestureRef.current = null;
      guidesRef.current = [];
      if (gesture.kind === 'stroke') {
        // The live path is cleared before the stroke joins the drawing.
        if (frameRef.current) cancelAnimationFrame(frameRef.current);
        drawLiveStroke();
      }
      gesture.end();
      redraw();
    };

    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
      // A gesture cut short by the canvas going away changes nothing.
      gestureRef.current?.cancel();
      gestureRef.current = null;
    };
    // Handlers read everything through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---------------------------------------------------------------------
  // The wheel: not passive, so Ctrl+wheel zooms the canvas and never the page.

  useEffect(() => {
    const element = containerRef.current;
    if (!element) return undefined;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const p = propsRef.current;
      const scroll = useSettingsStore.getState().settings.flow?.canvasScroll ?? 'zoom';
      if (scroll === 'zoom' || event.ctrlKey) {
        const current = clampZoom(p.viewport.zoom);
        const next = event.deltaY < 0 ? current * WHEEL_ZOOM : current / WHEEL_ZOOM;
        p.onViewportChange(zoomViewportAt(p.viewport, localPoint(event), next));
      } else {
        p.onViewportChange(panViewport(p.viewport, -event.deltaX, -event.deltaY));
      }
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, []);

  // ---------------------------------------------------------------------
  // Keyboard

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target)) return;
      const p = propsRef.current;
      const selected = selectionRef.current;
      const command = event.ctrlKey || event.metaKey;
      const key = event.key;
      if (key === 'Escape') {
        if (selected.length > 0) setSelection([]);
        return;
      }
      if (command && key.toLowerCase() === 'c') {
        if (selected.length === 0) return;
        copySelection(p.sketch, selected);
        event.preventDefault();
        return;
      }
      if (command && (key.toLowerCase() === 'v' || key.toLowerCase() === 'd')) {
        event.preventDefault();
        const ids = new Set(selected);
        const source = key.toLowerCase() === 'v' ? clipboardElements() : p.sketch.elements.filter((e) => ids.has(e.id));
        const active = usableLayerId(p.sketch, p.activeLayerId);
        if (source.length === 0 || !active) return;
        const added = store().pasteSketchElements(p.sketch.id, [...source], active);
        if (added.length > 0) setSelection(added);
        return;
      }
      if (command && (key === ']' || key === '[')) {
        if (selected.length === 0) return;
        event.preventDefault();
        store().reorderSketchElements(p.sketch.id, selected, key === ']' ? 'front' : 'back');
        return;
      }
      if (!command && (key === 'Delete' || key === 'Backspace') && selected.length > 0) {
        event.preventDefault();
        store().deleteSketchElements(p.sketch.id, selected);
        setSelection([]);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [setSelection]);

  // ---------------------------------------------------------------------
  // Cursor preview of the stamp tools, moved without a redraw.

  const onHover = (event: ReactPointerEvent<HTMLDivElement>) => {
    const rect = cursorRef.current;
    if (!rect) return;
    const p = propsRef.current;
    if ((p.tool !== 'stamp' && p.tool !== 'scatter') || !p.stamp) {
      rect.setAttribute('opacity', '0');
      return;
    }
    const centre = gridded(worldPoint(event));
    const half = DEFAULT_STAMP_SIZE / 2;
    rect.setAttribute('x', String(centre.x - half));
    rect.setAttribute('y', String(centre.y - half));
    rect.setAttribute('opacity', '0.55');
  };
  const onLeave = () => cursorRef.current?.setAttribute('opacity', '0');
  useEffect(() => {
    if ((tool !== 'stamp' && tool !== 'scatter') || !props.stamp) cursorRef.current?.setAttribute('opacity', '0');
  }, [tool, props.stamp]);

  const onDoubleClick = (event: React.MouseEvent<HTMLDivElement>) => {
    const p = propsRef.current;
    if (p.tool !== 'select') return;
    const hit = topmostElementAt(p.sketch, worldPoint(event), unit(HIT_TOLERANCE_PX));
    if (hit?.kind === 'text') startEditing(hit.id, hit.text);
  };

  // ---------------------------------------------------------------------
  // Drawing

  const stacks = useMemo(() => visibleLayerStacks(sketch), [sketch]);
  const gesture = gestureRef.current;
  const selectedSet = useMemo(() => new Set(selection), [selection]);
  const marked = gesture?.kind === 'erase' ? gesture.marked : null;
  const endpointId = gesture?.kind === 'endpoint' ? gesture.line.id : null;
  let selectedTransform: string | undefined;
  if (gesture?.kind === 'move' && (gesture.offset.x !== 0 || gesture.offset.y !== 0)) selectedTransform = `translate(${gesture.offset.x} ${gesture.offset.y})`;
  if (gesture?.kind === 'resize') selectedTransform = boxTransform(gesture.from, gesture.box);
  useSelectionShift(worldRef, selectedSet, stacks, selectedTransform);

  const byId = useMemo(() => new Map(sketch.elements.map((e) => [e.id, e])), [sketch.elements]);
  const selectedElements = useMemo(() => selection.map((id) => byId.get(id)).filter((e): e is SketchElement => !!e), [selection, byId]);
  const storedSelectionBox = useMemo(() => (selection.length > 0 ? selectionBounds(sketch, selection) : undefined), [sketch, selection]);
  const outlineBoxes = useMemo(() => selectedElements.map((element) => ({ id: element.id, box: elementBounds(element) })), [selectedElements]);
  const px = 1 / zoom;
  let selectionBox: SketchBox | undefined;
  if (tool === 'select' && selectedElements.length > 0) {
    selectionBox = gesture?.kind === 'resize' ? gesture.box : storedSelectionBox;
    if (selectionBox && gesture?.kind === 'move') selectionBox = { ...selectionBox, x: selectionBox.x + gesture.offset.x, y: selectionBox.y + gesture.offset.y };
  }
  const singleLine = tool === 'select' && selectedElements.length === 1 && isLine(selectedElements[0]) ? selectedElements[0] : null;
  const editedLabel = editing ? byId.get(editing.id) : undefined;
  const labelScreen = editedLabel?.kind === 'text' ? worldToScreen({ x: editedLabel.x, y: editedLabel.y }, viewport) : null;
  const moveOffset = gesture?.kind === 'move' ? gesture.offset : { x: 0, y: 0 };

  return (
    <div
      ref={containerRef}
      className="sketch-canvas"
      data-tool={tool}
      role="group"
      aria-label={t('sketches.title')}
      onPointerDown={onPointerDown}
      onPointerMove={onHover}
      onPointerLeave={onLeave}
      onDoubleClick={onDoubleClick}
      onContextMenu={(event) => event.preventDefault()}
    >
      <svg className="sketch-canvas-surface" width="100%" height="100%">
        {snapToGridEnabled ? (
          <>
            <defs>
              <pattern id={`sketch-grid-${sketch.id}`} width={GRID_STEP * zoom} height={GRID_STEP * zoom} x={viewport.x} y={viewport.y} patternUnits="userSpaceOnUse">
                <path d={`M${GRID_STEP * zoom},0H0V${GRID_STEP * zoom}`} fill="none" stroke={PLACEHOLDER_GREY} strokeWidth={1} opacity={0.35} />
              </pattern>
            </defs>
            <rect data-sketch-grid width="100%" height="100%" fill={`url(#sketch-grid-${sketch.id})`} pointerEvents="none" />
          </>
        ) : null}
      </svg>
      <div className="sketch-canvas-world" data-pan={PAN_BY_BOX ? 'box' : 'group'} style={PAN_BY_BOX ? { transform: `translate(${viewport.x}px, ${viewport.y}px)` } : undefined}>
        <svg className="sketch-canvas-world-surface" width={PAN_BY_BOX ? 1 : '100%'} height={PAN_BY_BOX ? 1 : '100%'}>
          <g
            ref={worldRef}
            transform={PAN_BY_BOX ? `scale(${zoom})` : undefined}
            style={PAN_BY_BOX ? undefined : { transform: `translate(${viewport.x}px, ${viewport.y}px) scale(${zoom})` }}
          >
            <WorldLayers
              stacks={stacks}
              marked={marked}
              markedCount={marked?.size ?? 0}
              endpointId={endpointId}
            />
          </g>
        </svg>
      </div>
      <svg className="sketch-canvas-overlay" width="100%" height="100%">
        <g data-sketch-viewport transform={viewportTransform(viewport)}>
          <g data-sketch-preview pointerEvents="none">
            {gesture?.kind === 'shape' ? (
              <g opacity={0.9}>
                <DragPreview element={gesture.element} />
              </g>
            ) : null}
            {gesture?.kind === 'endpoint' ? (
              <g opacity={0.9}>
                <DragPreview element={gesture.copy} />
              </g>
            ) : null}
            {gesture?.kind === 'stamp' ? (
              <g opacity={0.7}>
                <DragPreview element={gesture.element} />
              </g>
            ) : null}
            {gesture?.kind === 'scatter' ? (
              <g opacity={0.7} data-scatter-preview={gesture.elements.length}>
                {gesture.elements.map((element) => (
                  <DragPreview key={element.id} element={element} />
                ))}
              </g>
            ) : null}
            <rect
              ref={cursorRef}
              data-stamp-cursor
              width={DEFAULT_STAMP_SIZE}
              height={DEFAULT_STAMP_SIZE}
              fill="none"
              stroke={SELECTION_COLOR}
              strokeDasharray="4 3"
              vectorEffect="non-scaling-stroke"
              opacity={0}
            />
          </g>
          {tool === 'select' && outlineBoxes.length > 1 ? (
            <g transform={moveOffset.x !== 0 || moveOffset.y !== 0 ? `translate(${moveOffset.x} ${moveOffset.y})` : undefined}>
              <SelectionOutlines boxes={outlineBoxes} px={px} />
            </g>
          ) : null}
          {singleLine && gesture?.kind !== 'move'
            ? (['from', 'to'] as const).map((which) => {
                const line = gesture?.kind === 'endpoint' ? gesture.copy : singleLine;
                const point = lineEndpoints(line)[which];
                return (
                  <circle
                    key={which}
                    data-line-endpoint={which}
                    cx={point.x}
                    cy={point.y}
                    r={ENDPOINT_RADIUS_PX * px}
                    fill="#ffffff"
                    stroke={SELECTION_COLOR}
                    strokeWidth={px}
                    style={{ cursor: 'move' }}
                  />
                );
              })
            : null}
          {!singleLine && selectionBox ? (
            <g data-selection-box>
              <rect
                x={selectionBox.x}
                y={selectionBox.y}
                width={selectionBox.w}
                height={selectionBox.h}
                fill="none"
                stroke={SELECTION_COLOR}
                strokeWidth={px}
                opacity={0.8}
                pointerEvents="none"
              />
              {RESIZE_HANDLES.map((handle) => {
                const point = resizeHandlePoint(normalizeRect(selectionBox), handle);
                const side = HANDLE_PX * px;
                return (
                  <rect
                    key={handle}
                    data-resize-handle={handle}
                    x={point.x - side / 2}
                    y={point.y - side / 2}
                    width={side}
                    height={side}
                    fill="#ffffff"
                    stroke={SELECTION_COLOR}
                    strokeWidth={px}
                    style={{ cursor: `${handle}-resize` }}
                  />
                );
              })}
            </g>
          ) : null}
          {guidesRef.current.map((guide, index) => (
            <line
              key={index}
              data-snap-guide={guide.axis}
              x1={guide.axis === 'x' ? guide.position : guide.start}
              x2={guide.axis === 'x' ? guide.position : guide.end}
              y1={guide.axis === 'x' ? guide.start : guide.position}
              y2={guide.axis === 'x' ? guide.end : guide.position}
              stroke="#ec4899"
              strokeWidth={px}
              strokeDasharray={`${3 * px} ${3 * px}`}
              pointerEvents="none"
            />
          ))}
          {gesture?.kind === 'marquee' ? (
            <rect
              data-marquee
              x={gesture.rect.x}
              y={gesture.rect.y}
              width={gesture.rect.w}
              height={gesture.rect.h}
              fill="rgba(99, 102, 241, 0.12)"
              stroke="#818cf8"
              strokeWidth={px}
              pointerEvents="none"
            />
          ) : null}
          <path ref={livePathRef} data-live-stroke d="" fill={props.color} pointerEvents="none" />
        </g>
      </svg>
      {editing && labelScreen && editedLabel?.kind === 'text' ? (
        <input
          ref={editorRef}
          className="sketch-label-editor"
          type="text"
          defaultValue={editing.text}
          placeholder={t('sketches.textPlaceholder')}
          aria-label={t('sketches.tools.text')}
          style={{
            left: labelScreen.x,
            top: labelScreen.y - editedLabel.fontSize * zoom,
            fontSize: editedLabel.fontSize * zoom,
            minWidth: 80,
            color: editedLabel.color,
          }}
          onPointerDown={(event) => event.stopPropagation()}
          onKeyDown={(event) => {
            event.stopPropagation();
            if (event.key === 'Enter') {
              event.preventDefault();
              commitLabel('commit');
            } else if (event.key === 'Escape') {
              event.preventDefault();
              commitLabel('cancel');
            }
          }}
          onBlur={() => commitLabel('commit')}
        />
      ) : null}
    </div>
  );
}
