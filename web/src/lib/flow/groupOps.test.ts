import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode, FlowNodeKind } from '@/lib/model/types';
import {
  absoluteCardPosition,
  createGroupFromCards,
  fitGroupToCards,
  groupFrameBounds,
  planGroupDelete,
  splitGroupIds,
  toggleGroupCollapsed,
  ungroupCards,
} from './groupFrames';
import { refreshFlowConnections } from './groupIo';
import {
  findGroupPort,
  groupInHandle,
  groupOutHandle,
  isStorableConnection,
  mapEdgeToGroupPorts,
  resolveGroupPortConnection,
} from './groupPorts';

const card = (id: string, kind: FlowNodeKind, x: number, y: number, data: Record<string, unknown> = {}): FlowNode => ({
  id,
  kind,
  position: { x, y },
  data: { label: id, ...data },
});
const flowOf = (nodes: FlowNode[], edges: FlowEdge[] = []): FlowGraph => ({ id: 'f', name: 'f', nodes, edges });
const byId = (flow: FlowGraph, id: string) => flow.nodes.find((n) => n.id === id)!;
const canvasPlaces = (flow: FlowGraph) =>
  Object.fromEntries(flow.nodes.filter((n) => n.kind !== 'group').map((n) => [n.id, absoluteCardPosition(n, flow)]));

describe('group frames', () => {
  it('frames two flow cards with margins and places them inside', () => {
    const flow = flowOf([card('a', 'flow', 100, 100), card('b', 'flow', 400, 100)]);
    const made = createGroupFromCards(flow, ['a', 'b'])!;
    const group = byId(made.flow, made.groupId);
    expect(group).toMatchObject({ kind: 'group', position: { x: 84, y: 44 }, data: { label: 'Group', groupCollapsed: false, groupSize: { width: 612, height: 280 } } });
    expect(byId(made.flow, 'a').position).toEqual({ x: 16, y: 56 });
    expect(byId(made.flow, 'b').position).toEqual({ x: 316, y: 56 });
    expect(made.flow.nodes.map((n) => n.id)).toEqual([made.groupId, 'a', 'b']);
    expect(groupFrameBounds(flow, new Set())).toEqual({ x: 0, y: 0, width: 320, height: 240 });
  });

  it.each([
    ['one card', ['a']],
    ['one card and one group', ['a', 'g']],
    ['unknown ids', ['x', 'y']],
  ])('grouping %s does nothing', (_name, ids) => {
    const flow = flowOf([card('g', 'group', 0, 0), card('a', 'flow', 0, 0), card('m', 'flow', 0, 0, { parentGroupId: 'g' })]);
    expect(createGroupFromCards(flow, ids)).toBeNull();
  });

  it('moves members of an old group into the new one and removes the emptied old group', () => {
    const flow = flowOf([
      card('old', 'group', 500, 500, { groupSize: { width: 700, height: 400 } }),
      card('a', 'hub', 20, 60, { parentGroupId: 'old' }),
      card('b', 'hub', 300, 60, { parentGroupId: 'old' }),
      card('c', 'hub', 0, 0),
    ]);
    const before = canvasPlaces(flow);
    const made = createGroupFromCards(flow, ['a', 'b'])!;
    expect(made.flow.nodes.some((n) => n.id === 'old')).toBe(false);
    expect(byId(made.flow, 'a').data.parentGroupId).toBe(made.groupId);
    expect(canvasPlaces(made.flow)).toEqual(before);
  });

  it('ungroup keeps canvas places and connections', () => {
    const made = createGroupFromCards(flowOf([card('a', 'flow', 100, 100), card('b', 'flow', 400, 100), card('c', 'flow', 0, 600)], [
      { id: 'e1', source: 'c', target: 'a' },
      { id: 'e2', source: 'a', target: 'b', label: 'x' },
    ]), ['a', 'b'])!;
    const grouped = refreshFlowConnections(made.flow);
    const out = ungroupCards(grouped, made.groupId);
    expect(canvasPlaces(out)).toEqual({ a: { x: 100, y: 100 }, b: { x: 400, y: 100 }, c: { x: 0, y: 600 } });
    expect(out.edges).toBe(grouped.edges);
    expect(out.nodes.some((n) => n.kind === 'group' || n.data.parentGroupId !== undefined)).toBe(false);
  });

  it.each([
    ['collapsed', { groupCollapsed: true }],
    ['sized by hand', { groupManualSize: true }],
  ])('fitting a %s group changes nothing', (_name, extra) => {
    const flow = flowOf([
      card('g', 'group', 0, 0, { groupSize: { width: 2000, height: 2000 }, ...extra }),
      card('a', 'flow', 100, 100, { parentGroupId: 'g' }),
    ]);
    expect(fitGroupToCards(flow, 'g')).toBe(flow);
  });

  it('fitting moves the frame around its members, which stay where they are', () => {
    const flow = flowOf([
      card('g', 'group', 10, 10, { groupSize: { width: 2000, height: 2000 }, groupManualSize: false }),
      card('a', 'flow', 100, 100, { parentGroupId: 'g' }),
      card('b', 'flow', 400, 100, { parentGroupId: 'g' }),
    ]);
    const before = canvasPlaces(flow);
    const out = fitGroupToCards(flow, 'g');
    expect(byId(out, 'g')).toMatchObject({ position: { x: 94, y: 54 }, data: { groupSize: { width: 612, height: 280 }, groupManualSize: false } });
    expect(canvasPlaces(out)).toEqual(before);
  });

  it('collapsing flips only the flag', () => {
    const flow = flowOf([card('g', 'group', 0, 0)]);
    expect(byId(toggleGroupCollapsed(flow, 'g'), 'g').data.groupCollapsed).toBe(true);
    expect(byId(toggleGroupCollapsed(toggleGroupCollapsed(flow, 'g'), 'g'), 'g').data.groupCollapsed).toBe(false);
  });

  it.each([
    ['frameOnly', { ungroupIds: ['g'], deleteIds: ['x'] }],
    ['withChildren', { ungroupIds: [], deleteIds: ['g', 'x', 'm1', 'm2'] }],
  ])('deleting with %s', (mode, expected) => {
    const flow = flowOf([
      card('g', 'group', 0, 0),
      card('m1', 'flow', 0, 0, { parentGroupId: 'g' }),
      card('m2', 'flow', 0, 0, { parentGroupId: 'g' }),
      card('x', 'flow', 0, 0),
      card('y', 'flow', 0, 0),
    ]);
    const { groupIds, otherIds } = splitGroupIds(flow, ['x', 'g']);
    expect([groupIds, otherIds]).toEqual([['g'], ['x']]);
    expect(planGroupDelete(flow, groupIds, otherIds, mode)).toEqual(expected);
  });
});

