import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FlowNode } from '@/lib/model';
import { useProjectStore } from './projectStore';
import { expectRefused, openFreshProject, project, store, undoDepth } from './testing/storeHarness';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
});
afterEach(() => vi.useRealTimers());

const variables = () => project().data.variables;
const templateOf = (name: string) => project().data.entityTemplates.find((t) => t.name === name)!;
const entity = (id: string) => project().data.entities.find((e) => e.id === id)!;

describe('variables', () => {
  it('new variables get unique names, newest first; sets get New set, New set_2, New set_3', async () => {
    await openFreshProject();
    store().addVariable();
    store().addVariable();
    store().addVariable();
    expect(variables().map((v) => v.name)).toEqual(['new_variable_3', 'new_variable_2', 'new_variable']);
    store().addVariableSet();
    store().addVariableSet();
    store().addVariableSet();
    expect(project().data.variableSets.map((s) => s.name)).toEqual(['Gameplay', 'New set', 'New set_2', 'New set_3']);
    const id = store().createVariable('  Gold coins ', 'integer');
    expect(variables()[0]).toMatchObject({ id, name: 'Gold coins', type: 'integer', defaultValue: 0 });
  });

  it('refuses bad arguments and edits of derived variables', async () => {
    await openFreshProject();
    const task: FlowNode = { id: 'node_task', kind: 'task', position: { x: 0, y: 0 }, data: { label: 'Door' } };
    store().addFlowNode(task);
    const derived = variables().find((v) => v.source?.kind === 'task_link')!.id;
    const plain = store().addVariable();
    store().updateVariableSource(plain, { kind: 'inventory_link', entityId: null });
    vi.advanceTimersByTime(1000);
    const refusals: (() => unknown)[] = [
      () => store().addVariable('varset_missing'),
      () => store().createVariable('x', 'decimal' as never),
      () => store().updateVariableName(derived, 'x'),
      () => store().updateVariableValue(derived, 'completed'),
      () => store().removeVariable(derived),
      () => store().assignVariableSet(derived, project().data.variableSets[0].id),
      () => store().changeVariableType(derived, 'boolean'),
      () => store().updateVariableValue(plain, Number.NaN),
      () => store().updateVariableSource(plain, { kind: 'stored' }),
      () => store().reorderVariables(0, 0),
      () => store().reorderVariables(0, 9),
      () => store().removeVariableSet(project().data.variableSets[0].id === 'x' ? 'x' : 'varset_missing'),
      () => store().updateVariableSetName('varset_missing', 'x'),
    ];
    for (const run of refusals) expectRefused(run);
  });

  it('an inventory-linked variable stays integer 0 whatever type is asked', async () => {
    await openFreshProject();
    const id = store().addVariable();
    store().updateVariableSource(id, { kind: 'inventory_link', entityId: null });
    expect(variables().find((v) => v.id === id)).toMatchObject({ type: 'integer', defaultValue: 0 });
    store().changeVariableType(id, 'string');
    expect(variables().find((v) => v.id === id)).toMatchObject({ type: 'integer', defaultValue: 0 });
  });

  it.each([
    ['integer', 2.7, 2], ['integer', -2.5, -2], ['integer', -0.4, 0], ['integer', 4, 4], ['float', 2.7, 2.7],
  ] as const)('a %s default given %s stores %s', async (type, typed, kept) => {
    await openFreshProject();
    const id = store().addVariable();
    store().changeVariableType(id, type);
    store().updateVariableValue(id, typed);
    expect(variables().find((v) => v.id === id)!.defaultValue).toBe(kept);
  });

  it('removing the only set does nothing; removing another moves its variables to the first other set', async () => {
    await openFreshProject();
    const only = project().data.variableSets[0].id;
    expectRefused(() => store().removeVariableSet(only));
    store().addVariableSet();
    const second = project().data.variableSets[1].id;
    const v = store().addVariable(second);
    store().removeVariableSet(second);
    expect(variables().find((x) => x.id === v)!.setId).toBe(only);
  });
});

