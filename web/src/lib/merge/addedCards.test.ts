/**
 * Cards both sides added at the same free spot: the one from Main is moved
 * aside so no card covers another, and Main's new cards are listed.
 */
import { describe, expect, it } from 'vitest';
import { estimateCardSize, rectsOverlap } from '@/lib/flow/placement';
import type { FlowNode, Project } from '@/lib/model';
import { baseProject, card, flow, node, side } from './__fixtures__/mergeProjects';
import { applyMergeChoice, buildMergePlan } from './index';

const base = side(baseProject(), (p) => {
  card(p, 'A').position = { x: 0, y: 0 };
  card(p, 'B').position = { x: 400, y: 0 };
  card(p, 'C').position = { x: 800, y: 0 };
});
const at = (id: string, label: string, x: number, y: number, extra: Record<string, unknown> = {}) => (p: Project) =>
  void flow(p).nodes.push({ ...node(id, label, extra), position: { x, y } });
const both = (...edits: Array<(p: Project) => void>) => (p: Project) => edits.forEach((edit) => edit(p));
const rect = (n: FlowNode) => ({ ...n.position, ...estimateCardSize(n) });
const overlapping = (p: Project) => {
  const cards = flow(p).nodes.filter((n) => n.kind !== 'group');
  const pairs: string[] = [];
  cards.forEach((a, i) =>
    cards.slice(i + 1).forEach((b) => {
      const sameSpace = (a.data.parentGroupId ?? '') === (b.data.parentGroupId ?? '');
      if (sameSpace && rectsOverlap(rect(a), rect(b), 0)) pairs.push(`${a.id}+${b.id}`);
    }),
  );
  return pairs;
};

describe('cards added on both sides', () => {
  it.each([
    ['both add at the same spot', at('M', 'From Main', 0, 400), at('D', 'Mine', 0, 400), [['M', 'From Main', true]]],
    ['Main adds two at the writer\'s spot', both(at('M', 'One', 0, 400), at('N', 'Two', 20, 420)), at('D', 'Mine', 0, 400), [['M', 'One', true], ['N', 'Two', true]]],
    ['Main adds where the writer moved a card', at('M', 'From Main', 0, 400), (p: Project) => void (card(p, 'C').position = { x: 10, y: 410 }), [['M', 'From Main', true]]],
    ['apart from each other', at('M', 'From Main', 0, 400), at('D', 'Mine', 0, 800), [['M', 'From Main', false]]],
    ['inside a group at the same numbers (its own space)', both((p: Project) => void flow(p).nodes.push({ ...node('G', 'Group', {}, 'group'), position: { x: 1400, y: 400 } }), at('M', 'In group', 0, 400, { parentGroupId: 'G' })), at('D', 'Mine', 0, 400), [['G', 'Group', false], ['M', 'In group', false]]],
  ])('%s', (_name, main, draft, listed) => {
    const plan = buildMergePlan(base, side(base, main), side(base, draft));
    expect(plan.conflicts).toEqual([]);
    expect(overlapping(plan.preview)).toEqual([]);
    expect(plan.addedCards?.map((c) => [c.cardId, c.label, c.nudged])).toEqual(listed);
    // the writer's own cards stay where they were put
    for (const own of flow(side(base, draft)).nodes) expect(card(plan.preview, own.id).position).toEqual(own.position);
  });

  it('keeps the moved position and the list through the decisions', () => {
    const plan = buildMergePlan(
      base,
      side(base, both(at('M', 'From Main', 0, 400), (p) => void (card(p, 'A').data.label = 'Main A'))),
      side(base, both(at('D', 'Mine', 0, 400), (p) => void (card(p, 'A').data.label = 'Draft A'))),
    );
    const moved = card(plan.preview, 'M').position;
    expect(moved).not.toEqual({ x: 0, y: 400 });
    const done = applyMergeChoice(plan, plan.conflicts[0].id, { type: 'draft' });
    expect([card(done.preview, 'M').position, done.addedCards]).toEqual([moved, plan.addedCards]);
  });
});
