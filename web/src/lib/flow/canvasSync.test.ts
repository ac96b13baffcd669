import { describe, expect, it } from 'vitest';
import { decideStoreSync, initialStoreSync, keptNodeChanges, splitLiveDrag, withSelection, type StoreSyncState } from './canvasSync';

const flowA = { id: 'a', sig: 'A1' };
const flowA2 = { id: 'a', sig: 'A2' };
const flowASame = { id: 'a', sig: 'A1' };
const flowB = { id: 'b', sig: 'B1' };
const sigOf = (f: unknown) => (f ? (f as { sig: string }).sig : '');
const settled: StoreSyncState = { flowId: 'a', flow: flowA, signature: 'A1', dragFlowId: null, ownWrite: false };

describe('decideStoreSync', () => {
  it.each<[string, StoreSyncState, string | null, unknown, string, Partial<StoreSyncState>]>([
    ['the first flow opened', initialStoreSync, 'a', flowA, 'switch', { flowId: 'a', signature: 'A1' }],
    ['another flow opened', settled, 'b', flowB, 'switch', { flowId: 'b', signature: 'B1' }],
    ['a flow switch ends a drag and forgets an own write', { ...settled, dragFlowId: 'a', ownWrite: true }, 'b', flowB, 'switch', { dragFlowId: null, ownWrite: false }],
    ['the project closed', settled, null, undefined, 'switch', { flowId: null, signature: '' }],
    ['a change while a drag runs in the flow', { ...settled, dragFlowId: 'a', ownWrite: true }, 'a', flowA2, 'skip', { dragFlowId: 'a', ownWrite: true, signature: 'A1' }],
    ['the drag end write is adopted', { ...settled, ownWrite: true }, 'a', flowA2, 'adopt', { signature: 'A2', ownWrite: false }],
    ['a drag left behind in another flow ends', { ...settled, dragFlowId: 'z' }, 'a', flowA2, 'rebuild', { dragFlowId: null, signature: 'A2' }],
    ['a change of what the canvas shows', settled, 'a', flowA2, 'rebuild', { signature: 'A2', flow: flowA2 }],
    ['a new record that looks the same', settled, 'a', flowASame, 'skip', { signature: 'A1', flow: flowASame }],
    ['a change elsewhere in the project', settled, 'a', flowA, 'skip', settled],
  ])('%s', (_name, state, flowId, flow, action, expected) => {
    const out = decideStoreSync(state, flowId, flow, sigOf);
    expect(out.action).toBe(action);
    expect(out.next).toMatchObject(expected);
  });

  it('reads no signature while the flow record is the same one', () => {
    let calls = 0;
    const counting = (f: unknown) => {
      calls += 1;
      return sigOf(f);
    };
    decideStoreSync(settled, 'a', flowA, counting);
    decideStoreSync({ ...settled, ownWrite: true }, 'a', flowA, counting);
    expect(calls).toBe(0);
    expect(decideStoreSync(settled, 'a', flowA, counting).next).toBe(settled);
  });
});

describe('keptNodeChanges', () => {
  const changes = [{ type: 'position' }, { type: 'select' }, { type: 'dimensions' }, { type: 'remove' }];
  it.each([
    ['ordinary', false, false, ['position', 'select', 'dimensions']],
    ['while a card drag runs', true, false, ['select', 'dimensions']],
    ['in the select-only window', false, true, ['select']],
    ['a drag wins over the select-only window', true, true, ['select', 'dimensions']],
  ])('%s', (_name, dragRunning, selectOnly, kept) => {
    expect(keptNodeChanges(changes, { dragRunning, selectOnly }).map((c) => c.type)).toEqual(kept);
  });
});

describe('withSelection', () => {
  const nodes = [{ id: 'a', selected: true }, { id: 'b' }, { id: 'c', selected: false }];
  it('selects exactly the given cards and keeps the others identical', () => {
    const next = withSelection(nodes, ['b']);
    expect(next.map((n) => !!n.selected)).toEqual([false, true, false]);
    expect(next[2]).toBe(nodes[2]);
  });
  it('returns the same list when nothing changes', () => {
    expect(withSelection(nodes, new Set(['a']))).toBe(nodes);
  });
});

describe('splitLiveDrag', () => {
  it('moves of a running drag go to the lookup; its end, selection and sizes go to the list', () => {
    const changes = [
      { type: 'position', id: 'a', position: { x: 1, y: 2 }, dragging: true },
      { type: 'select', id: 'a', selected: true },
      { type: 'position', id: 'b', position: { x: 3, y: 4 }, dragging: false },
      { type: 'position', id: 'c', dragging: true },
      { type: 'dimensions', id: 'a', dimensions: { width: 10, height: 10 } },
    ];
    const { moves, rest } = splitLiveDrag(changes);
    expect(moves).toEqual([{ id: 'a', position: { x: 1, y: 2 } }]);
    expect(rest.map((c) => `${c.type}:${c.id}`)).toEqual(['select:a', 'position:b', 'position:c', 'dimensions:a']);
  });
});
