// Checks that the manual names the program's labels as the program shows them.
//
// The convention: in a manual page, text in bold (**…**) names something on
// screen (a menu, button, tab, field, option or message) exactly as the
// program's English string table (web/src/i18n/locales/en) holds it. A menu
// path joins labels with " → " (**File → Export to game engine**); each part
// must be a label. Bold is not used for emphasis: write *italics* instead.
// Exempt are key presses (**Ctrl+Shift+G**, **Escape**) and a run-in lead
// that ends in ":" or "." (**Pan:** drag the canvas…). A table text with a
// placeholder stands for any text in its place ("Path {{index}}" covers
// **Path 2**). Code spans and code blocks are not read.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';

const KEY_NAMES = new Set(['Escape', 'Esc', 'Enter', 'Tab', 'Backspace', 'Delete', 'Space', 'Shift', 'Ctrl', 'Alt', 'Cmd', 'Home', 'End', 'F2']);
const MODIFIERS = new Set(['Ctrl', 'Shift', 'Alt', 'Cmd', 'Meta']);

/** Whether a bold text is a key press: a key name, or modifiers and a key joined by "+". */
export function isKeyPress(text) {
  if (KEY_NAMES.has(text)) return true;
  const parts = text.split('+');
  if (parts.length < 2) return false;
  return parts.slice(0, -1).every((p) => MODIFIERS.has(p)) && /^(\S|[A-Z][a-z]+|F\d{1,2}|Arrow\w+|[←→↑↓])$/.test(parts.at(-1));
}

/** Every text of the English string table (list entries included). */
export function englishTexts(repoRoot) {
  const dir = path.join(repoRoot, 'web', 'src', 'i18n', 'locales', 'en');
  const texts = [];
  const walk = (node) => {
    if (typeof node === 'string') texts.push(node);
    else if (Array.isArray(node)) node.forEach(walk);
    else if (node && typeof node === 'object') Object.values(node).forEach(walk);
  };
  for (const name of readdirSync(dir).sort()) {
    if (name.endsWith('.json')) walk(JSON.parse(readFileSync(path.join(dir, name), 'utf8')));
  }
  return texts;
}

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** A matcher for labels: exact texts, and texts with placeholders as patterns. */
export function labelMatcher(texts) {
  const exact = new Set();
  const patterns = [];
  // A tooltip names its button before " — "; a message may lead with its label
  // before ": {{…}}" or end in a parenthesis or a full stop the manual leaves out.
  const forms = (text) => {
    const out = [text, text.replace(/\.$/, '')];
    if (text.includes(' — ')) out.push(text.split(' — ')[0]);
    const lead = /^(.+?):\s*\{\{/.exec(text);
    if (lead) out.push(lead[1]);
    const bare = text.replace(/\s*\([^()]*\)\.?$/, '');
    if (bare !== text) out.push(bare);
    return out;
  };
  for (const raw of texts.flatMap((t) => forms(t.trim()))) {
    const text = raw.trim();
    if (!text) continue;
    if (/\{\{\w+\}\}/.test(text)) {
      // A text that is mostly placeholders ("{{count}}", "{{name}}: {{value}}") names nothing.
      if (!/[A-Za-z]{3}/.test(text.replace(/\{\{\w+\}\}/g, ''))) continue;
      patterns.push(new RegExp(`^${text.split(/\{\{\w+\}\}/).map(escapeRegExp).join('.+?')}$`));
    } else {
      exact.add(text);
    }
  }
  return (label) => exact.has(label) || patterns.some((p) => p.test(label));
}

/** The bold texts of a Markdown page, with their line numbers; code is skipped. */
export function boldTexts(markdown) {
  const out = [];
  let fenced = false;
  markdown.split('\n').forEach((line, index) => {
    if (/^\s*(```|~~~)/.test(line)) {
      fenced = !fenced;
      return;
    }
    if (fenced) return;
    const prose = line.replace(/`[^`]*`/g, '');
    for (const m of prose.matchAll(/\*\*([^*]+?)\*\*/g)) out.push({ text: m[1].trim(), line: index + 1 });
  });
  return out;
}

/** The problems of one page: every bold text that is not a label, a key press or a run-in lead. */
export function pageLabelProblems(markdown, isLabel, name) {
  const problems = [];
  for (const { text, line } of boldTexts(markdown)) {
    if (isKeyPress(text) || /[:.]$/.test(text)) continue;
    const bad = text.split(' → ').filter((part) => !isLabel(part) && !isKeyPress(part));
    if (bad.length > 0) problems.push(`${name}:${line}: **${text}** is not a label of the program (${bad.map((b) => `"${b}"`).join(', ')})`);
  }
  return problems;
}

/** The Markdown pages the site ships to writers, relative to docs/. */
export function shippedPages(repoRoot) {
  const docs = path.join(repoRoot, 'docs');
  const found = ['index.md'];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (name.endsWith('.md')) found.push(path.relative(docs, full).split(path.sep).join('/'));
    }
  };
  walk(path.join(docs, 'manual'));
  return found;
}

export function checkLabels(repoRoot) {
  const isLabel = labelMatcher(englishTexts(repoRoot));
  return shippedPages(repoRoot).flatMap((page) =>
    pageLabelProblems(readFileSync(path.join(repoRoot, 'docs', page), 'utf8'), isLabel, `docs/${page}`),
  );
}
