import { describe, expect, it } from 'vitest';
import { ProjectValidationError } from '@/lib/model/validate';
import type { Project } from '@/lib/model';
import { normalizeProject } from '@/lib/model/normalize';
import { projectFromFiles, projectToFiles, projectToSharedFiles } from './projectFiles';
import { card, link, sampleProject } from './testProject';

function filesOf(project: Project): Map<string, string> {
  return projectToFiles(project);
}

function without(files: Map<string, string>, ...paths: string[]): Map<string, string> {
  const copy = new Map(files);
  for (const p of paths) copy.delete(p);
  return copy;
}

describe('projectToFiles', () => {
  it('lists the files in the fixed order, shared files without private notes', () => {
    const project = sampleProject();
    const paths = [...filesOf(project).keys()];
    const kinds = paths.map((p) =>
      p === 'project.json' ? 'manifest' : p.startsWith('variables/') ? 'set' : p.startsWith('flows/') ? 'flow' : p.split('/')[0],
    );
    expect(kinds.filter((k, i) => kinds[i - 1] !== k)).toEqual([
      'manifest',
      'set',
      'assets',
      'documents',
      'assets',
      'story',
      'flow',
      '.quillmark',
      'templates',
      'entities',
    ]);
    expect([...projectToSharedFiles(project).keys()]).toEqual(paths.filter((p) => p !== '.quillmark/private-notes.json'));
    const assets = JSON.parse(filesOf(project).get('assets/assets.json')!).assets;
    expect(assets[0].dataUrl).toBeUndefined();
  });

  it('keeps a private note and its link out of the flow file, as an annotation edge', () => {
    const project = sampleProject();
    const root = project.data.flows[project.data.rootFlowId]!;
    const files = filesOf(project);
    const disk = JSON.parse(files.get(`flows/${root.id}.json`)!);
    const notes = JSON.parse(files.get('.quillmark/private-notes.json')!);
    const secret = root.nodes.find((n) => n.data.label === 'Only for me')!;
    const shared = root.nodes.find((n) => n.data.label === 'For the team')!;
    expect(disk.nodes.map((n: { id: string }) => n.id)).not.toContain(secret.id);
    expect(disk.nodes.map((n: { id: string }) => n.id)).toContain(shared.id);
    const slice = notes.flows[root.id];
    expect(slice.nodes.map((n: { id: string }) => n.id)).toEqual([secret.id]);
    expect(slice.edges).toHaveLength(1);
    expect(slice.edges[0]).toMatchObject({ kind: 'annotation', autoRoute: false, targetHandle: 'annotation-in', sourceHandle: 'right' });
    const publicLink = disk.edges.find((e: { source: string }) => e.source === shared.id);
    expect(publicLink).toMatchObject({ kind: 'annotation', autoRoute: false, sourceHandle: 'annotation-out', targetHandle: 'left' });
  });
});

