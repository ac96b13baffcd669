/**
 * How the canvas follows the project store. The canvas keeps its own lists
 * of cards and connections (so a drag or a resize can run ahead of the
 * store); on every store change it decides, from a few remembered facts,
 * whether to start over for another flow, take its own write as it is,
 * rebuild from the store, or do nothing.
 */

export type StoreSyncAction = 'switch' | 'adopt' | 'rebuild' | 'skip';

export interface StoreSyncState {
  /** The flow the canvas shows. */
  flowId: string | null;
  /** The flow record last seen; the same record cannot look different. */
  flow: unknown;
  /** The view signature of that record. */
  signature: string;
  /** A card drag runs in this flow: store changes wait for its end. */
  dragFlowId: string | null;
  /** The next store change is the canvas's own write: its lists already show it. */
  ownWrite: boolean;
}

export const initialStoreSync: StoreSyncState = { flowId: null, flow: undefined, signature: '', dragFlowId: null, ownWrite: false };

/**
 * The action for a store change and the state after it. `signatureOf` runs
 * only when the flow record is a new one, so a change elsewhere in the
 * project costs nothing here.
 */
export function decideStoreSync(
  state: StoreSyncState,
  flowId: string | null,
  flow: unknown,
  signatureOf: (flow: unknown) => string,
): { action: StoreSyncAction; next: StoreSyncState } {
  if (flowId !== state.flowId) {
    return { action: 'switch', next: { flowId, flow, signature: signatureOf(flow), dragFlowId: null, ownWrite: false } };
  }
  if (state.dragFlowId !== null && state.dragFlowId === flowId) return { action: 'skip', next: state };
  const base = state.dragFlowId === null ? state : { ...state, dragFlowId: null };
  const signature = flow === state.flow ? state.signature : signatureOf(flow);
  if (base.ownWrite) return { action: 'adopt', next: { ...base, flow, signature, ownWrite: false } };
  if (signature !== state.signature) return { action: 'rebuild', next: { ...base, flow, signature } };
  return { action: 'skip', next: flow === state.flow && base === state ? state : { ...base, flow } };
}

/**
 * The node changes the canvas applies to its own list. While a card drag of
 * its own runs, the library's position changes are dropped (the drag owns
 * the positions); in the select-only window after a group is made, only
 * selection changes pass; removals always go through the store instead.
 */
export function keptNodeChanges<C extends { type: string }>(changes: readonly C[], opts: { dragRunning: boolean; selectOnly: boolean }): C[] {
  return changes.filter((c) => {
    if (c.type === 'remove') return false;
    if (opts.dragRunning) return c.type !== 'position';
    if (opts.selectOnly) return c.type === 'select';
    return true;
  });
}

/**
 * The library's position changes of a drag still running, which the canvas
 * applies inside the library's lookup (only the moved cards re-render), and
 * the other changes, which go to its list. The drag's last change (no longer
 * dragging) goes to the list, once.
 */
export function splitLiveDrag<C extends { type: string }>(changes: readonly C[]): { moves: { id: string; position: { x: number; y: number } }[]; rest: C[] } {
  const moves: { id: string; position: { x: number; y: number } }[] = [];
  const rest: C[] = [];
  for (const c of changes) {
    const p = c as unknown as { type: string; id: string; position?: { x: number; y: number }; dragging?: boolean };
    if (p.type === 'position' && p.dragging === true && p.position) moves.push({ id: p.id, position: p.position });
    else rest.push(c);
  }
  return { moves, rest };
}

/**
 * The list with exactly the given cards selected. Cards whose flag already
 * matches keep their identity, and an unchanged list is returned as is, so
 * memoised cards skip.
 */
export function withSelection<N extends { id: string; selected?: boolean }>(nodes: N[], ids: Iterable<string>): N[] {
  const set = ids instanceof Set ? (ids as Set<string>) : new Set(ids);
  let changed = false;
  const next = nodes.map((n) => {
    const sel = set.has(n.id);
    if (!!n.selected === sel) return n;
    changed = true;
    return { ...n, selected: sel };
  });
  return changed ? next : nodes;
}
