import { describe, expect, it } from 'vitest';
import { baseProject, card, generatedProject, link, messyProject, rootFlow, storyCard } from './__fixtures__/projects';
import { migrateDialogueScenes, normalizeProject, normalizeVariableSource, syncDerivedVariables } from './normalize';
import type { Asset, Entity, EntityTemplate, FlowGraph, Project } from './types';
import { validateProject } from './validate';
import { validateProjectReferences } from './references';

const deepFreeze = <T>(value: T): T => {
  if (value && typeof value === 'object') {
    for (const key of Object.keys(value)) deepFreeze((value as Record<string, unknown>)[key]);
    Object.freeze(value);
  }
  return value;
};

const withData = (patch: Partial<Project['data']>): Project => {
  const project = baseProject();
  return { ...project, data: { ...project.data, ...patch } };
};

describe('normalizeProject: basics', () => {
  it('a project without data gets the content of a new project and keeps its meta', () => {
    const meta = baseProject().meta;
    const result = normalizeProject({ schemaVersion: 7, meta } as unknown as Project);
    expect(result.schemaVersion).toBe(1);
    expect(result.meta).toEqual(meta);
    expect(result.data.variableSets.map((s) => s.name)).toEqual(['Gameplay']);
    expect(result.data.entityTemplates.map((t) => t.name)).toEqual(['Character', 'Item', 'Location']);
    expect(result.data.assetFolders.map((f) => f.name)).toEqual(['General']);
    expect(result.data.documentFolders.map((f) => f.name)).toEqual(['Documents']);
    const flows = Object.values(result.data.flows);
    expect(flows).toHaveLength(1);
    expect(flows[0]).toMatchObject({ name: 'Main', nodes: [], edges: [] });
    expect(flows[0].parentFlowId).toBeUndefined();
    expect(result.data.rootFlowId).toBe(flows[0].id);
    expect(() => validateProject(result)).not.toThrow();
  });

  it('a missing root flow adds "Main" as the root and keeps every other flow', () => {
    const other: FlowGraph = { id: 'flow_keep', name: 'Chapter', nodes: [card('n1')], edges: [] };
    for (const rootFlowId of ['', 'flow_gone', undefined]) {
      const project = withData({ flows: { flow_keep: other }, rootFlowId: rootFlowId as string });
      const result = normalizeProject(project);
      expect(result.data.flows.flow_keep).toEqual(other);
      const root = result.data.flows[result.data.rootFlowId];
      expect(root.name).toBe('Main');
      expect(root.parentFlowId).toBeUndefined();
      expect(Object.keys(result.data.flows)).toHaveLength(2);
    }
  });

  it('never modifies its input and is idempotent', () => {
    const fixtures: Project[] = [
      baseProject(),
      generatedProject(3, 20),
      messyProject(),
      withData({
        storyCards: [storyCard('s1', { timelineStartDate: '2024-05-01', timelineStartTime: '18:00', timelineEndTime: '09:00' }), storyCard('s2')],
        storyThreads: [{ id: 't', name: ' x ', color: '', order: 4 }],
        assets: [{ id: 'a', folderId: 'nope', name: 'pic', kind: 'bogus', mimeType: 'image/png', filePath: '', createdAt: 't' } as unknown as Asset],
      }),
    ];
    for (const fixture of fixtures) {
      const snapshot = structuredClone(fixture);
      deepFreeze(fixture);
      const once = normalizeProject(fixture);
      expect(fixture).toEqual(snapshot);
      expect(normalizeProject(once)).toEqual(once);
      expect(normalizeProject(structuredClone(once))).toEqual(once);
    }
  });

  it('a messy project comes out valid and referentially whole', () => {
    const result = validateProject(normalizeProject(messyProject()));
    expect(validateProjectReferences(result)).toEqual([]);
  });

  it('a shape it relies on is refused with an error', () => {
    const broken = withData({ flows: { f: { id: 'f', name: 'F' } as unknown as FlowGraph }, rootFlowId: 'f' });
    expect(() => normalizeProject(broken)).toThrow('data.flows.f.nodes: Invalid input');
  });
});

