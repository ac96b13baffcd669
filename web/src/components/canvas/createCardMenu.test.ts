import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FlowNode, FlowNodeKind } from '@/lib/model';
import { groupOutHandle } from '@/lib/flow/groupPorts';
import { openFreshProject, project, store } from '@/stores/testing/storeHarness';
import { buildCreatedCard, UNRESOLVED_CONNECT_HANDLE } from './useCanvasCommands';
import type { CreateCardRequest } from './CreateCardMenu';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
});
afterEach(() => vi.useRealTimers());

const card = (id: string, kind: FlowNodeKind, x: number, y: number): FlowNode => ({ id, kind, position: { x, y }, data: { label: id } });
const request = (fromNodeId: string, fromHandleId: string, extra: Partial<CreateCardRequest> = {}): CreateCardRequest => ({
  x: 0,
  y: 0,
  fromNodeId,
  fromHandleType: 'source',
  fromHandleId,
  flowPos: { x: 1000, y: 300 },
  ...extra,
});

describe('the create-card menu', () => {
  it('centres the new card on the point and connects it from the start card, a note by a note link', async () => {
    await openFreshProject();
    store().addFlowNode(card('node_a', 'flow', 0, 0));
    const made = buildCreatedCard(request('node_a', 'right'), 'dialogue', 'private')!;
    expect(made.card.position).toEqual({ x: 880, y: 230 });
    expect(made.edge).toMatchObject({ source: 'node_a', target: made.card.id, sourceHandle: 'right', targetHandle: 'left', autoRoute: false });
    const note = buildCreatedCard(request('node_a', 'right'), 'note', 'public')!;
    expect(note.card.position).toEqual({ x: 890, y: 220 });
    expect(note.edge).toMatchObject({ kind: 'annotation', targetHandle: 'annotation-in' });
  });

  it('a drag from a collapsed group port starts at its member; an unknown port raises the code and stores nothing', async () => {
    await openFreshProject();
    store().addFlowNode(card('node_a', 'flow', 0, 0));
    store().addFlowNode(card('node_b', 'flow', 400, 0));
    store().addFlowNode(card('node_out', 'flow', 900, 0));
    store().connectFlowEdge({ id: 'edge_1', source: 'node_b', target: 'node_out', sourceHandle: 'bottom' });
    const g = store().createFlowGroup(['node_a', 'node_b'])!;
    store().toggleFlowGroupCollapsed(g);
    const flow = () => project().data.flows[store().currentFlowId!];
    const port = flow().nodes.find((n) => n.id === g)!.data.groupIo!.outputs[0];
    const made = buildCreatedCard(request(g, groupOutHandle(port.id)), 'hub', 'private')!;
    expect(made.edge).toMatchObject({ source: 'node_b', target: made.card.id });
    const before = project();
    expect(() => buildCreatedCard(request(g, groupOutHandle('gio_missing')), 'hub', 'private')).toThrow(UNRESOLVED_CONNECT_HANDLE);
    expect(project()).toBe(before);
  });
});
