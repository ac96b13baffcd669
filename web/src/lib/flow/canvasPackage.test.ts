import { describe, expect, it } from 'vitest';
import { newProject } from '@/lib/model/defaults';
import type { FlowNode, Project } from '@/lib/model/types';
import { applyCanvasPackage, buildCanvasPackage, mergeEntityTemplates, parseCanvasPackage, renderCanvasPackage } from './canvasPackage';

const card = (id: string, kind: FlowNode['kind'], data: Partial<FlowNode['data']> = {}): FlowNode => ({ id, kind, position: { x: 0, y: 0 }, data: { label: id, ...data } });
const cond = (variableId: string) => ({ variableId, ref: null, operator: '==', value: true });

/** Root → "Cellar" (flow card) → inner flow with a task whose own inner flow holds a condition on gold. */
function fixture(): Project {
  const p = newProject('Source');
  const root = p.data.rootFlowId;
  p.data.variableSets = [
    { id: 'set_a', name: 'Gameplay', description: '' },
    { id: 'set_b', name: 'Quest', description: '' },
    { id: 'set_c', name: 'Unused', description: '' },
  ];
  p.data.variables = [
    { id: 'var_gold', setId: 'set_a', name: 'gold', description: '', type: 'integer', defaultValue: 0 },
    { id: 'var_door', setId: 'set_a', name: 'door', description: '', type: 'boolean', defaultValue: false },
    { id: 'var_other', setId: 'set_a', name: 'other', description: '', type: 'boolean', defaultValue: false },
    { id: 'var_met', setId: 'set_b', name: 'met', description: '', type: 'boolean', defaultValue: false },
    { id: 'var_keys', setId: 'set_c', name: 'keys', description: '', type: 'integer', defaultValue: 0, source: { kind: 'inventory_link', entityId: 'ent_key' } },
  ];
  p.data.entityTemplates = [
    { id: 'tmpl_char', name: 'Character', fields: [{ key: 'name', label: 'Name', type: 'name' }, { key: 'friends', label: 'Friends', type: 'entityReferenceList' }] },
    { id: 'tmpl_item', name: 'Item', fields: [{ key: 'name', label: 'Name', type: 'name' }] },
    { id: 'tmpl_place', name: 'Location', fields: [{ key: 'name', label: 'Name', type: 'name' }] },
  ];
  p.data.entities = [
    { id: 'ent_anna', templateId: 'tmpl_char', data: { name: 'Anna', friends: ['ent_bob'] } },
    { id: 'ent_bob', templateId: 'tmpl_char', data: { name: 'Bob', friends: ['ent_cleo'] } },
    { id: 'ent_cleo', templateId: 'tmpl_char', data: { name: 'Cleo', friends: [] } },
    { id: 'ent_key', templateId: 'tmpl_item', data: { name: 'Key' } },
    { id: 'ent_far', templateId: 'tmpl_place', data: { name: 'Far away' } },
  ];
  p.data.flows[root].nodes.push(card('node_cellar', 'flow', { childFlowId: 'flow_cellar' }), card('node_out', 'condition', { condition: cond('var_other') }));
  p.data.flows.flow_cellar = {
    id: 'flow_cellar',
    name: 'Cellar',
    parentFlowId: root,
    nodes: [
      card('node_talk', 'dialogue', { speakerEntityId: 'ent_anna', content: 'Hi' }),
      card('node_task', 'task', { childFlowId: 'flow_task' }),
      card('node_back', 'flow', { childFlowId: 'flow_cellar' }),
    ],
    edges: [{ id: 'edge_1', source: 'node_talk', target: 'node_task', condition: cond('var_met') } as never],
  };
  p.data.flows.flow_task = {
    id: 'flow_task',
    name: 'Errand',
    parentFlowId: 'flow_cellar',
    nodes: [card('node_check', 'condition', { condition: cond('var_gold') }), card('node_open', 'instruction', { instruction: { variableId: 'var_door', ref: null, operation: 'set', value: true } }), card('node_keys', 'condition', { condition: cond('var_keys') })],
    edges: [],
  };
  return p;
}