describe('entities', () => {
  it('fields get unique keys, renaming a key onto another changes nothing, tags follow the name', async () => {
    await openFreshProject();
    const tmpl = store().addEntityTemplate('  Guard ');
    store().addEntityTemplateField(tmpl, 'string');
    store().addEntityTemplateField(tmpl, 'enum');
    const fields = () => project().data.entityTemplates.find((t) => t.id === tmpl)!.fields;
    expect(fields().map((f) => f.key)).toEqual(['name', 'gameplayTags', 'field', 'field_1']);
    expectRefused(() => store().updateEntityTemplateField(tmpl, 'field', { key: 'name' }));
    const e = store().addEntity(tmpl);
    expect(entity(e).data.field_1).toBe('Option A');
    store().updateEntityField(e, 'name', 'Mara Lind');
    expect(entity(e).data.gameplayTags).toBe('Guard.Mara_Lind');
    store().updateEntityField(e, 'gameplayTags', 'npc.mara');
    store().updateEntityField(e, 'name', 'Mara');
    expect(entity(e).data.gameplayTags).toBe('npc.mara');
    store().updateEntityTemplateField(tmpl, 'field', { key: 'rank', type: 'integer' });
    expect(entity(e).data.rank).toBe(0);
    expect(Object.hasOwn(entity(e).data, 'field')).toBe(false);
  });

  it('CSV import: updates matching rows, creates the rest (an id of another template makes a new entity)', async () => {
    await openFreshProject();
    const character = templateOf('Character').id;
    const item = templateOf('Item').id;
    const hero = store().addEntity(character);
    const sword = store().addEntity(item);
    const result = store().applyEntityCsvImport(character, [
      { action: 'update', id: hero, data: { name: 'Hero', age: '31.7' } },
      { action: 'error', data: { name: 'Broken' } },
      { action: 'create', id: sword, data: { name: 'Not a sword' } },
      { action: 'create', data: { name: 'Villager' } },
    ]);
    expect(result).toMatchObject({ created: 2, updated: 1, firstEntityId: hero });
    expect(entity(hero).data).toMatchObject({ name: 'Hero', age: 31 });
    const names = project().data.entities.filter((e) => e.templateId === character).map((e) => e.data.name);
    expect(names).toEqual(['Hero', 'Not a sword', 'Villager']);
    expect(entity(sword).templateId).toBe(item);
    expect(store().applyEntityCsvImport('tmpl_missing', [{ action: 'create', data: {} }])).toEqual({ created: 0, updated: 0 });
  });

  it('removing an entity drops it from reference lists; reordering stays inside the template', async () => {
    await openFreshProject();
    const location = templateOf('Location').id;
    const item = templateOf('Item').id;
    const town = store().addEntity(location);
    const keyItem = store().addEntity(item);
    const castle = store().addEntity(location);
    store().updateEntityField(keyItem, 'spawnLocations', [town, castle]);
    expect(entity(keyItem).data.spawnLocations).toEqual([town, castle]);
    store().reorderEntitiesInTemplate(location, 0, 1);
    expect(project().data.entities.map((e) => e.id)).toEqual([castle, keyItem, town]);
    store().removeEntity(town);
    expect(entity(keyItem).data.spawnLocations).toEqual([castle]);
  });
});

describe('refused entity and asset arguments', () => {
  it('entity actions refuse bad arguments without an edit', async () => {
    await openFreshProject();
    const tmpl = templateOf('Character').id;
    const e = store().addEntity(tmpl);
    vi.advanceTimersByTime(1000);
    const refusals: (() => unknown)[] = [
      () => expect(store().addEntity('tmpl_missing')).toBe(''),
      () => store().updateEntityTemplateName('tmpl_missing', 'x'),
      () => store().addEntityTemplateField(tmpl, 'colour' as never),
      () => store().updateEntityTemplateField(tmpl, 'missing', { label: 'x' }),
      () => store().updateEntityTemplateField(tmpl, 'name', { type: 'bogus' as never }),
      () => store().removeEntityTemplateField(tmpl, 'missing'),
      () => store().reorderEntityTemplateFields(tmpl, 0, 99),
      () => store().reorderEntityTemplates(1, 1),
      () => store().removeEntityTemplate('tmpl_missing'),
      () => store().updateEntityField(e, 'not_a_field', 'x'),
      () => store().applyEntityData(e, 'x' as never),
      () => store().updateEntityImage('entity_missing', 'asset_x'),
      () => store().updateEntityColor(e, 5 as never),
      () => store().removeEntity('entity_missing'),
      () => store().reorderEntitiesInTemplate(tmpl, 0, 0),
    ];
    for (const run of refusals) expectRefused(run);
  });

  it('asset actions refuse bad arguments without an edit or a file operation', async () => {
    const services = await openFreshProject();
    const general = project().data.assetFolders[0].id;
    vi.advanceTimersByTime(1000);
    const refusals: (() => unknown)[] = [
      () => store().addAssetFolder('folder_missing', 'x'),
      () => store().addAssetFolder(null, 'x', 'music' as never),
      () => store().renameAssetFolder(general, '   '),
      () => store().renameAssetFolder('folder_missing', 'x'),
      () => store().removeAssetFolder('folder_missing'),
      () => store().importAsset('folder_missing', { name: 'x', kind: 'image', mimeType: 'image/png', fileName: 'x.png', bytes: new Uint8Array() }),
      () => store().importAsset(general, { name: 'x', kind: 'image', mimeType: 'image/png', fileName: 'x.png', bytes: [1, 2] as never }),
      () => store().setAssetSketchSymbol('asset_missing', null),
      () => store().renameAsset('asset_missing', 'x'),
      () => store().moveAsset('asset_missing', general),
      () => store().removeAsset('asset_missing'),
    ];
    for (const run of refusals) expectRefused(run);
    expect(services.storage.writeAssetBytes).not.toHaveBeenCalled();
    expect(services.storage.ensureAssetFolders).not.toHaveBeenCalled();
  });
});

