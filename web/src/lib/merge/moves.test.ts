/**
 * A card one side moved to another flow while the other side edited it is
 * one card in the result: in the flow it was moved to, with both sides'
 * changes; and a result holding one card in two flows is refused.
 */
import { describe, expect, it } from 'vitest';
import type { FlowNode, Project } from '@/lib/model';
import { setOwn } from '@/lib/model/records';
import { baseProject, card, flow, node, side } from './__fixtures__/mergeProjects';
import { applyMergeChoice, buildMergePlan, finalizeMerge } from './index';

/** Tavern (A, B, C) and Cellar (X, Y). */
function story(): Project {
  return side(baseProject(), (p) => {
    setOwn(p.data.flows, 'f2', { id: 'f2', name: 'Cellar', nodes: [node('X', 'Xi'), node('Y', 'Ypsilon')], edges: [] });
  });
}

const base = story();
const none = () => undefined;
const where = (p: Project, id: string) => Object.keys(p.data.flows).filter((f) => flow(p, f).nodes.some((n) => n.id === id));
const ids = (p: Project, f: string) => flow(p, f).nodes.map((n) => n.id);

/** Moves card `id` from f1 to the end of f2 (or after `after` there), at a new place on the canvas. */
const moveC = (after?: string) => (p: Project) => {
  const taken = card(p, 'C');
  flow(p).nodes = flow(p).nodes.filter((n) => n.id !== 'C');
  const target = flow(p, 'f2').nodes;
  target.splice(after ? target.findIndex((n) => n.id === after) + 1 : target.length, 0, { ...taken, position: { x: 500, y: 80 } });
};
const editC = (key: 'label' | 'content', value: string) => (p: Project) => {
  (card(p, 'C').data as FlowNode['data'])[key] = value;
};
const editMovedC = (key: 'label' | 'content', value: string) => (p: Project) => {
  (card(p, 'C', 'f2').data as FlowNode['data'])[key] = value;
};
const both = (...edits: Array<(p: Project) => void>) => (p: Project) => edits.forEach((edit) => edit(p));

describe('a card moved to another flow', () => {
  it.each([
    ['Main moves it, the Draft relabels it', moveC(), editC('label', 'Draft C'), { label: 'Draft C', content: '' }, ['X', 'Y', 'C']],
    ['the Draft moves it, Main relabels it', editC('label', 'Main C'), moveC('X'), { label: 'Main C', content: '' }, ['X', 'C', 'Y']],
    ['Main moves and rewrites it, the Draft relabels it', both(moveC(), editMovedC('content', 'Main text')), editC('label', 'Draft C'), { label: 'Draft C', content: 'Main text' }, ['X', 'Y', 'C']],
    ['both move it alike and edit different fields', both(moveC(), editMovedC('label', 'Main C')), both(moveC(), editMovedC('content', 'Draft text')), { label: 'Main C', content: 'Draft text' }, ['X', 'Y', 'C']],
    ['Main moves it, the Draft leaves it', moveC(), none, { label: 'Gamma', content: '' }, ['X', 'Y', 'C']],
  ])('%s: one card, in the new flow, with both sides\' edits', (_name, main, draft, data, order) => {
    const plan = buildMergePlan(base, side(base, main), side(base, draft));
    expect(plan.conflicts).toEqual([]);
    expect(where(plan.preview, 'C')).toEqual(['f2']);
    expect(card(plan.preview, 'C', 'f2').data).toMatchObject(data);
    expect(card(plan.preview, 'C', 'f2').position).toEqual({ x: 500, y: 80 });
    expect(ids(plan.preview, 'f2')).toEqual(order);
    expect(ids(plan.preview, 'f1')).toEqual(['A', 'B']);
    expect(where(finalizeMerge(plan), 'C')).toEqual(['f2']);
  });

  it('asks about a field both sides changed, at the card in its new flow', () => {
    const plan = buildMergePlan(base, side(base, both(moveC(), editMovedC('label', 'Main C'))), side(base, editC('label', 'Draft C')));
    expect(plan.conflicts.map((c) => c.id)).toEqual(['field:data/flows/f2/nodes/C/data/label']);
    const done = applyMergeChoice(plan, 'field:data/flows/f2/nodes/C/data/label', { type: 'draft' });
    const result = finalizeMerge(done);
    expect([where(result, 'C'), card(result, 'C', 'f2').data.label]).toEqual([['f2'], 'Draft C']);
  });

  it('carries the edit into a flow the mover created', () => {
    const intoNewFlow = (p: Project) => {
      const taken = card(p, 'C');
      flow(p).nodes = flow(p).nodes.filter((n) => n.id !== 'C');
      setOwn(p.data.flows, 'f3', { id: 'f3', name: 'Attic', nodes: [taken], edges: [] });
    };
    const plan = buildMergePlan(base, side(base, editC('content', 'Draft text')), side(base, intoNewFlow));
    expect(plan.conflicts).toEqual([]);
    expect([where(plan.preview, 'C'), card(plan.preview, 'C', 'f3').data.content]).toEqual([['f3'], 'Draft text']);
  });

  it('asks once where a card both sides moved to different flows stays; its other decisions follow it', () => {
    const intoNewFlow = (flowId: string, label: string) => (p: Project) => {
      const taken = card(p, 'C');
      flow(p).nodes = flow(p).nodes.filter((n) => n.id !== 'C');
      setOwn(p.data.flows, flowId, { id: flowId, name: flowId === 'f3' ? 'Attic' : 'Yard', nodes: [{ ...taken, data: { ...taken.data, label } }], edges: [] });
    };
    const plan = buildMergePlan(base, side(base, intoNewFlow('f3', 'Main C')), side(base, intoNewFlow('f4', 'Draft C')));
    expect(plan.conflicts.map((c) => [c.id, c.mainValue, c.draftValue])).toEqual([
      ['field:data/flows/f3/nodes/C/data/label', 'Main C', 'Draft C'],
      ['move:data/flows/f3/nodes/C', 'f3', 'f4'],
    ]);
    expect(where(plan.preview, 'C')).toEqual(['f3']);
    // Main's flow: nothing moves
    const stay = applyMergeChoice(plan, 'move:data/flows/f3/nodes/C', { type: 'main' });
    expect(where(stay.preview, 'C')).toEqual(['f3']);
    // the Draft's flow: the card goes there, and the label decision addresses it there
    const moved = applyMergeChoice(plan, 'move:data/flows/f3/nodes/C', { type: 'draft' });
    expect(where(moved.preview, 'C')).toEqual(['f4']);
    expect(moved.conflicts.map((c) => c.id)).toEqual(['field:data/flows/f4/nodes/C/data/label']);
    const done = applyMergeChoice(moved, 'field:data/flows/f4/nodes/C/data/label', { type: 'draft' });
    const result = finalizeMerge(done);
    expect([where(result, 'C'), card(result, 'C', 'f4').data.label]).toEqual([['f4'], 'Draft C']);
  });

  it('refuses a result that holds one card in two flows', () => {
    const plan = buildMergePlan(base, base, base);
    const twice = side(plan.preview, (p) => void flow(p, 'f2').nodes.push(structuredClone(card(p, 'A'))));
    expect(() => finalizeMerge({ ...plan, preview: twice })).toThrow('INVALID_MERGE_RESULT');
  });
});
