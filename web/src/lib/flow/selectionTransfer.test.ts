import { describe, expect, it } from 'vitest';
import { newProject } from '@/lib/model/defaults';
import type { FlowEdge, FlowGraph, FlowNode, FlowNodeKind, Project } from '@/lib/model/types';
import { absoluteCardPosition } from './groupFrames';
import { boundaryWarning, buildFlowClipboard, collectNestedFlowIds, pasteFlowClipboard, TARGET_FLOW_NOT_FOUND } from './selectionTransfer';

const card = (id: string, kind: FlowNodeKind, x: number, y: number, data: Record<string, unknown> = {}): FlowNode => ({
  id,
  kind,
  position: { x, y },
  data: { label: id, ...data },
});
const graph = (id: string, nodes: FlowNode[], edges: FlowEdge[] = [], parentFlowId?: string): FlowGraph => ({
  id,
  name: id,
  ...(parentFlowId ? { parentFlowId } : {}),
  nodes,
  edges,
});

/**
 * Source flow "src": a group g with members m1, m2; a scene card s whose inner
 * flow "lines" has two lines joined by a choice that tests task t; a flow card
 * fc whose inner flow "pins" has output pin p; a condition c testing task t; a
 * puzzle z needing clue k; outside cards o1..o3 connected to the selection.
 */
function fixture(): Project {
  const p = newProject('Transfer');
  const root = p.data.rootFlowId;
  const cond = (nodeId: string) => ({ variableId: null, ref: { kind: 'task', nodeId }, operator: '==', value: 'completed' });
  const src = graph(
    'src',
    [
      card('g', 'group', 100, 100, { groupSize: { width: 600, height: 300 } }),
      card('m1', 'flow', 16, 56, { parentGroupId: 'g' }),
      card('m2', 'flow', 316, 56, { parentGroupId: 'g' }),
      card('s', 'dialogue', 1000, 100, { childFlowId: 'lines' }),
      card('fc', 'flow', 1000, 500, { childFlowId: 'pins' }),
      card('t', 'task', 0, 900),
      card('c', 'condition', 400, 900, { condition: cond('t') }),
      card('k', 'clue', 800, 900),
      card('z', 'puzzle', 1200, 900, { puzzle: { puzzleType: 'inventoryItem', requirements: [{ kind: 'clue', id: 'k' }, { kind: 'entity', id: 'ent_1' }], description: '', solution: '' } }),
      card('o1', 'flow', 0, 2000),
      card('o2', 'flow', 400, 2000),
      card('o3', 'flow', 800, 2000),
    ],
    [
      { id: 'e_in', source: 'm1', target: 'm2', label: 'inside', autoRoute: false, sourceHandle: 'bottom' },
      { id: 'e_pin', source: 'fc', target: 's', sourceHandle: 'container-out:p', visibilityMode: 'hidden', voiceAssetId: 'asset_v' },
      { id: 'x1', source: 'o1', target: 'm1' },
      { id: 'x2', source: 's', target: 'o2' },
      { id: 'x3', source: 'o3', target: 'c', sourceHandle: 'bottom' },
    ],
    root,
  );
  const lines = graph(
    'lines',
    [card('l1', 'dialogue', 0, 0), card('l2', 'dialogue', 300, 0)],
    [{ id: 'le', source: 'l1', target: 'l2', condition: cond('t') as never, instruction: { variableId: 'var_x', ref: null, operation: 'set', value: true } }],
    'src',
  );
  const pins = graph('pins', [card('p', 'outputPin', 0, 0)], [], 'src');
  const other = graph('other', [card('already', 'hub', 5, 5)], [], root);
  return { ...p, data: { ...p.data, flows: { ...p.data.flows, src, lines, pins, other } } };
}

const pasteInto = (project: Project, ids: string[], mode: 'copy' | 'cut' = 'copy', index = 0) => {
  const { clipboard, warnings } = buildFlowClipboard(project, 'src', ids, mode);
  const pasted = pasteFlowClipboard(project, 'other', clipboard!, { x: 1000, y: 1000 }, index);
  const flow = pasted.project.data.flows.other;
  const copyOf = (oldId: string) => flow.nodes[1 + clipboard!.nodes.findIndex((n) => n.id === oldId)];
  return { clipboard: clipboard!, warnings, flow, copyOf, project: pasted.project, result: pasted.result };
};