describe('assets', () => {
  const file = (fileName: string, bytes = new Uint8Array([1, 2, 3])) => ({
    name: fileName.replace(/\.[^.]+$/, ''),
    kind: 'image',
    mimeType: 'image/png',
    fileName,
    bytes,
  });

  it('importing writes the file, keeps paths apart and saves at once', async () => {
    const services = await openFreshProject();
    const folder = project().data.assetFolders[0].id;
    const a = await store().importAsset(folder, file('map.png'));
    const b = await store().importAsset(folder, file('map.png'));
    const paths = project().data.assets.map((x) => x.filePath);
    expect(paths).toEqual(['assets/General/map.png', 'assets/General/map_2.png']);
    expect(services.storage.writeAssetBytes).toHaveBeenCalledTimes(2);
    expect(store().saveStatus).toBe('saved');
    store().renameAsset(a, '   ');
    expect(project().data.assets[0].name).toBe('map');
    expect(b).not.toBe(a);
  });

  it('under the merge lock nothing happens, but the id is still returned', async () => {
    const services = await openFreshProject();
    const folder = project().data.assetFolders[0].id;
    store().setGitMergeLock(store().projectPath!, 'checking', 'panel');
    const id = await store().importAsset(folder, file('x.png'));
    expect(id).toMatch(/^asset_/);
    expect(project().data.assets).toHaveLength(0);
    expect(services.storage.writeAssetBytes).not.toHaveBeenCalled();
    await expect(store().updateAssetTextContent('asset_x', 'hi')).rejects.toThrow('MERGE_IN_PROGRESS');
  });

  it('removing the last folder does nothing; removing a root moves children and deletes its assets with card references', async () => {
    await openFreshProject();
    const general = project().data.assetFolders[0].id;
    expectRefused(() => void store().removeAssetFolder(general));
    const other = await store().addAssetFolder(null, 'Other');
    const child = await store().addAssetFolder(general, 'Child');
    const asset = await store().importAsset(general, file('face.png'));
    const card: FlowNode = { id: 'node_line', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: '', imageAssetId: asset, voiceAssetId: asset } };
    store().addFlowNode(card);
    await store().removeAssetFolder(general);
    expect(project().data.assetFolders.map((f) => [f.id, f.parentId])).toEqual([
      [other, null],
      [child, other],
    ]);
    expect(project().data.assets).toHaveLength(0);
    const line = project().data.flows[project().data.rootFlowId].nodes[0];
    expect(line.data.imageAssetId).toBeUndefined();
    expect(line.data.voiceAssetId).toBeUndefined();
  });

  it('document text: too large fails and writes nothing; on the desktop it is not undoable', async () => {
    const services = await openFreshProject();
    const docs = project().data.documentFolders[0].id;
    const doc = await store().importAsset(docs, { name: 'notes', kind: 'document', mimeType: 'text/plain', fileName: 'notes.txt', bytes: new Uint8Array() });
    const writes = vi.mocked(services.storage.writeAssetBytes).mock.calls.length;
    await expect(store().updateAssetTextContent(doc, 'x'.repeat(10_485_761))).rejects.toThrow('TOO_LARGE');
    expect(vi.mocked(services.storage.writeAssetBytes).mock.calls.length).toBe(writes);
    const depth = undoDepth();
    const status = store().saveStatus;
    await store().updateAssetTextContent(doc, 'Hello');
    expect(undoDepth()).toBe(depth);
    expect(store().saveStatus).toBe(status);
    await expect(store().updateAssetTextContent('asset_missing', 'x')).rejects.toThrow('READ_FAILED');
  });

  it('moving an asset between trees changes folder and path', async () => {
    const services = await openFreshProject();
    const general = project().data.assetFolders[0].id;
    const docs = project().data.documentFolders[0].id;
    const a = await store().importAsset(general, file('plan.png'));
    await store().moveAsset(a, docs);
    expect(project().data.assets[0]).toMatchObject({ folderId: docs, filePath: 'documents/Documents/plan.png' });
    expect(services.storage.moveAssetFile).toHaveBeenCalledWith(project().meta.id, 'assets/General/plan.png', 'documents/Documents/plan.png');
  });
});
