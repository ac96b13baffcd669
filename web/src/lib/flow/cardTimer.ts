/**
 * A timer card's settings and the connections they imply. Turning the timed
 * choice off drops the card's "timeout" connections (there is nothing left to
 * time out); a connection still on the old "next" side moves to "right".
 */
import type { FlowGraph, TimerData } from '@/lib/model/types';

export const TIMED_HANDLE_TIMEOUT = 'timeout';

const isTimed = (timer: Partial<TimerData> | undefined) =>
  typeof timer?.timedChoiceSeconds === 'number' && timer.timedChoiceSeconds > 0;

/** The flow with `cardId`'s timer set; the very same flow when the card is absent or nothing changes. */
export function applyCardTimer(flow: FlowGraph, cardId: string, timer: TimerData): FlowGraph {
  const card = flow.nodes.find((n) => n.id === cardId);
  if (!card) return flow;
  const dropTimeouts = isTimed(card.data.timer) && !isTimed(timer);
  let edgesChanged = false;
  const edges = flow.edges.flatMap((e) => {
    if (e.source !== cardId) return [e];
    if (dropTimeouts && e.sourceHandle === TIMED_HANDLE_TIMEOUT) {
      edgesChanged = true;
      return [];
    }
    if (e.sourceHandle === 'next') {
      edgesChanged = true;
      return [{ ...e, sourceHandle: 'right' }];
    }
    return [e];
  });
  if (card.data.timer === timer && !edgesChanged) return flow;
  return {
    ...flow,
    nodes: flow.nodes.map((n) => (n.id === cardId ? { ...n, data: { ...n.data, timer } } : n)),
    edges: edgesChanged ? edges : flow.edges,
  };
}
