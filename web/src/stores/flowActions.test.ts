import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FlowEdge, FlowNode, FlowNodeKind } from '@/lib/model';
import { useProjectStore } from './projectStore';
import { expectRefused, openFreshProject, project, store, undoDepth } from './testing/storeHarness';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
});
afterEach(() => vi.useRealTimers());

let n = 0;
function card(kind: FlowNodeKind, x = 0, y = 0, data: Record<string, unknown> = {}): FlowNode {
  n += 1;
  return { id: `node_${kind}_${n}`, kind, position: { x, y }, data: { label: '', ...data } };
}
function edge(source: string, target: string, extra: Partial<FlowEdge> = {}): FlowEdge {
  n += 1;
  return { id: `edge_${n}`, source, target, ...extra };
}
const flow = (id = store().currentFlowId!) => project().data.flows[id];
const node = (id: string, flowId?: string) => flow(flowId).nodes.find((c) => c.id === id)!;

describe('flow actions', () => {
  it('refuses bad arguments without an edit', async () => {
    await openFreshProject();
    const a = card('hub');
    const b = card('hub', 400);
    store().addFlowNode(a);
    store().addFlowNode(b);
    store().connectFlowEdge(edge(a.id, b.id));
    vi.advanceTimersByTime(1000);
    const refusals: (() => unknown)[] = [
      () => store().setCurrentFlow('flow_missing'),
      () => store().renameFlow('flow_missing', 'x'),
      () => store().addFlowNode({ id: 'x', kind: 'bogus', position: { x: 0, y: 0 }, data: { label: '' } } as never),
      () => store().addFlowNode({ ...a }),
      () => store().addFlowNodeWithEdge(card('hub'), edge('node_nowhere', a.id)),
      () => store().connectFlowEdge(edge(a.id, 'node_missing')),
      () => store().connectFlowEdge({ id: 'e', source: a.id, target: b.id, sourceHandle: null } as never),
      () => store().insertNodeIntoEdge('edge_missing', a.id),
      () => store().insertNodeIntoEdge(flow().edges[0].id, a.id),
      () => store().updateFlowNodePositions([{ id: a.id, position: { x: Number.NaN, y: 0 } }]),
      () => store().updateFlowNodeLabel('node_missing', 'x'),
      () => store().updateFlowNodeLabel(a.id, 7 as never),
      () => store().updateFlowNodeTaskState(a.id, 'sleeping'),
      () => store().updateFlowNodeSketch(a.id, 'sk_missing'),
      () => store().updateFlowNodeCardSize(a.id, { width: -1, height: 10 }),
      () => store().changeFlowNodeKind(a.id, 'group'),
      () => store().reconnectFlowEdge(flow().edges[0].id, { target: 'node_missing' }),
      () => store().deleteFlowEdges(['edge_missing']),
      () => store().deleteFlowNodes(['node_missing']),
      () => store().enterContainer(a.id),
      () => expect(store().addNextDialogueLineFrom(a.id)).toBeNull(),
    ];
    for (const run of refusals) expectRefused(run);
  });

  it('renameFlow renames the flow and relabels every card that opens it, in one step', async () => {
    await openFreshProject();
    const root = store().currentFlowId!;
    const f = card('flow', 0, 0, { label: 'Chapter' });
    store().addFlowNode(f);
    store().enterContainer(f.id);
    const inner = store().currentFlowId!;
    expect(flow(inner)).toMatchObject({ name: 'Chapter', parentFlowId: root });
    vi.advanceTimersByTime(1000);
    const depth = undoDepth();
    store().renameFlow(inner, 'Act One ');
    expect(flow(inner).name).toBe('Act One ');
    expect(node(f.id, root).data.label).toBe('Act One ');
    expect(undoDepth()).toBe(depth + 1);
    store().setCurrentFlow(root);
    store().updateFlowNodeLabel(f.id, '   ');
    expect(flow(inner).name).toBe('Act One ');
  });

  it('timer edits: 10 s → 0 drops the timeout edges, "next" moves to "right"', async () => {
    await openFreshProject();
    const t = card('timer', 0, 0, { timer: { duration: 1, unit: 'seconds', timedChoiceSeconds: 10 } });
    const x = card('hub', 400);
    const y = card('hub', 400, 300);
    store().addFlowNode(t);
    store().addFlowNode(x);
    store().addFlowNode(y);
    store().connectFlowEdge(edge(t.id, x.id, { sourceHandle: 'timeout' }));
    store().connectFlowEdge(edge(t.id, y.id, { sourceHandle: 'next' }));
    store().updateFlowNodeTimer(t.id, { duration: 1, unit: 'seconds', timedChoiceSeconds: 20 });
    expect(flow().edges.map((e) => e.sourceHandle)).toEqual(['timeout', 'right']);
    store().updateFlowNodeTimer(t.id, { duration: 1, unit: 'seconds', timedChoiceSeconds: 0 });
    expect(flow().edges.map((e) => e.sourceHandle)).toEqual(['right']);
  });

  it('inserting a card into an edge leaving "true" gives target "left" then source "right"', async () => {
    await openFreshProject();
    const c = card('condition');
    const h = card('hub', 600);
    const mid = card('hub', 300);
    store().addFlowNode(c);
    store().addFlowNode(h);
    store().addFlowNode(mid);
    store().connectFlowEdge(edge(c.id, h.id, { sourceHandle: 'true', label: 'yes', visibilityMode: 'disabled' }));
    store().insertNodeIntoEdge(flow().edges[0].id, mid.id);
    const [first, second] = flow().edges;
    expect(first).toMatchObject({ source: c.id, sourceHandle: 'true', target: mid.id, targetHandle: 'left', label: 'yes', visibilityMode: 'disabled' });
    expect(second).toMatchObject({ source: mid.id, sourceHandle: 'right', target: h.id, label: 'yes' });
    expect(second.visibilityMode).toBeUndefined();
  });

  it('deleting an output pin removes the parent edge through it; deleting a container removes its orphan inner flow', async () => {
    await openFreshProject();
    const root = store().currentFlowId!;
    const f = card('flow', 0, 0, { label: 'Sub' });
    const after = card('hub', 500);
    store().addFlowNode(f);
    store().addFlowNode(after);
    store().enterContainer(f.id);
    const inner = store().currentFlowId!;
    const pin = card('outputPin');
    store().addFlowNode(pin);
    store().setCurrentFlow(root);
    store().connectFlowEdge(edge(f.id, after.id, { sourceHandle: `container-out:${pin.id}` }));
    store().setCurrentFlow(inner);
    store().deleteFlowNodes([pin.id]);
    expect(flow(root).edges).toHaveLength(0);
    store().setCurrentFlow(root);
    store().deleteFlowNodes([f.id]);
    expect(Object.hasOwn(project().data.flows, inner)).toBe(false);
  });

  it('deleting a task card removes its derived variable', async () => {
    await openFreshProject();
    const t = card('task', 0, 0, { label: 'Open door' });
    store().addFlowNode(t);
    expect(project().data.variables.map((v) => v.name)).toEqual(['Open_door']);
    store().updateFlowNodeTaskState(t.id, 'active');
    expect(project().data.variables[0].defaultValue).toBe('active');
    store().deleteFlowNodes([t.id]);
    expect(project().data.variables).toHaveLength(0);
  });

  it('enterContainer on a task card without inner flow creates an empty flow named after it, in one step', async () => {
    await openFreshProject();
    const t = card('task', 0, 0, { label: 'Quest', content: 'Find the key' });
    store().addFlowNode(t);
    vi.advanceTimersByTime(1000);
    const depth = undoDepth();
    store().enterContainer(t.id);
    const inner = store().currentFlowId!;
    expect(flow(inner)).toMatchObject({ name: 'Quest', nodes: [], edges: [] });
    expect(undoDepth()).toBe(depth + 1);
    store().undo();
    expect(store().currentFlowId).toBe(project().data.rootFlowId);
    store().redo();
    // a task card keeps its own text when entered
    expect(node(t.id, project().data.rootFlowId).data.content).toBe('Find the key');
  });

  it('a dialogue scene: entering moves the line inside; the next line alternates speakers', async () => {
    await openFreshProject();
    const tmpl = project().data.entityTemplates[0].id;
    const mara = store().addEntity(tmpl);
    store().updateEntityField(mara, 'name', 'Mara');
    const olek = store().addEntity(tmpl);
    store().updateEntityField(olek, 'name', 'Olek');
    const scene = card('dialogue', 0, 0, { label: 'Gate', speakerEntityIds: [mara, olek], speakerEntityId: mara });
    store().addFlowNode(scene);
    store().enterContainer(scene.id);
    const inner = store().currentFlowId!;
    expect(flow(inner).nodes.map((c) => c.data.label)).toEqual(['Mara', 'Olek']);
    expect(flow(inner).nodes[1].position).toEqual({ x: 312, y: 40 });
    const first = flow(inner).nodes[0].id;
    const added = store().addNextDialogueLineFrom(first)!;
    expect(node(added).data).toMatchObject({ speakerEntityId: olek, label: 'Olek', content: '' });
    expect(flow(inner).edges.at(-1)).toMatchObject({ source: first, sourceHandle: 'right', target: added, targetHandle: 'left' });
    // entering again with a complete cast only shows the flow
    store().setCurrentFlow(project().data.rootFlowId);
    const depth = undoDepth();
    vi.advanceTimersByTime(1000);
    store().enterContainer(scene.id);
    expect(store().currentFlowId).toBe(inner);
    expect(undoDepth()).toBe(depth);
  });

  it('reconnecting to a note makes an annotation edge', async () => {
    await openFreshProject();
    const a = card('hub');
    const note = card('note', 300, 0, { noteVisibility: 'public' });
    const b = card('hub', 600);
    store().addFlowNode(a);
    store().addFlowNode(note);
    store().addFlowNode(b);
    store().connectFlowEdge(edge(a.id, b.id));
    store().reconnectFlowEdge(flow().edges[0].id, { target: note.id });
    expect(flow().edges[0]).toMatchObject({ kind: 'annotation', autoRoute: false, targetHandle: 'annotation-in' });
  });

  it('tidy handles: a card to the right connects right→left, one below bottom→top', async () => {
    await openFreshProject();
    const a = card('hub');
    const r = card('hub', 600, 0);
    const d = card('hub', 0, 800);
    for (const c of [a, r, d]) store().addFlowNode(c);
    store().connectFlowEdge(edge(a.id, r.id, { sourceHandle: 'bottom', targetHandle: 'top' }));
    store().connectFlowEdge(edge(a.id, d.id));
    store().connectFlowEdge(edge(r.id, d.id, { autoRoute: false, sourceHandle: 'top', targetHandle: 'top' }));
    store().normalizeCurrentFlowEdgeHandles();
    expect(flow().edges.map((e) => [e.sourceHandle, e.targetHandle])).toEqual([
      ['right', 'left'],
      ['bottom', 'top'],
      ['top', 'top'],
    ]);
  });

  it('scene speakers: the list and the first speaker move together; removing an entity clears them', async () => {
    await openFreshProject();
    const tmpl = project().data.entityTemplates[0].id;
    const e1 = store().addEntity(tmpl);
    const d = card('dialogue');
    store().addFlowNode(d);
    store().updateFlowNodeSceneSpeakers(d.id, [e1]);
    expect(node(d.id).data).toMatchObject({ speakerEntityIds: [e1], speakerEntityId: e1 });
    store().removeEntity(e1);
    expect(node(d.id).data.speakerEntityIds).toBeUndefined();
    expect(node(d.id).data.speakerEntityId).toBeUndefined();
  });
});
