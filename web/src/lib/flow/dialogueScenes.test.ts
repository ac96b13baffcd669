import { describe, expect, it } from 'vitest';
import { newProject } from '@/lib/model/defaults';
import type { FlowEdge, FlowGraph, FlowNode, Project } from '@/lib/model/types';
import {
  conversationSoFar,
  isSceneDialogue,
  isSceneFlow,
  lineChainEnd,
  lineInfo,
  nextDialogueLine,
  owningSceneCard,
  sceneCast,
  sceneCastNames,
  sceneCastOrder,
  sceneLineCount,
  seedSceneCast,
  seedSceneFlow,
  suggestNextSpeaker,
} from './dialogueScenes';

const line = (id: string, x: number, y: number, speaker?: string, content = ''): FlowNode => ({
  id,
  kind: 'dialogue',
  position: { x, y },
  data: { label: id, content, ...(speaker ? { speakerEntityId: speaker } : {}) },
});
const link = (source: string, target: string): FlowEdge => ({ id: `${source}-${target}`, source, target, sourceHandle: 'right', targetHandle: 'left' });

/**
 * A root flow with the scene card "Lobby" (cast x, y) whose inner flow is
 * "scene"; entities x (Xavér, red), y (Yvette) and z (Zoé) of template Character.
 */
function fixture(sceneNodes: FlowNode[] = [], sceneEdges: FlowEdge[] = [], cast = ['x', 'y']): Project {
  const p = newProject('Scenes');
  const character = p.data.entityTemplates.find((t) => t.name === 'Character')!;
  p.data.entities = [
    { id: 'x', templateId: character.id, data: { name: 'Xavér' }, color: '#ef4444' },
    { id: 'y', templateId: character.id, data: { name: 'Yvette' } },
    { id: 'z', templateId: character.id, data: { name: 'Zoé' } },
  ];
  const rootId = Object.keys(p.data.flows)[0];
  const root = p.data.flows[rootId];
  const scene: FlowGraph = { id: 'scene', name: 'Lobby', parentFlowId: rootId, nodes: sceneNodes, edges: sceneEdges };
  root.nodes = [
    { id: 'card', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Lobby', childFlowId: 'scene', speakerEntityIds: cast, speakerEntityId: cast[0] } },
    { id: 'plain', kind: 'flow', position: { x: 400, y: 0 }, data: { label: 'Plain', childFlowId: 'inner' } },
  ];
  p.data.flows.scene = scene;
  p.data.flows.inner = { id: 'inner', name: 'Inner', parentFlowId: rootId, nodes: [line('i1', 0, 0, 'x', 'Hi')], edges: [] };
  return p;
}

describe('scenes and lines', () => {
  it.each([
    ['only a speaker is a line', { speakerEntityId: 'x' }, false, ['x']],
    ['a cast of one is a scene', { speakerEntityIds: ['x'] }, true, ['x']],
    ['an inner flow makes a scene', { childFlowId: 'f' }, true, []],
    ['the cast wins over the speaker', { speakerEntityIds: ['y', 'x'], speakerEntityId: 'x' }, true, ['y', 'x']],
    ['an empty cast falls back to the speaker', { speakerEntityIds: [], speakerEntityId: 'x' }, false, ['x']],
  ])('%s', (_name, data, scene, cast) => {
    const card: FlowNode = { id: 'c', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: '', ...data } };
    expect(isSceneDialogue(card)).toBe(scene);
    expect(sceneCast(card.data)).toEqual(cast);
  });

  it('only a dialogue card makes its inner flow a scene flow', () => {
    const p = fixture();
    expect(owningSceneCard(p, 'scene')?.id).toBe('card');
    expect(isSceneFlow(p, 'scene')).toBe(true);
    expect(isSceneFlow(p, 'inner')).toBe(false);
    expect(isSceneFlow(p, Object.keys(p.data.flows)[0])).toBe(false);
    expect(isSceneFlow(p, 'missing')).toBe(false);
  });

  it('counts lines and names the cast, a deleted entity by its id', () => {
    const p = fixture([line('a', 300, 0, 'z'), line('b', 0, 0, 'gone'), { id: 'h', kind: 'hub', position: { x: 0, y: 0 }, data: { label: '' } }], [], ['y', 'x']);
    expect(sceneLineCount(p, 'scene')).toBe(2);
    expect(sceneLineCount(p, undefined)).toBe(0);
    expect(sceneLineCount(p, 'missing')).toBe(0);
    expect(sceneCastOrder(p, 'scene')).toEqual(['y', 'x', 'gone', 'z']);
    expect(sceneCastNames(p, 'scene')).toEqual([
      { entityId: 'y', name: 'Yvette' },
      { entityId: 'x', name: 'Xavér' },
      { entityId: 'gone', name: 'gone' },
      { entityId: 'z', name: 'Zoé' },
    ]);
  });

  it('line info: speaker name with its template, trimmed text, voice and position', () => {
    const p = fixture();
    const card = { ...line('a', 10, 20, 'x', '  Hello  '), data: { label: '', content: '  Hello  ', speakerEntityId: 'x', voiceAssetId: 'v1' } };
    expect(lineInfo(p, card)).toEqual({ speakerName: 'Xavér', text: 'Hello', voiceAssetId: 'v1', sortX: 10, sortY: 20 });
    expect(lineInfo(p, line('b', 0, 0, 'gone'))).toEqual({ text: '', sortX: 0, sortY: 0 });
  });
});

