import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode } from '@/lib/model/types';
import { dedupeFlowEdges } from './edges';
import { rebuildGroupIo, refreshFlowConnections } from './groupIo';

const node = (id: string, extra: Partial<FlowNode['data']> = {}, kind: FlowNode['kind'] = 'hub'): FlowNode => ({
  id,
  kind,
  position: { x: 0, y: 0 },
  data: { label: id.toUpperCase(), ...extra },
});
const edge = (id: string, source: string, target: string, extra: Partial<FlowEdge> = {}): FlowEdge => ({ id, source, target, ...extra });
const flow = (nodes: FlowNode[], edges: FlowEdge[]): FlowGraph => ({ id: 'f', name: 'F', nodes, edges });

describe('dedupeFlowEdges', () => {
  it('keeps the first edge of each key and the same list when nothing is dropped', () => {
    const edges = [edge('1', 'a', 'b'), edge('2', 'a', 'b', { sourceHandle: '' }), edge('3', 'a', 'b', { label: 'x' }), edge('4', 'a', 'b', { targetHandle: 'top' })];
    expect(dedupeFlowEdges(edges).map((e) => e.id)).toEqual(['1', '4']);
    const unique = [edge('1', 'a', 'b'), edge('2', 'b', 'a')];
    expect(dedupeFlowEdges(unique)).toBe(unique);
  });
});

describe('rebuildGroupIo', () => {
  const members = [node('g', { groupCollapsed: true }, 'group'), node('m1', { parentGroupId: 'g' }), node('m2', { parentGroupId: 'g', label: '' }), node('out1'), node('out2')];

  it('makes one input port per member and handle and one output port per member and handle', () => {
    const f = flow(members, [
      edge('e1', 'out1', 'm1'),
      edge('e2', 'out2', 'm1'),
      edge('e3', 'out1', 'm1', { targetHandle: 'top', label: '' }),
      edge('e4', 'm2', 'out1'),
      edge('e5', 'm1', 'm2'),
      edge('e6', 'g', 'm1', { targetHandle: 'bottom' }),
    ]);
    const io = rebuildGroupIo(f, 'g').nodes[0].data.groupIo!;
    expect(io.inputs.map((p) => [p.nodeId, p.handle, p.label])).toEqual([
      ['m1', 'left', 'M1'],
      ['m1', 'top', ''],
      ['m1', 'bottom', 'M1'],
    ]);
    expect(io.outputs.map((p) => [p.nodeId, p.handle, p.label])).toEqual([['m2', 'right', '']]);
    for (const port of [...io.inputs, ...io.outputs]) expect(port.id).toMatch(/^gio_/);
  });

  it('keeps port ids while the card and handle stay, and returns the same flow when nothing changes', () => {
    const f = flow(members, [edge('e1', 'out1', 'm1')]);
    const once = rebuildGroupIo(f, 'g');
    const portId = once.nodes[0].data.groupIo!.inputs[0].id;
    expect(rebuildGroupIo(once, 'g')).toBe(once);
    const more = rebuildGroupIo({ ...once, edges: [...once.edges, edge('e2', 'm2', 'out2')] }, 'g');
    expect(more.nodes[0].data.groupIo!.inputs[0].id).toBe(portId);
    const readded = rebuildGroupIo(rebuildGroupIo({ ...once, edges: [] }, 'g'), 'g');
    expect(readded.nodes[0].data.groupIo).toEqual({ inputs: [], outputs: [] });
  });

  it('an unknown group or a non-group card leaves the flow unchanged', () => {
    const f = flow(members, []);
    expect(rebuildGroupIo(f, 'm1')).toBe(f);
    expect(rebuildGroupIo(f, 'zz')).toBe(f);
  });

  it('refreshFlowConnections dedupes and rebuilds every group', () => {
    const f = flow([...members, node('h', {}, 'group'), node('n', { parentGroupId: 'h' })], [edge('e1', 'out1', 'm1'), edge('e2', 'out1', 'm1'), edge('e3', 'n', 'out1')]);
    const result = refreshFlowConnections(f);
    expect(result.edges.map((e) => e.id)).toEqual(['e1', 'e3']);
    expect(result.nodes[0].data.groupIo!.inputs).toHaveLength(1);
    expect(result.nodes[5].data.groupIo!.outputs).toHaveLength(1);
    expect(f.nodes[0].data.groupIo).toBeUndefined();
    expect(refreshFlowConnections(result)).toBe(result);
  });
});
