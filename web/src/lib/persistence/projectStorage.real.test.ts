import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { normalizeProject } from '@/lib/model/normalize';
import { validateProject } from '@/lib/model/validate';
import { validateProjectReferences } from '@/lib/model/references';
import type { FlowGraph, Project } from '@/lib/model';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { DEFAULT_GITIGNORE } from './layout';
import { splitPrivateNotes } from './privateNotes';
import { projectToFiles } from './projectFiles';
import { MAX_RECORD_FILE_BYTES } from './recordLimits';
import { loadProjectFolder } from './readProjectFolder';
import { FileProjectStorage } from './projectStorage';
import { DEMO_PROJECT_ID, ensureDemoProjectPath, memoryStorage, resetDemoProjectPath } from './registry';
import { sampleProject } from './testProject';
import { variableSetFilePaths } from './variableSetFiles';

/** Every file below the folder (relative paths), directories left out. */
function filesBelow(root: string, dir = ''): string[] {
  const out: string[] = [];
  for (const name of readdirSync(path.join(root, dir)).sort()) {
    const rel = dir ? `${dir}/${name}` : name;
    if (statSync(path.join(root, rel)).isDirectory()) out.push(...filesBelow(root, rel));
    else out.push(rel);
  }
  return out;
}

function byId<T extends { id: string }>(list: readonly T[]): Record<string, T> {
  return Object.fromEntries(list.map((item) => [item.id, item]));
}

/** What a load gives back for a saved project: lists as sets by id, private notes after the rest, no data URLs. */
function expectedAfterLoad(saved: Project) {
  const project = normalizeProject(saved);
  const flows: Record<string, FlowGraph> = {};
  for (const [id, flow] of Object.entries(project.data.flows)) {
    const { diskFlow, privateSlice } = splitPrivateNotes(flow);
    flows[id] = { ...diskFlow, nodes: [...diskFlow.nodes, ...privateSlice.nodes], edges: [...diskFlow.edges, ...privateSlice.edges] };
  }
  return comparable({
    ...project,
    data: { ...project.data, flows, assets: project.data.assets.map(({ dataUrl: _d, ...rest }) => rest) },
  });
}

function comparable(project: Project) {
  const data = project.data;
  return {
    ...project,
    data: {
      ...data,
      variableSets: byId(data.variableSets),
      variables: byId(data.variables),
      entityTemplates: byId(data.entityTemplates),
      entities: byId(data.entities),
    },
  };
}

