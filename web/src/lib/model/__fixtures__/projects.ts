/** Small project builders shared by the model's tests and benchmarks. */
import { newProject } from '../defaults';
import type { FlowEdge, FlowGraph, FlowNode, FlowNodeKind, Project, StoryCard } from '../types';

export function card(id: string, kind: FlowNodeKind = 'hub', data: Partial<FlowNode['data']> = {}): FlowNode {
  return { id, kind, position: { x: 0, y: 0 }, data: { label: '', ...data } };
}

export function link(id: string, source: string, target: string, extra: Partial<FlowEdge> = {}): FlowEdge {
  return { id, source, target, ...extra };
}

export function storyCard(id: string, extra: Partial<StoryCard> = {}): StoryCard {
  return {
    id,
    parentId: null,
    kind: 'scene',
    title: id,
    summary: '',
    content: '',
    order: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
    ...extra,
  };
}

/** A fresh project with fixed meta timestamps. */
export function baseProject(): Project {
  return newProject('Fixture', '2026-01-01T00:00:00.000Z');
}

export function rootFlow(project: Project): FlowGraph {
  return project.data.flows[project.data.rootFlowId];
}

/** A generated project of `flows` flows with `cardsPerFlow` cards each, chained by edges. */
export function generatedProject(flows: number, cardsPerFlow: number): Project {
  const project = baseProject();
  const root = rootFlow(project);
  const kinds: FlowNodeKind[] = ['dialogue', 'hub', 'condition', 'instruction', 'task', 'clue', 'note', 'timer'];
  for (let f = 0; f < flows; f += 1) {
    const flow: FlowGraph =
      f === 0 ? root : { id: `flow_${f}`, name: `Flow ${f}`, parentFlowId: root.id, nodes: [], edges: [] };
    for (let c = 0; c < cardsPerFlow; c += 1) {
      const id = `node_${f}_${c}`;
      const kind = kinds[c % kinds.length];
      flow.nodes.push({
        id,
        kind,
        position: { x: c * 40, y: f * 30 },
        data: { label: `Card ${f}.${c}`, content: 'Some text of the card.', ...(kind === 'task' ? { taskState: 'active' } : {}) },
      });
      if (c > 0) flow.edges.push(link(`edge_${f}_${c}`, `node_${f}_${c - 1}`, id, { label: 'go' }));
    }
    if (f > 0) project.data.flows[flow.id] = flow;
  }
  return project;
}

/** A project touching every repair: old tag fields, a one-line scene, tasks, bad edges, a bare sketch, old timeline keys. */
export function messyProject(): Project {
  const project = baseProject();
  const root = rootFlow(project);
  root.nodes.push(
    card('scene', 'dialogue', { label: 'Scene', childFlowId: 'flow_inner', content: 'Hi', voiceFileName: 'hi.wav' }),
    card('task_a', 'task', { label: 'Open door' }),
    card('task_b', 'task', { label: 'Open door', taskState: 'completed' }),
    card('clue_a', 'clue', { label: '' }),
  );
  root.edges.push(link('e1', 'scene', 'task_a'), link('e2', 'scene', 'gone'));
  project.data.flows.flow_inner = {
    id: 'flow_inner',
    name: 'Scene',
    parentFlowId: root.id,
    nodes: [card('line', 'dialogue', { label: 'Line' })],
    edges: [],
  };
  project.data.entityTemplates.push({
    id: 'tmpl_old',
    name: 'Prop',
    fields: [
      { key: 'name', label: 'Name', type: 'string' },
      { key: 'tag', label: 'Tag', type: 'gameplayTag' as never },
      { key: 'refs', label: 'Refs', type: 'entityReferenceList' },
    ],
  });
  project.data.entities.push(
    { id: 'e1', templateId: 'tmpl_old', data: { name: 'Lamp', tag: 'x.y', refs: ['e2', 'nobody'] } },
    { id: 'e2', templateId: 'nowhere', data: {} },
  );
  project.data.variables.push({ id: 'v1', setId: 'gone', name: 'gold', type: 'integer', defaultValue: 0 } as never);
  project.data.assets.push(
    { id: 'a1', folderId: 'nope', name: 'pic', kind: 'image', mimeType: 'image/png', filePath: '', createdAt: 't' },
    { id: 'a2', folderId: 'nope', name: 'pic', kind: 'unknown', mimeType: '', filePath: 'x/pic.png', createdAt: 't' } as never,
  );
  project.data.storyThreads.push({ id: 'th', name: '  ', color: '', order: 3 });
  project.data.storyCards.push(
    storyCard('s2', { timelineDate: '2024-05-01', threadIds: ['th', 'th', 'zz'] } as never),
    storyCard('s1', { parentId: 's2' }),
  );
  project.data.storyBoardConnections.push(
    { id: 'c1', sourceCardId: 's1', targetCardId: 's2', sourceHandle: 'middle' as never },
    { id: 'c2', sourceCardId: 's2', targetCardId: 's1' },
  );
  project.data.sketches.sk = { id: 'sk', name: 'Map', layers: [], elements: [] };
  return project;
}
