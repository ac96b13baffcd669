/** What the canvas hands to its cards and connections. */
import { createContext, useContext, type ReactNode } from 'react';
import { BoxIndex } from '@/lib/flow/boxIndex';
import type { CanvasEdge } from './canvasNodes';

export type StartCardDrag = (cardId: string, clientX: number, clientY: number, pointerId: number, element: Element) => void;

export const CardDragStartContext = createContext<StartCardDrag | null>(null);

export function useStartCardDrag(): StartCardDrag {
  return useContext(CardDragStartContext) ?? (() => undefined);
}

export interface ReconnectEnd {
  edgeId: string;
  /** Which end moves. */
  end: 'source' | 'target';
}

export interface FlowEdgeReconnectValue {
  /** Starts a reconnect drag of one end from a pointer press on a reconnect handle. */
  beginReconnect(edge: CanvasEdge, end: 'source' | 'target', event: PointerEvent | React.PointerEvent): void;
  /** True while any connection or reconnect drag runs. */
  dragging: boolean;
  /** Opens the connection's editor, as a double or right click on the connection does. */
  openEditor?(event: React.MouseEvent, edge: CanvasEdge): void;
}

const FlowEdgeReconnectContext = createContext<FlowEdgeReconnectValue | null>(null);

export function FlowEdgeReconnectProvider({ value, children }: { value: FlowEdgeReconnectValue; children: ReactNode }) {
  return <FlowEdgeReconnectContext.Provider value={value}>{children}</FlowEdgeReconnectContext.Provider>;
}

export function useFlowEdgeReconnect(): FlowEdgeReconnectValue {
  const value = useContext(FlowEdgeReconnectContext);
  if (!value) throw new Error('useFlowEdgeReconnect must be used within FlowEdgeReconnectProvider');
  return value;
}

/** Card boxes on the canvas (absolute canvas units), for routing connections around them. */
export const ObstacleIndexContext = createContext<BoxIndex>(new BoxIndex());

export interface CardServices {
  /** Whether several cards are selected (card toolbars and resizing step back then). */
  selectedCount: number;
  selectedIds: ReadonlySet<string>;
  leftClickMovesNodes: boolean;
  dragModifier: string;
  theme: 'light' | 'dark';
  cardImagePreviewPx: number;
}

export const CardServicesContext = createContext<CardServices>({
  selectedCount: 0,
  selectedIds: new Set(),
  leftClickMovesNodes: true,
  dragModifier: 'middle',
  theme: 'light',
  cardImagePreviewPx: 150,
});