describe('selection transfer', () => {
  it.each([
    [
      'a group copies its members, kept inside the pasted group',
      () => {
        const { flow, copyOf, result } = pasteInto(fixture(), ['g']);
        expect(result.pastedNodeIds).toHaveLength(3);
        const g = copyOf('g');
        expect(g.position).toEqual({ x: 1000, y: 1000 });
        expect(copyOf('m1')).toMatchObject({ position: { x: 16, y: 56 }, data: { parentGroupId: g.id } });
        expect(flow.edges.find((e) => e.label === 'inside')).toMatchObject({ source: copyOf('m1').id, target: copyOf('m2').id, autoRoute: false, sourceHandle: 'bottom' });
        expect(g.data.groupIo).toEqual({ inputs: [], outputs: [] });
      },
    ],
    [
      'a member alone lands outside any group at its shifted canvas place',
      () => {
        const { copyOf } = pasteInto(fixture(), ['m2', 't']);
        // Canvas places: m2 at (416, 156), t at (0, 900): the selection's corner is (0, 156).
        expect(copyOf('m2').position).toEqual({ x: 1416, y: 1000 });
        expect(copyOf('m2').data.parentGroupId).toBeUndefined();
        expect(copyOf('t').position).toEqual({ x: 1000, y: 1744 });
      },
    ],
    [
      'a cut gives the same layout as a copy',
      () => {
        const copy = pasteInto(fixture(), ['g'], 'copy');
        const cut = pasteInto(fixture(), ['g'], 'cut');
        const places = (r: typeof copy) => r.flow.nodes.slice(1).map((n) => absoluteCardPosition(n, r.flow));
        expect(places(cut)).toEqual(places(copy));
      },
    ],
    [
      'three boundary connections give one warning with the count',
      () => {
        const { warnings, clipboard } = pasteInto(fixture(), ['o1', 'o2', 'o3']);
        expect(warnings).toEqual([boundaryWarning(3)]);
        expect(warnings[0]).toBe('Skipped 3 connection(s) that crossed the selection boundary.');
        expect(clipboard.edges).toEqual([]);
      },
    ],
    [
      'a scene pastes with a new inner flow of new lines, its choices intact',
      () => {
        const { project, copyOf } = pasteInto(fixture(), ['s', 't']);
        const inner = project.data.flows[copyOf('s').data.childFlowId as string];
        expect(inner.id).not.toBe('lines');
        expect(inner.parentFlowId).toBe('other');
        expect(inner.nodes.map((n) => n.id)).not.toContain('l1');
        const [e] = inner.edges;
        expect(e.source).toBe(inner.nodes[0].id);
        expect(e.condition?.ref?.nodeId).toBe(copyOf('t').id);
        expect(e.instruction).toEqual({ variableId: 'var_x', ref: null, operation: 'set', value: true });
        expect(project.data.flows.lines.nodes[0].id).toBe('l1');
      },
    ],
    [
      'a connection through an output pin leaves through the new pin, every field kept',
      () => {
        const { project, flow, copyOf } = pasteInto(fixture(), ['fc', 's']);
        const pin = project.data.flows[copyOf('fc').data.childFlowId as string].nodes[0];
        const e = flow.edges.find((x) => x.source === copyOf('fc').id)!;
        expect(e).toMatchObject({ sourceHandle: `container-out:${pin.id}`, visibilityMode: 'hidden', voiceAssetId: 'asset_v', target: copyOf('s').id });
        expect(e.id).not.toBe('e_pin');
      },
    ],
    [
      'a condition follows a copied task and loses one left behind',
      () => {
        const withTask = pasteInto(fixture(), ['c', 't']);
        expect(withTask.copyOf('c').data.condition?.ref).toEqual({ kind: 'task', nodeId: withTask.copyOf('t').id });
        const alone = pasteInto(fixture(), ['c']);
        expect(alone.copyOf('c').data.condition).toEqual({ variableId: null, ref: null, operator: '==', value: 'completed' });
      },
    ],
    [
      'a puzzle follows a copied clue and keeps one left behind',
      () => {
        const withClue = pasteInto(fixture(), ['z', 'k']);
        expect(withClue.copyOf('z').data.puzzle?.requirements).toEqual([{ kind: 'clue', id: withClue.copyOf('k').id }, { kind: 'entity', id: 'ent_1' }]);
        expect(pasteInto(fixture(), ['z']).copyOf('z').data.puzzle?.requirements[0]).toEqual({ kind: 'clue', id: 'k' });
      },
    ],
    [
      'paste index n moves the copy 24 n further on both axes',
      () => {
        for (const index of [1, 2, 3]) expect(pasteInto(fixture(), ['t'], 'copy', index).copyOf('t').position).toEqual({ x: 1000 + 24 * index, y: 1000 + 24 * index });
      },
    ],
    [
      'nothing named, or a missing flow',
      () => {
        const p = fixture();
        expect(buildFlowClipboard(p, 'src', ['nope'], 'copy')).toEqual({ clipboard: null, warnings: [] });
        expect(buildFlowClipboard(p, 'missing', ['t'], 'copy')).toEqual({ clipboard: null, warnings: [] });
        const { clipboard } = buildFlowClipboard(p, 'src', ['t'], 'copy');
        const out = pasteFlowClipboard(p, 'gone', clipboard!, { x: 0, y: 0 }, 0);
        expect(out).toEqual({ project: p, result: { pastedNodeIds: [], warnings: [TARGET_FLOW_NOT_FOUND] } });
      },
    ],
  ])('%s', (_name, check) => check());

  it('a cycle of inner flows is walked once and pasted once', () => {
    const p = fixture();
    const a = graph('loopA', [card('la', 'flow', 0, 0, { childFlowId: 'loopB' })], [], 'src');
    const b = graph('loopB', [card('lb', 'flow', 0, 0, { childFlowId: 'loopA' })], [], 'loopA');
    const src = { ...p.data.flows.src, nodes: [...p.data.flows.src.nodes, card('entry', 'flow', 0, 0, { childFlowId: 'loopA' })] };
    const project = { ...p, data: { ...p.data, flows: { ...p.data.flows, src, loopA: a, loopB: b } } };
    expect([...collectNestedFlowIds(project, 'loopA')].sort()).toEqual(['loopA', 'loopB']);
    const { clipboard } = buildFlowClipboard(project, 'src', ['entry'], 'copy');
    expect(Object.keys(clipboard!.nestedFlows).sort()).toEqual(['loopA', 'loopB']);
    const pasted = pasteFlowClipboard(project, 'other', clipboard!, { x: 0, y: 0 }, 0).project;
    const newA = pasted.data.flows.other.nodes[1].data.childFlowId as string;
    const newB = pasted.data.flows[newA].nodes[0].data.childFlowId as string;
    expect(pasted.data.flows[newB].nodes[0].data.childFlowId).toBe(newA);
    expect(pasted.data.flows[newB].parentFlowId).toBe(newA);
    expect(Object.keys(pasted.data.flows)).toHaveLength(Object.keys(project.data.flows).length + 2);
  });
});