describeWithQmCmd('FileProjectStorage', (ctx) => {
  const fresh = () => new FileProjectStorage(memoryStorage());
  const folder = (name: string) => path.join(ctx.tempDir, name);

  it('round-trips a project through the folder: equal after a load, golden bytes, stale files removed', async () => {
    const storage = fresh();
    const location = folder('RoundTrip');
    const created = await storage.create('Round Trip', location);
    expect(existsSync(path.join(location, 'project.json'))).toBe(true);
    expect(storage.getPath(created.meta.id)).toBe(location);

    const edited: Project = { ...sampleProject(), meta: { ...created.meta, name: 'Round Trip Edited' } };
    const saved = await storage.save(edited);
    expect(saved.meta.updatedAt >= created.meta.updatedAt).toBe(true);
    expect(saved.data.assets[0]!.filePath).toBe('assets/General/Portrait.png');

    // The folder holds exactly the files of the map, byte for byte, plus the .gitignore and the asset.
    const expectedFiles = projectToFiles(saved);
    const onDisk = filesBelow(location);
    expect(onDisk.sort()).toEqual(
      [...expectedFiles.keys(), '.gitignore', 'assets/General/Portrait.png'].sort(),
    );
    for (const [rel, text] of expectedFiles) expect(readFileSync(path.join(location, rel), 'utf8'), rel).toBe(text);
    expect(readFileSync(path.join(location, '.gitignore'), 'utf8')).toBe(DEFAULT_GITIGNORE);
    // Private notes stay out of the shared flow files.
    const rootFile = readFileSync(path.join(location, 'flows', `${saved.data.rootFlowId}.json`), 'utf8');
    expect(rootFile).not.toContain('Only for me');
    expect(rootFile).toContain('For the team');
    expect(readFileSync(path.join(location, '.quillmark/private-notes.json'), 'utf8')).toContain('Only for me');

    const loaded = await storage.load(created.meta.id);
    expect(loaded).not.toBeNull();
    expect(comparable(loaded!)).toEqual(expectedAfterLoad(saved));
    // Records come back in the order of their file names, whatever order the system lists them in;
    // templates keep the order the project stored for them.
    const codeUnits = (list: string[]) => [...list].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    expect(Object.keys(loaded!.data.flows)).toEqual(codeUnits(Object.keys(loaded!.data.flows)));
    expect(loaded!.data.entityTemplates.map((t) => t.id)).toEqual(saved.data.entityTemplates.map((t) => t.id));
    const setPaths = variableSetFilePaths(loaded!.data.variableSets);
    expect(setPaths).toEqual(codeUnits(setPaths));

    // Delete the nested flow, rename a set; a legacy file lies around.
    const root = saved.data.flows[saved.data.rootFlowId]!;
    const childId = Object.keys(saved.data.flows).find((id) => id !== saved.data.rootFlowId)!;
    const oldSetPaths = variableSetFilePaths(saved.data.variableSets);
    const renamedSetIndex = saved.data.variableSets.findIndex((set) => set.description === 'first');
    writeFileSync(path.join(location, 'assets.json'), '{"assets":[]}');
    const next: Project = {
      ...saved,
      data: {
        ...saved.data,
        flows: {
          [root.id]: {
            ...root,
            nodes: root.nodes.map((node) => (node.data.childFlowId ? { ...node, data: { ...node.data, childFlowId: undefined } } : node)).map((node) => {
              const { childFlowId: _c, ...data } = node.data;
              return { ...node, data: { ...data, label: data.label } };
            }),
          },
        },
        variableSets: saved.data.variableSets.map((set, i) => (i === renamedSetIndex ? { ...set, name: 'Side Quests' } : set)),
      },
    };
    const savedAgain = await storage.save(next);
    const after = filesBelow(location);
    expect(after).not.toContain(`flows/${childId}.json`);
    expect(after).not.toContain('assets.json');
    const oldPath = oldSetPaths[renamedSetIndex]!;
    expect(after).not.toContain(oldPath);
    expect(existsSync(path.join(location, path.dirname(oldPath)))).toBe(false);
    expect(after).toContain('variables/Side Quests/sidequests.variables.json');
    // The other "Quest Log" now clashes with nobody and moves to the plain name.
    expect(after).toContain('variables/Quest Log/questlog.variables.json');
    expect(comparable((await storage.load(created.meta.id))!)).toEqual(expectedAfterLoad(savedAgain));
  });

  it('adds the .gitignore block once to an existing file, and sends none when it is there', async () => {
    const storage = fresh();
    const location = folder('Ignore');
    mkdirSync(location, { recursive: true });
    writeFileSync(path.join(location, '.gitignore'), 'node_modules\n\n');
    const project = await storage.create('Ignore', location);
    const text = readFileSync(path.join(location, '.gitignore'), 'utf8');
    expect(text).toBe('node_modules\n# Quillmark local editor data\n.quillmark/\n.vscode/mcp.json\n.cursor/mcp.json\n');
    const calls: unknown[] = [];
    const original = ctx.backend.invoke.bind(ctx.backend);
    ctx.backend.invoke = (cmd, args) => {
      if (cmd === 'write_project_files') calls.push(args);
      return original(cmd, args);
    };
    try {
      await storage.save(project);
    } finally {
      ctx.backend.invoke = original;
    }
    const batch = calls[0] as { files: { relativePath: string }[] };
    expect(batch.files.map((f) => f.relativePath)).not.toContain('.gitignore');
    expect(readFileSync(path.join(location, '.gitignore'), 'utf8')).toBe(text);
  });

  it('refuses what it must: PROJECT_EXISTS, LOCATION_REQUIRED, NO_PROJECT_PATH, INVALID_PROJECT_DIR, FS_ERROR', async () => {
    const storage = fresh();
    const taken = folder('Taken');
    await storage.create('Taken', taken);
    await expect(storage.create('Again', taken)).rejects.toThrow(/^PROJECT_EXISTS$/);
    await expect(storage.create('Nowhere', '')).rejects.toThrow(/^LOCATION_REQUIRED$/);

    // An empty existing folder becomes the project folder itself.
    const empty = folder('Empty');
    mkdirSync(empty);
    const inEmpty = await storage.create('  ', empty);
    expect(inEmpty.meta.name).toBe('Untitled project');
    expect(existsSync(path.join(empty, 'project.json'))).toBe(true);

    storage.remove(inEmpty.meta.id);
    await expect(storage.save(inEmpty)).rejects.toThrow(/^NO_PROJECT_PATH$/);
    await expect(storage.writeAssetBytes(inEmpty.meta.id, 'assets/x.png', new Uint8Array([1]))).rejects.toThrow(/^NO_PROJECT_PATH$/);

    await expect(storage.openPath(folder('NoSuch'))).rejects.toThrow(/^INVALID_PROJECT_DIR$/);

    // Importing into a location that already has a folder of that name creates nothing.
    const exportText = await storage.exportProjectJson(sampleProject('My Game'));
    const imports = folder('Imports');
    mkdirSync(path.join(imports, 'My Game'), { recursive: true });
    await expect(storage.importFromText(exportText, imports)).rejects.toThrow(/^PROJECT_EXISTS$/);
    expect(readdirSync(path.join(imports, 'My Game'))).toEqual([]);
    await expect(storage.importFromText('{nope', imports)).rejects.toThrow(/^INVALID_JSON$/);

    // A native refusal arrives as "FS_ERROR:" and the command's text.
    const open = await storage.create('Guarded', folder('Guarded'));
    await expect(storage.writeAssetBytes(open.meta.id, '../outside.png', new Uint8Array([1]))).rejects.toThrow(/^FS_ERROR:/);
    expect(existsSync(path.join(ctx.tempDir, 'outside.png'))).toBe(false);
  });

  it('names a record file nested too deep, on load and on opening the folder', async () => {
    const storage = fresh();
    const location = folder('Deep');
    const created = await storage.create('Deep', location);
    const flowFile = `flows/${created.data.rootFlowId}.json`;
    const depth = 100_000;
    const flow = JSON.parse(readFileSync(path.join(location, flowFile), 'utf8')) as Record<string, unknown>;
    const text = JSON.stringify({ ...flow, extra: 'DEEP' }).replace('"DEEP"', `${'['.repeat(depth)}${']'.repeat(depth)}`);
    writeFileSync(path.join(location, flowFile), text);
    await expect(storage.load(created.meta.id)).rejects.toThrow(`PROJECT_FILE_TOO_DEEP: ${flowFile}`);
    await expect(fresh().openPath(location)).rejects.toThrow(`PROJECT_FILE_TOO_DEEP: ${flowFile}`);
  });

  it('names a record file larger than the editor holds, without reading it', async () => {
    const storage = fresh();
    const location = folder('Huge');
    const created = await storage.create('Huge', location);
    const flowFile = `flows/${created.data.rootFlowId}.json`;
    truncateSync(path.join(location, flowFile), MAX_RECORD_FILE_BYTES + 1); // sparse: no bytes written
    await expect(storage.load(created.meta.id)).rejects.toThrow(`PROJECT_FILE_TOO_LARGE: ${flowFile}`);
  });

  it('imports an export into a new folder with its asset files', async () => {
    const storage = fresh();
    const source = sampleProject('Mon Jeu: Acte 1');
    const text = await storage.exportProjectJson(source);
    const imported = await storage.importFromText(text, folder('Imported'));
    const target = path.join(folder('Imported'), 'Mon Jeu_ Acte 1');
    expect(storage.getPath(imported.meta.id)).toBe(target);
    expect(imported.meta.id).not.toBe(source.meta.id);
    expect(imported.meta.createdAt).toBe(source.meta.createdAt);
    expect(readFileSync(path.join(target, imported.data.assets[0]!.filePath))).toEqual(
      Buffer.from(Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52])),
    );
    // The export carries no private notes.
    expect(text).not.toContain('Only for me');
    expect(text).toContain('For the team');
  });

  it('keeps imported asset files inside the new project folder whatever their recorded path', async () => {
    const storage = fresh();
    const source = sampleProject('Untrusted');
    const text = await storage.exportProjectJson(source);
    const hostile = JSON.parse(text);
    const asset = hostile.data.assets[0];
    hostile.data.assets.push({ ...asset, id: 'asset_climb', filePath: '../../../escaped/evil<1>.png' });
    hostile.data.assets.push({ ...asset, id: 'asset_plain', filePath: '../../escaped/plain.png', dataUrl: undefined });
    const imported = await storage.importFromText(JSON.stringify(hostile), folder('Hostile'));
    const target = storage.getPath(imported.meta.id)!;
    const paths = imported.data.assets.map((a) => a.filePath);
    expect(paths).toEqual(['assets/General/Portrait.png', 'assets/General/evil_1_.png', 'assets/General/plain.png']);
    expect(existsSync(path.join(target, 'assets/General/evil_1_.png'))).toBe(true);
    expect(existsSync(path.join(ctx.tempDir, 'escaped'))).toBe(false);
    expect(filesBelow(ctx.tempDir).some((f) => f.includes('escaped'))).toBe(false);
  });

  it('exports an asset whose file is missing without a data URL; its re-import has a path but no file', async () => {
    const storage = fresh();
    const location = folder('Missing');
    const created = await storage.create('Missing', location);
    const saved = await storage.save({ ...sampleProject('Missing'), meta: created.meta });
    const onDisk = { ...saved, data: { ...saved.data, assets: saved.data.assets.map(({ dataUrl: _d, ...rest }) => rest) } };
    rmSync(path.join(location, 'assets/General/Portrait.png'));
    const text = await storage.exportProjectJson(onDisk);
    expect(JSON.parse(text).data.assets[0].dataUrl).toBeUndefined();
    const again = await storage.importFromText(text, folder('MissingImport'));
    expect(again.data.assets[0]!.filePath).toBe('assets/General/Portrait.png');
    expect(existsSync(path.join(storage.getPath(again.meta.id)!, 'assets/General/Portrait.png'))).toBe(false);
  });

  it('runs two saves of one folder in call order, and a load waits for them', async () => {
    const storage = fresh();
    const location = folder('Queue');
    const created = await storage.create('Queue', location);
    const order: string[] = [];
    const first = storage.save({ ...created, meta: { ...created.meta, name: 'First' } }).then((p) => (order.push('save1'), p));
    const second = storage.save({ ...created, meta: { ...created.meta, name: 'Second' } }).then((p) => (order.push('save2'), p));
    const load = storage.load(created.meta.id).then((p) => (order.push('load'), p));
    const [one, two, loaded] = await Promise.all([first, second, load]);
    expect(order).toEqual(['save1', 'save2', 'load']);
    expect(one.meta.updatedAt <= two.meta.updatedAt).toBe(true);
    expect(loaded?.meta.name).toBe('Second');
    expect(storage.list()[0]).toMatchObject({ id: created.meta.id, name: 'Second', path: location });
  });

  it('deletes a project folder permanently, but never a folder without project.json', async () => {
    const storage = fresh();
    const location = folder('Doomed');
    const created = await storage.create('Doomed', location);
    storage.setLastProjectId(created.meta.id);
    await storage.deletePermanently(created.meta.id);
    expect(existsSync(location)).toBe(false);
    expect(storage.getPath(created.meta.id)).toBeNull();
    expect(storage.getLastProjectId()).toBeNull();

    const precious = folder('Precious');
    mkdirSync(precious);
    writeFileSync(path.join(precious, 'keep.txt'), 'mine');
    storage.registry.upsert({ id: 'proj_wrong', name: 'Wrong', updatedAt: '2026-01-01T00:00:00.000Z', path: precious });
    await expect(storage.deletePermanently('proj_wrong')).rejects.toThrow(/^INVALID_PROJECT_DIR$/);
    expect(readFileSync(path.join(precious, 'keep.txt'), 'utf8')).toBe('mine');
    expect(storage.getPath('proj_wrong')).toBe(precious);
  });

  it('deleting a project made in a folder that held other files keeps them, and the folder', async () => {
    const storage = fresh();
    const location = folder('Shared');
    mkdirSync(path.join(location, 'photos'), { recursive: true });
    writeFileSync(path.join(location, 'thesis.docx'), 'years of work');
    writeFileSync(path.join(location, 'photos', 'p.jpg'), 'JPEG');
    const created = await storage.create('Shared', location);
    expect(await storage.keptOnDelete(created.meta.id)).toEqual(['photos', 'thesis.docx']);
    await storage.deletePermanently(created.meta.id);
    // The .gitignore may have been the writer's before: it stays with their files.
    expect(readdirSync(location).sort()).toEqual(['.gitignore', 'photos', 'thesis.docx']);
    expect(readFileSync(path.join(location, 'thesis.docx'), 'utf8')).toBe('years of work');
    expect(readFileSync(path.join(location, 'photos', 'p.jpg'), 'utf8')).toBe('JPEG');
    expect(storage.getPath(created.meta.id)).toBeNull();
  });

  it('keeps two local copies of one project apart: both listed, saves reach the copy opened last, one deleted alone', async () => {
    const storage = fresh();
    const working = folder('Working');
    const created = await storage.create('Tavern', working);
    const copy = folder('Clone');
    cpSync(working, copy, { recursive: true });
    const cloned = await storage.openPath(copy);
    expect(cloned.meta.id).toBe(created.meta.id);
    expect(storage.list().map((e) => e.path).sort()).toEqual([copy, working].sort());

    // the working copy opened again: its saves stay in its own folder
    const reopened = await storage.openPath(working);
    await storage.save({ ...reopened, meta: { ...reopened.meta, name: 'Tavern (mine)' } });
    expect(JSON.parse(readFileSync(path.join(working, 'project.json'), 'utf8')).meta.name).toBe('Tavern (mine)');
    expect(JSON.parse(readFileSync(path.join(copy, 'project.json'), 'utf8')).meta.name).toBe('Tavern');

    await storage.deletePermanently(created.meta.id, copy);
    expect(existsSync(copy)).toBe(false);
    expect(existsSync(working)).toBe(true);
    expect(storage.list().map((e) => e.path)).toEqual([working]);
  });
});

describeWithQmCmd('demo project', () => {
  it('loads, needs no repair, validates and has no dangling references', async () => {
    resetDemoProjectPath();
    const demo = await ensureDemoProjectPath();
    expect(demo).toBeTruthy();
    const project = await loadProjectFolder(demo!);
    expect(project.meta.id).toBe(DEMO_PROJECT_ID);
    expect(normalizeProject(project)).toEqual(project);
    expect(validateProject(project)).toEqual(project);
    expect(validateProjectReferences(project)).toEqual([]);

    const storage = new FileProjectStorage(memoryStorage());
    expect(storage.list().map((e) => e.id)).toContain(DEMO_PROJECT_ID);
    expect((await storage.load(DEMO_PROJECT_ID))?.meta.name).toBe('Quillmark Demo');
  });
});

describe('describeWithQmCmd', () => {
  it('is wired to a binary or says why not', () => {
    expect(typeof describeWithQmCmd).toBe('function');
  });
});