describe('projectFromFiles', () => {
  const project = sampleProject();
  const files = filesOf(project);

  it('keeps the template and entity order whatever order the folder lists its files in', () => {
    const base = sampleProject();
    const [first, ...rest] = base.data.entityTemplates;
    const templates = [...rest, first!].map((t, i) => ({ ...t, id: `tmpl_${'zyxw'[i]}` }));
    const entities = ['entity_b', 'entity_c', 'entity_a'].map((id) => ({ ...base.data.entities[0]!, id, templateId: templates[0]!.id }));
    const ordered: Project = { ...base, data: { ...base.data, entityTemplates: templates, entities } };
    const reversed = new Map([...filesOf(ordered)].reverse());
    const loaded = projectFromFiles(reversed);
    expect(loaded.data.entityTemplates.map((t) => t.id)).toEqual(templates.map((t) => t.id));
    expect(loaded.data.entities.map((e) => e.id)).toEqual(['entity_b', 'entity_c', 'entity_a']);
    // A manifest without the order (an older project): path order, the same on every machine.
    const manifest = JSON.parse(reversed.get('project.json')!);
    delete manifest.entityTemplateOrder;
    delete manifest.entityOrder;
    const old = projectFromFiles(new Map([...reversed, ['project.json', JSON.stringify(manifest)]]));
    expect(old.data.entityTemplates.map((t) => t.id)).toEqual(templates.map((t) => t.id).sort());
    expect(old.data.entities.map((e) => e.id)).toEqual(['entity_a', 'entity_b', 'entity_c']);
  });
  const rootPath = `flows/${project.data.rootFlowId}.json`;

  it('fails with the exact texts', () => {
    const cases: [string, Map<string, string> | Record<string, string>, RegExp][] = [
      ['missing manifest', without(files, 'project.json'), /^Missing project file: project\.json$/],
      ['missing asset list', without(files, 'assets/assets.json'), /^Missing project file: assets\/assets\.json$/],
      ['missing asset folders', without(files, 'assets/asset-folders.json'), /^Missing project file: assets\/asset-folders\.json$/],
      [
        'id mismatch',
        new Map([...files, ['flows/flow_x.json', files.get(rootPath)!.replace(project.data.rootFlowId, 'flow_y')]]),
        /^Project file id mismatch: flows\/flow_x\.json$/,
      ],
      ['duplicate id', new Map([...files, ['flows/other.json', files.get(rootPath)!]]), new RegExp(`^Duplicate project id: ${project.data.rootFlowId}$`)],
      [
        'duplicates in any folder come before a name mismatch',
        new Map([
          ['flows/flow_x.json', files.get(rootPath)!],
          ...files,
          ...[...files].filter(([p]) => p.startsWith('templates/')).slice(0, 1).map(([, t]) => ['templates/copy.json', t] as [string, string]),
        ]),
        /^Duplicate project id: /,
      ],
      [
        'duplicate path',
        Object.fromEntries([...files, [rootPath.replace('/', '\\'), files.get(rootPath)!]]),
        new RegExp(`^Duplicate normalized project path: ${rootPath}$`),
      ],
    ];
    for (const [note, input, error] of cases) expect(() => projectFromFiles(input), note).toThrow(error);
    expect(() => projectFromFiles(new Map([...files, ['project.json', '{']]))).toThrow(SyntaxError);
  });

  it('refuses shapes the reader cannot take, in the validator\'s format', () => {
    const setPath = [...files.keys()].find((p) => p.endsWith('.variables.json'))!;
    const cases: [string, Map<string, string>, RegExp][] = [
      ['a set folder copied by hand', new Map([...files, [setPath.replace(/^variables\/[^/]+/, 'variables/Copy'), files.get(setPath)!]]), /^Duplicate project id: varset_/],
      ['project.json holding null', new Map([...files, ['project.json', 'null']]), /^meta: Invalid input$/],
      ['a null asset folder', new Map([...files, ['assets/asset-folders.json', '{"folders":[null]}']]), /^data\.assetFolders\.0: Invalid input$/],
      ['a null document folder', new Map([...files, ['documents/document-folders.json', '{"folders":[{"id":"f","name":"D","parentId":null},null]}']]), /^data\.documentFolders\.1: Invalid input$/],
    ];
    for (const [note, input, error] of cases) {
      expect(() => projectFromFiles(input), note).toThrow(error);
      expect(() => projectFromFiles(input), note).toThrow(note.startsWith('a set') ? Error : ProjectValidationError);
    }
    for (const key of ['variableSets', 'assetFolders', 'documentFolders']) {
      const raw = { ...project, data: { ...project.data, [key]: [null] } } as unknown as Project;
      expect(() => normalizeProject(raw), key).toThrow(new RegExp(`^data\\.${key}\\.0: Invalid input$`));
      expect(() => normalizeProject(raw), key).toThrow(ProjectValidationError);
    }
  });

  it('reads only the set files when a legacy combined file lies beside them, and the legacy file alone otherwise', () => {
    const legacy = JSON.stringify({ variableSets: [{ id: 'varset_legacy', name: 'Legacy', description: '' }], variables: [] });
    const both = projectFromFiles(new Map([...files, ['variables.json', legacy]]));
    expect(both.data.variableSets.map((s) => s.id)).toEqual(project.data.variableSets.map((s) => s.id));
    const setPaths = [...files.keys()].filter((p) => p.startsWith('variables/'));
    const onlyLegacy = projectFromFiles(new Map([...without(files, ...setPaths), ['variables.json', legacy]]));
    expect(onlyLegacy.data.variableSets.map((s) => s.id)).toEqual(['varset_legacy']);
  });

  it('ignores a file one folder deeper and reads a folder without documents and story files', () => {
    const deeper = projectFromFiles(new Map([...files, ['flows/old/flow_z.json', '{"not":"a flow"}']]));
    expect(Object.keys(deeper.data.flows).sort()).toEqual(Object.keys(project.data.flows).sort());
    const bare = projectFromFiles(without(files, 'documents/document-folders.json', 'story/story-cards.json'));
    expect(bare.data.storyCards).toEqual([]);
    expect(bare.data.documentFolders).toHaveLength(1);
  });

  it('files a document in a document sub-folder there, and an image from a document folder in the first asset folder', () => {
    const docs = [
      { id: 'folder_docs', name: 'Documents', parentId: null },
      { id: 'folder_notes', name: 'Notes', parentId: 'folder_docs' },
    ];
    const assets = [
      { id: 'asset_doc', folderId: 'folder_notes', name: 'Plan', kind: 'document', mimeType: 'application/pdf', filePath: 'documents/Documents/Notes/Plan.pdf', createdAt: project.meta.createdAt },
      { id: 'asset_img', folderId: 'folder_notes', name: 'Pic', kind: 'image', mimeType: 'image/png', filePath: '', createdAt: project.meta.createdAt },
    ];
    const loaded = projectFromFiles(
      new Map([...files, ['documents/document-folders.json', JSON.stringify({ folders: docs })], ['assets/assets.json', JSON.stringify({ assets })]]),
    );
    expect(loaded.data.assets.find((a) => a.id === 'asset_doc')!.folderId).toBe('folder_notes');
    const img = loaded.data.assets.find((a) => a.id === 'asset_img')!;
    expect(img.folderId).toBe(project.data.assetFolders[0]!.id);
    expect(img.filePath).toBe('assets/General/Pic.png');
  });

  it('rejects a project that fails validation', () => {
    const manifest = JSON.parse(files.get('project.json')!);
    manifest.meta.name = 42;
    expect(() => projectFromFiles(new Map([...files, ['project.json', JSON.stringify(manifest)]]))).toThrow(ProjectValidationError);
  });

  it('round-trips a card whose data carries a "__proto__" key', () => {
    const root = project.data.flows[project.data.rootFlowId]!;
    const odd = card('dialogue', 'odd', 0, 0);
    (odd.data as Record<string, unknown>) = JSON.parse('{"label":"odd","__proto__":{"x":1}}');
    const withOdd = { ...project, data: { ...project.data, flows: { ...project.data.flows, [root.id]: { ...root, nodes: [...root.nodes, odd], edges: [...root.edges, link(root.nodes[0]!, odd)] } } } };
    const text = filesOf(withOdd).get(rootPath)!;
    expect(text).toContain('"__proto__": {');
    const back = projectFromFiles(filesOf(withOdd));
    const node = back.data.flows[root.id]!.nodes.find((n) => n.id === odd.id)!;
    expect(Object.prototype.hasOwnProperty.call(node.data, '__proto__')).toBe(true);
  });
});
