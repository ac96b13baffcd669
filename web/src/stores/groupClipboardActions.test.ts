import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FlowNode, FlowNodeKind } from '@/lib/model';
import { absoluteCardPosition } from '@/lib/flow/groupFrames';
import { expectRefused, openFreshProject, project, store, undoDepth } from './testing/storeHarness';
import { resetUiStoreForTests, useUiStore } from './uiStore';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
  resetUiStoreForTests();
});
afterEach(() => vi.useRealTimers());

const card = (id: string, kind: FlowNodeKind, x: number, y: number, data: Record<string, unknown> = {}): FlowNode => ({
  id,
  kind,
  position: { x, y },
  data: { label: id, ...data },
});
const flow = () => project().data.flows[store().currentFlowId!];
const node = (id: string) => flow().nodes.find((n) => n.id === id);
const ui = () => useUiStore.getState();

/** a, b, c on the open flow; o outside connected into a; a task t. */
async function seeded() {
  await openFreshProject();
  for (const c of [card('a', 'flow', 100, 100), card('b', 'flow', 400, 100), card('c', 'flow', 700, 100), card('o', 'flow', 0, 600), card('t', 'task', 400, 600)]) {
    store().addFlowNode(c);
  }
  store().connectFlowEdge({ id: 'e_oa', source: 'o', target: 'a' });
  store().connectFlowEdge({ id: 'e_ab', source: 'a', target: 'b' });
  vi.advanceTimersByTime(1000);
}

/** Runs the action and checks it recorded exactly one undo step. */
function oneStep<T>(run: () => T): T {
  vi.advanceTimersByTime(1000);
  const depth = undoDepth();
  const out = run();
  expect(undoDepth()).toBe(depth + 1);
  return out;
}

describe('group and clipboard actions', () => {
  it('each changing action is one undo step and does what it says', async () => {
    await seeded();
    const g = oneStep(() => store().createFlowGroup(['a', 'b', 'zzz']))!;
    expect(node(g)).toMatchObject({ kind: 'group', position: { x: 84, y: 44 }, data: { groupSize: { width: 612, height: 280 }, groupManualSize: false } });
    expect(node(g)!.data.groupIo!.inputs.map((p) => p.nodeId)).toEqual(['a']);

    oneStep(() => store().toggleFlowGroupCollapsed(g));
    expect(node(g)!.data.groupCollapsed).toBe(true);
    oneStep(() => store().updateFlowGroupSize(g, { width: 2000, height: 1500 }));
    expect(node(g)!.data).toMatchObject({ groupSize: { width: 2000, height: 1500 }, groupManualSize: true });
    oneStep(() => store().toggleFlowGroupCollapsed(g));
    // Expanding keeps a size made by hand.
    expect(node(g)!.data).toMatchObject({ groupCollapsed: false, groupSize: { width: 2000, height: 1500 } });
    oneStep(() => store().refreshFlowGroupBounds(g));
    expect(node(g)!.data).toMatchObject({ groupSize: { width: 612, height: 280 }, groupManualSize: false });
    oneStep(() => store().ungroupFlowGroup(g));
    expect(node(g)).toBeUndefined();
    expect([node('a')!.position, node('b')!.position]).toEqual([{ x: 100, y: 100 }, { x: 400, y: 100 }]);

    const edges = flow().edges.length;
    oneStep(() => store().cutFlowSelection(['a']));
    expect(node('a')).toBeUndefined();
    expect(flow().edges.length).toBe(edges - 2);
    oneStep(() => store().pasteFlowClipboardAt({ x: 0, y: 0 }, 0));
    expect(ui().flowClipboard).toBeNull();
    expect(ui().selectedFlowNodeIds).toHaveLength(1);
  });

  it('refuses what it cannot do, without an undo step', async () => {
    await seeded();
    expect(store().createFlowGroup(['a'])).toBeNull();
    const refusals: (() => unknown)[] = [
      () => expect(store().createFlowGroup(['a'])).toBeNull(),
      () => expect(store().createFlowGroup(['a', 'missing'])).toBeNull(),
      () => store().ungroupFlowGroup('a'),
      () => store().toggleFlowGroupCollapsed('missing'),
      () => store().updateFlowGroupSize('a', { width: 10, height: 10 }),
      () => store().applyFlowDeleteSelection(['missing'], 'frameOnly'),
      () => expect(store().copyFlowSelection(['missing'])).toEqual([]),
      () => expect(store().cutFlowSelection(['missing'])).toEqual([]),
      () => expect(store().pasteFlowClipboardAt({ x: 0, y: 0 }, 0)).toEqual(['Nothing to paste.']),
    ];
    for (const run of refusals) expectRefused(run);
    const g = store().createFlowGroup(['a', 'b'])!;
    vi.advanceTimersByTime(1000);
    // A selection with a group and no answer yet deletes nothing.
    expectRefused(() => store().applyFlowDeleteSelection([g, 'c'], undefined));
    expectRefused(() => store().updateFlowGroupSize(g, { width: Number.NaN, height: 10 }));
  });

  it.each([
    ['frameOnly', ['a', 'b', 'o', 't']],
    ['withChildren', ['o', 't']],
  ] as const)('deleting a group with %s', async (mode, kept) => {
    await seeded();
    const g = store().createFlowGroup(['a', 'b'])!;
    oneStep(() => store().applyFlowDeleteSelection([g, 'c'], mode));
    expect(flow().nodes.map((n) => n.id).sort()).toEqual([...kept].sort());
    if (mode === 'frameOnly') expect(absoluteCardPosition(node('a')!, flow())).toEqual({ x: 100, y: 100 });
    expect(flow().edges.every((e) => node(e.source) && node(e.target))).toBe(true);
  });

  it('copy stores the clipboard and resets the stack; a paste of a copy cascades and keeps it', async () => {
    await seeded();
    ui().bumpFlowClipboardPasteStack();
    const depth = undoDepth();
    expect(store().copyFlowSelection(['a'])).toEqual(['Skipped 2 connection(s) that crossed the selection boundary.']);
    expect(undoDepth()).toBe(depth);
    expect(ui().flowClipboardPasteStack).toBe(0);
    expect(ui().flowClipboard?.mode).toBe('copy');
    const before = flow().nodes.length;
    store().pasteFlowClipboardAt({ x: 120, y: 120 }, 0);
    store().pasteFlowClipboardAt({ x: 120, y: 120 }, 1);
    const pasted = flow().nodes.slice(before);
    expect(pasted.map((n) => n.position)).toEqual([{ x: 120, y: 120 }, { x: 144, y: 144 }]);
    expect(ui().flowClipboard).not.toBeNull();
    // A copy that takes nothing clears the clipboard.
    store().copyFlowSelection(['missing']);
    expect(ui().flowClipboard).toBeNull();
  });

  it('a cut under the merge lock neither takes nor deletes', async () => {
    await seeded();
    store().setGitMergeLock('/projects/demo', 'checking', 'test');
    store().cutFlowSelection(['a']);
    expect(ui().flowClipboard).toBeNull();
    expect(node('a')).toBeDefined();
  });
});
