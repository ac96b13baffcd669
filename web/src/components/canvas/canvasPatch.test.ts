import { describe, expect, it } from 'vitest';
import type { FlowGraph, FlowNode } from '@/lib/model/types';
import { applyEdgePatch, applyNodePatch, edgeTypeOptions, planCardPatch, toCanvasEdges, toCanvasNodes } from './canvasNodes';

const options = edgeTypeOptions(false, false);
const card = (id: string, kind: FlowNode['kind'], x: number, data: Partial<FlowNode['data']> = {}): FlowNode => ({ id, kind, position: { x, y: 0 }, data: { label: id, ...data } });

/** A dialogue choice into a hub, a hub on to a condition, and a group holding one card. */
function flow(): FlowGraph {
  return {
    id: 'flow_a',
    name: 'A',
    nodes: [
      card('talk', 'dialogue', 0, { content: 'Hello' }),
      card('hub', 'hub', 300),
      card('test', 'condition', 600),
      card('group', 'group', 0, { groupSize: { width: 400, height: 300 } }),
      card('inside', 'hub', 40, { parentGroupId: 'group' }),
    ],
    edges: [
      { id: 'e1', source: 'talk', target: 'hub', label: 'Go' },
      { id: 'e2', source: 'hub', target: 'test' },
    ],
  };
}
const withCard = (f: FlowGraph, id: string, change: (c: FlowNode) => FlowNode): FlowGraph => ({ ...f, nodes: f.nodes.map((c) => (c.id === id ? change(c) : c)) });
const typed = (f: FlowGraph, id: string, label: string) => withCard(f, id, (c) => ({ ...c, data: { ...c.data, label } }));

describe('patching the canvas after an edit of a few cards', () => {
  it('typing in a card replaces that card and its connections only, and matches a full rebuild', () => {
    const before = flow();
    const after = withCard(typed(before, 'talk', 'Hello there, keeper of the lamp'), 'talk', (c) => ({ ...c, data: { ...c.data, content: 'A much longer line\nover two lines' } }));
    const patch = planCardPatch(before, after, ['hub'], 'dark', options)!;
    expect([...patch.nodes.keys()]).toEqual(['talk']);
    expect([...patch.edges.keys()]).toEqual(['e1']);
    const nodes = toCanvasNodes(before, ['hub']);
    const edges = toCanvasEdges(before, 'dark', options);
    const patchedNodes = applyNodePatch(nodes, patch.nodes);
    expect(patchedNodes).toEqual(toCanvasNodes(after, ['hub']));
    expect(applyEdgePatch(edges, patch.edges)).toEqual(toCanvasEdges(after, 'dark', options));
    // The untouched cards stay the same objects.
    expect(patchedNodes.filter((n, i) => n === nodes[i]).map((n) => n.id)).toEqual(nodes.map((n) => n.id).filter((id) => id !== 'talk'));
  });

  it.each<[string, (f: FlowGraph) => FlowGraph]>([
    ['a card moved', (f) => withCard(f, 'hub', (c) => ({ ...c, position: { x: 310, y: 0 } }))],
    ['a card of another kind', (f) => withCard(f, 'hub', (c) => ({ ...c, kind: 'clue' }))],
    ['a card in a group recoloured', (f) => withCard(f, 'inside', (c) => ({ ...c, data: { ...c.data, color: '#ef4444' } }))],
    ['a card in a group typed in, another recoloured', (f) => withCard(typed(f, 'inside', 'Renamed'), 'hub', (c) => ({ ...c, data: { ...c.data, color: '#ef4444' } }))],
    ['a group renamed', (f) => typed(f, 'group', 'Renamed')],
    ['a card taken into a group', (f) => withCard(f, 'hub', (c) => ({ ...c, data: { ...c.data, parentGroupId: 'group' } }))],
    ['a connection changed', (f) => ({ ...typed(f, 'hub', 'x'), edges: [...f.edges] })],
    ['a card added', (f) => ({ ...f, nodes: [...f.nodes, card('new', 'hub', 900)] })],
    ['nothing changed', (f) => f],
  ])('%s: rebuilt whole', (_name, change) => {
    const before = flow();
    expect(planCardPatch(before, change(before), [], 'dark', options)).toBeNull();
  });

  it('a run of edits, each patched from the one before or rebuilt, matches a full rebuild at every step', () => {
    const steps: [string, (f: FlowGraph) => FlowGraph, boolean][] = [
      ['type in the dialogue', (f) => typed(f, 'talk', 'H'), true],
      ['type on', (f) => typed(f, 'talk', 'He'), true],
      ['type in the hub', (f) => typed(f, 'hub', 'Crossroads'), true],
      // A move is rebuilt; the connection's sides then follow the hub's new place.
      ['move the hub below', (f) => withCard(f, 'hub', (c) => ({ ...c, position: { x: 0, y: 600 } })), false],
      ['type in the condition', (f) => typed(f, 'test', 'Has the key'), true],
      ['type in the hub again', (f) => typed(f, 'hub', 'Crossroads!'), true],
    ];
    let current = flow();
    let nodes = toCanvasNodes(current, []);
    let edges = toCanvasEdges(current, 'dark', options);
    for (const [name, change, patched] of steps) {
      const next = change(current);
      const patch = planCardPatch(current, next, [], 'dark', options);
      expect(!!patch, name).toBe(patched);
      nodes = patch ? applyNodePatch(nodes, patch.nodes) : toCanvasNodes(next, []);
      edges = patch ? applyEdgePatch(edges, patch.edges) : toCanvasEdges(next, 'dark', options);
      expect(nodes, name).toEqual(toCanvasNodes(next, []));
      expect(edges, name).toEqual(toCanvasEdges(next, 'dark', options));
      current = next;
    }
  });

  it('typing changes text only, in a group too; a colour does not', () => {
    const before = flow();
    expect(planCardPatch(before, typed(before, 'hub', 'Gate'), [], 'dark', options)?.textOnly).toBe(true);
    expect(planCardPatch(before, typed(typed(before, 'inside', 'Cellar'), 'talk', 'Hi'), [], 'dark', options)?.textOnly).toBe(true);
    expect(planCardPatch(before, withCard(before, 'hub', (c) => ({ ...c, data: { ...c.data, color: '#ef4444' } })), [], 'dark', options)?.textOnly).toBe(false);
  });

  it('an edit of more than four cards is rebuilt whole; four are patched', () => {
    const before = { ...flow(), nodes: [...flow().nodes, card('x1', 'hub', 900), card('x2', 'hub', 1200)] };
    const four = ['talk', 'hub', 'test', 'x1'].reduce((g, id) => typed(g, id, `${id}!`), before);
    expect(planCardPatch(before, four, [], 'dark', options)?.nodes.size).toBe(4);
    expect(planCardPatch(before, typed(four, 'x2', 'x2!'), [], 'dark', options)).toBeNull();
  });
});
