import { describe, expect, it } from 'vitest';
import { newProject, type FlowGraph, type FlowNode, type FlowNodeKind, type Project } from '@/lib/model';
import { cardsInGroup, flowCardOrder } from '@/lib/story/storyGraph';
import {
  buildProjectTree,
  expansionForCurrentFlow,
  findTreeTarget,
  flowPathFromRoot,
  initialExpansion,
  visibleRows,
  type ProjectTreeNode,
} from './projectTreeModel';

const labels = {
  flow: 'Flow',
  story: 'Story',
  sketches: 'Sketches',
  entities: 'Entities',
  globalVariables: 'Global Variables',
  assets: 'Assets',
  documents: 'Documents',
};

function card(id: string, kind: FlowNodeKind, x = 0, y = 0, data: Record<string, unknown> = {}): FlowNode {
  return { id, kind, position: { x, y }, data: { label: '', ...data } };
}

function project(): Project {
  return newProject('Tree test', '2026-01-01T00:00:00.000Z');
}

function root(p: Project): FlowGraph {
  return p.data.flows[p.data.rootFlowId];
}

function addFlow(p: Project, id: string, name: string, parentFlowId: string, nodes: FlowNode[] = []): FlowGraph {
  const flow: FlowGraph = { id, name, parentFlowId, nodes, edges: [] };
  p.data.flows[id] = flow;
  return flow;
}

const find = (node: ProjectTreeNode, id: string): ProjectTreeNode | undefined =>
  node.id === id ? node : node.children?.map((c) => find(c, id)).find(Boolean);

describe('card order', () => {
  it('orders by kind rank, then x, then y, keeping stored order for ties', () => {
    const cards = [card('hub', 'hub', 0), card('d2', 'dialogue', 5, 9), card('d1', 'dialogue', 5, 1), card('f', 'flow', 900), card('n', 'note', 0), card('t', 'task', 5, 1)];
    expect([...cards].sort(flowCardOrder).map((c) => c.id)).toEqual(['f', 'n', 'd1', 't', 'd2', 'hub']);
  });

  it('lists the cards of one group or outside every group', () => {
    const flow = { nodes: [card('g', 'group'), card('a', 'hub', 0, 0, { parentGroupId: 'g' }), card('b', 'hub'), card('c', 'dialogue', 1, 0, { parentGroupId: '' })] };
    expect(cardsInGroup(flow, null).map((c) => c.id)).toEqual(['g', 'c', 'b']);
    expect(cardsInGroup(flow, 'g').map((c) => c.id)).toEqual(['a']);
  });
});

