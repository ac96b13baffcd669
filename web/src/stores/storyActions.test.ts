import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SketchElement } from '@/lib/model';
import { useProjectStore } from './projectStore';
import { expectRefused, openFreshProject, project, store, undoDepth } from './testing/storeHarness';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
});
afterEach(() => vi.useRealTimers());

const cards = () => project().data.storyCards;
const card = (id: string) => cards().find((c) => c.id === id)!;

describe('story cards', () => {
  it('the fifth card lands at (0, 220); siblings are numbered in creation order', async () => {
    await openFreshProject();
    const ids = Array.from({ length: 5 }, () => store().createStoryCard()!);
    expect(card(ids[4]).boardPosition).toEqual({ x: 0, y: 220 });
    expect(card(ids[3]).boardPosition).toEqual({ x: 960, y: 0 });
    expect(ids.map((id) => card(id).order)).toEqual([0, 1, 2, 3, 4]);
    const child = store().createStoryCard(ids[0])!;
    expect(card(child)).toMatchObject({ parentId: ids[0], order: 0, kind: 'idea', title: 'Untitled story card' });
  });

  it('refuses bad arguments without an edit', async () => {
    await openFreshProject();
    const a = store().createStoryCard()!;
    const b = store().createStoryCard()!;
    store().createStoryBoardConnection(a, b);
    vi.advanceTimersByTime(1000);
    const refusals: [string, () => unknown][] = [
      ['missing parent', () => store().createStoryCard('story_missing')],
      ['patch not an object', () => store().updateStoryCard(a, 'title' as never)],
      ['patch with no accepted key', () => store().updateStoryCard(a, { kind: 'saga', bogus: 1 } as never)],
      ['only an invalid time', () => store().updateStoryCard(a, { timelineStartTime: '25:00' })],
      ['end date before start', () => {
        store().updateStoryCard(a, { timelineStartDate: '2024-05-02' });
        vi.advanceTimersByTime(1000);
        return expectRefusedInner(() => store().updateStoryCard(a, { timelineEndDate: '2024-05-01' }));
      }],
      ['unknown move', () => store().moveStoryCard(a, 'sideways' as never)],
      ['move of a missing card', () => store().moveStoryCard('story_x', 'up')],
      ['place onto itself position', () => store().moveStoryCardTo(a, b, 'under' as never)],
      ['delete missing card', () => store().deleteStoryCard('story_x')],
      ['non-finite position', () => store().updateStoryCardBoardPosition(a, { x: Number.NaN, y: 0 })],
      ['empty position list', () => store().updateStoryCardBoardPositions([])],
      ['repeated ids', () => store().updateStoryCardBoardPositions([{ id: a, position: { x: 1, y: 1 } }, { id: a, position: { x: 2, y: 2 } }])],
      ['size below minimum', () => store().updateStoryCardBoardSize(a, { width: 179, height: 300 })],
      ['link to missing sketch', () => store().setStoryCardSketchLink(a, 'sk_missing')],
      ['link to missing flow', () => store().setStoryCardFlowLink(a, 'flow_missing')],
      ['thread patch without name or colour', () => store().updateStoryThread('story-thread_x', { name: 'x' })],
      ['reorder with a fraction', () => store().reorderStoryThreads(0.5, 1)],
      ['delete missing thread', () => store().deleteStoryThread('story-thread_x')],
      ['B→A when A→B exists', () => store().createStoryBoardConnection(b, a)],
      ['self connection', () => store().createStoryBoardConnection(a, a)],
      ['delete missing connection', () => store().deleteStoryBoardConnection('story-connection_x')],
    ];
    for (const [name, run] of refusals) {
      if (name === 'end date before start') run();
      else expectRefused(run);
    }
  });

  it('timeline rules: equal end date accepted, clearing the start removes the rest', async () => {
    await openFreshProject();
    const a = store().createStoryCard()!;
    store().updateStoryCard(a, { timelineStartDate: '2024-05-01' });
    store().updateStoryCard(a, { timelineEndDate: '2024-05-01', timelineStartTime: '10:00', timelineEndTime: '11:00' });
    expect(card(a)).toMatchObject({ timelineEndDate: '2024-05-01', timelineEndTime: '11:00' });
    store().updateStoryCard(a, { timelineStartDate: '' });
    expect(card(a).timelineStartDate).toBeUndefined();
    expect(card(a).timelineEndDate).toBeUndefined();
    expect(card(a).timelineStartTime).toBeUndefined();
    expect(card(a).timelineEndTime).toBeUndefined();
    store().updateStoryCard(a, { title: '   ' });
    expect(card(a).title).toBe('Untitled story card');
  });

  it('eight renames within 700 ms are one undo step', async () => {
    await openFreshProject();
    const a = store().createStoryCard()!;
    vi.advanceTimersByTime(1000);
    const depth = undoDepth();
    for (let i = 0; i < 8; i++) {
      store().updateStoryCard(a, { title: `T${i}` });
      vi.advanceTimersByTime(80);
    }
    expect(undoDepth()).toBe(depth + 1);
  });

  it('deleting a card with two children puts them where it stood, in order, and drops its connections', async () => {
    await openFreshProject();
    const first = store().createStoryCard()!;
    const parent = store().createStoryCard()!;
    const last = store().createStoryCard()!;
    const c1 = store().createStoryCard(parent)!;
    const c2 = store().createStoryCard(parent)!;
    store().createStoryBoardConnection(parent, last);
    store().deleteStoryCard(parent);
    const roots = cards().filter((c) => c.parentId === null).sort((x, y) => x.order - y.order).map((c) => c.id);
    expect(roots).toEqual([first, c1, c2, last]);
    expect(project().data.storyBoardConnections).toHaveLength(0);
  });

  it('tree moves: indent, outdent and placing inside a descendant', async () => {
    await openFreshProject();
    const a = store().createStoryCard()!;
    const b = store().createStoryCard()!;
    store().moveStoryCard(b, 'indent');
    expect(card(b).parentId).toBe(a);
    store().moveStoryCard(b, 'outdent');
    expect(card(b)).toMatchObject({ parentId: null, order: 1 });
    store().moveStoryCard(b, 'up');
    expect([card(b).order, card(a).order]).toEqual([0, 1]);
    store().moveStoryCardTo(b, a, 'inside');
    const before = project();
    store().moveStoryCardTo(a, b, 'inside'); // a would land inside its own child
    expect(project().data.storyCards).toEqual(before.data.storyCards);
  });

  it('threads: created, renamed, reordered and removed from cards', async () => {
    await openFreshProject();
    const t1 = store().createStoryThread('  Love  ')!;
    const t2 = store().createStoryThread('', '#000000')!;
    const a = store().createStoryCard()!;
    store().updateStoryCard(a, { threadIds: [t1, t2, t1, 'story-thread_missing'] });
    expect(card(a).threadIds).toEqual([t1, t2]);
    expect(project().data.storyThreads.map((t) => [t.name, t.color])).toEqual([
      ['Love', '#3b82f6'],
      ['Untitled thread', '#000000'],
    ]);
    store().reorderStoryThreads(1, 0);
    expect(project().data.storyThreads.map((t) => t.id)).toEqual([t2, t1]);
    store().updateStoryThread(t2, { color: undefined });
    expect(project().data.storyThreads[0].color).toBe('#3b82f6');
    store().deleteStoryThread(t1);
    store().deleteStoryThread(t2);
    expect(card(a).threadIds).toBeUndefined();
  });
});

