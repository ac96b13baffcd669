/**
 * The merge keeps the story's order: connections (played in this order),
 * cards and variables come out in the order of the side that did not reorder
 * them, the other side's new ones next to the one they followed, and two
 * different reorders are one decision.
 */
import { describe, expect, it } from 'vitest';
import type { FlowEdge, Project } from '@/lib/model';
import { baseProject, card, flow, node, side } from './__fixtures__/mergeProjects';
import { applyMergeChoice, buildMergePlan, checkDraftIncluded, finalizeMerge } from './index';

const edge = (id: string, target: string): FlowEdge => ({ id, source: 'A', target, sourceHandle: 'right', targetHandle: 'left' }) as FlowEdge;

/** Flow f1 with cards A, B, C, D and the answers of A in the order eB, eC, eD. */
function story(): Project {
  return side(baseProject(), (p) => {
    flow(p).nodes.push(node('D', 'Delta'));
    flow(p).edges = [edge('eB', 'B'), edge('eC', 'C'), edge('eD', 'D')];
  });
}

const base = story();
const edges = (p: Project) => flow(p).edges.map((e) => e.id);
const order = (...want: string[]) => (p: Project) => {
  flow(p).edges = want.map((id) => flow(p).edges.find((e) => e.id === id)!);
};
const add = (id: string, target: string, after: string) => (p: Project) => {
  flow(p).edges.splice(flow(p).edges.findIndex((e) => e.id === after) + 1, 0, edge(id, target));
};
const relabel = (id: string, text: string) => (p: Project) => {
  flow(p).edges.find((e) => e.id === id)!.label = text;
};
const both = (...edits: Array<(p: Project) => void>) => (p: Project) => edits.forEach((edit) => edit(p));
const none = () => undefined;