describe('project tree', () => {
  it('has seven sections; documents show the assets view; an empty root flow is one row', () => {
    const p = project();
    const tree = buildProjectTree(p, labels);
    expect(tree.label).toBe('Tree test');
    expect(tree.children!.map((c) => c.label)).toEqual(['Flow', 'Story', 'Sketches', 'Entities', 'Global Variables', 'Assets', 'Documents']);
    expect(find(tree, 'section:documents')!.action).toEqual({ type: 'section', view: 'assets' });
    expect(find(tree, 'section:flow')!.children).toEqual([
      { id: `flowchart:${p.data.rootFlowId}`, label: root(p).name, icon: { kind: 'flowchart' }, action: { type: 'flows', flowId: p.data.rootFlowId } },
    ]);
  });

  it('nests inner flows, groups and the cards of dialogue scenes', () => {
    const p = project();
    const r = root(p);
    r.nodes.push(
      card('fc', 'flow', 0, 0, { childFlowId: 'inner', label: 'Opening card' }),
      card('g', 'group', 10),
      card('in-g', 'hub', 0, 0, { parentGroupId: 'g', label: 'Inside' }),
      card('scene', 'dialogue', 0, 0, { childFlowId: 'lines', label: 'Scene' }),
      card('note', 'note', 20, 0, { childFlowId: 'lines' }),
    );
    addFlow(p, 'inner', 'Chapter 1', r.id, [card('deep', 'hub', 0, 0, { label: 'Deep card' })]);
    addFlow(p, 'lines', 'Lines', r.id, [card('line', 'dialogue', 0, 0, { label: 'Hello' })]);
    const tree = buildProjectTree(p, labels);
    const flowSection = find(tree, 'section:flow')!;
    expect(flowSection.children!.map((c) => c.id)).toEqual([
      'flowchart:inner',
      `flownode:${r.id}:g`,
      `flownode:${r.id}:note`,
      `flownode:${r.id}:scene`,
    ]);
    expect(find(tree, 'flowchart:inner')!.label).toBe('Chapter 1');
    expect(find(tree, 'flownode:inner:deep')!.action).toEqual({ type: 'flows', flowId: 'inner', nodeId: 'deep' });
    expect(find(tree, `flownode:${r.id}:g`)!.children!.map((c) => c.label)).toEqual(['Inside']);
    expect(find(tree, `flownode:${r.id}:scene`)!.children!.map((c) => c.label)).toEqual(['Hello']);
    expect(find(tree, `flownode:${r.id}:note`)!.children).toBeUndefined();
  });

  it('stops at a child flow met again (a cycle in the files)', () => {
    const p = project();
    const r = root(p);
    r.nodes.push(card('a', 'flow', 0, 0, { childFlowId: 'loop' }));
    addFlow(p, 'loop', 'Loop', r.id, [card('back', 'flow', 0, 0, { childFlowId: 'loop', label: 'Back' }), card('up', 'task', 0, 0, { childFlowId: r.id })]);
    const tree = buildProjectTree(p, labels);
    const loop = find(tree, 'flowchart:loop')!;
    expect(loop.children!.map((c) => c.id)).toEqual(['flownode:loop:back', 'flownode:loop:up']);
    expect(loop.children!.every((c) => c.children === undefined)).toBe(true);
    expect(flowPathFromRoot({ ...p.data.flows, [r.id]: { ...r, parentFlowId: 'loop' } }, 'loop').map((f) => f.id)).toEqual([r.id, 'loop']);
  });

  it('labels an unlabelled condition by its variable and counts nested folders', () => {
    const p = project();
    const set = { id: 'varset_1', name: 'Gameplay', description: '' };
    p.data.variableSets = [set];
    p.data.variables = [
      { id: 'var_h', setId: set.id, name: 'Health', description: '', type: 'integer', defaultValue: 0 },
      { id: 'var_a', setId: set.id, name: 'Armor', description: '', type: 'integer', defaultValue: 0 },
    ];
    root(p).nodes.push(card('c', 'condition', 0, 0, { condition: { variableId: 'var_h', operator: '==', value: 1 } }), card('i', 'instruction'));
    p.data.assetFolders = [
      { id: 'f1', name: 'Zeta', parentId: null },
      { id: 'f2', name: 'Alpha', parentId: null },
      { id: 'f3', name: 'Sub', parentId: 'f1' },
    ];
    const asset = (id: string, folderId: string) => ({ id, folderId, name: id, kind: 'image' as const, mimeType: 'image/png', filePath: '', createdAt: '' });
    p.data.assets = [asset('a1', 'f1'), asset('a2', 'f3'), asset('a3', 'f3')];
    const tree = buildProjectTree(p, labels);
    expect(find(tree, `flownode:${p.data.rootFlowId}:c`)!.label).toBe('Gameplay.Health');
    expect(find(tree, `flownode:${p.data.rootFlowId}:i`)!.label).toBe('instruction');
    expect(find(tree, 'varset:varset_1')!.children!.map((c) => c.label)).toEqual(['Armor', 'Health']);
    const assets = find(tree, 'section:assets')!;
    expect(assets.count).toBe(3);
    expect(assets.children!.map((c) => [c.label, c.count])).toEqual([
      ['Alpha', 0],
      ['Zeta', 3],
    ]);
  });
});

