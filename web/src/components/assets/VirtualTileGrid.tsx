/**
 * A grid of tiles that draws only the rows in view: a folder of thousands of
 * pictures costs what the writer sees. Columns follow the width (each at
 * least 88 px), as the plain CSS grid did.
 */
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

const MIN_TILE = 88;
const GAP = 8;
/** The name strip under the square preview. */
const NAME_STRIP = 26;

export function tileColumns(width: number): number {
  return Math.max(1, Math.floor((width + GAP) / (MIN_TILE + GAP)));
}

export function VirtualTileGrid<T>({
  items,
  scrollRef,
  render,
}: {
  items: readonly T[];
  scrollRef: RefObject<HTMLDivElement | null>;
  render(item: T): ReactNode;
}) {
  const [width, setWidth] = useState(0);
  const grid = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = grid.current;
    if (!element) return;
    setWidth(element.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const columns = tileColumns(width || MIN_TILE);
  const tileWidth = width > 0 ? (width - GAP * (columns - 1)) / columns : MIN_TILE;
  const rowHeight = tileWidth + NAME_STRIP + GAP;
  const rows = Math.ceil(items.length / columns);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: 3,
  });
  useLayoutEffect(() => {
    virtualizer.measure();
  }, [rowHeight, virtualizer]);
  return (
    <div ref={grid} className="qm-asset-grid-virtual" style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
      {virtualizer.getVirtualItems().map((row) => (
        <div
          key={row.key}
          className="qm-asset-grid"
          style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${row.start}px)` }}
        >
          {items.slice(row.index * columns, row.index * columns + columns).map(render)}
        </div>
      ))}
    </div>
  );
}
