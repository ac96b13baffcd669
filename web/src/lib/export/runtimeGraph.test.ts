import { describe, expect, it } from 'vitest';
import { baseProject, card, link, rootFlow } from '@/lib/model/__fixtures__/projects';
import type { FlowEdge, FlowNode, Project } from '@/lib/model';
import { projectToStoryGraph, type StoryGraphNode } from './runtimeGraph';

const at = (node: FlowNode, x: number, y = 0): FlowNode => ({ ...node, position: { x, y } });

function projectWith(nodes: FlowNode[], edges: FlowEdge[] = [], edit?: (p: Project) => void): Project {
  const project = baseProject();
  const root = rootFlow(project);
  root.nodes = nodes;
  root.edges = edges;
  edit?.(project);
  return project;
}

const rootNodes = (project: Project): StoryGraphNode[] => projectToStoryGraph(project).flows[project.data.rootFlowId].nodes;
const node = (project: Project, id: string) => rootNodes(project).find((n) => n.id === id) as StoryGraphNode;

const goldVariable = (p: Project) => {
  p.data.variableSets.push({ id: 'set_g', name: 'Gameplay', description: '' });
  p.data.variables.push({ id: 'var_gold', setId: 'set_g', name: 'Gold', description: '', type: 'integer', defaultValue: 0 });
};
const goldCondition = { variableId: 'var_gold', ref: null, operator: '>=', value: 5 };

