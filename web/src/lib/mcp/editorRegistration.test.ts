import { describe, expect, it } from 'vitest';
import {
  projectMcpServerEntry,
  registerMcpWithEditors,
  upsertEditorMcpFile,
  withProjectMcpEntry,
  type EditorFileAccess,
  type EditorRegistrationAccess,
} from './editorRegistration';

const entry = projectMcpServerEntry('C:\\Res\\mcp-server\\index.js', 'C:\\Games\\My Story');
const entryText = JSON.stringify(entry);

describe('withProjectMcpEntry', () => {
  it.each([
    ['no file', null, `{"servers":{"quillmark":${entryText}}}`],
    ['blank file', '  \n', `{"servers":{"quillmark":${entryText}}}`],
    ['another server kept, entry added last', '{"servers":{"other":{"command":"x"}}}',
      `{"servers":{"other":{"command":"x"},"quillmark":${entryText}}}`],
    ['existing entry replaced in place', '{"servers":{"quillmark":{"old":true},"z":1},"inputs":[]}',
      `{"servers":{"quillmark":${entryText},"z":1},"inputs":[]}`],
    ['servers array replaced by an object', '{"a":1,"servers":[1,2]}', `{"a":1,"servers":{"quillmark":${entryText}}}`],
  ])('%s', (_name, before, after) => {
    const text = withProjectMcpEntry(before, 'servers', entry);
    expect(text).not.toBeNull();
    expect(text!.endsWith('}\n')).toBe(true);
    expect(JSON.stringify(JSON.parse(text!))).toBe(after);
    expect(text).toBe(`${JSON.stringify(JSON.parse(after), null, 2)}\n`);
  });

  it.each([
    ['comments (not JSON)', '{\n  // mine\n  "servers": {}\n}'],
    ['array root', '[1]'],
    ['string root', '"x"'],
  ])('leaves %s untouched', (_name, before) => {
    expect(withProjectMcpEntry(before, 'servers', entry)).toBeNull();
  });

  it('writes both paths with forward slashes', () => {
    expect(entry).toEqual({
      command: 'node',
      args: ['C:/Res/mcp-server/index.js'],
      env: { QUILLMARK_PROJECT_PATH: 'C:/Games/My Story' },
    });
  });
});

describe('upsertEditorMcpFile', () => {
  const memoryAccess = (files: Record<string, string>) => {
    const writes: string[] = [];
    const access: EditorFileAccess = {
      exists: async (path) => path in files,
      readText: async (path) => files[path]!,
      writeProjectText: async (root, relativePath, contents) => {
        writes.push(relativePath);
        files[`${root}/${relativePath}`] = contents;
      },
    };
    return { access, writes, files };
  };

  it('creates the file once; a second open leaves it as it is', async () => {
    const { access, writes, files } = memoryAccess({});
    await upsertEditorMcpFile('/p', '.cursor/mcp.json', 'mcpServers', '/r/index.js', access);
    await upsertEditorMcpFile('/p', '.cursor/mcp.json', 'mcpServers', '/r/index.js', access);
    expect(writes).toEqual(['.cursor/mcp.json']);
    expect(JSON.parse(files['/p/.cursor/mcp.json']!).mcpServers.quillmark.env.QUILLMARK_PROJECT_PATH).toBe('/p');
  });

  it('never writes over a file it cannot read as a JSON object', async () => {
    const { access, writes } = memoryAccess({ '/p/.vscode/mcp.json': '{ // mine\n}' });
    await upsertEditorMcpFile('/p', '.vscode/mcp.json', 'servers', '/r/index.js', access);
    expect(writes).toEqual([]);
  });
});

describe('registerMcpWithEditors', () => {
  function fakeAccess(files: Record<string, string>, failing: { vscode?: boolean; external?: boolean } = {}) {
    const external: [string, string][] = [];
    const access: EditorRegistrationAccess = {
      exists: async (p) => p in files,
      readText: async (p) => files[p]!,
      writeProjectText: async (root, relativePath, contents) => {
        if (failing.vscode && relativePath.startsWith('.vscode')) throw new Error('disk full');
        files[`${root}/${relativePath}`] = contents;
      },
      resolveResource: async (relative) => `/opt/qm/share/${relative}`,
      registerExternal: async (script, folder) => {
        if (failing.external) throw new Error('NOT_IMPLEMENTED');
        external.push([script, folder]);
      },
    };
    return { access, external };
  }

  it.each([
    ['the first script place', ['/opt/qm/share/mcp-server/index.js', '/opt/qm/share/mcp-server/bundle/index.js'], '/opt/qm/share/mcp-server/index.js'],
    ['the bundle when the first is missing', ['/opt/qm/share/mcp-server/bundle/index.js'], '/opt/qm/share/mcp-server/bundle/index.js'],
  ])('uses %s for both editor files and the native registration', async (_name, scripts, used) => {
    const files: Record<string, string> = Object.fromEntries(scripts.map((s) => [s, '']));
    const { access, external } = fakeAccess(files);
    await registerMcpWithEditors(' /p/story ', access);
    const expected = projectMcpServerEntry(used, '/p/story');
    expect(JSON.parse(files['/p/story/.vscode/mcp.json']!)).toEqual({ servers: { quillmark: expected } });
    expect(JSON.parse(files['/p/story/.cursor/mcp.json']!)).toEqual({ mcpServers: { quillmark: expected } });
    expect(external).toEqual([[used, '/p/story']]);
  });

  it('does nothing without a script or a folder, and one failing task spares the others', async () => {
    const none: Record<string, string> = {};
    const empty = fakeAccess(none);
    await registerMcpWithEditors('/p/story', empty.access);
    await registerMcpWithEditors('   ', fakeAccess({ '/opt/qm/share/mcp-server/index.js': '' }).access);
    expect(none).toEqual({});
    expect(empty.external).toEqual([]);

    const files: Record<string, string> = { '/opt/qm/share/mcp-server/index.js': '' };
    const { access } = fakeAccess(files, { vscode: true, external: true });
    await expect(registerMcpWithEditors('/p/story', access)).resolves.toBeUndefined();
    expect(files['/p/story/.cursor/mcp.json']).toBeDefined();
    expect(files['/p/story/.vscode/mcp.json']).toBeUndefined();
  });

  it('does nothing outside the desktop shell', async () => {
    await expect(registerMcpWithEditors('/p/story')).resolves.toBeUndefined();
  });
});