describe('merged lists keep the story order', () => {
  it.each([
    ['nobody reorders: the base order', none, none, ['eB', 'eC', 'eD'], 0],
    ['the Draft reorders', none, order('eD', 'eB', 'eC'), ['eD', 'eB', 'eC'], 1],
    ['Main reorders', order('eC', 'eD', 'eB'), none, ['eC', 'eD', 'eB'], 1],
    ['both reorder alike', order('eD', 'eC', 'eB'), order('eD', 'eC', 'eB'), ['eD', 'eC', 'eB'], 0],
    ['the Draft reorders, Main adds after eB', add('eX', 'B', 'eB'), order('eD', 'eB', 'eC'), ['eD', 'eB', 'eX', 'eC'], 2],
    ['Main reorders, the Draft adds after eC', order('eD', 'eC', 'eB'), add('eY', 'C', 'eC'), ['eD', 'eC', 'eY', 'eB'], 2],
    ['both add after eB: the Draft\'s lands first', add('eX', 'B', 'eB'), add('eY', 'C', 'eB'), ['eB', 'eY', 'eX', 'eC', 'eD'], 2],
    ['Main reorders, the Draft relabels one', order('eD', 'eC', 'eB'), relabel('eB', 'Run'), ['eD', 'eC', 'eB'], 2],
    ['the Draft reorders, Main relabels one', relabel('eB', 'Run'), order('eC', 'eB', 'eD'), ['eC', 'eB', 'eD'], 2],
    ['the Draft reorders, Main deletes one', (p: Project) => void (flow(p).edges = flow(p).edges.filter((e) => e.id !== 'eC')), order('eD', 'eC', 'eB'), ['eD', 'eB'], 2],
  ])('%s', (_name, main, draft, want, count) => {
    const plan = buildMergePlan(base, side(base, main), side(base, draft));
    expect(plan.conflicts).toEqual([]);
    expect(edges(plan.preview)).toEqual(want);
    expect(plan.autoMergedCount).toBe(count);
    // the order survives the written result
    expect(edges(side(finalizeMerge(plan), none))).toEqual(want);
  });

  it('keeps both sides\' edits when one side reorders the cards and the other relabels one', () => {
    const plan = buildMergePlan(base, side(base, (p) => void flow(p).nodes.reverse()), side(base, (p) => void (card(p, 'B').data.label = 'Bravo')));
    expect(flow(plan.preview).nodes.map((n) => [n.id, n.data.label])).toEqual([
      ['D', 'Delta'],
      ['C', 'Gamma'],
      ['B', 'Bravo'],
      ['A', 'Alpha'],
    ]);
  });

  it('asks once when both sides reorder differently, and each answer gives that side\'s order', () => {
    const main = side(base, both(order('eD', 'eC', 'eB'), add('eX', 'B', 'eD')));
    const draft = side(base, both(order('eC', 'eB', 'eD'), add('eY', 'C', 'eB'), relabel('eD', 'Leave')));
    const plan = buildMergePlan(base, main, draft);
    expect(plan.conflicts.map((c) => [c.id, c.kind, c.choices, c.mainValue, c.draftValue])).toEqual([
      ['order:data/flows/f1/edges', 'order', ['main', 'draft'], ['eD', 'eX', 'eC', 'eB'], ['eC', 'eB', 'eY', 'eD']],
    ]);
    expect(edges(plan.preview)).toEqual(['eD', 'eX', 'eC', 'eB', 'eY']);
    const keepMain = applyMergeChoice(plan, 'order:data/flows/f1/edges', { type: 'main' });
    expect([keepMain.conflicts, edges(keepMain.preview)]).toEqual([[], ['eD', 'eX', 'eC', 'eB', 'eY']]);
    const keepDraft = applyMergeChoice(plan, 'order:data/flows/f1/edges', { type: 'draft' });
    expect([keepDraft.conflicts, edges(keepDraft.preview)]).toEqual([[], ['eC', 'eB', 'eY', 'eD', 'eX']]);
    // the other edits of the list are merged either way
    expect(flow(keepDraft.preview).edges.find((e) => e.id === 'eD')?.label).toBe('Leave');
  });

  it('an order decision survives the other decisions of the plan', () => {
    const main = side(base, both(order('eD', 'eC', 'eB'), (p) => void (card(p, 'A').data.label = 'Main A')));
    const draft = side(base, both(order('eC', 'eB', 'eD'), (p) => void (card(p, 'A').data.label = 'Draft A')));
    const plan = buildMergePlan(base, main, draft);
    expect(plan.conflicts.map((c) => c.id)).toEqual(['field:data/flows/f1/nodes/A/data/label', 'order:data/flows/f1/edges']);
    const first = applyMergeChoice(plan, 'field:data/flows/f1/nodes/A/data/label', { type: 'draft' });
    expect(first.conflicts.map((c) => c.id)).toEqual(['order:data/flows/f1/edges']);
    const done = applyMergeChoice(first, 'order:data/flows/f1/edges', { type: 'draft' });
    expect(edges(finalizeMerge(done))).toEqual(['eC', 'eB', 'eD']);
  });

  it('brings a kept element back where its side had it', () => {
    const plan = buildMergePlan(
      base,
      side(base, (p) => void (flow(p).edges = flow(p).edges.filter((e) => e.id !== 'eC'))),
      side(base, relabel('eC', 'Hide')),
    );
    expect(plan.conflicts.map((c) => c.id)).toEqual(['field:data/flows/f1/edges/eC']);
    const kept = applyMergeChoice(plan, 'field:data/flows/f1/edges/eC', { type: 'draft' });
    expect(edges(kept.preview)).toEqual(['eB', 'eC', 'eD']);
  });

  it('counts a reorder of the Draft as a change Main must hold before the Draft can close', () => {
    const draft = side(base, order('eD', 'eB', 'eC'));
    expect(checkDraftIncluded(base, base, draft)).toMatchObject({ complete: false, totalChanges: 1 });
    expect(checkDraftIncluded(base, side(base, both(order('eD', 'eB', 'eC'), add('eX', 'B', 'eC'))), draft).complete).toBe(true);
  });
});
