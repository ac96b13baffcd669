/**
 * The minimap of the corkboard and the timeline. The canvas is handed only
 * what is in view, so its own minimap would show only that; this one draws
 * every box it is given, in the canvas minimap's markup and classes (so it
 * looks the same), and pans and zooms the view like it.
 */
import { memo, useMemo, useRef, type PointerEvent as ReactPointerEvent, type WheelEvent as ReactWheelEvent } from 'react';
import { Panel, useReactFlow, useStore, useStoreApi } from '@xyflow/react';
import type { Box } from '@/lib/flow/edgeRoutes';
import { boundsOf } from '@/lib/story/viewCulling';

const WIDTH = 200;
const HEIGHT = 150;
const OFFSET_SCALE = 5;
const shapeRendering = typeof window === 'undefined' || 'chrome' in window ? 'crispEdges' : 'geometricPrecision';

export interface MiniMapBox extends Box {
  id: string;
}

/** Every box as one path: the view's frame moves over it on every frame, and one shape repaints far faster than thousands. */
const MiniMapBoxes = memo(function MiniMapBoxes({ boxes }: { boxes: readonly MiniMapBox[] }) {
  const d = useMemo(() => boxes.map((b) => `M${b.x},${b.y}h${b.width}v${b.height}h${-b.width}z`).join(''), [boxes]);
  return <path className="react-flow__minimap-node" d={d} shapeRendering={shapeRendering} />;
});

const viewSelector = (s: { transform: [number, number, number]; width: number; height: number }) =>
  `${s.transform[0]},${s.transform[1]},${s.transform[2]},${s.width},${s.height}`;

export function StoryMiniMap({ boxes, bounds }: { boxes: readonly MiniMapBox[]; bounds?: Box | null }) {
  const store = useStoreApi();
  const flow = useReactFlow();
  const view = useStore(viewSelector);
  const [tx, ty, zoom, w, h] = view.split(',').map(Number);
  const viewBB = { x: -tx / zoom, y: -ty / zoom, width: w / zoom, height: h / zoom };
  const all = bounds === undefined ? boundsOf(boxes) : bounds;
  const rect = all ? boundsOf([all, viewBB])! : viewBB;
  const viewScale = Math.max(rect.width / WIDTH, rect.height / HEIGHT);
  const viewWidth = viewScale * WIDTH;
  const viewHeight = viewScale * HEIGHT;
  const offset = OFFSET_SCALE * viewScale;
  const x = rect.x - (viewWidth - rect.width) / 2 - offset;
  const y = rect.y - (viewHeight - rect.height) / 2 - offset;
  const width = viewWidth + offset * 2;
  const height = viewHeight + offset * 2;
  const drag = useRef<{ x: number; y: number } | null>(null);
  const label = useStore((s) => s.ariaLabelConfig['minimap.ariaLabel']);

  const onPointerDown = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, y: e.clientY };
  };
  const onPointerMove = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (!drag.current) return;
    const [cx, cy, z] = store.getState().transform;
    const dx = (e.clientX - drag.current.x) * viewScale * z;
    const dy = (e.clientY - drag.current.y) * viewScale * z;
    drag.current = { x: e.clientX, y: e.clientY };
    void flow.setViewport({ x: cx - dx, y: cy - dy, zoom: z });
  };
  const onPointerUp = () => {
    drag.current = null;
  };
  const onWheel = (e: ReactWheelEvent<SVGSVGElement>) => {
    const step = -e.deltaY * (e.deltaMode === 1 ? 0.05 : e.deltaMode ? 1 : 0.002);
    void flow.zoomTo(store.getState().transform[2] * 2 ** step);
  };

  return (
    <Panel position="bottom-right" className="react-flow__minimap" data-testid="rf__minimap">
      <svg
        width={WIDTH}
        height={HEIGHT}
        viewBox={`${x} ${y} ${width} ${height}`}
        className="react-flow__minimap-svg"
        role="img"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onWheel={onWheel}
      >
        {label && <title>{label}</title>}
        <MiniMapBoxes boxes={boxes} />
        <path
          className="react-flow__minimap-mask"
          d={`M${x - offset},${y - offset}h${width + offset * 2}v${height + offset * 2}h${-width - offset * 2}z
        M${viewBB.x},${viewBB.y}h${viewBB.width}v${viewBB.height}h${-viewBB.width}z`}
          fillRule="evenodd"
          pointerEvents="none"
        />
      </svg>
    </Panel>
  );
}
