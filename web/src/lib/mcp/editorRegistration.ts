/**
 * The entry that lets an AI code editor start the program's own MCP server
 * for the open project, written into the project's `.vscode/mcp.json`
 * ("servers") and `.cursor/mcp.json` ("mcpServers").
 */
import { fsExists, fsReadTextFile, invoke, isDesktopShell, resolveResource } from '@/platform';

export interface ProjectMcpServerEntry {
  command: 'node';
  args: [string];
  env: { QUILLMARK_PROJECT_PATH: string };
}

const slashes = (path: string) => path.replace(/\\/g, '/');

export function projectMcpServerEntry(script: string, projectFolder: string): ProjectMcpServerEntry {
  return { command: 'node', args: [slashes(script)], env: { QUILLMARK_PROJECT_PATH: slashes(projectFolder) } };
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The file's new text with the "quillmark" entry under `key`, or null when
 * the file must be left as it is: text that is not JSON (an editor file with
 * comments, say) or whose root is not an object is the writer's own and is
 * never overwritten. Other members keep their order; a new member goes last;
 * an existing "quillmark" entry is replaced in place.
 */
export function withProjectMcpEntry(existing: string | null, key: string, entry: ProjectMcpServerEntry): string | null {
  let root: Record<string, unknown> = {};
  if (existing !== null && existing.trim() !== '') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(existing);
    } catch {
      return null;
    }
    if (!isPlainObject(parsed)) return null;
    root = parsed;
  }
  const current = root[key];
  const servers: Record<string, unknown> = isPlainObject(current) ? current : {};
  servers.quillmark = entry;
  root[key] = servers;
  return `${JSON.stringify(root, null, 2)}\n`;
}

export interface EditorFileAccess {
  exists(path: string): Promise<boolean>;
  readText(path: string): Promise<string>;
  writeProjectText(root: string, relativePath: string, contents: string): Promise<void>;
}

export const shellFileAccess: EditorFileAccess = {
  exists: fsExists,
  readText: fsReadTextFile,
  writeProjectText: async (root, relativePath, contents) => {
    await invoke('write_project_text_file', { root, relativePath, contents });
  },
};

/** Writes the entry into one editor file of the project when it changes it. */
export async function upsertEditorMcpFile(
  projectFolder: string,
  relativePath: string,
  key: string,
  script: string,
  access: EditorFileAccess = shellFileAccess,
): Promise<void> {
  const fullPath = `${slashes(projectFolder)}/${relativePath}`;
  const existing = (await access.exists(fullPath)) ? await access.readText(fullPath) : null;
  const next = withProjectMcpEntry(existing, key, projectMcpServerEntry(script, projectFolder));
  if (next === null || next === existing) return;
  await access.writeProjectText(projectFolder, relativePath, next);
}

/** Where the server script may lie in the resource folder, in the order tried. */
export const MCP_SERVER_SCRIPT_PATHS = ['mcp-server/index.js', 'mcp-server/bundle/index.js'] as const;

export interface EditorRegistrationAccess extends EditorFileAccess {
  resolveResource(relativePath: string): Promise<string>;
  registerExternal(script: string, projectFolder: string): Promise<void>;
}

export const shellRegistrationAccess: EditorRegistrationAccess = {
  ...shellFileAccess,
  resolveResource,
  registerExternal: async (script, projectFolder) => {
    await invoke('mcp_register_external_editors', { mcpServerScript: slashes(script), projectPath: slashes(projectFolder) });
  },
};

async function findServerScript(access: EditorRegistrationAccess): Promise<string | null> {
  for (const relative of MCP_SERVER_SCRIPT_PATHS) {
    try {
      const full = await access.resolveResource(relative);
      // A resolved path names a file only when one lies there: an editor
      // pointed at a missing script would fail on every start.
      if (typeof full === 'string' && full !== '' && (await access.exists(full))) return full;
    } catch {
      // try the next place
    }
  }
  return null;
}

/**
 * Points the project's editor files, Codex and Windsurf at the program's own
 * MCP server for this project. Runs after a folder project has been opened;
 * never fails, and does nothing outside the desktop shell.
 */
export async function registerMcpWithEditors(
  projectFolder: string,
  access: EditorRegistrationAccess = shellRegistrationAccess,
): Promise<void> {
  try {
    if (access === shellRegistrationAccess && !isDesktopShell()) return;
    const folder = typeof projectFolder === 'string' ? projectFolder.trim() : '';
    if (folder === '') return;
    const script = await findServerScript(access);
    if (script === null) return;
    await Promise.allSettled([
      upsertEditorMcpFile(folder, '.vscode/mcp.json', 'servers', script, access),
      upsertEditorMcpFile(folder, '.cursor/mcp.json', 'mcpServers', script, access),
      Promise.resolve().then(() => access.registerExternal(script, folder)),
    ]);
  } catch {
    // Registration is a convenience: opening the project goes on.
  }
}
