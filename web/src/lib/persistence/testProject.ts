/**
 * Projects for the persistence tests and the benchmark (not used by the page).
 */
import { normalizeProject } from '@/lib/model/normalize';
import { newEntity } from '@/lib/model/entities';
import {
  makeId,
  newProject,
  setOwn,
  type Asset,
  type FlowEdge,
  type FlowGraph,
  type FlowNode,
  type Project,
  type Variable,
  type VariableSet,
} from '@/lib/model';

export const PNG_BYTES = Uint8Array.from([
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
]);

export function card(kind: FlowNode['kind'], label: string, x = 0, y = 0, extra: Record<string, unknown> = {}): FlowNode {
  return { id: makeId('node'), kind, position: { x, y }, data: { label, content: '', ...extra } };
}

export function link(source: FlowNode, target: FlowNode, extra: Partial<FlowEdge> = {}): FlowEdge {
  return { id: makeId('edge'), source: source.id, target: target.id, sourceHandle: 'right', targetHandle: 'left', ...extra };
}

/** A small project with something of every kind: clashing set names, private and public notes, an asset with bytes. */
export function sampleProject(name = 'Round Trip'): Project {
  const base = newProject(name);
  const data = base.data;
  const root = data.flows[data.rootFlowId]!;
  const child: FlowGraph = { id: makeId('flow'), name: 'Cellar', parentFlowId: root.id, nodes: [], edges: [] };
  const hello = card('dialogue', 'Hello', 0, 0);
  const enter = card('flow', 'Cellar', 300, 0, { childFlowId: child.id });
  const secret = card('note', 'Only for me', 0, 200);
  const shared = card('note', 'For the team', 300, 200, { noteVisibility: 'public' });
  const rootFlow: FlowGraph = {
    ...root,
    nodes: [hello, enter, secret, shared],
    edges: [link(hello, enter), link(hello, secret), link(shared, enter)],
  };
  const inside = card('dialogue', 'Dark in here', 0, 0);
  const innerNote = card('note', 'inner private', 0, 150);
  const childFlow: FlowGraph = { ...child, nodes: [inside, innerNote], edges: [link(inside, innerNote)] };
  const flows: Record<string, FlowGraph> = {};
  setOwn(flows, rootFlow.id, rootFlow);
  setOwn(flows, childFlow.id, childFlow);

  const questA: VariableSet = { id: makeId('varset'), name: 'Quest Log', description: 'first' };
  const questB: VariableSet = { id: makeId('varset'), name: 'Quest Log', description: 'second' };
  const variableSets = [...data.variableSets, questA, questB];
  const variables: Variable[] = [
    { id: makeId('var'), setId: data.variableSets[0]!.id, name: 'score', description: '', type: 'integer', defaultValue: 0 },
    { id: makeId('var'), setId: questA.id, name: 'started', description: 'a', type: 'boolean', defaultValue: false },
    { id: makeId('var'), setId: questB.id, name: 'title', description: '', type: 'string', defaultValue: 'x' },
  ];
  const template = data.entityTemplates[0]!;
  const entity = newEntity(template);
  const folder = data.assetFolders[0]!;
  const asset: Asset = {
    id: makeId('asset'),
    folderId: folder.id,
    name: 'Portrait',
    kind: 'image',
    mimeType: 'image/png',
    filePath: '',
    createdAt: base.meta.createdAt,
    dataUrl: `data:image/png;base64,${Buffer.from(PNG_BYTES).toString('base64')}`,
  };
  return normalizeProject({
    ...base,
    data: { ...data, flows, variableSets, variables, entities: [entity], assets: [asset] },
  });
}

/** A project of `cardCount` dialogue cards spread over flows of 500 cards, chained by edges. */
export function largeProject(cardCount: number): Project {
  const base = newProject('Large');
  const flows: Record<string, FlowGraph> = {};
  const root = base.data.flows[base.data.rootFlowId]!;
  let remaining = cardCount;
  let index = 0;
  while (remaining > 0) {
    const count = Math.min(500, remaining);
    const nodes: FlowNode[] = [];
    const edges: FlowEdge[] = [];
    for (let i = 0; i < count; i += 1) {
      const node = card('dialogue', `Line ${index}-${i}`, (i % 20) * 300, Math.floor(i / 20) * 200, {
        content: `Some words spoken on line ${i}, long enough to look like a real line of dialogue.`,
      });
      if (i > 0) edges.push(link(nodes[i - 1]!, node));
      nodes.push(node);
    }
    const flow: FlowGraph =
      index === 0 ? { ...root, nodes, edges } : { id: makeId('flow'), name: `Flow ${index}`, parentFlowId: root.id, nodes, edges };
    setOwn(flows, flow.id, flow);
    remaining -= count;
    index += 1;
  }
  return normalizeProject({ ...base, data: { ...base.data, flows } });
}
