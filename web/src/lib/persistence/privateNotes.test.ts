import { describe, expect, it } from 'vitest';
import type { Project } from '@/lib/model';
import { mergePrivateNotes, parsePrivateNotes, stripPrivateNotes } from './privateNotes';
import { card, link, sampleProject } from './testProject';

describe('private notes file', () => {
  it('parses leniently: only note cards and annotation edges, only non-empty flows', () => {
    expect(parsePrivateNotes('nope')).toEqual({ schemaVersion: 1, flows: {} });
    const parsed = parsePrivateNotes({
      flows: {
        f1: { nodes: [{ id: 'n1', kind: 'note' }, { id: 'n2', kind: 'dialogue' }], edges: [{ id: 'e1', kind: 'annotation' }, { id: 'e2' }] },
        f2: { nodes: [{ id: 'n3', kind: 'dialogue' }], edges: 'x' },
        f3: 'nothing',
      },
    });
    expect(parsed.flows).toEqual({ f1: { nodes: [{ id: 'n1', kind: 'note' }], edges: [{ id: 'e1', kind: 'annotation' }] } });
  });

  it('appends a slice after the flow, the disk copy winning, and ignores unknown flows', () => {
    const project = sampleProject();
    const root = project.data.flows[project.data.rootFlowId]!;
    const onDisk = root.nodes[0]!;
    const note = card('note', 'mine');
    const noteLink = { ...link(onDisk, note), kind: 'annotation' };
    const merged: Project = mergePrivateNotes(project, {
      schemaVersion: 1,
      flows: {
        [root.id]: { nodes: [{ ...onDisk, data: { label: 'stale' } }, note], edges: [noteLink] },
        flow_gone: { nodes: [card('note', 'lost')], edges: [] },
      },
    });
    const flow = merged.data.flows[root.id]!;
    expect(flow.nodes.map((n) => n.id)).toEqual([...root.nodes.map((n) => n.id), note.id]);
    expect(flow.nodes[0]!.data.label).toBe(onDisk.data.label);
    expect(flow.edges.at(-1)).toEqual(noteLink);
    expect(Object.keys(merged.data.flows)).toEqual(Object.keys(project.data.flows));
  });
});

describe('private notes of a flow keyed "__proto__"', () => {
  it('merge and strip keep it as an own flow', () => {
    const project = sampleProject();
    const odd = { id: '__proto__', name: 'Odd', parentFlowId: project.data.rootFlowId, nodes: [], edges: [] };
    const flows = { ...project.data.flows };
    Object.defineProperty(flows, '__proto__', { value: odd, enumerable: true, writable: true, configurable: true });
    const withOdd: Project = { ...project, data: { ...project.data, flows } };
    const note = card('note', 'mine');
    const notes = { schemaVersion: 1 as const, flows: {} as Record<string, { nodes: typeof note[]; edges: [] }> };
    Object.defineProperty(notes.flows, '__proto__', { value: { nodes: [note], edges: [] }, enumerable: true });
    const merged = mergePrivateNotes(withOdd, notes);
    const stripped = stripPrivateNotes(merged);
    for (const result of [merged, stripped]) {
      expect(Object.hasOwn(result.data.flows, '__proto__')).toBe(true);
      expect(Object.getPrototypeOf(result.data.flows)).toBe(Object.prototype);
    }
    expect(merged.data.flows.__proto__!.nodes).toEqual([note]);
    expect(stripped.data.flows.__proto__!.nodes).toEqual([]);
  });
});
