// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { openFreshProject, store } from '@/stores/testing/storeHarness';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { newCanvasFlags } from './canvasFlags';
import { edgeTypeOptions, type CanvasNode } from './canvasNodes';
import { takeCanvasPatched, useCanvasSelectionListener, useCanvasStoreSync } from './useCanvasStoreSync';
import { createStore } from 'zustand/vanilla';

/** The hook over a flow of three cards, with the canvas list kept as the canvas keeps it. */
async function syncedCanvas() {
  await openFreshProject();
  for (const [i, id] of ['node_a', 'node_b', 'node_c'].entries()) store().addFlowNode({ id, kind: 'hub', position: { x: i * 300, y: 0 }, data: { label: id } });
  let nodes: CanvasNode[] = [];
  const setNodes = vi.fn((next: CanvasNode[] | ((prev: CanvasNode[]) => CanvasNode[])) => {
    nodes = typeof next === 'function' ? next(nodes) : next;
  });
  const flags = { current: newCanvasFlags() };
  renderHook(() =>
    useCanvasStoreSync({
      storeApi: { setState: () => undefined },
      setNodes,
      setEdges: () => undefined,
      flags,
      theme: 'dark',
      options: edgeTypeOptions(false, false),
      suppressFor: () => undefined,
      requestFit: () => undefined,
    }),
  );
  return { setNodes, nodes: () => nodes, flags };
}

describe('the canvas following the store while a card is typed in', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    // Cards read their text from the store: typing hands the canvas no new list at all.
    { edit: 'title', apply: () => store().updateFlowNodeLabel('node_b', 'The lamp goes out'), writes: 0 },
    { edit: 'text', apply: () => store().updateFlowNodeContent('node_b', 'It flickers.'), writes: 0 },
    // A colour is drawn from the canvas card: that card alone is replaced.
    { edit: 'colour', apply: () => store().updateFlowNodeColor('node_b', '#ef4444'), writes: 1 },
  ])('a $edit edit writes the canvas $writes time(s) and the card learns so, though the save status changes after it', async ({ apply, writes }) => {
    const canvas = await syncedCanvas();
    const before = canvas.nodes();
    canvas.setNodes.mockClear();
    act(() => {
      apply();
      // The edit marks the project unsaved in a store change of its own.
      expect(useProjectStore.getState().saveStatus).toBe('unsaved');
      // The card asks after its own edit: the canvas has what it needs, so the card must not write the canvas again.
      expect(takeCanvasPatched('node_b')).toBe(true);
      expect(takeCanvasPatched('node_b')).toBe(false);
      expect(takeCanvasPatched('node_a')).toBe(false);
    });
    expect(canvas.setNodes).toHaveBeenCalledTimes(writes);
    const after = canvas.nodes();
    if (writes > 0) expect(after.find((n) => n.id === 'node_b')?.data.color).toBe('#ef4444');
    // The other cards stay the same objects, so the canvas redraws none of them.
    expect(after.filter((n, i) => n === before[i]).map((n) => n.id)).toEqual(writes > 0 ? ['node_a', 'node_c'] : ['node_a', 'node_b', 'node_c']);
  });

  it('a later edit the canvas rebuilt for leaves no mark from an earlier patch', async () => {
    const canvas = await syncedCanvas();
    act(() => store().updateFlowNodeLabel('node_b', 'First'));
    act(() => store().addFlowNode({ id: 'node_d', kind: 'hub', position: { x: 900, y: 0 }, data: { label: '' } }));
    expect(takeCanvasPatched('node_b')).toBe(false);
    expect(canvas.nodes().map((n) => n.id)).toEqual(['node_a', 'node_b', 'node_c', 'node_d']);
  });
});

describe('a selection made while the canvas settles after a rebuild', () => {
  afterEach(() => vi.useRealTimers());

  it('is shown once the canvas has settled, as the store has it then', async () => {
    const canvas = await syncedCanvas();
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    canvas.flags.current.suppress = 1;
    act(() => useUiStore.getState().setSelectedFlowNodeIds(['node_a']));
    act(() => useUiStore.getState().setSelectedFlowNodeIds(['node_b']));
    act(() => vi.advanceTimersByTime(50));
    expect(canvas.nodes().filter((n) => n.selected)).toEqual([]);
    canvas.flags.current.suppress = 0;
    act(() => vi.advanceTimersByTime(50));
    expect(canvas.nodes().filter((n) => n.selected).map((n) => n.id)).toEqual(['node_b']);
  });
});

describe('the canvas telling its selection', () => {
  it('tells a changed selection once, and nothing for a moved view or a new list with the same selection', () => {
    const card = (id: string, selected = false): CanvasNode => ({ id, position: { x: 0, y: 0 }, data: { label: id, kind: 'hub' }, selected });
    const canvas = createStore(() => ({ nodes: [card('a'), card('b')], transform: [0, 0, 1] as [number, number, number] }));
    const told: string[][] = [];
    renderHook(() => useCanvasSelectionListener(canvas as never, ({ nodes }) => told.push(nodes.map((n) => n.id))));
    act(() => canvas.setState({ transform: [10, 0, 1] }));
    act(() => canvas.setState({ nodes: [card('a'), card('b')] }));
    expect(told).toEqual([]);
    act(() => canvas.setState({ nodes: [card('a', true), card('b', true)] }));
    act(() => canvas.setState({ transform: [20, 0, 1] }));
    act(() => canvas.setState({ nodes: [card('a', true), card('b', true), card('c')] }));
    act(() => canvas.setState({ nodes: [card('a'), card('b', true), card('c')] }));
    act(() => canvas.setState({ nodes: [] }));
    expect(told).toEqual([['a', 'b'], ['b'], []]);
  });
});