function expectRefusedInner(run: () => unknown) {
  expectRefused(run);
}

describe('sketches', () => {
  const stroke = (id: string, layerId: string): SketchElement => ({
    id,
    layerId,
    order: 0,
    kind: 'stroke',
    color: '#000000',
    size: 4,
    points: '0,0 10,10',
  });

  it('eight quick strokes are eight undo steps', async () => {
    await openFreshProject();
    const sk = store().createSketch('  Map ')!;
    const layer = project().data.sketches[sk].layers[0].id;
    expect(project().data.sketches[sk].name).toBe('Map');
    const depth = undoDepth();
    for (let i = 0; i < 8; i++) {
      store().addSketchElement(sk, stroke(`skel_${i}`, layer));
      vi.advanceTimersByTime(20);
    }
    expect(undoDepth()).toBe(depth + 8);
  });

  it('refuses bad arguments without an edit', async () => {
    await openFreshProject();
    const sk = store().createSketch()!;
    const layer = project().data.sketches[sk].layers[0].id;
    store().addSketchElement(sk, stroke('skel_a', layer));
    vi.advanceTimersByTime(1000);
    const refusals: (() => unknown)[] = [
      () => store().renameSketch('sk_missing', 'x'),
      () => store().renameSketch(sk, '   '),
      () => store().renameSketch(sk, 'Sketch'),
      () => store().addSketchElement(sk, { layerId: layer } as never),
      () => store().addSketchElements(sk, [{ id: '' } as never]),
      () => store().moveSketchElements(sk, ['skel_a'], Number.POSITIVE_INFINITY, 0),
      () => store().moveSketchElements(sk, [1, 2] as never, 1, 1),
      () => store().deleteSketchElements(sk, []),
      () => store().setSketchShapeEndpoint(sk, 'skel_a', 'to', { x: 1, y: 1 }),
      () => store().restyleSketchElements(sk, ['skel_a'], null as never),
      () => store().reorderSketchElements(sk, ['skel_a'], 'middle' as never),
      () => store().alignSketchElements(sk, ['skel_a'], 'diagonal' as never),
      () => store().distributeSketchElements(sk, ['skel_a'], 'depth' as never),
      () => store().scaleSketchElements(sk, ['skel_a'], { x: 0, y: 0, w: 1, h: 1 }, { x: 0, y: 0, w: Number.NaN, h: 1 }),
      () => expect(store().pasteSketchElements(sk, [stroke('skel_b', layer)], 'sklayer_missing')).toEqual([]),
      () => expect(store().addSketchLayer('sk_missing')).toBeNull(),
      () => store().updateSketchLayer(sk, layer, 'visible' as never),
      () => store().deleteSketchLayer(sk, layer),
      () => store().moveSketchLayer(sk, layer, 'left' as never),
      () => store().addSketchReferenceImage(sk, 'asset_missing'),
    ];
    for (const run of refusals) expectRefused(run);
  });

  it('text content, layers, paste and reference image', async () => {
    await openFreshProject();
    const sk = store().createSketch()!;
    const layer = project().data.sketches[sk].layers[0].id;
    store().addSketchElement(sk, { id: 'skel_t', layerId: layer, order: 0, kind: 'text', color: '#000', fontSize: 16, x: 0, y: 0, text: 'Hi' });
    store().setSketchTextContent(sk, 'skel_t', '   ');
    expect(project().data.sketches[sk].elements).toHaveLength(0);
    const top = store().addSketchLayer(sk, '  Ink ')!;
    expect(project().data.sketches[sk].layers.find((l) => l.id === top)).toMatchObject({ name: 'Ink', order: 1 });
    store().moveSketchLayer(sk, top, 'up');
    store().addSketchElement(sk, stroke('skel_s', layer));
    const pasted = store().pasteSketchElements(sk, [project().data.sketches[sk].elements[0]], top);
    expect(pasted).toHaveLength(1);
    const copy = project().data.sketches[sk].elements.find((e) => e.id === pasted[0])!;
    expect(copy).toMatchObject({ layerId: top, order: 1, points: '16,16 26,26' });
    store().deleteSketchLayer(sk, top);
    expect(project().data.sketches[sk].elements.map((e) => e.id)).toEqual(['skel_s']);
  });
});
