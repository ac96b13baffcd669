/**
 * Generated concurrent edits of one flow: every one-sided edit must reach
 * the preview, and the decisions must be exactly the clashes the generator
 * made (seeded, so a failure names a seed that repeats it).
 */
import { describe, expect, it } from 'vitest';
import type { FlowNode, Project } from '@/lib/model';
import { baseProject, flow, node } from './__fixtures__/mergeProjects';
import { buildMergePlan, conflictId } from './index';

function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const OPS = [
  'none',
  'mainLabel',
  'draftLabel',
  'sameLabel',
  'clashLabel',
  'mainLabelDraftText',
  'clashMove',
  'draftMove',
  'mainDeleteDraftEdit',
  'draftDeleteMainEdit',
  'mainDelete',
  'draftDelete',
  'bothDelete',
] as const;

interface Expectation {
  present: Array<{ id: string; label?: string; content?: string; x?: number }>;
  absent: string[];
  conflicts: string[];
}

function generate(seed: number): { base: Project; main: Project; draft: Project; expected: Expectation } {
  const next = random(seed);
  const pick = <T,>(list: readonly T[]) => list[Math.floor(next() * list.length)];
  const base = baseProject();
  const count = 10 + Math.floor(next() * 30);
  const nodes: FlowNode[] = [];
  for (let i = 0; i < count; i += 1) nodes.push(node(`n${String(i).padStart(3, '0')}`, `card ${i}`));
  flow(base).nodes = nodes;
  flow(base).edges = [];
  const main = structuredClone(base);
  const draft = structuredClone(base);
  const expected: Expectation = { present: [], absent: [], conflicts: [] };
  const at = (p: Project, id: string) => flow(p).nodes.find((n) => n.id === id)!;
  const drop = (p: Project, id: string) => void (flow(p).nodes = flow(p).nodes.filter((n) => n.id !== id));
  const path = (id: string, ...rest: string[]) => ['data', 'flows', 'f1', 'nodes', id, ...rest];
  for (const { id } of nodes) {
    const op = pick(OPS);
    switch (op) {
      case 'mainLabel':
        at(main, id).data.label = `main ${id}`;
        expected.present.push({ id, label: `main ${id}` });
        break;
      case 'draftLabel':
        at(draft, id).data.label = `draft ${id}`;
        expected.present.push({ id, label: `draft ${id}` });
        break;
      case 'sameLabel':
        at(main, id).data.label = at(draft, id).data.label = `same ${id}`;
        expected.present.push({ id, label: `same ${id}` });
        break;
      case 'clashLabel':
        at(main, id).data.label = `main ${id}`;
        at(draft, id).data.label = `draft ${id}`;
        expected.conflicts.push(conflictId('field', path(id, 'data', 'label')));
        break;
      case 'mainLabelDraftText':
        at(main, id).data.label = `main ${id}`;
        at(draft, id).data.content = `text ${id}`;
        expected.present.push({ id, label: `main ${id}`, content: `text ${id}` });
        break;
      case 'clashMove':
        at(main, id).position = { x: 100, y: 1 };
        at(draft, id).position = { x: 300, y: 2 };
        expected.present.push({ id, x: 100 });
        break;
      case 'draftMove':
        at(draft, id).position = { x: 77, y: 7 };
        expected.present.push({ id, x: 77 });
        break;
      case 'mainDeleteDraftEdit':
        drop(main, id);
        at(draft, id).data.content = 'kept?';
        expected.conflicts.push(conflictId('field', path(id)));
        break;
      case 'draftDeleteMainEdit':
        drop(draft, id);
        at(main, id).data.label = 'edited in main';
        expected.conflicts.push(conflictId('field', path(id)));
        break;
      case 'mainDelete':
        drop(main, id);
        expected.absent.push(id);
        break;
      case 'draftDelete':
        drop(draft, id);
        expected.absent.push(id);
        break;
      case 'bothDelete':
        drop(main, id);
        drop(draft, id);
        expected.absent.push(id);
        break;
      default:
        break;
    }
  }
  const added = Math.floor(next() * 4);
  for (let i = 0; i < added; i += 1) {
    flow(main).nodes.push(node(`m${seed}_${i}`, `main new ${i}`));
    flow(draft).nodes.push(node(`d${seed}_${i}`, `draft new ${i}`));
    expected.present.push({ id: `m${seed}_${i}`, label: `main new ${i}` }, { id: `d${seed}_${i}`, label: `draft new ${i}` });
  }
  // the Draft reorders its list (Main keeps its order): the Draft's order is kept
  flow(draft).nodes.sort(() => next() - 0.5);
  return { base, main, draft, expected };
}

describe('merge plan over generated concurrent edits', () => {
  it.each(Array.from({ length: 60 }, (_, i) => i + 1))('seed %i', (seed) => {
    const { base, main, draft, expected } = generate(seed);
    const plan = buildMergePlan(base, main, draft);
    expect(plan.conflicts.map((c) => c.id).sort()).toEqual([...expected.conflicts].sort());
    const merged = new Map(flow(plan.preview).nodes.map((n) => [n.id, n]));
    for (const want of expected.present) {
      const got = merged.get(want.id);
      expect(got, want.id).toBeDefined();
      if (want.label !== undefined) expect(got!.data.label).toBe(want.label);
      if (want.content !== undefined) expect(got!.data.content).toBe(want.content);
      if (want.x !== undefined) expect(got!.position.x).toBe(want.x);
    }
    for (const id of expected.absent) expect(merged.has(id), id).toBe(false);
    const draftOrder = flow(draft).nodes.map((n) => n.id).filter((id) => merged.has(id));
    expect([...merged.keys()].filter((id) => draftOrder.includes(id))).toEqual(draftOrder);
  });
});
