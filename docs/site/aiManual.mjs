// The one-file manual for AI assistants and its index, made from the
// manual's Markdown sources. Pure functions so the check can rebuild them.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';

export const LLMS_TXT =
  '# Quillmark\n\n' +
  'Quillmark is a visual game-design and narrative tool.\n\n' +
  '## Docs for AI assistants\n\n' +
  '- [Quillmark AI Manual](/ai/Quillmark-AI-Manual.md): generated one-file manual for AI context.\n';

const INCLUDE = /<!--\s*@include:\s*([^\s]+?)\s*-->/g;

/** Every Markdown source of the manual, relative to the repository root, start page first. */
export function manualSources(repoRoot) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (name.endsWith('.md')) found.push(path.relative(repoRoot, full).split(path.sep).join('/'));
    }
  };
  walk(path.join(repoRoot, 'docs', 'manual'));
  const start = 'docs/manual/index.md';
  // Code-unit order, as a path sort would give on any machine.
  const rest = found.filter((p) => p !== start).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [start, ...rest];
}

/** A page's Markdown with the generator's include directives replaced by the included text. */
export function pageMarkdown(repoRoot, source) {
  const file = path.join(repoRoot, source);
  const text = readFileSync(file, 'utf8');
  return text.replace(INCLUDE, (_, rel) => readFileSync(path.resolve(path.dirname(file), rel), 'utf8').trimEnd());
}

export function aiManual(repoRoot) {
  let out =
    '# Quillmark AI Manual\n\n' +
    'This document is a reference for AI assistants that help a user work in Quillmark.\n' +
    'It is generated from the user manual; each section below is one page of it.\n';
  for (const source of manualSources(repoRoot)) {
    out += `\n---\nSource: ${source}\n---\n\n${pageMarkdown(repoRoot, source).trimEnd()}\n`;
  }
  return out;
}
