/** A small project for the script's tests: two scenes, one voiced line, a direction, a non-ASCII speaker. */
import type { Asset, FlowEdge, FlowGraph, FlowNode, FlowNodeData, Project } from '@/lib/model/types';

export const FIXTURE_NOW = new Date('2026-12-16T09:30:00.000Z');

const card = (id: string, x: number, data: Partial<FlowNodeData>, kind: FlowNode['kind'] = 'dialogue', y = 0): FlowNode => ({
  id,
  kind,
  position: { x, y },
  data: { label: '', ...data },
});
const edge = (source: string, target: string): FlowEdge => ({ id: `edge_${source}_${target}`, source, target });
const asset = (id: string, name: string): Asset => ({
  id,
  folderId: 'folder_audio',
  name,
  kind: 'audio',
  mimeType: 'audio/wav',
  filePath: `assets/${name}`,
  createdAt: '2026-01-01T00:00:00.000Z',
});

/** Two scenes: a scene card with inner lines in the root flow, and a single line inside a task. */
export function fixtureProject(): Project {
  const flows: Record<string, FlowGraph> = {
    flow_main: {
      id: 'flow_main',
      name: 'Main',
      nodes: [
        card('node_task01', 600, { label: 'Errand', childFlowId: 'flow_task' }, 'task'),
        card('node_lobby1', 0, { label: 'Lobby', childFlowId: 'flow_lobby' }),
      ],
      edges: [],
    },
    flow_lobby: {
      id: 'flow_lobby',
      name: 'Lobby',
      parentFlowId: 'flow_main',
      nodes: [
        card('node_line01', 0, {
          content: ' Well, she said "no"\nand left. ',
          speakerEntityId: 'entity_daniel',
          voiceAssetId: 'asset_take1',
          voiceDirection: ' whispering ',
        }),
        card('node_line02', 250, { content: '   ' }),
        card('node_line03', 500, { content: 'Who goes there?' }),
        card('node_line04', 750, { label: 'Guard', content: 'Halt!', voiceAssetId: 'asset_take2' }),
      ],
      edges: [edge('node_line01', 'node_line02'), edge('node_line02', 'node_line03'), edge('node_line03', 'node_line04')],
    },
    flow_task: {
      id: 'flow_task',
      name: 'Errand',
      parentFlowId: 'flow_main',
      nodes: [card('node_errand', 0, { content: 'Fetch the lamp.', speakerEntityId: 'entity_daniel', voiceFileName: ' line_07 ' })],
      edges: [],
    },
  };
  return {
    schemaVersion: 1,
    meta: { id: 'proj_fixture', name: 'My Game', version: '0.1.0', authors: [], createdAt: '', updatedAt: '' },
    data: {
      variableSets: [],
      variables: [],
      entityTemplates: [{ id: 'tmpl_character', name: 'Character', fields: [{ key: 'name', type: 'string' }] as never }],
      entities: [{ id: 'entity_daniel', templateId: 'tmpl_character', data: { name: 'Dániel' } }],
      assetFolders: [],
      documentFolders: [],
      assets: [asset('asset_take1', 'take.wav'), asset('asset_take2', 'Take.WAV')],
      storyCards: [],
      storyBoardConnections: [],
      storyThreads: [],
      flows,
      sketches: {},
      rootFlowId: 'flow_main',
    },
  };
}
