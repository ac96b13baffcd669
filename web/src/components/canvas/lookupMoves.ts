/**
 * Moving cards inside the node-graph library's own lookup, without a new
 * node list: only the moved cards' wrappers and their connections
 * re-render, whatever the size of the flow. The canvas's list catches up
 * once, at the end of the interaction.
 */
import type { InternalNode, ReactFlowState } from '@xyflow/react';
import type { StoreApi } from 'zustand';
import type { FlowPosition } from '@/lib/model/types';
import type { Box } from '@/lib/flow/edgeRoutes';
import { estimateCardSize } from '@/lib/flow/placement';
import type { CanvasEdge, CanvasNode } from './canvasNodes';

type Store = { getState(): ReactFlowState<CanvasNode, CanvasEdge>; setState: StoreApi<ReactFlowState<CanvasNode, CanvasEdge>>['setState'] };

const add = (a: FlowPosition, b: FlowPosition) => ({ x: a.x + b.x, y: a.y + b.y });

/** Puts cards at new positions (relative to their group, as stored); their members follow. Returns the cards whose box moved. */
export function moveInLookup(store: Store, moves: readonly { id: string; position: FlowPosition }[], dragging?: boolean): InternalNode<CanvasNode>[] {
  const { nodeLookup, parentLookup } = store.getState();
  const moved: InternalNode<CanvasNode>[] = [];
  for (const { id, position } of moves) {
    const node = nodeLookup.get(id);
    if (!node) continue;
    const parent = node.parentId ? nodeLookup.get(node.parentId) : undefined;
    const absolute = parent ? add(parent.internals.positionAbsolute, position) : position;
    const next = { ...node, position, internals: { ...node.internals, positionAbsolute: absolute } };
    if (dragging !== undefined) next.dragging = dragging;
    nodeLookup.set(id, next);
    moved.push(next);
    const members = parentLookup.get(id);
    if (!members) continue;
    for (const memberId of members.keys()) {
      const member = nodeLookup.get(memberId);
      if (!member) continue;
      const m = { ...member, internals: { ...member.internals, positionAbsolute: add(absolute, member.position) } };
      nodeLookup.set(memberId, m);
      members.set(memberId, m);
      moved.push(m);
    }
  }
  if (moved.length > 0) store.setState({ nodeLookup });
  return moved;
}

/** The obstacle box of a card on the canvas (absolute canvas units). */
export function cardBox(node: Pick<CanvasNode, 'data' | 'measured' | 'style'>, absolute: FlowPosition): Box {
  if (node.data.kind === 'group' && node.data.groupCollapsed === true) return { x: absolute.x, y: absolute.y, width: 180, height: 36 };
  const width = node.measured?.width ?? (typeof node.style?.width === 'number' ? node.style.width : undefined);
  const height = node.measured?.height ?? (typeof node.style?.height === 'number' ? node.style.height : undefined);
  const size = width && height ? { width, height } : estimateCardSize({ kind: node.data.kind, data: node.data });
  return { x: absolute.x, y: absolute.y, ...size };
}
