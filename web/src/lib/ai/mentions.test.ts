import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setInvokeBackend } from '@/platform';
import { newProject } from '@/lib/model/defaults';
import type { FlowGraph, FlowNode, Project } from '@/lib/model/types';
import {
  appendExternalContext, appendReferencedFiles, buildMentionAppendix, buildMentionCandidates, describeMention,
  filterMentionCandidates, findMentionQuery, handleToDiskPath, listDiskDocumentMentions, mergeMentionCandidates,
  needsExternalContext, readReferencedProjectFiles, resolveMention, type ReferencedFileReader,
} from './mentions';

function node(id: string, label: string, content?: string): FlowNode {
  return { id, kind: 'dialogue', position: { x: 0, y: 0 }, data: { label, ...(content ? { content } : {}) } } as FlowNode;
}

function fixture(): { project: Project; flow: FlowGraph } {
  const project = newProject('Mill');
  const d = project.data;
  d.entityTemplates = [{ id: 'tpl', name: 'Character', fields: [
    { key: 'name', label: 'Name', type: 'string' }, { key: 'bio', label: 'Bio', type: 'text' as never }, { key: 'age', label: 'Age', type: 'number' as never },
  ] }];
  d.entities = [{ id: 'e1', templateId: 'tpl', data: { name: 'Guard', bio: 'x'.repeat(200), age: '' } }];
  d.variableSets = [{ id: 'vs', name: 'Quest State', description: '' }];
  d.variables = [{ id: 'v1', setId: 'vs', name: 'gold', description: '', type: 'integer', defaultValue: 3 } as never];
  const flow = Object.values(d.flows)[0];
  flow.nodes = [node('n1', 'Guard'), node('n2', 'Old Man', 'Welcome, traveller.'), node('n3', '  ')];
  const docs = d.documentFolders[0];
  d.assets = [
    { id: 'a1', folderId: docs.id, name: 'quest', kind: 'document', mimeType: 'text/plain', filePath: 'documents/Documents/quest.txt', createdAt: '' },
    { id: 'a2', folderId: d.assetFolders[0].id, name: 'pic.png', kind: 'image', mimeType: 'image/png', filePath: 'assets/General/pic.png', createdAt: '' },
    { id: 'a3', folderId: docs.id, name: 'empty.md', kind: 'document', mimeType: '', filePath: 'documents/Documents/empty.md', createdAt: '' },
  ];
  return { project, flow };
}

describe('candidates', () => {
  it('entity wins over a card of the same name; sorted without case; text assets only', () => {
    const { project, flow } = fixture();
    const list = buildMentionCandidates(project, flow);
    expect(list.map((m) => [m.handle, m.kind, m.detail])).toEqual([
      ['Documents/empty.md', 'document', 'document · md'],
      ['Documents/quest.txt', 'document', 'document · txt'],
      ['Guard', 'entity', 'Character'],
      ['Old Man', 'flowNode', 'dialogue'],
      ['Quest_State.gold', 'variable', 'integer'],
    ]);
  });

  it('disk candidates skip assets, hostile paths and duplicates, and merge after project candidates', async () => {
    const { project, flow } = fixture();
    setInvokeBackend({ invoke: async () => null });
    const disk = await listDiskDocumentMentions('/p', project, async () => [
      'documents/Documents/quest.txt', 'assets/notes.txt', 'documents/../secret.txt', '/etc/passwd.txt', 'documents/Guard', 'documents\\plan.md',
    ]);
    setInvokeBackend(null);
    expect(disk.map((m) => [m.handle, m.detail, m.diskFilePath])).toEqual([
      ['Assets/notes.txt', 'file · txt · on disk', 'assets/notes.txt'],
      ['etc/passwd.txt', 'file · txt · on disk', 'etc/passwd.txt'],
      ['Guard', 'document · on disk', 'documents/Guard'],
      ['plan.md', 'document · md · on disk', 'documents/plan.md'],
    ]);
    const merged = mergeMentionCandidates(buildMentionCandidates(project, flow), disk);
    expect(merged.filter((m) => m.handle === 'Guard').map((m) => m.kind)).toEqual(['entity']);
    expect(await listDiskDocumentMentions('/p', project, async () => ['assets/x.txt'])).toEqual([]);
  });

  it('"gu" filters handle, label or detail to at most 20', () => {
    const many = Array.from({ length: 30 }, (_, i) => ({ handle: `h${i}`, kind: 'variable' as const, label: `h${i}`, detail: i % 2 ? 'GUARD' : 'x' }));
    expect(filterMentionCandidates([...many, ...many], 'gu')).toHaveLength(20);
    expect(filterMentionCandidates(many, 'gu').every((m) => m.detail === 'GUARD')).toBe(true);
    expect(filterMentionCandidates(many, '  ')).toHaveLength(20);
  });

  it.each([
    ['say @gu', 7, { query: 'gu', start: 4, end: 7 }],
    ['@', 1, { query: '', start: 0, end: 1 }],
    ['a@b@c', 5, { query: 'c', start: 3, end: 5 }],
    ['@guard is', 9, null],
    ['mail me', 7, null],
  ])('findMentionQuery(%j, %d)', (text, caret, expected) => expect(findMentionQuery(text, caret)).toEqual(expected));
});

