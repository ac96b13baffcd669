/** A small project for the AI flow plan tests: a root flow and a nested "Cellar" flow. */
import type { FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { defaultEntityTemplates } from '@/lib/model/entities';

export const card = (id: string, kind: FlowNode['kind'], label: string, x: number, y = 120, data: Partial<FlowNode['data']> = {}): FlowNode => ({
  id,
  kind,
  position: { x, y },
  data: { label, ...data },
});

export function aiFlowProject(): { project: Project; root: FlowGraph; cellar: FlowGraph } {
  const templates = defaultEntityTemplates().map((t, i) => ({ ...t, id: `tmpl_${i}` }));
  const item = templates.find((t) => t.name === 'Item')!;
  const character = templates.find((t) => t.name === 'Character')!;
  const root: FlowGraph = {
    id: 'flow_root',
    name: 'Main',
    nodes: [card('node_cellar', 'flow', 'Cellar', 80, 120, { childFlowId: 'flow_cellar' })],
    edges: [],
  };
  const cellar: FlowGraph = {
    id: 'flow_cellar',
    name: 'Cellar',
    parentFlowId: 'flow_root',
    nodes: [
      card('node_start', 'dialogue', 'Start', 80, 120, { content: 'Down the steps.' }),
      card('node_answer', 'dialogue', 'Answer given', 400, 120, { content: 'Fine.' }),
      card('node_matches', 'dialogue', 'About those matches', 1000, 120, { content: 'Matches?' }),
      card('node_task', 'task', 'Find the key', 80, 400, { taskState: 'active' }),
      card('node_clue', 'clue', 'Scratches', 400, 400, { content: 'Marks on the floor.' }),
    ],
    edges: [
      { id: 'edge_1', source: 'node_start', target: 'node_answer', sourceHandle: 'right', targetHandle: 'left' },
      { id: 'edge_2', source: 'node_answer', target: 'node_matches', sourceHandle: 'right', targetHandle: 'left' },
    ],
  };
  const project: Project = {
    schemaVersion: 1,
    meta: { id: 'proj_t', name: 'Plan Test', version: '0.1.0', authors: [], createdAt: '', updatedAt: '' },
    data: {
      variableSets: [
        { id: 'varset_g', name: 'Gameplay', description: '' },
        { id: 'varset_e', name: 'Economy', description: '' },
        { id: 'varset_f', name: 'Flags', description: '' },
      ],
      variables: [
        { id: 'var_gold', setId: 'varset_e', name: 'gold', description: '', type: 'integer', defaultValue: 0 },
        { id: 'var_key', setId: 'varset_g', name: 'has_key', description: '', type: 'boolean', defaultValue: false },
        { id: 'var_met', setId: 'varset_f', name: 'met_pip', description: '', type: 'boolean', defaultValue: false },
        { id: 'var_mood', setId: 'varset_g', name: 'Mood', description: '', type: 'float', defaultValue: 0.5 },
      ],
      entityTemplates: templates,
      entities: [
        { id: 'entity_lantern', templateId: item.id, data: { name: 'Lantern' } },
        { id: 'entity_pip', templateId: character.id, data: { name: 'Pip' } },
      ],
      assetFolders: [],
      documentFolders: [],
      assets: [{ id: 'asset_drip', folderId: 'folder_a', name: 'Drip', kind: 'audio', mimeType: 'audio/ogg', filePath: 'drip.ogg', createdAt: '' }],
      storyCards: [],
      storyBoardConnections: [],
      storyThreads: [],
      flows: { flow_root: root, flow_cellar: cellar },
      sketches: {},
      rootFlowId: 'flow_root',
    },
  };
  return { project, root, cellar };
}
