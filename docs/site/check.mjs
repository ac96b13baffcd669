// Checks a built manual site: every page and its title, every manual page
// reachable by links from the manual's start page, no dead internal link or
// missing file, nothing loaded from another host, every manual picture bundled
// and described in words, the AI files exact, and every label named in bold
// one the program shows (labels.mjs).
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { aiManual, LLMS_TXT } from './aiManual.mjs';
import { checkLabels } from './labels.mjs';

export const PAGE_TITLES = {
  'index.html': 'Quillmark',
  '404.html': '404 | Quillmark',
  'manual/index.html': 'What is Quillmark? | Quillmark',
  'manual/getting-started.html': 'Getting started | Quillmark',
  'manual/navigation.html': 'Navigation & project tree | Quillmark',
  'manual/flows/canvas.html': 'Canvas basics | Quillmark',
  'manual/flows/node-types.html': 'Node types | Quillmark',
  'manual/flows/dialogue.html': 'Dialogue scenes | Quillmark',
  'manual/flows/groups.html': 'Groups, move & resize | Quillmark',
  'manual/dialogue-scripts.html': 'Dialogue scripts — Export & import | Quillmark',
  'manual/entities.html': 'Entities (characters, items) | Quillmark',
  'manual/variables.html': 'Variables | Quillmark',
  'manual/assets.html': 'Assets & documents | Quillmark',
  'manual/sketches.html': 'Sketches | Quillmark',
  'manual/simulated-player.html': 'Simulated player | Quillmark',
  'manual/ai-features.html': 'AI features | Quillmark',
  'manual/mcp.html': 'MCP — external editors | Quillmark',
  'manual/cloud-sync.html': 'Cloud collaboration with Drafts | Quillmark',
  'manual/game-engine-export.html': 'Game engine export | Quillmark',
  'manual/unreal-engine.html': 'Unreal Engine integration | Quillmark',
  'manual/settings.html': 'Settings | Quillmark',
  'manual/keyboard-shortcuts.html': 'Keyboard shortcuts | Quillmark',
  'manual/changelog.html': 'Changelog | Quillmark',
};

const decodeEntities = (s) =>
  s.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'");

function htmlFiles(dir, base = dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) out.push(...htmlFiles(full, base));
    else if (name.endsWith('.html')) out.push(path.relative(base, full).split(path.sep).join('/'));
  }
  return out;
}

/** The file a site address names ("/docs/…"), as the program's servers resolve it, or null. */
function fileForAddress(dist, pathname) {
  if (!pathname.startsWith('/docs/') && pathname !== '/docs') return null;
  const rest = pathname.slice('/docs'.length).replace(/^\/+/, '');
  const candidates = rest === '' ? ['index.html'] : [rest, `${rest}/index.html`, `${rest}.html`];
  for (const c of candidates) {
    const full = path.join(dist, c);
    if (existsSync(full) && statSync(full).isFile()) return c.replace(/\/+/g, '/');
  }
  return null;
}

export function checkSite(dist, repoRoot) {
  // Every label the manual names in bold is one the program shows.
  const problems = checkLabels(repoRoot);
  const pages = htmlFiles(dist).sort();
  const expected = Object.keys(PAGE_TITLES).sort();
  if (JSON.stringify(pages) !== JSON.stringify(expected)) {
    problems.push(`pages differ: built ${pages.join(', ')}`);
  }
  const links = new Map();
  for (const page of pages) {
    const html = readFileSync(path.join(dist, page), 'utf8');
    const title = /<title>([^<]*)<\/title>/.exec(html)?.[1];
    if (PAGE_TITLES[page] !== undefined && decodeEntities(title ?? '') !== PAGE_TITLES[page]) {
      problems.push(`${page}: title "${title}"`);
    }
    const pageUrl = new URL(`http://site/docs/${page}`);
    const targets = [];
    for (const m of html.matchAll(/<(a|link|script|img)\b[^>]*?\s(href|src)="([^"]*)"/g)) {
      const [, tag, , raw] = m;
      const ref = decodeEntities(raw);
      let url;
      try {
        url = new URL(ref, pageUrl);
      } catch {
        problems.push(`${page}: unparsable address ${ref}`);
        continue;
      }
      if (url.origin !== 'http://site') {
        if (tag !== 'a') problems.push(`${page}: loads ${ref} from another host`);
        continue;
      }
      const file = fileForAddress(dist, url.pathname);
      if (!file) problems.push(`${page}: dead link ${ref}`);
      else if (tag === 'a') targets.push(file);
    }
    links.set(page, targets);
    // The theme's own logo is decoration; a picture of the manual needs words.
    for (const [tag] of html.matchAll(/<img\b[^>]*>/g)) {
      if (!/\ssrc="\/docs\/assets\//.test(tag)) continue;
      const alt = /\salt="([^"]*)"/.exec(tag)?.[1] ?? '';
      if (decodeEntities(alt).trim() === '') problems.push(`${page}: picture without alternative text: ${tag}`);
    }
  }
  const bundled = existsSync(path.join(dist, 'assets')) ? readdirSync(path.join(dist, 'assets')) : [];
  const imagesDir = path.join(repoRoot, 'docs', 'manual', 'images');
  for (const name of existsSync(imagesDir) ? readdirSync(imagesDir).filter((n) => n.endsWith('.png')) : []) {
    const stem = name.slice(0, -'.png'.length);
    if (!bundled.some((b) => b.startsWith(`${stem}.`) && b.endsWith('.png'))) problems.push(`docs/manual/images/${name}: shown on no page`);
  }
  // Every manual page reachable from the start page through links.
  const seen = new Set(['manual/index.html']);
  const queue = ['manual/index.html'];
  while (queue.length) {
    for (const next of links.get(queue.shift()) ?? []) {
      if (!seen.has(next)) {
        seen.add(next);
        queue.push(next);
      }
    }
  }
  for (const page of expected.filter((p) => p.startsWith('manual/'))) {
    if (!seen.has(page)) problems.push(`${page}: not reachable from the manual's start page`);
  }
  const read = (rel) => (existsSync(path.join(dist, rel)) ? readFileSync(path.join(dist, rel), 'utf8') : null);
  if (read('ai/llms.txt') !== LLMS_TXT) problems.push('ai/llms.txt differs');
  const manual = read('ai/Quillmark-AI-Manual.md');
  if (manual !== aiManual(repoRoot)) problems.push('ai/Quillmark-AI-Manual.md differs from the manual sources');
  else {
    const sources = [...manual.matchAll(/^---\nSource: (.*)\n---\n\n/gm)].map((m) => m[1]);
    if (!manual.startsWith('# Quillmark AI Manual\n') || sources.length !== 21 || sources[0] !== 'docs/manual/index.md') {
      problems.push(`ai/Quillmark-AI-Manual.md: ${sources.length} sources, first ${sources[0]}`);
    }
  }
  if (!existsSync(path.join(dist, 'QM_logo.png'))) problems.push('QM_logo.png missing');
  return problems;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const siteRoot = path.dirname(fileURLToPath(import.meta.url));
  const problems = checkSite(path.join(siteRoot, 'dist'), path.resolve(siteRoot, '..', '..'));
  if (problems.length) {
    console.error(problems.join('\n'));
    process.exit(1);
  }
  console.log('manual site OK');
}