describe('normalizeProject: variables', () => {
  it.each([
    [null, { kind: 'stored' }],
    [{ kind: 'weird' }, { kind: 'stored' }],
    [{ kind: 'inventory_link' }, { kind: 'inventory_link', entityId: null }],
    [{ kind: 'inventory_link', entityId: ' e ' }, { kind: 'inventory_link', entityId: ' e ' }],
    [{ kind: 'task_link', nodeId: '  ' }, { kind: 'task_link', nodeId: '' }],
    [{ kind: 'clue_link', nodeId: 'n', extra: 1 }, { kind: 'clue_link', nodeId: 'n' }],
  ])('normalizeVariableSource(%j)', (input, expected) => {
    expect(normalizeVariableSource(input)).toEqual(expected);
  });

  it('repairs set, description and source; an empty set list gets "Gameplay"', () => {
    const project = withData({
      variableSets: [],
      variables: [{ id: 'v', setId: 'gone', name: 'x', type: 'boolean', defaultValue: false } as never],
    });
    const result = normalizeProject(project);
    expect(result.data.variableSets.map((s) => s.name)).toEqual(['Gameplay']);
    expect(result.data.variables[0]).toMatchObject({ setId: result.data.variableSets[0].id, description: '', source: { kind: 'stored' } });
  });
});

describe('normalizeProject: story cards', () => {
  const normalizeCard = (extra: Record<string, unknown>) =>
    normalizeProject(withData({ storyCards: [storyCard('s', extra as never)] })).data.storyCards[0];

  it.each([
    [{ timelineDate: '2024-05-01', timelineStartTime: '10:00' }, { timelineStartDate: '2024-05-01', timelineEndDate: '2024-05-01' }],
    [{ timelineStartDate: '2024-05-02', timelineEndDate: '2024-05-01', timelineStartTime: '10:00' }, {}],
    [{ timelineStartDate: '2024-05-01', timelineStartTime: '18:00', timelineEndTime: '09:00' }, { timelineStartDate: '2024-05-01' }],
    [
      { timelineStartDate: '2024-05-01', timelineEndDate: '2024-05-02', timelineStartTime: '18:00', timelineEndTime: '09:00' },
      { timelineStartDate: '2024-05-01', timelineEndDate: '2024-05-02', timelineStartTime: '18:00', timelineEndTime: '09:00' },
    ],
    [{ timelineStartDate: '2024-05-01', timelineStartTime: '9:00', timelineEndTime: '10:00' }, { timelineStartDate: '2024-05-01' }],
    [{ timelineStartDate: '2024-02-30', timelineLabel: 'L' }, { timelineLabel: 'L' }],
    [{ timelineDate: '2024-05-01', timelineEndDate: '2024-05-09' }, {}],
  ])('timeline %j', (input, expected) => {
    const result = normalizeCard(input);
    const timeline = Object.fromEntries(Object.entries(result).filter(([key]) => key.startsWith('timeline')));
    expect(timeline).toEqual(expected);
  });

  it('places unplaced cards, cleans connections and filters thread ids', () => {
    const result = normalizeProject(
      withData({
        storyCards: [storyCard('b', { threadIds: ['t1', 'gone', 't1'] }), storyCard('a', { threadIds: ['gone'] })],
        storyBoardConnections: [
          { id: 'c1', sourceCardId: 'a', targetCardId: 'b' },
          { id: 'c2', sourceCardId: 'b', targetCardId: 'a' },
        ],
        storyThreads: [{ id: 't1', name: 'T', color: '#fff', order: 0 }],
      }),
    );
    const [b, a] = result.data.storyCards;
    expect(a.boardPosition).toEqual({ x: 0, y: 0 });
    expect(b.boardPosition).toEqual({ x: 320, y: 0 });
    expect(b.threadIds).toEqual(['t1']);
    expect('threadIds' in a).toBe(false);
    expect(result.data.storyBoardConnections.map((c) => c.id)).toEqual(['c1']);
  });
});

describe('normalizeProject: assets', () => {
  it('keeps folders of the right tree and moves others to the first folder of their tree', () => {
    const project = baseProject();
    const general = project.data.assetFolders[0];
    const documents = project.data.documentFolders[0];
    const lore = { id: 'folder_lore', name: 'Lore', parentId: documents.id };
    const asset = (id: string, folderId: string, kind: string, name: string, mimeType: string): Asset =>
      ({ id, folderId, kind, name, mimeType, filePath: '', createdAt: 't' }) as Asset;
    const result = normalizeProject({
      ...project,
      data: {
        ...project.data,
        documentFolders: [documents, lore],
        assets: [
          asset('a1', lore.id, 'document', 'Notes', 'text/markdown'),
          asset('a2', lore.id, 'image', 'Map', 'image/png'),
          asset('a3', 'unknown', '', 'Doc', 'application/pdf'),
        ],
      },
    });
    expect(result.data.assets.map((a) => [a.kind, a.folderId, a.filePath])).toEqual([
      ['document', lore.id, 'documents/Documents/Lore/Notes'],
      ['image', general.id, 'assets/General/Map.png'],
      ['document', documents.id, 'documents/Documents/Doc.pdf'],
    ]);
  });
});