describe('projectToStoryGraph', () => {
  it.each([
    {
      name: 'only notes and groups: no start card and no nodes',
      project: projectWith([card('n', 'note'), card('g', 'group')]),
      check: (p: Project) => {
        const graph = projectToStoryGraph(p);
        expect(graph.startNodeId).toBeNull();
        expect(graph.flows[p.data.rootFlowId]).toMatchObject({ startNodeId: null, nodes: [] });
      },
    },
    {
      name: 'two free cards: the dialogue (rank 2) before the hub at x 0',
      project: projectWith([at(card('h', 'hub'), 0), at(card('d', 'dialogue'), 500)]),
      check: (p: Project) => expect(projectToStoryGraph(p).startNodeId).toBe('d'),
    },
    {
      name: 'two dialogues at one x: the smaller y',
      project: projectWith([at(card('a', 'dialogue'), 0, 50), at(card('b', 'dialogue'), 0, 10)]),
      check: (p: Project) => expect(projectToStoryGraph(p).startNodeId).toBe('b'),
    },
    {
      name: 'a cycle: the first card by card order',
      project: projectWith([at(card('a', 'hub'), 0), at(card('b', 'dialogue'), 900)], [link('e1', 'a', 'b'), link('e2', 'b', 'a')]),
      check: (p: Project) => expect(projectToStoryGraph(p).startNodeId).toBe('b'),
    },
    {
      name: 'a link from a group reaches its target but makes no transition; an annotation link neither',
      project: projectWith(
        [card('g', 'group'), at(card('a', 'dialogue'), 0), at(card('b', 'dialogue'), 50), card('n', 'note')],
        [link('e1', 'g', 'a'), link('e2', 'n', 'b', { kind: 'annotation' }), link('e3', 'b', 'a', { kind: 'annotation' })],
      ),
      check: (p: Project) => {
        expect(projectToStoryGraph(p).startNodeId).toBe('b');
        expect(rootNodes(p).map((n) => [n.id, n.transitions])).toEqual([['a', []], ['b', []]]);
      },
    },
    {
      name: 'a dialogue choice carries its condition with the qualified name; the same edge from a hub does not',
      project: projectWith(
        [card('d', 'dialogue'), card('h', 'hub'), card('t', 'hub')],
        [
          link('e1', 'd', 't', { condition: goldCondition, voiceAssetId: 'v1', label: '  Pay  ' }),
          link('e2', 'h', 't', { condition: goldCondition, voiceAssetId: 'v1' }),
        ],
        goldVariable,
      ),
      check: (p: Project) => {
        expect(node(p, 'd').transitions).toEqual([
          {
            to: 't',
            branch: 'default',
            label: 'Pay',
            condition: { left: { kind: 'variable', variableId: 'var_gold', variableName: 'Gameplay.Gold' }, operator: '>=', value: 5 },
            visibilityMode: 'hidden',
            voiceAssetId: 'v1',
          },
        ]);
        expect(node(p, 'h').transitions).toEqual([{ to: 't', branch: 'default' }]);
      },
    },
    {
      name: 'a timed choice: its timeout edge is no choice, its other edges are',
      project: projectWith(
        [card('tm', 'timer', { timer: { duration: 5, unit: 'seconds', timedChoiceSeconds: 10 } }), card('a'), card('b')],
        [
          link('e1', 'tm', 'a', { sourceHandle: 'timeout', condition: goldCondition }),
          link('e2', 'tm', 'b', { sourceHandle: 'right', condition: goldCondition }),
        ],
        goldVariable,
      ),
      check: (p: Project) => {
        const [timeout, choice] = node(p, 'tm').transitions;
        expect(timeout).toEqual({ to: 'a', branch: 'timeout', handle: 'timeout' });
        expect(choice).toMatchObject({ to: 'b', branch: 'default', handle: 'right', visibilityMode: 'hidden' });
        expect(choice.condition?.left).toMatchObject({ variableName: 'Gameplay.Gold' });
      },
    },
    {
      name: 'an output pin handle: default branch, the whole handle, the pin id',
      project: projectWith([card('f', 'flow'), card('x')], [link('e', 'f', 'x', { sourceHandle: 'container-out:pin_1' })]),
      check: (p: Project) =>
        expect(node(p, 'f').transitions).toEqual([{ to: 'x', branch: 'default', handle: 'container-out:pin_1', viaOutputPin: 'pin_1' }]),
    },
    {
      name: 'task and clue defaults',
      project: projectWith([card('t', 'task'), card('c', 'clue')]),
      check: (p: Project) => {
        expect(node(p, 't').taskState).toBe('notStarted');
        expect(node(p, 'c').clueDiscovered).toBe(false);
      },
    },
    {
      name: 'entity requirements of a puzzle: at least 1, rounded down',
      project: projectWith([
        card('p', 'puzzle', {
          puzzle: {
            puzzleType: 'inventoryItem',
            description: 'd',
            solution: 's',
            requirements: [
              { kind: 'entity', id: 'a', quantity: 0 },
              { kind: 'entity', id: 'b', quantity: 2.7 },
              { kind: 'entity', id: 'c' },
              { kind: 'clue', id: 'k' },
            ],
          },
        }),
      ]),
      check: (p: Project) =>
        expect((node(p, 'p').puzzle as { requirements: unknown[] }).requirements).toEqual([
          { kind: 'entity', id: 'a', quantity: 1 },
          { kind: 'entity', id: 'b', quantity: 2 },
          { kind: 'entity', id: 'c', quantity: 1 },
          { kind: 'clue', id: 'k' },
        ]),
    },
    {
      name: 'blank content left out, surrounding spaces kept',
      project: projectWith([card('a', 'dialogue', { content: '   ' }), card('b', 'dialogue', { content: '  Hi  ' })]),
      check: (p: Project) => {
        expect('content' in node(p, 'a')).toBe(false);
        expect(node(p, 'b').content).toBe('  Hi  ');
      },
    },
    {
      name: 'dangling references do not fail: unknown variable keeps its id, missing set reads Global, missing template is blank',
      project: projectWith(
        [card('c', 'condition', { condition: { variableId: 'var_x', ref: null, operator: '==', value: 1 } }), card('i', 'instruction', { instruction: { variableId: null, ref: null, operation: 'set', value: 1 } })],
        [],
        (p) => {
          p.data.variables.push({ id: 'var_lost', setId: 'set_gone', name: 'Lost one', description: '', type: 'boolean', defaultValue: false });
          p.data.entities.push({ id: 'ent_1', templateId: 'tpl_gone', data: {} });
        },
      ),
      check: (p: Project) => {
        const graph = projectToStoryGraph(p);
        expect(node(p, 'c').condition).toEqual({ left: { kind: 'variable', variableId: 'var_x', variableName: 'var_x' }, operator: '==', value: 1 });
        expect('instruction' in node(p, 'i')).toBe(false);
        expect(graph.variables.at(-1)).toEqual({ id: 'var_lost', name: 'Global.Lost_one', set: 'Global', type: 'boolean', default: false, source: 'stored' });
        expect(graph.entities.at(-1)).toEqual({ id: 'ent_1', templateId: 'tpl_gone', templateName: '', name: 'ent_1', fields: {} });
      },
    },
    {
      name: 'linked variables name their source; task and clue refs win over a variable',
      project: projectWith(
        [
          card('c1', 'condition', { condition: { variableId: 'var_inv', ref: null, operator: '>', value: 0 } }),
          card('c2', 'condition', { condition: { variableId: 'var_inv', ref: { kind: 'task', nodeId: 'task_1' }, operator: '==', value: 'active' } }),
        ],
        [],
        (p) => p.data.variables.push({ id: 'var_inv', setId: 'x', name: 'Keys', description: '', type: 'integer', defaultValue: 0, source: { kind: 'inventory_link', entityId: 'ent_key' } }),
      ),
      check: (p: Project) => {
        expect((node(p, 'c1').condition as { left: unknown }).left).toEqual({ kind: 'variable', variableId: 'var_inv', variableName: 'Global.Keys', source: 'inventory_link', entityId: 'ent_key' });
        expect((node(p, 'c2').condition as { left: unknown }).left).toEqual({ kind: 'task', nodeId: 'task_1' });
      },
    },
  ])('$name', ({ project, check }) => {
    check(project);
  });

  it('writes the header, the record lists and nested flows in order', () => {
    const project = projectWith([card('a', 'dialogue', { speakerEntityId: 'ent_1', childFlowId: 'inner', voiceAssetId: 'snd' })], [], (p) => {
      p.data.flows.inner = { id: 'inner', name: 'Inner', parentFlowId: p.data.rootFlowId, nodes: [], edges: [] };
      p.data.entityTemplates = [{ id: 'tpl', name: 'Item', fields: [{ key: 'name', label: 'Name', type: 'string' }, { key: 'tags', label: 'Tags', type: 'gameplayTagList', options: [] }] }];
      p.data.entities = [{ id: 'ent_1', templateId: 'tpl', data: { name: ' Lamp ', tags: 'Item.Light' }, imageAssetId: 'img', color: '#fff' }];
      p.data.assets = [{ id: 'img', folderId: 'f', name: 'Lamp', kind: 'image', mimeType: 'image/png', filePath: 'assets/lamp.png', createdAt: '' }];
    });
    const graph = projectToStoryGraph(project);
    expect(Object.keys(graph)).toEqual(['formatVersion', 'generator', 'project', 'variables', 'entityTemplates', 'entities', 'assets', 'rootFlowId', 'startNodeId', 'flows']);
    expect(graph.generator.app).toBe('Quillmark');
    expect(graph.generator.exportedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(graph.project).toEqual({ id: project.meta.id, name: 'Fixture', version: project.meta.version, authors: project.meta.authors });
    expect(graph.entityTemplates[0].fields[1]).toEqual({ key: 'tags', label: 'Tags', type: 'gameplayTagList', options: [] });
    expect(graph.entities[0]).toEqual({ id: 'ent_1', templateId: 'tpl', templateName: 'Item', name: 'Lamp', fields: { name: ' Lamp ', tags: 'Item.Light' }, portraitAssetId: 'img', portraitPath: 'assets/lamp.png', color: '#fff' });
    expect(graph.assets).toEqual([{ id: 'img', name: 'Lamp', kind: 'image', mimeType: 'image/png', path: 'assets/lamp.png' }]);
    expect(graph.flows.inner).toEqual({ id: 'inner', name: 'Inner', parentFlowId: project.data.rootFlowId, startNodeId: null, nodes: [] });
    expect(Object.keys(graph.flows[project.data.rootFlowId])).toEqual(['id', 'name', 'startNodeId', 'nodes']);
    expect(graph.flows[project.data.rootFlowId].nodes[0]).toEqual({ id: 'a', kind: 'dialogue', label: '', transitions: [], speakerEntityId: 'ent_1', voiceAssetId: 'snd', enterFlowId: 'inner' });
  });
});
