import { describe, expect, it } from 'vitest';
import { baseProject, card, link, rootFlow, storyCard } from './__fixtures__/projects';
import { normalizeProject } from './normalize';
import { cycleMembers, validateProjectReferences } from './references';
import type { Project } from './types';

function project(edit: (p: Project) => void): Project {
  const p = structuredClone(normalizeProject(baseProject()));
  edit(p);
  return p;
}

const codes = (p: Project, base?: Project) => validateProjectReferences(p, base).map((issue) => issue.code);

describe('cycleMembers', () => {
  it('marks only ids on a cycle', () => {
    const links = new Map([
      ['a', ['b']],
      ['b', ['a']],
      ['c', ['a']],
      ['d', ['d']],
      ['e', ['outside']],
    ]);
    expect([...cycleMembers(['c', 'a', 'b', 'd', 'e'], links)].sort()).toEqual(['a', 'b', 'd']);
  });
});

describe('validateProjectReferences', () => {
  it('a new project is whole', () => {
    expect(validateProjectReferences(normalizeProject(baseProject()))).toEqual([]);
  });

  it('a condition referring to a clue card as a task gives invalid_node_reference', () => {
    const p = project((p) => {
      rootFlow(p).nodes.push(
        card('clue1', 'clue', { label: ' Footprint ' }),
        card('cond', 'condition', { label: 'Check', condition: { variableId: null, ref: { kind: 'task', nodeId: 'clue1' }, operator: '==', value: 'completed' } }),
      );
    });
    const issues = validateProjectReferences(p);
    expect(issues).toEqual([
      {
        code: 'invalid_node_reference',
        message: 'Check references the wrong card kind clue1.',
        ownerType: 'node',
        ownerId: 'cond',
        ownerLabel: 'Check',
        targetId: 'clue1',
        targetLabel: 'Footprint',
        flowId: p.data.rootFlowId,
      },
    ]);
  });

  it('a variable linked to a deleted task card names the card from the base project', () => {
    const before = project((p) => rootFlow(p).nodes.push(card('task1', 'task', { label: 'Find key' })));
    const normalized = normalizeProject(before);
    const after = structuredClone(normalized);
    rootFlow(after).nodes = [];
    const issues = validateProjectReferences(after, normalized);
    expect(issues).toHaveLength(1);
    expect(issues[0]).toMatchObject({
      code: 'missing_node_reference',
      message: 'Find_key references a missing card task1.',
      ownerType: 'variable',
      targetLabel: 'Find key',
    });
  });

  it('two flows naming each other as parent both report a cycle; a child of one does not', () => {
    const p = project((p) => {
      p.data.flows.fa = { id: 'fa', name: 'A', parentFlowId: 'fb', nodes: [], edges: [] };
      p.data.flows.fb = { id: 'fb', name: '', parentFlowId: 'fa', nodes: [], edges: [] };
      p.data.flows.fc = { id: 'fc', name: 'C', parentFlowId: 'fa', nodes: [], edges: [] };
    });
    const issues = validateProjectReferences(p).filter((issue) => issue.code === 'hierarchy_cycle');
    expect(issues.map((issue) => [issue.message, issue.flowId])).toEqual([
      ['Flow hierarchy cycle at A.', 'fa'],
      ['Flow hierarchy cycle at fb.', 'fb'],
    ]);
  });

  it('reports missing targets of cards and edges in order', () => {
    const p = project((p) => {
      const flow = rootFlow(p);
      flow.nodes.push(
        card('n1', 'audio', { label: '', childFlowId: 'nope', imageAssetId: 'img', audio: { audioType: 'sfx', assetId: 'snd', volume: 1, fadeSeconds: 0 }, speakerEntityIds: ['who'] }),
        card('n2', 'hub', { label: 'In group', parentGroupId: 'n1' }),
        card('n3', 'instruction', { label: 'Do', instruction: { variableId: 'ghost', ref: null, operation: 'set', value: 1 } }),
        card('n4', 'puzzle', { label: 'P', puzzle: { puzzleType: 'inventoryItem', requirements: [{ kind: 'clue', id: 'n3' }, { kind: 'entity', id: 'gem' }], description: '', solution: '' } }),
      );
      flow.edges.push(link('e1', 'n1', 'missing', { voiceAssetId: 'v' }));
    });
    expect(codes(p)).toEqual([
      'missing_flow_reference',
      'missing_asset_reference',
      'missing_asset_reference',
      'missing_entity_reference',
      'invalid_group_reference',
      'missing_variable_reference',
      'invalid_node_reference',
      'missing_entity_reference',
      'dangling_edge',
      'missing_asset_reference',
    ]);
    const dangling = validateProjectReferences(p).find((issue) => issue.code === 'dangling_edge');
    expect(dangling?.message).toBe('Edge e1 references missing node missing.');
    const group = validateProjectReferences(p).find((issue) => issue.code === 'invalid_group_reference');
    expect(group?.message).toBe('In group references a missing or invalid group n1.');
  });

  it('reports group, story and folder cycles and misplaced assets', () => {
    const p = project((p) => {
      rootFlow(p).nodes.push(card('g1', 'group', { label: 'G1', parentGroupId: 'g2' }), card('g2', 'group', { label: '', parentGroupId: 'g1' }));
      p.data.storyCards.push(storyCard('s1', { parentId: 's2', title: '' }), storyCard('s2', { parentId: 's1' }), storyCard('s3', { linkedFlowId: 'gone', parentId: 'zz' }));
      p.data.storyBoardConnections.push({ id: 'c1', sourceCardId: 's1', targetCardId: 'nope' });
      p.data.assetFolders.push({ id: 'fa', name: 'A', parentId: 'fb' }, { id: 'fb', name: 'B', parentId: 'fa' }, { id: 'fc', name: 'C', parentId: 'lost' });
      p.data.assets.push({ id: 'doc', folderId: p.data.assetFolders[0].id, name: 'D', kind: 'document', mimeType: '', filePath: '', createdAt: '' });
    });
    const issues = validateProjectReferences(p);
    expect(issues.map((issue) => issue.message)).toEqual([
      'Group hierarchy cycle at G1.',
      'Group hierarchy cycle at g2.',
      's3 references missing target zz.',
      's3 references missing target gone.',
      'Story hierarchy cycle at s1.',
      'Story hierarchy cycle at s2.',
      'c1 references missing target nope.',
      'C references missing target lost.',
      'Folder hierarchy cycle at A.',
      'Folder hierarchy cycle at B.',
      'D references missing target ' + p.data.assetFolders[0].id + '.',
    ]);
  });

  it('checks entity references against the field target template', () => {
    const p = project((p) => {
      const [character, item, location] = p.data.entityTemplates;
      p.data.entities.push(
        { id: 'hero', templateId: character.id, data: { name: 'Hero' } },
        { id: 'town', templateId: location.id, data: { name: 'Town' } },
        { id: 'sword', templateId: item.id, data: { name: 'Sword', spawnLocations: ['town', 'hero', 'gone', ''] } },
        { id: 'x', templateId: 'tmpl_gone', data: {}, imageAssetId: 'pic' },
      );
      p.data.variables.push({ id: 'v', setId: 'nope', name: '', description: '', type: 'integer', defaultValue: 0, source: { kind: 'inventory_link', entityId: 'ghost' } });
    });
    expect(validateProjectReferences(p).map((issue) => issue.message)).toEqual([
      'v references missing variable set nope.',
      'v references missing target ghost.',
      'Sword references entity hero from the wrong template.',
      'Sword references missing target gone.',
      'x references missing target tmpl_gone.',
      'x references missing target pic.',
    ]);
  });
});