describe('conversationSoFar', () => {
  const nodes = [line('c', 600, 0, 'x', 'Third'), line('a', 0, 0, 'x', 'First'), line('b', 300, 0, 'y', 'Second'), line('e', 300, 200, 'y', '  ')];
  it.each([
    ['a first line lists the other lines left to right', [], 'a', ['Second', 'Third']],
    ['a walk back lists the nearest line first', [link('a', 'b'), link('b', 'c')], 'c', ['Second', 'First']],
    ['blank lines are passed through, not listed', [link('a', 'e'), link('e', 'c')], 'c', ['First']],
    ['a cycle lists each line once, the start included', [link('a', 'b'), link('b', 'a')], 'a', ['Second', 'First']],
    ['depth first: one branch fully before the next', [link('b', 'c'), link('a', 'b'), link('e', 'c')], 'c', ['Second', 'First']],
  ])('%s', (_name, edges, start, texts) => {
    const p = fixture(nodes, edges);
    expect(conversationSoFar(p, 'scene', start).map((e) => e.text)).toEqual(texts);
  });

  it('carries speaker names and gives nothing for a missing flow', () => {
    const p = fixture(nodes, [link('a', 'b')]);
    expect(conversationSoFar(p, 'scene', 'b')).toEqual([{ speakerName: 'Xavér', text: 'First' }]);
    expect(conversationSoFar(p, 'missing', 'b')).toEqual([]);
  });

  it('walks a chain of thousands without running out of stack', () => {
    const many = Array.from({ length: 20000 }, (_, i) => line(`n${i}`, i * 10, 0, 'x', `L${i}`));
    const edges = many.slice(1).map((n, i) => link(many[i].id, n.id));
    const p = fixture(many, edges);
    const said = conversationSoFar(p, 'scene', 'n19999');
    expect(said).toHaveLength(19999);
    expect(said[0].text).toBe('L19998');
  });
});

