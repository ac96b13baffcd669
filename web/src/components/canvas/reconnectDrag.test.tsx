// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import type { ReactFlowInstance } from '@xyflow/react';
import { openFreshProject, project, store } from '@/stores/testing/storeHarness';
import { useCanvasConnections } from './useCanvasConnections';
import type { CanvasEdge, CanvasNode } from './canvasNodes';

// jsdom has no CSS namespace; the hook escapes card ids with it.
globalThis.CSS ??= { escape: (text: string) => text } as typeof CSS;

const rf = {
  screenToFlowPosition: (p: { x: number; y: number }) => p,
  flowToScreenPosition: (p: { x: number; y: number }) => p,
  getNode: () => undefined,
  getNodes: () => [],
  getEdges: () => [],
  getInternalNode: () => undefined,
} as unknown as ReactFlowInstance<CanvasNode, CanvasEdge>;

const edge: CanvasEdge = { id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left' };

function pointer(type: string, x: number, y: number) {
  const event = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true });
  Object.defineProperty(event, 'pointerId', { value: 1 });
  return event as PointerEvent;
}

async function canvasWithConnection() {
  await openFreshProject();
  store().addFlowNode({ id: 'node_a', kind: 'hub', position: { x: 0, y: 0 }, data: { label: '' } });
  store().addFlowNode({ id: 'node_b', kind: 'hub', position: { x: 300, y: 0 }, data: { label: '' } });
  store().connectFlowEdge({ id: 'edge_ab', source: 'node_a', target: 'node_b', sourceHandle: 'right', targetHandle: 'left', label: 'Open the door' });
  const setEdges = vi.fn();
  const canvasRef = { current: document.createElement('div') };
  const hook = renderHook(() => useCanvasConnections(rf, canvasRef, setEdges));
  return { hook, setEdges };
}

const storedEdges = () => project().data.flows[store().currentFlowId!].edges.map((e) => e.id);

/** Presses a reconnect handle at (100, 0), moves through `path` and releases at its last point (or ends with `end`). */
function gesture(hook: Awaited<ReturnType<typeof canvasWithConnection>>['hook'], path: [number, number][], end = 'pointerup') {
  act(() => hook.result.current.beginReconnect(edge, 'target', pointer('pointerdown', 100, 0)));
  for (const [x, y] of path.slice(0, -1)) act(() => void window.dispatchEvent(pointer('pointermove', x, y)));
  const [x, y] = path.at(-1)!;
  act(() => void window.dispatchEvent(pointer(end, x, y)));
}

describe('reconnect drag from a connection handle', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string, [number, number][], string]>([
    ['a click', [[100, 0]], 'pointerup'],
    ['a double click', [[100, 0]], 'double'],
    ['a press that wobbles less than a drag', [[102, 1], [101, 2]], 'pointerup'],
    ['a drag the system cancels', [[160, 40], [220, 90]], 'pointercancel'],
  ])('%s keeps the connection with its text', async (_name, path, end) => {
    const { hook, setEdges } = await canvasWithConnection();
    if (end === 'double') {
      gesture(hook, path);
      gesture(hook, path);
    } else {
      gesture(hook, path, end);
    }
    expect(storedEdges()).toEqual(['edge_ab']);
    expect(project().data.flows[store().currentFlowId!].edges[0].label).toBe('Open the door');
    expect(setEdges).not.toHaveBeenCalled();
    expect(hook.result.current.dragging).toBe(false);
    expect(hook.result.current.reconnectLine).toBeNull();
  });

  it('a drag released away from every handle deletes the connection, and shows the line while it runs', async () => {
    const { hook } = await canvasWithConnection();
    act(() => hook.result.current.beginReconnect(edge, 'target', pointer('pointerdown', 100, 0)));
    expect(hook.result.current.dragging).toBe(false);
    act(() => void window.dispatchEvent(pointer('pointermove', 180, 60)));
    expect(hook.result.current.dragging).toBe(true);
    expect(hook.result.current.reconnectLine?.to).toEqual({ x: 180, y: 60 });
    act(() => void window.dispatchEvent(pointer('pointerup', 180, 60)));
    expect(storedEdges()).toEqual([]);
    expect(hook.result.current.dragging).toBe(false);
  });
});