describe('buildCanvasPackage', () => {
  it('packs the flow, its nested flows and exactly what they refer to', () => {
    const pkg = buildCanvasPackage(fixture(), 'flow_cellar');
    expect(Object.keys(pkg)).toEqual(['format', 'version', 'name', 'flow', 'nestedFlows', 'variableSets', 'variables', 'entityTemplates', 'entities']);
    expect([pkg.format, pkg.version, pkg.name]).toEqual(['quillmark.canvas', 1, 'Cellar']);
    expect(pkg.flow).not.toHaveProperty('parentFlowId');
    // The card that opens the packaged flow again is not collected twice.
    expect(Object.keys(pkg.nestedFlows)).toEqual(['flow_task']);
    expect(pkg.nestedFlows.flow_task.parentFlowId).toBe('flow_cellar');
    // Two of one set, one of another, the inventory-linked one of a third; var_other lies outside the flow.
    expect(pkg.variables.map((v) => v.id)).toEqual(['var_gold', 'var_door', 'var_met', 'var_keys']);
    expect(pkg.variableSets.map((s) => s.id)).toEqual(['set_a', 'set_b', 'set_c']);
    // Anna's friend Bob, and Bob's friend Cleo; the key through its linked variable.
    expect(pkg.entities.map((e) => e.id)).toEqual(['ent_anna', 'ent_bob', 'ent_cleo', 'ent_key']);
    expect(pkg.entityTemplates.map((t) => t.id)).toEqual(['tmpl_char', 'tmpl_item']);
  });

  it('writes the golden file', async () => {
    await expect(renderCanvasPackage(buildCanvasPackage(fixture(), 'flow_cellar'))).toMatchFileSnapshot('./__golden__/cellar.qmcanvas.json');
  });

  it('copies, so the package never shares objects with the project', () => {
    const project = fixture();
    const pkg = buildCanvasPackage(project, 'flow_cellar');
    pkg.flow.nodes[0].data.content = 'changed';
    pkg.entities[0].data.name = 'changed';
    expect(project.data.flows.flow_cellar.nodes[0].data.content).toBe('Hi');
    expect(project.data.entities[0].data.name).toBe('Anna');
  });

  it('refuses a flow that does not exist', () => {
    expect(() => buildCanvasPackage(fixture(), 'flow_missing')).toThrow('Flow not found');
    expect(() => buildCanvasPackage(fixture(), '__proto__')).toThrow('Flow not found');
  });

  it('writes two-space JSON without a final line feed that reads back the same', () => {
    const pkg = buildCanvasPackage(fixture(), 'flow_cellar');
    const text = renderCanvasPackage(pkg);
    expect(text.startsWith('{\n  "format": "quillmark.canvas",\n  "version": 1,\n  "name": "Cellar",')).toBe(true);
    expect(text.endsWith('}')).toBe(true);
    expect(parseCanvasPackage(text)).toEqual(pkg);
  });
});

describe('parseCanvasPackage', () => {
  const flow = { id: 'f', name: 'Inner', nodes: [], edges: [] };
  const text = (pkg: Record<string, unknown>) => JSON.stringify({ format: 'quillmark.canvas', version: 1, flow, ...pkg });

  it.each<[string, string, string]>([
    ['not JSON', '{nope', 'JSON'],
    ['another format', text({ format: 'other' }), 'Invalid Quillmark canvas package.'],
    ['version 2', text({ version: 2 }), 'Invalid Quillmark canvas package.'],
    ['version "1"', text({ version: '1' }), 'Invalid Quillmark canvas package.'],
    ['a list at the top', '[1]', 'Invalid Quillmark canvas package.'],
    ['no flow', text({ flow: undefined }), 'Canvas package is missing a flow.'],
    ['nodes not a list', text({ flow: { ...flow, nodes: {} } }), 'Canvas package is missing a flow.'],
  ])('refuses %s', (_name, input, message) => {
    expect(() => parseCanvasPackage(input)).toThrow(message);
  });

  it('fills the name and the absent parts, and keeps a "__proto__" flow id as data', () => {
    const pkg = parseCanvasPackage('{"format":"quillmark.canvas","version":1,"flow":{"id":"f","name":"Inner","nodes":[],"edges":[]},"nestedFlows":{"__proto__":{"id":"__proto__","name":"x","nodes":[],"edges":[]}}}');
    expect([pkg.name, pkg.variables, pkg.variableSets, pkg.entities, pkg.entityTemplates]).toEqual(['Inner', [], [], [], []]);
    expect(Object.keys(pkg.nestedFlows)).toEqual(['__proto__']);
    expect(Object.getPrototypeOf(pkg.nestedFlows)).toBe(Object.prototype);
    expect(parseCanvasPackage(text({ flow: { ...flow, name: '' } })).name).toBe('Canvas');
  });
});

