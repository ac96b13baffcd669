/** The canvas's own records of cards and connections, rebuilt from the open flow. */
import type { Edge, Node } from '@xyflow/react';
import type { FlowEdge, FlowGraph, FlowNode, FlowNodeData, FlowNodeKind } from '@/lib/model/types';
import { orderParentsFirst } from '@/lib/flow/groupFrames';
import { edgeLabelText } from '@/lib/flow/handles';
import { shownEdges } from '@/lib/flow/shownEdges';

export type CanvasNodeData = FlowNodeData & { kind: FlowNodeKind };
export type CanvasNode = Node<CanvasNodeData>;
export type CanvasEdge = Edge<Record<string, unknown>>;
export type ResolvedTheme = 'light' | 'dark';

export interface EdgeTypeOptions {
  type: 'obstacle' | 'curved';
  style: { strokeWidth: number; stroke: string };
  reconnectable: false;
  className?: string;
}

export function edgeTypeOptions(sharp: boolean, direction: boolean): EdgeTypeOptions {
  const options: EdgeTypeOptions = {
    type: sharp ? 'obstacle' : 'curved',
    style: { strokeWidth: 2.5, stroke: '#94a3b8' },
    reconnectable: false,
  };
  if (direction) options.className = 'flow-edge-direction';
  return options;
}

export function edgeLabelStyle(theme: ResolvedTheme) {
  const dark = theme === 'dark';
  return {
    labelStyle: { fontSize: 11, fontWeight: 500, fill: dark ? '#e4e4e7' : '#18181b' },
    labelShowBg: true,
    labelBgStyle: { fill: dark ? '#27272a' : '#fafafa', stroke: dark ? '#52525b' : '#d4d4d8', strokeWidth: 1 },
    labelBgPadding: [6, 4] as [number, number],
    labelBgBorderRadius: 4,
  };
}

export function toCanvasEdge(edge: FlowEdge, flow: Pick<FlowGraph, 'nodes'>, theme: ResolvedTheme, options: EdgeTypeOptions): CanvasEdge {
  if (edge.kind === 'annotation') {
    const out: CanvasEdge = {
      id: edge.id,
      source: edge.source,
      target: edge.target,
      sourceHandle: edge.sourceHandle ?? 'annotation-out',
      targetHandle: edge.targetHandle ?? 'annotation-in',
      type: 'annotation',
      selectable: true,
      focusable: true,
      reconnectable: false,
    };
    if (options.className) out.className = options.className;
    return out;
  }
  const out: CanvasEdge = {
    id: edge.id,
    source: edge.source,
    target: edge.target,
    sourceHandle: edge.sourceHandle ?? 'right',
    targetHandle: edge.targetHandle ?? 'left',
    type: options.type,
    style: options.style,
    reconnectable: false,
  };
  if (options.className) out.className = options.className;
  const label = edgeLabelText(flow, edge);
  if (label !== '') Object.assign(out, { label }, edgeLabelStyle(theme));
  return out;
}

export function toCanvasEdges(flow: FlowGraph, theme: ResolvedTheme, options: EdgeTypeOptions): CanvasEdge[] {
  return shownEdges(flow).map((e) => toCanvasEdge(e, flow, theme, options));
}

function toCanvasNode(card: FlowNode, byId: Map<string, FlowNode>, selected: ReadonlySet<string>): CanvasNode {
  const node: CanvasNode = {
    id: card.id,
    type: card.kind,
    position: { x: card.position.x, y: card.position.y },
    data: { ...card.data, kind: card.kind },
    className: 'nopan',
  };
  const parentId = card.data.parentGroupId;
  const parent = typeof parentId === 'string' ? byId.get(parentId) : undefined;
  const groupSelected = !!parent && selected.has(parent.id);
  node.selected = selected.has(card.id) && !groupSelected;
  if (card.kind === 'group') {
    const collapsed = card.data.groupCollapsed === true;
    const size = collapsed ? { width: 180, height: 36 } : (card.data.groupSize ?? { width: 320, height: 200 });
    node.style = { width: size.width, height: size.height };
    node.zIndex = selected.has(card.id) ? 1000 : -1;
    node.className = 'nopan flow-group-frame';
  } else if (card.kind === 'note') {
    node.style = { width: card.data.cardSize?.width ?? 220 };
    node.zIndex = 5;
  } else if (card.data.cardSize) {
    node.style = { width: card.data.cardSize.width };
  }
  if (parent && parent.kind === 'group') {
    node.parentId = parent.id;
    node.extent = 'parent';
    node.expandParent = false;
    node.zIndex = groupSelected ? 1001 : 0;
    if (parent.data.groupCollapsed === true) node.hidden = true;
  }
  return node;
}

/** Canvas nodes of the flow in parents-first order; members of a selected group are not shown selected. */
export function toCanvasNodes(flow: FlowGraph, selectedIds: readonly string[]): CanvasNode[] {
  const byId = new Map(flow.nodes.map((n) => [n.id, n]));
  const selected = new Set(selectedIds);
  return orderParentsFirst(flow.nodes).map((card) => toCanvasNode(card, byId, selected));
}

/** Keeps the measured sizes the canvas already knows, so connections do not wait for a new measurement. */
export function keepMeasured(next: CanvasNode[], previous: readonly CanvasNode[]): CanvasNode[] {
  const old = new Map(previous.map((n) => [n.id, n]));
  return next.map((n) => {
    const prev = old.get(n.id);
    return prev?.measured ? { ...n, measured: prev.measured } : n;
  });
}