describe('resolution and description', () => {
  it.each([
    ['plan', null],
    ['plan.md', 'documents/plan.md'],
    ['Assets/notes.txt', 'assets/notes.txt'],
    ['\\notes\\a.txt', 'documents/notes/a.txt'],
    ['../../etc/passwd', null],
    ['Assets/../../x.txt', null],
    ['a//b.txt', null],
    ['x\u0000.txt', null],
    ['C:/Windows/win.ini', null],
  ])('handleToDiskPath(%j)', (handle, path) => expect(handleToDiskPath(handle)).toBe(path));

  it('describes each kind, cutting long values and noting disk-only files', () => {
    const { project, flow } = fixture();
    const d = (h: string) => describeMention(project, flow, resolveMention(project, flow, h)!, '/proj/');
    expect(d('guard')).toBe(`Character entity "Guard"; id=e1; Name: Guard; Bio: ${'x'.repeat(120)}…`);
    expect(d('Assets/notes.txt')).toBe('project text file "Assets/notes.txt"; relativePath=assets/notes.txt; mcpReadPath=/proj/assets/notes.txt; fileOnDiskOnly=true; Read via MCP read_text_file using mcpReadPath when gathering context.');
    expect(d('Documents/quest.txt')).toContain('relativePath=documents/Documents/quest.txt; mcpReadPath=/proj/documents/Documents/quest.txt; Read via');
    expect(d('Quest_State.gold')).toBe('variable Quest_State.gold; type=integer; default=3; set=Quest State');
    expect(d('old man')).toBe('flow card id=n2; kind=dialogue; label="Old Man"; content: Welcome, traveller.');
    expect(describeMention(project, flow, { handle: 'Gone', kind: 'entity', label: 'Gone', entityId: 'nope' })).toBe('Gone (entity, details unavailable)');
  });

  it('the appendix resolves each handle once; "Old Man" is read back as "Old"', () => {
    const { project, flow } = fixture();
    const { appendix, resolved } = buildMentionAppendix(project, flow, 'Use @Guard and @guard with @Old Man and @plan', undefined, { projectPath: '/p' });
    expect(resolved.map((m) => m.handle)).toEqual(['Guard']);
    expect(appendix.split('\n').slice(0, 3)).toEqual([
      '=== @-referenced project resources (from the user prompt) ===',
      'Use these existing resources. Do not invent duplicates when the user @-mentioned them.',
      expect.stringMatching(/^@Guard → Character entity "Guard"; id=e1/),
    ]);
    expect(buildMentionAppendix(project, flow, 'no mentions').appendix).toBe('');
  });

  it.each([
    ['@Documents/quest.txt only', false],
    ['@Quest_State.gold matters', true],
    ['see https://example.org', true],
    ['@plan', false],
  ])('needsExternalContext(%j)', (text, expected) => {
    const { project, flow } = fixture();
    expect(needsExternalContext(project, flow, text, '/p')).toBe(expected);
  });
});