describe('applyCanvasPackage', () => {
  const pkg = () => parseCanvasPackage(renderCanvasPackage(buildCanvasPackage(fixture(), 'flow_cellar')));

  it('into a fresh project: one flow card whose inner flow has the cards under new ids, with what they need created', () => {
    const target = newProject('Target');
    const root = target.data.rootFlowId;
    const result = applyCanvasPackage(target, root, pkg(), { x: 120, y: 120 });
    const p = result.project;
    const [cardId] = result.pastedNodeIds;
    const flowCard = p.data.flows[root].nodes.find((n) => n.id === cardId)!;
    expect(flowCard).toMatchObject({ kind: 'flow', position: { x: 120, y: 120 }, data: { label: 'Cellar' } });
    const inner = p.data.flows[flowCard.data.childFlowId!];
    expect(inner.parentFlowId).toBe(root);
    expect(inner.nodes.map((n) => n.kind)).toEqual(['dialogue', 'task', 'flow']);
    expect(inner.nodes.map((n) => n.id)).not.toContain('node_talk');
    expect(inner.edges).toHaveLength(1);
    expect(inner.edges[0].source).toBe(inner.nodes[0].id);
    expect(result.summary).toEqual({ nodes: 3, nestedFlows: 2, variables: { matched: 0, created: 4 }, entities: { matched: 0, created: 4 } });
    const speaker = p.data.entities.find((e) => e.id === inner.nodes[0].data.speakerEntityId);
    expect(speaker?.data.name).toBe('Anna');
  });

  it('back into the source project: everything matched, nothing created', () => {
    const source = fixture();
    const before = { vars: source.data.variables.length, ents: source.data.entities.length, sets: source.data.variableSets.length, tmpl: source.data.entityTemplates.length };
    const result = applyCanvasPackage(source, source.data.rootFlowId, pkg(), { x: 0, y: 0 });
    expect(result.summary.variables).toEqual({ matched: 4, created: 0 });
    expect(result.summary.entities).toEqual({ matched: 4, created: 0 });
    const d = result.project.data;
    expect({ vars: d.variables.length, ents: d.entities.length, sets: d.variableSets.length, tmpl: d.entityTemplates.length }).toEqual(before);
  });

  it('matches Gameplay.gold of the same type under another id, and adds one of another type as gold_2', () => {
    const target = newProject('Target');
    target.data.variableSets = [{ id: 'set_mine', name: 'Gameplay', description: '' }];
    target.data.variables = [{ id: 'var_mine', setId: 'set_mine', name: 'gold', description: '', type: 'integer', defaultValue: 5 }];
    const incoming = pkg();
    incoming.variables = incoming.variables.filter((v) => v.id === 'var_gold');
    const same = applyCanvasPackage(target, target.data.rootFlowId, incoming, { x: 0, y: 0 });
    expect(same.summary.variables).toEqual({ matched: 1, created: 0 });
    incoming.variables[0].type = 'boolean';
    const other = applyCanvasPackage(target, target.data.rootFlowId, incoming, { x: 0, y: 0 });
    expect(other.project.data.variables.map((v) => `${v.setId}.${v.name}:${v.type}`)).toEqual(['set_mine.gold:integer', 'set_mine.gold_2:boolean']);
  });

  it('an entity id taken by other data moves to a new id and the references follow; a set merges by name or comes in under a new id; unknown template and set ids stay', () => {
    const target = newProject('Target');
    target.data.entityTemplates = [...target.data.entityTemplates];
    // ent_bob exists here with other data; Anna (from the package) lists Bob.
    target.data.entities = [{ id: 'ent_bob', templateId: 'tmpl_char', data: { name: 'Someone else', friends: [] } }];
    target.data.variableSets = [{ id: 'set_mine', name: 'Quest', description: '' }];
    const incoming = pkg();
    incoming.entities.push({ id: 'ent_ghost', templateId: 'tmpl_missing', data: { name: 'Ghost' } });
    incoming.variables.push({ id: 'var_loose', setId: 'set_missing', name: 'loose', description: '', type: 'boolean', defaultValue: false });
    const d = applyCanvasPackage(target, target.data.rootFlowId, incoming, { x: 0, y: 0 }).project.data;
    const bob = d.entities.find((e) => e.data.name === 'Bob')!;
    expect(bob.id).not.toBe('ent_bob');
    expect(d.entities.find((e) => e.id === 'ent_bob')!.data.name).toBe('Someone else');
    expect(d.entities.find((e) => e.data.name === 'Anna')!.data.friends).toEqual([bob.id]);
    expect(d.entities.find((e) => e.id === 'ent_ghost')!.templateId).toBe('tmpl_missing');
    expect(d.variables.find((v) => v.id === 'var_loose')!.setId).toBe('set_missing');
    // Quest merges into the set of that name; Gameplay is new here and gets a new id.
    expect(d.variableSets.filter((set) => set.name === 'Quest').map((set) => set.id)).toEqual(['set_mine']);
    expect(d.variables.find((v) => v.name === 'met')!.setId).toBe('set_mine');
    const gameplay = d.variableSets.filter((set) => set.name === 'Gameplay');
    expect(gameplay).toHaveLength(1);
    expect(gameplay[0].id).not.toBe('set_a');
    expect(d.variables.find((v) => v.name === 'gold')!.setId).toBe(gameplay[0].id);
  });
});

