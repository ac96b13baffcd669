import { describe, expect, it } from 'vitest';
import { DEFAULT_GITIGNORE, ensureGitignoreBlock, fsPath } from './layout';
import { projectFolderName } from './whiteSpace';

describe('.gitignore block', () => {
  it('adds the block once after the trimmed text', () => {
    const once = ensureGitignoreBlock('node_modules\n\n\n');
    expect(once).toBe('node_modules\n# Quillmark local editor data\n.quillmark/\n.vscode/mcp.json\n.cursor/mcp.json\n');
    expect(ensureGitignoreBlock(once)).toBe(once);
  });

  it('keeps a text that already ignores every entry, also between blanks or with CRLF', () => {
    for (const text of [
      'a\n  .quillmark/  \n.cursor/mcp.json\nb\n.vscode/mcp.json',
      'x\r\n.quillmark/\r\n.vscode/mcp.json\r\n.cursor/mcp.json\r\n',
    ])
      expect(ensureGitignoreBlock(text)).toBe(text);
  });

  it.each([
    // An older block gains the editors' files under its title.
    ['# Quillmark local editor data\n.quillmark/\n', '# Quillmark local editor data\n.quillmark/\n.vscode/mcp.json\n.cursor/mcp.json\n'],
    ['x\r\n.quillmark/\r\n', 'x\r\n.quillmark/\r\n# Quillmark local editor data\r\n.vscode/mcp.json\r\n.cursor/mcp.json\r\n'],
    ['.vscode/mcp.json\n', '.vscode/mcp.json\n# Quillmark local editor data\n.quillmark/\n.cursor/mcp.json\n'],
  ])('adds only the missing entries to %j', (text, expected) => {
    expect(ensureGitignoreBlock(text)).toBe(expected);
    expect(ensureGitignoreBlock(expected)).toBe(expected);
  });

  it('default file', () => {
    expect(DEFAULT_GITIGNORE).toBe(
      '# OS\n.DS_Store\nThumbs.db\n\n# Editor\n*.swp\n*~\n\n# Quillmark local editor data\n.quillmark/\n.vscode/mcp.json\n.cursor/mcp.json\n',
    );
    expect(ensureGitignoreBlock(DEFAULT_GITIGNORE)).toBe(DEFAULT_GITIGNORE);
  });
});

describe('paths', () => {
  it.each([
    ['/work/Game', 'flows/a.json', '/work/Game/flows/a.json'],
    ['/work/Game/', '/flows/a.json', '/work/Game/flows/a.json'],
    ['C:\\Work\\Game', 'flows/a.json', 'C:/Work/Game/flows/a.json'],
    ['C:\\Work\\Game\\', 'assets\\x.png', 'C:/Work/Game/assets/x.png'],
  ])('fsPath(%s, %s)', (root, rel, expected) => {
    expect(fsPath(root, rel)).toBe(expected);
  });

  it.each([
    ['  My <Game>: 2  ', 'My _Game__ 2'],
    ['', 'Untitled'],
    ['...', 'Untitled'],
    ['a'.repeat(79) + ' ' + 'b'.repeat(5), 'a'.repeat(79) + ' '],
    ['a'.repeat(79) + '\u{1F600}', 'a'.repeat(79)],
  ])('projectFolderName(%j)', (name, expected) => {
    expect(projectFolderName(name)).toBe(expected);
  });
});