describe('normalizeProject: flows', () => {
  it('drops edges whose ends are not cards of their flow', () => {
    const project = baseProject();
    const root = rootFlow(project);
    root.nodes.push(card('a'), card('b'));
    root.edges.push(link('e1', 'a', 'b'), link('e2', 'a', 'zz'), link('e3', 'yy', 'b'));
    expect(rootFlow(normalizeProject(project)).edges.map((e) => e.id)).toEqual(['e1']);
  });

  it('moves a one-line scene onto its inner line card', () => {
    const scene = card('scene', 'dialogue', {
      childFlowId: 'inner',
      content: 'Hello there',
      voiceAssetId: 'asset_v',
      voiceFileName: '',
      speakerEntityId: 'entity_1',
    });
    const flows: Record<string, FlowGraph> = {
      outer: { id: 'outer', name: 'Outer', nodes: [scene], edges: [] },
      inner: { id: 'inner', name: 'Inner', parentFlowId: 'outer', nodes: [card('line', 'dialogue', { content: '  ' })], edges: [] },
    };
    const result = migrateDialogueScenes(flows);
    expect(result.outer.nodes[0].data).toEqual({ label: '', childFlowId: 'inner', speakerEntityId: 'entity_1' });
    expect(result.inner.nodes[0].data).toEqual({ label: '', content: 'Hello there', speakerEntityId: 'entity_1', voiceAssetId: 'asset_v' });
    expect(flows.outer.nodes[0].data.content).toBe('Hello there');
    const untouched = { outer: flows.outer };
    expect(migrateDialogueScenes(untouched)).toBe(untouched);
  });
});

describe('normalizeProject: templates and entities', () => {
  it('migrates an old gameplayTag field and its values', () => {
    const template: EntityTemplate = {
      id: 'tmpl_a',
      name: 'Prop',
      fields: [
        { key: 'name', label: 'Name', type: 'string' },
        { key: 'tag', label: 'Tag', type: 'gameplayTag' as never },
      ],
    };
    const entities: Entity[] = [
      { id: 'e1', templateId: 'tmpl_a', data: { name: 'Lamp', tag: 'custom.lamp' } },
      { id: 'e2', templateId: 'tmpl_a', data: { name: 'Key', tag: 'old', gameplayTags: 'kept.tag' } },
      { id: 'e3', templateId: 'missing', data: { name: 'Rope' } },
    ];
    const result = normalizeProject(withData({ entityTemplates: [template], entities }));
    expect(result.data.entityTemplates[0].fields).toEqual([
      { key: 'name', label: 'Name', type: 'string' },
      { key: 'gameplayTags', label: 'Gameplay Tags', type: 'gameplayTagList' },
    ]);
    expect(result.data.entities.map((e) => e.data)).toEqual([
      { name: 'Lamp', gameplayTags: 'custom.lamp' },
      { name: 'Key', gameplayTags: 'kept.tag' },
      { name: 'Rope', gameplayTags: 'Prop.Rope' },
    ]);
    expect(result.data.entities[2].templateId).toBe('tmpl_a');
  });

  it('fills defaults, adds spawnLocations to Item and filters entity references', () => {
    const location: EntityTemplate = { id: 'loc', name: 'Location', fields: [{ key: 'name', label: 'Name', type: 'string' }] };
    const item: EntityTemplate = { id: 'item', name: 'Item', fields: [{ key: 'name', label: 'Name', type: 'string' }, { key: 'kind', label: 'Kind', type: 'enum', options: ['a'] }] };
    const entities: Entity[] = [
      { id: 'l1', templateId: 'loc', data: { name: 'Town' } },
      { id: 'i1', templateId: 'item', data: { name: 'Sword', spawnLocations: ['l1', 'i1', 'gone'], extra: 'stays' } },
    ];
    const result = normalizeProject(withData({ entityTemplates: [location, item], entities }));
    expect(result.data.entityTemplates[1].fields.at(-1)).toEqual({
      key: 'spawnLocations',
      label: 'Spawn Locations',
      type: 'entityReferenceList',
      targetTemplateId: 'loc',
    });
    expect(result.data.entities[1].data).toEqual({ name: 'Sword', spawnLocations: ['l1'], extra: 'stays', kind: '', gameplayTags: 'Item.Sword' });
  });
});