describe('readReferencedProjectFiles', () => {
  const files: Record<string, string> = {
    'documents/Documents/quest.txt': '  The mill burns.  ',
    'documents/Documents/empty.md': ' \n ',
    'assets/notes.txt': 'Notes here',
  };
  const reads: string[] = [];
  const reader: ReferencedFileReader = {
    async readAssetBytes(_root, path) {
      reads.push(path);
      if (!(path in files)) throw new Error('ASSET_NOT_FOUND');
      return new TextEncoder().encode(files[path]);
    },
    async hasSymlinkComponent(_root, path) { return path === 'documents/linked/out.txt'; },
  };
  beforeEach(() => { reads.length = 0; setInvokeBackend({ invoke: async () => null }); });
  afterEach(() => setInvokeBackend(null));

  it('reads each mentioned document once, in order, as blocks', async () => {
    const { project, flow } = fixture();
    const text = await readReferencedProjectFiles(project, flow, '@Documents/quest.txt then @Assets/notes.txt and @documents/quest.txt', '/p', reader);
    expect(text).toBe('Project file @Documents/quest.txt (documents/Documents/quest.txt):\nThe mill burns.\n\n---\n\nProject file @Assets/notes.txt (assets/notes.txt):\nNotes here');
    expect(reads).toEqual(['documents/Documents/quest.txt', 'assets/notes.txt']);
  });

  it.each([
    ['@Documents/empty.md', 'MCP_FILE_NOT_FOUND', 'Documents/empty.md'],
    ['@missing.txt', 'MCP_FILE_READ_FAILED', 'missing.txt'],
    ['@linked/out.txt', 'MCP_FILE_READ_FAILED', 'linked/out.txt'],
  ])('%s fails with %s', async (text, code, handle) => {
    const { project, flow } = fixture();
    await expect(readReferencedProjectFiles(project, flow, text, '/p', reader)).rejects.toMatchObject({ code, message: handle });
  });

  it.each(['../../outside.txt', '../../etc/passwd.txt', 'Assets/../x.txt', 'C:/secrets/a.txt', 'notes/./a.txt'])(
    'a mention of a file outside the project (@%s) fails with MCP_FILE_READ_FAILED and reads nothing',
    async (handle) => {
      const { project, flow } = fixture();
      await expect(readReferencedProjectFiles(project, flow, `Look at @${handle} please`, '/p', reader))
        .rejects.toMatchObject({ code: 'MCP_FILE_READ_FAILED', message: handle });
      expect(reads).toEqual([]);
    },
  );

  it('no folder or no document mention gives null', async () => {
    const { project, flow } = fixture();
    expect(await readReferencedProjectFiles(project, flow, '@Documents/quest.txt', null, reader)).toBeNull();
    expect(await readReferencedProjectFiles(project, flow, '@Guard', '/p', reader)).toBeNull();
  });

  it('refuses more than 10 MiB', async () => {
    const { project, flow } = fixture();
    const big: ReferencedFileReader = { ...reader, readAssetBytes: async () => new Uint8Array(10_485_761).fill(65) };
    await expect(readReferencedProjectFiles(project, flow, '@Documents/quest.txt', '/p', big)).rejects.toMatchObject({ code: 'MCP_FILE_NOT_FOUND' });
  });

  it('formatters leave blank texts out', () => {
    expect(appendReferencedFiles('P', ' f ')).toBe('P\n\n=== Referenced project files ===\nf');
    expect(appendExternalContext('P', ' c ')).toBe('P\n\n=== External context (MCP tools) ===\nc');
    expect(appendReferencedFiles('P', '  ')).toBe('P');
    expect(appendExternalContext('P', null)).toBe('P');
  });
});