describe('templates whose fields list entities of another template', () => {
  const field = (targetTemplateId?: string) => ({ key: 'spawnLocations', label: 'Spawn Locations', type: 'entityReferenceList' as const, ...(targetTemplateId ? { targetTemplateId } : {}) });
  const item = (id: string, target?: string, extra = false) => ({
    id,
    name: 'Item',
    fields: [{ key: 'name', label: 'Name', type: 'name' as const }, field(target), ...(extra ? [{ key: 'weight', label: 'Weight', type: 'float' as const }] : [])],
  });
  const place = (id: string) => ({ id, name: 'Location', fields: [{ key: 'name', label: 'Name', type: 'name' as const }] });
  // The other project made the same two templates under its own ids.
  const project = [place('tmpl_loc_here'), item('tmpl_item_here', 'tmpl_loc_here')];

  it.each([
    ['the referenced template comes first in the package', [place('tmpl_loc'), item('tmpl_item', 'tmpl_loc')]],
    ['the referenced template comes after it', [item('tmpl_item', 'tmpl_loc'), place('tmpl_loc')]],
    ['the referenced template is not in the package', [item('tmpl_item', 'tmpl_loc')]],
  ])('match the project’s own when %s', (_name, incoming) => {
    const { templates, map } = mergeEntityTemplates(project, incoming);
    expect(templates).toEqual(project);
    expect(map.get('tmpl_item')).toBe('tmpl_item_here');
  });

  it('another template is added, listing the project’s template that its target matched', () => {
    const { templates, map } = mergeEntityTemplates(project, [place('tmpl_loc'), item('tmpl_item', 'tmpl_loc', true)]);
    expect(templates.map((t) => t.id)).toEqual(['tmpl_loc_here', 'tmpl_item_here', 'tmpl_item']);
    expect(map.get('tmpl_loc')).toBe('tmpl_loc_here');
    expect(templates[2].fields[1].targetTemplateId).toBe('tmpl_loc_here');
  });

  it('a package item listing a place imports into another project without a second Item template', () => {
    const source = newProject('Source');
    const root = source.data.rootFlowId;
    const loc = source.data.entityTemplates.find((t) => t.name === 'Location')!;
    const itemTemplate = source.data.entityTemplates.find((t) => t.name === 'Item')!;
    source.data.entities = [
      { id: 'ent_cave', templateId: loc.id, data: { name: 'Cave' } },
      { id: 'ent_lamp', templateId: itemTemplate.id, data: { name: 'Lamp', spawnLocations: ['ent_cave'] } },
    ];
    source.data.flows[root].nodes.push(card('node_take', 'inventory', { inventory: { entityId: 'ent_lamp', operation: 'give', quantity: 1 } }));
    const target = newProject('Target');
    expect(target.data.entityTemplates.map((t) => t.id)).not.toContain(itemTemplate.id);
    const incoming = parseCanvasPackage(renderCanvasPackage(buildCanvasPackage(source, root)));
    const d = applyCanvasPackage(target, target.data.rootFlowId, incoming, { x: 0, y: 0 }).project.data;
    expect(d.entityTemplates.map((t) => t.name)).toEqual(target.data.entityTemplates.map((t) => t.name));
    const lamp = d.entities.find((e) => e.data.name === 'Lamp')!;
    expect(d.entityTemplates.find((t) => t.id === lamp.templateId)?.name).toBe('Item');
  });
});

