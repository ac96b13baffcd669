/**
 * A small story with fixed ids for the merge tests: flow "f1" with cards
 * A → B and C, characters E and F (one template) and a place L, a variable
 * in set "vs", a story card S. `side` derives an edited copy.
 */
import { newProject, setOwn, type FlowNode, type Project } from '@/lib/model';
import { projectFromFiles, projectToSharedFiles } from '@/lib/persistence/projectFiles';

const T0 = '2026-01-01T00:00:00.000Z';

export function node(id: string, label: string, extra: Record<string, unknown> = {}, kind: FlowNode['kind'] = 'dialogue'): FlowNode {
  return { id, kind, position: { x: 0, y: 0 }, data: { label, content: '', ...extra } } as FlowNode;
}

export function baseProject(): Project {
  const project = newProject('Tavern', T0);
  project.meta.id = 'proj_1';
  const data = project.data;
  const named = (name: string) => data.entityTemplates.find((t) => t.name === name)!;
  const [location, character, item] = [named('Location'), named('Character'), named('Item')];
  location.id = 'tmpl_loc';
  character.id = 'tmpl_char';
  item.id = 'tmpl_item';
  const spawn = item.fields.find((f) => f.key === 'spawnLocations');
  if (spawn) spawn.targetTemplateId = 'tmpl_loc';
  data.entities = [
    { id: 'E', templateId: 'tmpl_char', data: { name: 'Eve' } },
    { id: 'F', templateId: 'tmpl_char', data: { name: 'Finn' } },
    { id: 'L', templateId: 'tmpl_loc', data: { name: 'Cellar' } },
  ];
  data.variableSets = [{ id: 'vs', name: 'Gameplay', description: '' }];
  data.variables = [{ id: 'v1', setId: 'vs', name: 'gold', description: '', type: 'integer', defaultValue: 0 }];
  const flows = {};
  setOwn(flows, 'f1', {
    id: 'f1',
    name: 'Tavern',
    nodes: [node('A', 'Alpha'), node('B', 'Beta'), node('C', 'Gamma')],
    edges: [{ id: 'e1', source: 'A', target: 'B', sourceHandle: 'right', targetHandle: 'left' }],
  });
  data.flows = flows;
  data.rootFlowId = 'f1';
  data.storyCards = [
    { id: 'S', parentId: null, kind: 'chapter', title: 'Arrival', summary: '', content: '', order: 0, createdAt: T0, updatedAt: T0, boardPosition: { x: 0, y: 0 } } as never,
  ];
  return projectFromFiles(projectToSharedFiles(project));
}

/** An edited copy of a project, read back through its files as a side would be. */
export function side(from: Project, edit: (p: Project) => void): Project {
  const copy = structuredClone(from);
  edit(copy);
  return projectFromFiles(projectToSharedFiles(copy));
}

export function flow(project: Project, id = 'f1') {
  return project.data.flows[id]!;
}

export function card(project: Project, id: string, flowId = 'f1'): FlowNode {
  const found = flow(project, flowId).nodes.find((n) => n.id === id);
  if (!found) throw new Error(`no card ${id}`);
  return found;
}
