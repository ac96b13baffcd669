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