describe('chains and the next line', () => {
  it.each([
    ['A → B → A ends at A', [line('A', 0, 0), line('B', 300, 0)], [link('A', 'B'), link('B', 'A')], 'A', 'A'],
    ['a fork follows the card further right', [line('A', 0, 0), line('B', 300, 0), line('C', 600, 100)], [link('A', 'B'), link('A', 'C')], 'A', 'C'],
    ['a card with no way on is its own end', [line('A', 0, 0)], [], 'A', 'A'],
    ['a connection to a missing card ends the chain', [line('A', 0, 0)], [link('A', 'gone')], 'A', 'A'],
  ])('%s', (_name, nodes, edges, start, end) => {
    expect(lineChainEnd({ id: 'f', name: 'f', nodes, edges }, start)).toBe(end);
  });

  it.each([
    ['A (x) → B (y): from A the next speaker is x', [line('A', 0, 0, 'x'), line('B', 300, 0, 'y')], [link('A', 'B')], 'A', ['x', 'y'], 'x'],
    ['a lone line of x: the first other cast member', [line('A', 0, 0, 'x')], [], 'A', ['x', 'y'], 'y'],
    ['no cast: the first other speaker of the flow', [line('A', 0, 0, 'x'), line('B', 300, 300, 'z')], [], 'A', [], 'z'],
    ['nobody else: none', [line('A', 0, 0, 'x')], [], 'A', ['x'], undefined],
  ])('%s', (_name, nodes, edges, start, cast, expected) => {
    expect(suggestNextSpeaker(fixture(nodes, edges, cast), 'scene', start)).toBe(expected);
  });

  it('places the next line right of the chain end, for the suggested speaker, in the speaker colour', () => {
    const p = fixture([line('A', 0, 0, 'y')], []);
    const next = nextDialogueLine(p, 'scene', 'A')!;
    expect(next.node.position).toEqual({ x: 272, y: 0 });
    expect(next.node.data).toEqual({ label: 'Xavér', content: '', speakerEntityId: 'x', color: '#ef4444' });
    expect(next.edge).toMatchObject({ source: 'A', target: next.newNodeId, sourceHandle: 'right', targetHandle: 'left' });
    expect(next.edge.autoRoute).toBeUndefined();
  });

  it('gives no next line outside a scene flow or from a card that is not a line', () => {
    const p = fixture([line('A', 0, 0, 'x'), { id: 'h', kind: 'hub', position: { x: 0, y: 300 }, data: { label: '' } }]);
    expect(nextDialogueLine(p, 'inner', 'i1')).toBeNull();
    expect(nextDialogueLine(p, Object.keys(p.data.flows)[0], 'card')).toBeNull();
    expect(nextDialogueLine(p, 'scene', 'h')).toBeNull();
    expect(nextDialogueLine(p, 'scene', 'missing')).toBeNull();
  });
});

describe('seeding a scene', () => {
  it('adds a card for each missing cast member from (40, 40) and (312, 40)', () => {
    const p = fixture([line('Y', 900, 600, 'y')]);
    const flow = p.data.flows.scene;
    const seeded = seedSceneCast(p, flow, ['x', 'y', 'z']);
    const added = seeded.nodes.slice(1);
    expect(added.map((n) => [n.data.speakerEntityId, n.position])).toEqual([
      ['x', { x: 40, y: 40 }],
      ['z', { x: 312, y: 40 }],
    ]);
    expect(added[0].data).toMatchObject({ label: 'Xavér', content: '', color: '#ef4444' });
    expect(seeded.edges).toEqual([]);
  });

  it('returns the same flow when nobody is missing or the cast is empty', () => {
    const p = fixture([line('X', 0, 0, 'x')]);
    const flow = p.data.flows.scene;
    expect(seedSceneCast(p, flow, ['x'])).toBe(flow);
    expect(seedSceneCast(p, flow, [])).toBe(flow);
  });

  it('moves a scene card line into the new flow, else seeds the cast', () => {
    const p = fixture();
    const empty: FlowGraph = { id: 'new', name: 'New', nodes: [], edges: [] };
    const card: FlowNode = {
      id: 's',
      kind: 'dialogue',
      position: { x: 0, y: 0 },
      data: { label: 'Lobby', content: 'Hello there', speakerEntityId: 'x', voiceFileName: 'a.wav', voiceDirection: 'softly', speakerEntityIds: ['x', 'y'] },
    };
    const moved = seedSceneFlow(p, empty, card);
    expect(moved.nodes).toHaveLength(1);
    expect(moved.nodes[0].position).toEqual({ x: 0, y: 0 });
    expect(moved.nodes[0].data).toEqual({ label: 'Lobby', content: 'Hello there', speakerEntityId: 'x', voiceFileName: 'a.wav', voiceDirection: 'softly' });
    const seeded = seedSceneFlow(p, empty, { ...card, data: { ...card.data, content: '   ' } });
    expect(seeded.nodes.map((n) => n.data.speakerEntityId)).toEqual(['x', 'y']);
  });
});
