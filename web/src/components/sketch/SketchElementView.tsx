/**
 * How each sketch element is drawn in sketch units. Every view is memoised on
 * the element value, so drawing or dragging redraws only what changed, and a
 * stroke's outline is worked out once per stroke value.
 */
import { memo, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type {
  Sketch,
  SketchElement,
  SketchEntityElement,
  SketchIconElement,
  SketchImageElement,
  SketchShapeElement,
  SketchTextElement,
} from '@/lib/model/types';
import { entityDisplayName } from '@/lib/model/entities';
import { arrowHeadPath, isFillableShape, lineEndpoints, normalizeRect, shapePath, type SketchBox } from '@/lib/sketch/geometry';
import { customSymbolTransform, sketchIconDataUrl } from '@/lib/sketch/symbols';
import { useProjectStore } from '@/stores/projectStore';
import { useAssetUrl } from '@/components/assets/useAssetUrl';
import { strokeElementOutline, visibleLayerStacks } from '@/lib/sketch/strokeOutline';

export const PLACEHOLDER_GREY = 'oklch(70.5% 0.015 286.067)';

const boxOf = (e: { x: number; y: number; w: number; h: number }): SketchBox => normalizeRect({ x: e.x, y: e.y, w: e.w, h: e.h });

const rotateAbout = (box: SketchBox, rotation: number | undefined) =>
  rotation ? `rotate(${rotation} ${box.x + box.w / 2} ${box.y + box.h / 2})` : undefined;

const opacityOf = (e: SketchElement) => (typeof e.opacity === 'number' ? e.opacity : 1);

export function SketchPlaceholder({ box, dash, kind }: { box: SketchBox; dash: '4 3' | '6 4'; kind?: string }) {
  return (
    <rect
      data-placeholder={kind}
      x={box.x}
      y={box.y}
      width={box.w}
      height={box.h}
      fill="none"
      stroke={PLACEHOLDER_GREY}
      strokeDasharray={dash}
      opacity={0.6}
      vectorEffect="non-scaling-stroke"
    />
  );
}

function StrokeView({ element }: { element: Extract<SketchElement, { kind: 'stroke' }> }) {
  // Kept per stroke value outside the view, so a remount (reopening the sketch) reuses it.
  const d = strokeElementOutline(element);
  if (d === '') return null;
  return <path d={d} fill={element.color} fillRule="nonzero" stroke="none" opacity={opacityOf(element)} />;
}

export function SketchShapeView({ element }: { element: SketchShapeElement }) {
  const box = boxOf(element);
  if (element.shape === 'custom') return <CustomSymbolView element={element} />;
  const d = shapePath(element);
  if (d === undefined) return null;
  const line = !isFillableShape(element.shape);
  const ends = lineEndpoints(element);
  return (
    <g transform={rotateAbout(box, element.rotation)}>
      <path
        d={d}
        fill={!line && element.fill ? element.fill : 'none'}
        stroke={element.color}
        strokeWidth={element.strokeWidth}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      {element.shape === 'arrow' ? <path d={arrowHeadPath(ends.from, ends.to, element.strokeWidth * 5)} fill={element.color} stroke="none" /> : null}
    </g>
  );
}

export function CustomSymbolView({ element }: { element: SketchShapeElement }) {
  const asset = useProjectStore((s) => s.currentProject?.data.assets.find((a) => a.id === element.symbolAssetId));
  const box = boxOf(element);
  const symbol = asset?.sketchSymbol;
  if (!symbol || !Array.isArray(symbol.paths) || symbol.paths.length === 0) {
    return (
      <g transform={rotateAbout(box, element.rotation)}>
        <SketchPlaceholder box={box} dash="4 3" kind="custom" />
      </g>
    );
  }
  return (
    <g transform={rotateAbout(box, element.rotation)}>
      <g transform={customSymbolTransform(symbol, box)}>
        {symbol.paths.map((d, i) => (
          <path
            key={i}
            d={d}
            fill={element.fill ?? 'none'}
            stroke={element.color}
            strokeWidth={element.strokeWidth}
            vectorEffect="non-scaling-stroke"
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        ))}
      </g>
    </g>
  );
}

function PictureView({ href, element, kind }: { href: string; element: SketchImageElement | SketchIconElement; kind: string }) {
  const box = boxOf(element);
  return (
    <g transform={rotateAbout(box, element.rotation)} opacity={opacityOf(element)}>
      {href === '' ? (
        <SketchPlaceholder box={box} dash="6 4" kind={kind} />
      ) : (
        <image href={href} x={box.x} y={box.y} width={box.w} height={box.h} preserveAspectRatio="xMidYMid meet" />
      )}
    </g>
  );
}

export function SketchImageView({ element }: { element: SketchImageElement }) {
  const asset = useProjectStore((s) => s.currentProject?.data.assets.find((a) => a.id === element.assetId));
  const href = useAssetUrl(asset);
  return <PictureView href={href} element={element} kind="image" />;
}

export function SketchIconView({ element }: { element: SketchIconElement }) {
  return <PictureView href={sketchIconDataUrl(element.icon) ?? ''} element={element} kind="icon" />;
}

export function SketchEntityView({ element }: { element: SketchEntityElement }) {
  const entity = useProjectStore((s) => s.currentProject?.data.entities.find((e) => e.id === element.entityId));
  const template = useProjectStore((s) => (entity ? s.currentProject?.data.entityTemplates.find((t) => t.id === entity.templateId) : undefined));
  const portrait = useProjectStore((s) =>
    entity?.imageAssetId ? s.currentProject?.data.assets.find((a) => a.id === entity.imageAssetId && a.kind === 'image') : undefined,
  );
  const href = useAssetUrl(portrait);
  const box = boxOf(element);
  const name = entity ? entityDisplayName(entity, template) : '';
  const fontSize = Math.max(4, Math.min((box.w / Math.max(4, [...name].length)) * 1.6, box.h * 0.3));
  return (
    <g transform={rotateAbout(box, element.rotation)} opacity={opacityOf(element)}>
      {href !== '' ? (
        <image href={href} x={box.x} y={box.y} width={box.w} height={box.h} preserveAspectRatio="xMidYMid meet" />
      ) : (
        <>
          <SketchPlaceholder box={box} dash="4 3" kind="entity" />
          {entity ? (
            <text
              x={box.x + box.w / 2}
              y={box.y + box.h / 2}
              textAnchor="middle"
              dominantBaseline="central"
              fontSize={fontSize}
              fill={PLACEHOLDER_GREY}
              opacity={0.85}
              style={{ userSelect: 'none' }}
            >
              {name}
            </text>
          ) : null}
        </>
      )}
    </g>
  );
}

export function SketchTextView({ element }: { element: SketchTextElement }) {
  const textRef = useRef<SVGTextElement>(null);
  const [frame, setFrame] = useState<SketchBox | null>(null);
  const { text, fontSize, x, y } = element;
  useLayoutEffect(() => {
    try {
      const box = textRef.current?.getBBox();
      setFrame(box && box.width > 0 ? { x: box.x, y: box.y, w: box.width, h: box.height } : null);
    } catch {
      setFrame(null);
    }
  }, [text, fontSize, x, y]);
  return (
    <g opacity={opacityOf(element)}>
      {frame ? (
        <rect
          data-label-frame=""
          x={frame.x - 0.3 * fontSize}
          y={frame.y - 0.15 * fontSize}
          width={frame.w + 0.6 * fontSize}
          height={frame.h + 0.3 * fontSize}
          rx={0.2 * fontSize}
          fill="none"
          stroke={element.color}
          strokeWidth={Math.max(1, 0.06 * fontSize)}
          opacity={0.7}
        />
      ) : null}
      <text ref={textRef} x={x} y={y} fill={element.color} fontSize={fontSize} style={{ userSelect: 'none' }}>
        {text}
      </text>
    </g>
  );
}

/** How many element views have been drawn (the benchmark checks one per added stroke). */
export const sketchViewStats = { renders: 0 };

function ElementView({ element }: { element: SketchElement }) {
  sketchViewStats.renders += 1;
  switch (element.kind) {
    case 'stroke':
      return <StrokeView element={element} />;
    case 'shape':
      return (
        <g opacity={opacityOf(element)}>
          <SketchShapeView element={element} />
        </g>
      );
    case 'text':
      return <SketchTextView element={element} />;
    case 'image':
      return <SketchImageView element={element} />;
    case 'icon':
      return <SketchIconView element={element} />;
    case 'entity':
      return <SketchEntityView element={element} />;
    default:
      return null;
  }
}

/** One element, redrawn only when its value changes. */
export const SketchElementView = memo(ElementView, (a, b) => a.element === b.element);

/** The sketch's visible layers, each a group at the layer's opacity. */
export function SketchLayersView({ sketch }: { sketch: Sketch }) {
  const stacks = useMemo(() => visibleLayerStacks(sketch), [sketch]);
  return (
    <>
      {stacks.map(({ layer, elements }) => (
        <g key={layer.id} data-layer={layer.id} opacity={layer.opacity}>
          {elements.map((element) => (
            <SketchElementView key={element.id} element={element} />
          ))}
        </g>
      ))}
    </>
  );
}