describe('group ports', () => {
  /** Group g (a, b inside), group h (c inside), outside card o. */
  const fixture = (gCollapsed: boolean, hCollapsed: boolean) =>
    refreshFlowConnections(
      flowOf(
        [
          card('g', 'group', 0, 0, { groupCollapsed: gCollapsed }),
          card('a', 'flow', 20, 60, { parentGroupId: 'g' }),
          card('b', 'flow', 320, 60, { parentGroupId: 'g' }),
          card('h', 'group', 1000, 0, { groupCollapsed: hCollapsed }),
          card('c', 'flow', 20, 60, { parentGroupId: 'h' }),
          card('o', 'flow', 0, 800),
          card('lonely', 'flow', 0, 1200),
        ],
        [
          { id: 'inner', source: 'a', target: 'b', sourceHandle: 'bottom', targetHandle: 'top' },
          { id: 'across', source: 'b', target: 'c' },
          { id: 'in', source: 'o', target: 'a', targetHandle: 'top' },
        ],
      ),
    );

  it.each([
    ['same collapsed group: hidden', true, true, 'inner', null],
    ['same expanded group: stored sides', false, false, 'inner', { source: 'a', target: 'b', sourceHandle: 'bottom', targetHandle: 'top' }],
    ['two collapsed groups: port to port', true, true, 'across', { source: 'g', target: 'h', sourceHandle: 'out:g:b:right', targetHandle: 'in:h:c:left' }],
    ['outside card into a collapsed group', true, false, 'in', { source: 'o', target: 'g', targetHandle: 'in:g:a:top' }],
    ['expanded groups pass as stored', false, false, 'across', { source: 'b', target: 'c' }],
  ])('%s', (_name, gc, hc, edgeId, expected) => {
    const flow = fixture(gc, hc);
    const portHandle = (text: string) => {
      const [dir, groupId, nodeId, handle] = text.split(':');
      const group = byId(flow, groupId);
      const list = dir === 'in' ? group.data.groupIo!.inputs : group.data.groupIo!.outputs;
      const port = list.find((p) => p.nodeId === nodeId && p.handle === handle)!;
      return dir === 'in' ? groupInHandle(port.id) : groupOutHandle(port.id);
    };
    const shown = mapEdgeToGroupPorts(flow, flow.edges.find((e) => e.id === edgeId)!);
    if (expected === null) {
      expect(shown).toBeNull();
      return;
    }
    const want = { ...expected } as Record<string, string>;
    for (const key of ['sourceHandle', 'targetHandle']) if (want[key]?.includes(':')) want[key] = portHandle(want[key]);
    expect(shown).toMatchObject(want);
  });

  it('a connection from a collapsed member without a port is hidden', () => {
    const flow = fixture(true, false);
    const stray: FlowEdge = { id: 'x', source: 'a', target: 'lonely', sourceHandle: 'bottom' };
    expect(mapEdgeToGroupPorts(flow, stray)).toBeNull();
  });

  it('an input port resolves to its member card and handle; an unknown port stays and is not storable', () => {
    const flow = fixture(true, false);
    const port = byId(flow, 'g').data.groupIo!.inputs[0];
    expect(findGroupPort(byId(flow, 'g'), 'in', port.id)).toEqual(port);
    const drawn = { source: 'lonely', target: 'g', sourceHandle: 'right', targetHandle: groupInHandle(port.id) };
    const resolved = resolveGroupPortConnection(flow, drawn);
    expect(resolved).toEqual({ source: 'lonely', target: 'a', sourceHandle: 'right', targetHandle: 'top' });
    expect(isStorableConnection(flow, resolved)).toBe(true);
    const unknown = resolveGroupPortConnection(flow, { ...drawn, targetHandle: groupInHandle('gio_missing') });
    expect(unknown.target).toBe('g');
    expect(isStorableConnection(flow, unknown)).toBe(false);
    // A group frame is never a stored end, port or not.
    expect(isStorableConnection(flow, { source: 'lonely', target: 'g', sourceHandle: 'right', targetHandle: 'left' })).toBe(false);
  });

  it('one walk gives the same ports as rebuilding group by group', () => {
    const flow = fixture(true, true);
    const g = byId(flow, 'g').data.groupIo!;
    const h = byId(flow, 'h').data.groupIo!;
    expect(g.inputs.map((p) => [p.nodeId, p.handle, p.label])).toEqual([['a', 'top', 'a']]);
    expect(g.outputs.map((p) => [p.nodeId, p.handle])).toEqual([['b', 'right']]);
    expect(h.inputs.map((p) => [p.nodeId, p.handle])).toEqual([['c', 'left']]);
    expect(h.outputs).toEqual([]);
    expect(refreshFlowConnections(flow)).toBe(flow);
  });
});
