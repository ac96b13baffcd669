import { describe, expect, it } from 'vitest';
import { cardsToReveal, handleSide, neighboursOf, overviewBoxPaths, overviewEdgePath, usesOverview } from './canvasOverview';

const box = (x: number, y: number, width = 100, height = 50) => ({ x, y, width, height });

describe('usesOverview', () => {
  it.each([
    [100, 0.1, false],
    [101, 0.1, true],
    [101, 0.25, false],
    [5000, 0.06, true],
    [5000, 0.5, false],
  ])('%i cards at zoom %f: %s', (cards, zoom, expected) => {
    expect(usesOverview(cards, zoom)).toBe(expected);
  });
});

describe('overviewEdgePath', () => {
  const boxes = new Map([
    ['a', box(0, 0)],
    ['b', box(300, 0)],
    ['c', box(0, 200)],
  ]);
  const boxOf = (id: string) => boxes.get(id);

  it('leaves by the named side and enters by the named side, bending out of each card', () => {
    expect(overviewEdgePath([{ source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'left' }], boxOf)).toBe('M100 25C150 25 250 25 300 25');
    expect(overviewEdgePath([{ source: 'a', target: 'c', sourceHandle: 'bottom', targetHandle: 'top' }], boxOf)).toBe('M50 50C50 100 50 150 50 200');
  });

  it('draws branch and pin handles from the right side into the left side', () => {
    expect(handleSide('branch-true', 'source')).toBe('right');
    expect(handleSide('container-out:p1', 'target')).toBe('left');
    expect(overviewEdgePath([{ source: 'a', target: 'b', sourceHandle: 'branch-true', targetHandle: null }], boxOf)).toBe('M100 25C150 25 250 25 300 25');
  });

  it('skips hidden connections and connections to cards without a box (a collapsed group member)', () => {
    const path = overviewEdgePath(
      [
        { source: 'a', target: 'b', hidden: true },
        { source: 'a', target: 'gone' },
        { source: 'c', target: 'b', sourceHandle: 'right', targetHandle: 'left' },
      ],
      boxOf,
    );
    expect(path.match(/M/g)).toHaveLength(1);
    expect(path.startsWith('M100 225')).toBe(true);
  });
});

describe('cardsToReveal', () => {
  const neighbours = neighboursOf([
    { source: 'a', target: 'b' },
    { source: 'b', target: 'c' },
    { source: 'c', target: 'c' },
    { source: 'x', target: 'a' },
  ]);

  it('takes the cards come near and the cards across their connections, once each, in order', () => {
    expect(cardsToReveal(['a'], neighbours, new Set())).toEqual(['a', 'b', 'x']);
    expect(cardsToReveal(['a', 'b'], neighbours, new Set())).toEqual(['a', 'b', 'x', 'c']);
  });

  it('leaves out cards already full, but still brings their neighbours', () => {
    expect(cardsToReveal(['a'], neighbours, new Set(['a', 'x']))).toEqual(['b']);
    expect(cardsToReveal(['c'], neighbours, new Set(['b', 'c']))).toEqual([]);
  });

  it('a connection from a card to itself makes no neighbour', () => {
    expect(neighbours.get('c')).toEqual(['b']);
  });
});

describe('overviewBoxPaths', () => {
  const bar = (kind: string) => (kind === 'hub' ? '#a855f7' : '#6366f1');

  it('groups boxes by look: cards, bars per kind colour, notes, groups, selection', () => {
    const p = overviewBoxPaths(
      [
        { id: '1', kind: 'flow', box: box(0, 0) },
        { id: '2', kind: 'hub', box: box(200, 0), selected: true },
        { id: '3', kind: 'note', box: box(0, 100) },
        { id: '4', kind: 'note', box: box(200, 100), publicNote: true },
        { id: '5', kind: 'group', box: box(-10, -10, 400, 200) },
      ],
      bar,
    );
    expect(p.cards).toBe('M0 0h100v50h-100zM200 0h100v50h-100z');
    expect(p.bars.get('#6366f1')).toBe('M0 0h4v50h-4z');
    expect(p.bars.get('#a855f7')).toBe('M200 0h4v50h-4z');
    expect(p.notes).toBe('M0 100h100v50h-100z');
    expect(p.publicNotes).toBe('M200 100h100v50h-100z');
    expect(p.groups).toBe('M-10 -10h400v200h-400z');
    expect(p.selected).toBe('M200 0h100v50h-100z');
  });

  it('a coloured card: light background and border in the colour; an output pin: stronger tint, no border', () => {
    const p = overviewBoxPaths(
      [
        { id: '1', kind: 'flow', box: box(0, 0), color: '#ff0000' },
        { id: '2', kind: 'outputPin', box: box(200, 0), color: '#ff0000' },
      ],
      bar,
    );
    expect([...p.tints.keys()]).toEqual(['#ff00001a', '#ff000022']);
    expect([...p.borders.keys()]).toEqual(['#ff0000']);
    expect(p.borders.get('#ff0000')).toBe('M0 0h100v50h-100z');
  });
});
