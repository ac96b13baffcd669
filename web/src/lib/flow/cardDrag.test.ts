import { describe, expect, it } from 'vitest';
import { dragEndEntries, draggedPositions, passedDragThreshold, planCardDrag, type DragCard } from './cardDrag';

// A group with two members, two selected top-level cards, a loose card, and a
// member whose group is not on the canvas.
const cards: DragCard[] = [
  { id: 'g', position: { x: 100, y: 100 } },
  { id: 'm1', position: { x: 10, y: 40 }, parentId: 'g', groupId: 'g' },
  { id: 'm2', position: { x: 200, y: 40 }, parentId: 'g', groupId: 'g', selected: true },
  { id: 'a', position: { x: 0, y: 0 }, selected: true },
  { id: 'b', position: { x: 400, y: 0 }, selected: true },
  { id: 'c', position: { x: 800, y: 0 } },
  { id: 'orphan', position: { x: 5, y: 5 }, groupId: 'missing' },
  { id: 'pending', position: { x: 7, y: 7 }, groupId: 'g' },
];

describe('planCardDrag', () => {
  it.each([
    ['a loose card moves alone', 'c', null, ['c']],
    ['a selected card moves every selected top-level card', 'a', null, ['a', 'b']],
    ['a member moves its group', 'm1', 'g', ['g']],
    ['a selected member still moves its group, not the selection', 'm2', 'g', ['g']],
    ['a card stored in a group the canvas has not bound yet moves that group', 'pending', 'g', ['g']],
  ])('%s', (_name, id, group, moving) => {
    const plan = planCardDrag(cards, id)!;
    expect(plan.group).toBe(group);
    expect([...plan.starts.keys()]).toEqual(moving);
  });

  it.each([
    ['an unknown card', 'nope'],
    ['a member whose group is not on the canvas', 'orphan'],
  ])('nothing moves for %s', (_name, id) => {
    expect(planCardDrag(cards, id)).toBeNull();
  });

  it('snapshots start positions, so later edits of the list do not move the start', () => {
    const list = cards.map((c) => ({ ...c, position: { ...c.position } }));
    const plan = planCardDrag(list, 'c')!;
    list[5].position.x = 999;
    expect(plan.starts.get('c')).toEqual({ x: 800, y: 0 });
  });
});

describe('drag positions', () => {
  it.each([
    ['zoom 1', 1, 30, -10, { x: 830, y: -10 }],
    ['zoom 0.5 doubles the canvas distance', 0.5, 30, -10, { x: 860, y: -20 }],
    ['zoom 2 halves it', 2, 30, -10, { x: 815, y: -5 }],
  ])('%s', (_name, zoom, dx, dy, expected) => {
    expect(draggedPositions(planCardDrag(cards, 'c')!, dx, dy, zoom)).toEqual([{ id: 'c', position: expected }]);
  });

  it('the end of a group drag stores the group and its bound members where they are inside it', () => {
    const plan = planCardDrag(cards, 'm1')!;
    expect(dragEndEntries(plan, 20, 10, 1, cards)).toEqual([
      { id: 'g', position: { x: 120, y: 110 } },
      { id: 'm1', position: { x: 10, y: 40 } },
      { id: 'm2', position: { x: 200, y: 40 } },
    ]);
  });

  it.each([
    [3, 0, false],
    [0, 3.9, false],
    [4, 0, true],
    [3, 3, true],
  ])('a press that travelled (%d, %d) is a drag: %s', (dx, dy, drag) => {
    expect(passedDragThreshold(dx, dy)).toBe(drag);
  });
});
