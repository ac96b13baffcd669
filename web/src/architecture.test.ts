/**
 * The shape of the front end: every import goes down the floors
 * (platform and i18n ← lib ← stores ← components ← pages ← app), and no two
 * modules export the same name unless it is listed below with the reason.
 */
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = path.dirname(new URL(import.meta.url).pathname);

const FLOOR: Record<string, number> = {
  platform: 0,
  i18n: 0,
  assets: 0,
  styles: 0,
  lib: 1,
  stores: 2,
  components: 3,
  pages: 4,
  app: 5,
  'main.tsx': 6,
};

/** Imports that still break the floors, each on its way out. */
const FLOOR_EXCEPTIONS = new Set<string>([]);

/** Modules that import each other (a circle, type-only ones included), on their way out. */
const CIRCLE_EXCEPTIONS = new Set<string>([]);

/** Names exported by more than one module that mean different things there. */
const SAME_NAME_ALLOWED: Record<string, string> = {
  STORY_CARD_KINDS: 'the story card kinds of the model, and the sidebar styles keyed by them',
  ProjectLayout: 'the frame component, and the folder layout of a project on disk',
  OverviewCard: "the overview's card component, and the pure box it draws",
  RESIZE_HANDLES: "the chat panel's edges, and a sketch element's handles",
  ResizeHandle: "the chat panel's edges, and a sketch element's handles",
  CloneProjectDialog: 'the dialog component, and the type of its pure state',
  AiFlowRequestOptions: "the flow build's request, and the service that sends it",
  AiToolBinding: "the gateway's view of a tool, and the tool runner's",
  Translate: 'the t function type of two pure modules that take it as an argument',
  isTypingTarget: 'the flow canvas and the sketch canvas decide apart what a typing target is',
};

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'testing' && entry.name !== '__fixtures__') sourceFiles(full, out);
    } else if (/\.(ts|tsx)$/.test(entry.name) && !/\.(test|bench)\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')) {
      out.push(path.relative(SRC, full));
    }
  }
  return out;
}

const files = sourceFiles(SRC).sort();
const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s+['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)|(?:^|\n)\s*import\s+['"]([^'"]+)['"]/g;

describe('the floors of the front end', () => {
  it('every import goes to the same floor or below', () => {
    const broken: string[] = [];
    const seen = new Set<string>();
    for (const file of files) {
      const floor = FLOOR[file.split('/')[0]!];
      if (floor === undefined) continue;
      const text = readFileSync(path.join(SRC, file), 'utf8');
      for (const match of text.matchAll(IMPORT)) {
        const source = match[1] ?? match[2] ?? match[3]!;
        let target: string;
        if (source.startsWith('@/')) target = source.slice(2);
        else if (source.startsWith('.')) target = path.normalize(path.join(path.dirname(file), source));
        else continue;
        const targetFloor = FLOOR[target.split('/')[0]!];
        if (targetFloor !== undefined && targetFloor > floor) {
          const line = `${file} -> ${target}`;
          if (FLOOR_EXCEPTIONS.has(line)) seen.add(line);
          else broken.push(line);
        }
      }
    }
    expect(broken).toEqual([]);
    // An exception that no longer happens leaves the list.
    expect([...FLOOR_EXCEPTIONS].filter((line) => !seen.has(line))).toEqual([]);
  });

  it('no two modules export the same name', () => {
    const owners = new Map<string, string[]>();
    const EXPORT = /^export\s+(?:declare\s+)?(?:async\s+)?(?:function\*?|const|let|var|class|interface|type|enum)\s+([A-Za-z_$][\w$]*)/gm;
    for (const file of files) {
      const text = readFileSync(path.join(SRC, file), 'utf8');
      for (const match of text.matchAll(EXPORT)) owners.set(match[1]!, [...(owners.get(match[1]!) ?? []), file]);
    }
    const twice = [...owners].filter(([name, where]) => where.length > 1 && !(name in SAME_NAME_ALLOWED));
    expect(twice.map(([name, where]) => `${name}: ${where.join(', ')}`)).toEqual([]);
    expect(Object.keys(SAME_NAME_ALLOWED).filter((name) => (owners.get(name)?.length ?? 0) < 2)).toEqual([]);
  });

  it('no two modules reach each other through their imports', () => {
    const known = new Set(files);
    const resolve = (from: string, source: string): string | null => {
      let target: string;
      if (source.startsWith('@/')) target = source.slice(2);
      else if (source.startsWith('.')) target = path.normalize(path.join(path.dirname(from), source));
      else return null;
      for (const candidate of [`${target}.ts`, `${target}.tsx`, `${target}/index.ts`, `${target}/index.tsx`, target]) {
        if (known.has(candidate)) return candidate;
      }
      return null;
    };
    const edges = new Map<string, string[]>();
    for (const file of files) {
      const text = readFileSync(path.join(SRC, file), 'utf8');
      const to = new Set<string>();
      for (const match of text.matchAll(IMPORT)) {
        const target = resolve(file, match[1] ?? match[2] ?? match[3]!);
        if (target && target !== file) to.add(target);
      }
      edges.set(file, [...to]);
    }
    // Every pair of modules on one circle (strongly connected components).
    let next = 0;
    const index = new Map<string, number>();
    const low = new Map<string, number>();
    const stack: string[] = [];
    const onStack = new Set<string>();
    const circles: string[] = [];
    const visit = (v: string) => {
      index.set(v, next);
      low.set(v, next);
      next += 1;
      stack.push(v);
      onStack.add(v);
      for (const w of edges.get(v) ?? []) {
        if (!index.has(w)) {
          visit(w);
          low.set(v, Math.min(low.get(v)!, low.get(w)!));
        } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
      if (low.get(v) !== index.get(v)) return;
      const members: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        members.push(w);
      } while (w !== v);
      if (members.length > 1) circles.push(members.sort().join(' <-> '));
    };
    for (const file of files) if (!index.has(file)) visit(file);
    expect(circles.filter((c) => !CIRCLE_EXCEPTIONS.has(c))).toEqual([]);
    expect([...CIRCLE_EXCEPTIONS].filter((c) => !circles.includes(c))).toEqual([]);
  });
});