describe('syncDerivedVariables', () => {
  it('makes task and clue variables with unique names', () => {
    const project = baseProject();
    rootFlow(project).nodes.push(
      card('node_aaaaaa111111', 'task', { label: 'Open door' }),
      card('node_bbbbbb222222', 'task', { label: 'Open door', taskState: 'active' }),
      card('node_cccccc333333', 'task', { label: '' }),
      card('node_clue', 'clue', { label: 'Footprint', clueDiscovered: true }),
    );
    const result = normalizeProject(project);
    const tasks = result.data.variableSets.find((s) => s.name === 'Tasks')!;
    expect(tasks.description).toBe('Auto-managed task states (linked to Task cards).');
    const byName = Object.fromEntries(result.data.variables.map((v) => [v.name, v]));
    expect(Object.keys(byName)).toEqual(['Open_door', 'Open_door_2', 'task_333333', 'Footprint']);
    expect(byName.Open_door_2).toMatchObject({ setId: tasks.id, type: 'string', defaultValue: 'active' });
    expect(byName.Open_door.description).toBe('Linked to Task card \u201cOpen door\u201d. Updated when the task state changes.');
    expect(byName.task_333333.description).toContain('\u201cnode_cccccc333333\u201d');
    expect(byName.Footprint).toMatchObject({ type: 'boolean', defaultValue: true, source: { kind: 'clue_link', nodeId: 'node_clue' } });
  });

  it('"tasks" is not the managed set but "Tasks!" is', () => {
    const make = (setName: string) => {
      const project = baseProject();
      project.data.variableSets.push({ id: 'user', name: setName, description: '' });
      rootFlow(project).nodes.push(card('t', 'task', { label: 'T' }));
      return normalizeProject(project).data.variableSets.map((s) => s.name);
    };
    expect(make('tasks')).toEqual(['Gameplay', 'tasks', 'Tasks']);
    expect(make('Tasks!')).toEqual(['Gameplay', 'Tasks!']);
  });

  it('removed clue cards lose their variables while the set stays', () => {
    const project = baseProject();
    rootFlow(project).nodes.push(card('c1', 'clue', { label: 'A' }));
    const withClue = normalizeProject(project);
    const flow = rootFlow(withClue);
    const without = { ...withClue, data: { ...withClue.data, flows: { [flow.id]: { ...flow, nodes: [] } } } };
    const result = syncDerivedVariables(without, [], ['c1']);
    expect(result.data.variables).toEqual([]);
    expect(result.data.variableSets.map((s) => s.name)).toContain('Clues');
  });

  it('no task or clue cards and no links: the sets are left alone and the project is returned as is', () => {
    const project = normalizeProject(baseProject());
    expect(syncDerivedVariables(project)).toBe(project);
  });
});

describe('"__proto__" keys stay data', () => {
  it('through normalisation, validation and copies', () => {
    const text = JSON.stringify(normalizeProject(baseProject())).replace(
      '"flows":{',
      '"flows":{"__proto__":{"id":"__proto__","name":"P","nodes":[{"id":"n","kind":"hub","position":{"x":0,"y":0},"data":{"label":"L","__proto__":{"polluted":true}}}],"edges":[]},',
    );
    const parsed = JSON.parse(text) as Project;
    const normalized = normalizeProject(parsed);
    const validated = validateProject(normalized);
    for (const project of [normalized, validated, structuredClone(validated)]) {
      const flows = project.data.flows;
      expect(Object.getPrototypeOf(flows)).toBe(Object.prototype);
      expect(Object.keys(flows)).toContain('__proto__');
      const flow = Object.getOwnPropertyDescriptor(flows, '__proto__')!.value as FlowGraph;
      expect(flow.name).toBe('P');
      const data = flow.nodes[0].data;
      expect(Object.getPrototypeOf(data)).toBe(Object.prototype);
      expect(Object.getOwnPropertyDescriptor(data, '__proto__')!.value).toEqual({ polluted: true });
    }
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(JSON.parse(JSON.stringify(validated))).toEqual(JSON.parse(JSON.stringify(normalized)));
  });
});