describe('building the tree again after an edit', () => {
  it('builds again only the rows of changed cards, and follows a renamed variable and another language', () => {
    const p = project();
    p.data.variableSets = [{ id: 'varset_1', name: 'Gameplay', description: '' }];
    p.data.variables = [{ id: 'var_h', setId: 'varset_1', name: 'Health', description: '', type: 'integer', defaultValue: 0 }];
    root(p).nodes.push(card('a', 'hub', 0, 0, { label: 'Gate' }), card('b', 'hub', 300, 0, { label: 'Hall' }), card('c', 'condition', 600, 0, { condition: { variableId: 'var_h', operator: '==', value: 1 } }), card('d', 'hub', 900, 0));
    const rowOf = (tree: ProjectTreeNode, id: string) => find(tree, `flownode:${p.data.rootFlowId}:${id}`)!;
    const first = buildProjectTree(p, labels);

    // Typing in one card: a new card object in a new list, the others as they were.
    const typed = { ...p, data: { ...p.data, flows: { ...p.data.flows, [p.data.rootFlowId]: { ...root(p), nodes: root(p).nodes.map((n) => (n.id === 'b' ? { ...n, data: { ...n.data, label: 'Hallway' } } : n)) } } } };
    const second = buildProjectTree(typed, labels);
    expect(rowOf(second, 'b').label).toBe('Hallway');
    expect(rowOf(second, 'a')).toBe(rowOf(first, 'a'));
    expect(rowOf(second, 'b')).not.toBe(rowOf(first, 'b'));
    const order = (tree: ProjectTreeNode) => find(tree, 'section:flow')!.children!.map((c) => c.label);
    expect(order(second)).toEqual(['Gate', 'Hallway', 'Gameplay.Health', 'hub']);
    // A card moved to the end of the flow moves in the tree as well.
    const moved = { ...typed, data: { ...typed.data, flows: { ...typed.data.flows, [p.data.rootFlowId]: { ...root(typed), nodes: root(typed).nodes.map((n) => (n.id === 'a' ? { ...n, position: { x: 1200, y: 0 } } : n)) } } } };
    expect(order(buildProjectTree(moved, labels))).toEqual(['Hallway', 'Gameplay.Health', 'hub', 'Gate']);

    // The condition is named after its variable: a rename is seen though the card stayed the same object.
    const renamed = { ...typed, data: { ...typed.data, variables: [{ ...typed.data.variables[0], name: 'Stamina' }] } };
    expect(rowOf(buildProjectTree(renamed, labels), 'c').label).toBe('Gameplay.Stamina');

    // An unlabelled card is named in the interface language.
    const hungarian = buildProjectTree(renamed, { ...labels, kindName: (kind: string) => (kind === 'hub' ? 'Elágazás' : kind) });
    expect(rowOf(hungarian, 'd').label).toBe('Elágazás');
  });
});

describe('finding targets and expanding', () => {
  it('finds a card in another flow than the one given', () => {
    const p = project();
    addFlow(p, 'other', 'Other', p.data.rootFlowId, [card('x', 'hub')]);
    expect(findTreeTarget(p.data.flows, p.data.rootFlowId, 'x')).toEqual({ flowId: 'other', selectedNodeId: 'x', focusNodeId: 'x' });
    expect(findTreeTarget(p.data.flows, p.data.rootFlowId, 'missing')).toEqual({ flowId: p.data.rootFlowId, selectedNodeId: null, focusNodeId: null });
    expect(findTreeTarget(p.data.flows, 'other')).toEqual({ flowId: 'other', selectedNodeId: null, focusNodeId: null });
  });

  it('collapse all leaves the project row; opening a deeper flow expands the path again', () => {
    const p = project();
    const r = root(p);
    r.nodes.push(card('fc', 'flow', 0, 0, { childFlowId: 'inner' }));
    addFlow(p, 'inner', 'Inner', r.id, [card('fc2', 'flow', 0, 0, { childFlowId: 'deeper' })]);
    addFlow(p, 'deeper', 'Deeper', 'inner', [card('leaf', 'hub', 0, 0, { label: 'Leaf' })]);
    const tree = buildProjectTree(p, labels);
    expect(visibleRows(tree, initialExpansion(tree)).map((r) => r.node.id)).toContain('section:documents');
    const collapsed = new Set(['project-root']);
    expect(visibleRows(tree, collapsed)).toHaveLength(8);
    const expanded = new Set([...collapsed, ...expansionForCurrentFlow(tree, 'deeper', 'leaf')]);
    const ids = visibleRows(tree, expanded).map((r) => r.node.id);
    expect(ids).toContain('flownode:deeper:leaf');
    expect(ids).toContain('flowchart:deeper');
  });
});
