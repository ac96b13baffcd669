/** The fixed names of a project folder and the path helpers. */

export const ProjectLayout = {
  manifest: 'project.json',
  variablesDir: 'variables',
  variables: 'variables/variables.json',
  variableFileSuffix: '.variables.json',
  assetFolders: 'assets/asset-folders.json',
  assets: 'assets/assets.json',
  documentFolders: 'documents/document-folders.json',
  flowsDir: 'flows',
  assetsDir: 'assets',
  documentsDir: 'documents',
  storyDir: 'story',
  storyCards: 'story/story-cards.json',
  templatesDir: 'templates',
  entitiesDir: 'entities',
  sketchesDir: 'sketches',
} as const;

/** Older names: still read by a load, deleted by every save (in this order). */
export const LegacyProjectLayout = {
  variables: 'variables.json',
  variablesCombined: 'variables/variables.json',
  assetFolders: 'asset-folders.json',
  assets: 'assets.json',
  documentFolders: 'document-folders.json',
} as const;

export const LOCAL_DATA_DIR = '.quillmark';
export const PRIVATE_NOTES_PATH = '.quillmark/private-notes.json';
export const GITIGNORE_PATH = '.gitignore';

export const GITIGNORE_BLOCK_TITLE = '# Quillmark local editor data';
export const GITIGNORE_BLOCK_ENTRY = '.quillmark/';
/**
 * Every entry of the block: the local editor data, and the editors'
 * tool-server files, which hold each writer's own absolute paths.
 */
export const GITIGNORE_BLOCK_ENTRIES = [GITIGNORE_BLOCK_ENTRY, '.vscode/mcp.json', '.cursor/mcp.json'] as const;

export const DEFAULT_GITIGNORE = [
  '# OS',
  '.DS_Store',
  'Thumbs.db',
  '',
  '# Editor',
  '*.swp',
  '*~',
  '',
  GITIGNORE_BLOCK_TITLE,
  ...GITIGNORE_BLOCK_ENTRIES,
  '',
].join('\n');

/**
 * The .gitignore text with every entry of the local editor-data block: the
 * missing ones are added once at the end (under the block's title unless the
 * text has it), in the text's own line endings.
 */
export function ensureGitignoreBlock(text?: string | null): string {
  const current = text ?? '';
  const lines = current.split(/\r?\n/).map((line) => line.trim());
  const missing = GITIGNORE_BLOCK_ENTRIES.filter((entry) => !lines.includes(entry));
  if (missing.length === 0) return current;
  const eol = current.includes('\r\n') ? '\r\n' : '\n';
  const head = current.replace(/\s+$/u, '');
  const added = lines.includes(GITIGNORE_BLOCK_TITLE) ? missing : [GITIGNORE_BLOCK_TITLE, ...missing];
  return `${head}${head === '' ? '' : eol}${added.join(eol)}${eol}`;
}

/**
 * The absolute path handed to the fs plug-in: root and relative path joined by
 * one separator, every '\' finally turned into '/'.
 */
export function fsPath(root: string, relativePath: string): string {
  const base = root.replace(/[/\\]+$/, '');
  const rel = relativePath.replace(/^[/\\]+/, '');
  const joined = rel === '' ? base : `${base}/${rel}`;
  return joined.replace(/\\/g, '/');
}

/** Every '\' to '/', leading '/' dropped. */
/** The last segment of a path (after its last '/' or '\'). */
export function lastSegment(path: string): string {
  const index = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return index >= 0 ? path.slice(index + 1) : path;
}

/** The path without its last segment ('' for a single segment). */
export function parentPath(path: string): string {
  const index = path.lastIndexOf('/');
  return index >= 0 ? path.slice(0, index) : '';
}
