import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode, TimerData } from '@/lib/model/types';
import { renameChildFlow, renameFlowWithCards } from './flowNames';
import { applyCardTimer } from './cardTimer';

const card = (id: string, data: Record<string, unknown> = {}): FlowNode => ({
  id,
  kind: 'flow',
  position: { x: 0, y: 0 },
  data: { label: id, ...data },
});
const edge = (id: string, source: string, sourceHandle?: string): FlowEdge => ({ id, source, target: 'z', sourceHandle });
const graph = (id: string, name: string, nodes: FlowNode[] = [], edges: FlowEdge[] = []): FlowGraph => ({ id, name, nodes, edges });

/** root opens "sub" from two cards, side opens it from one; "__proto__" is a flow like any other. */
function flows(): Record<string, FlowGraph> {
  const out: Record<string, FlowGraph> = {};
  const put = (f: FlowGraph) => Object.defineProperty(out, f.id, { value: f, enumerable: true, writable: true, configurable: true });
  put(graph('root', 'Root', [card('a', { childFlowId: 'sub', label: 'Old' }), card('b', { childFlowId: 'sub', label: 'Old' }), card('c')]));
  put(graph('side', 'Side', [card('d', { childFlowId: 'sub', label: 'Old' })]));
  put(graph('sub', 'Old'));
  put(graph('__proto__', 'Proto', [card('p', { childFlowId: 'sub', label: 'Old' })]));
  return out;
}

describe('renameFlowWithCards', () => {
  it.each([
    ['renames the flow and every card that opens it', 'sub', 'New', { sub: 'New' }, ['a', 'b', 'd', 'p']],
    ['a flow nobody opens changes alone', 'side', 'Aside', { side: 'Aside' }, []],
    ['an unknown flow changes nothing', 'nope', 'X', null, []],
    ['the same name changes nothing', 'root', 'Root', null, []],
  ])('%s', (_name, flowId, name, renamed, relabelled) => {
    const before = flows();
    const after = renameFlowWithCards(before, flowId, name);
    if (!renamed) {
      expect(after).toBe(before);
      return;
    }
    for (const [id, text] of Object.entries(renamed)) expect(after[id]!.name).toBe(text);
    const labels = Object.values(after).flatMap((f) => f.nodes.filter((n) => n.data.childFlowId === flowId).map((n) => [n.id, n.data.label]));
    expect(labels.filter(([, label]) => label === name).map(([id]) => id).sort()).toEqual(relabelled);
    expect(after.root!.nodes.find((n) => n.id === 'c')).toBe(before.root!.nodes.find((n) => n.id === 'c'));
    expect(Object.hasOwn(after, '__proto__')).toBe(true);
    expect(Object.getPrototypeOf(after)).toBe(Object.prototype);
  });

  it('keeps untouched flows by reference', () => {
    const before = flows();
    const after = renameFlowWithCards(before, 'side', 'Aside');
    expect(after.root).toBe(before.root);
    expect(after.sub).toBe(before.sub);
  });
});

describe('renameChildFlow', () => {
  it.each([
    ['a card opening a flow renames it', 'sub', 'Cellar', 'Cellar'],
    ['a blank label keeps the name', 'sub', '   ', null],
    ['no child flow', undefined, 'Cellar', null],
    ['a child flow that is gone', 'gone', 'Cellar', null],
    ['the same name', 'sub', 'Old', null],
    ['a flow keyed "__proto__"', '__proto__', 'Attic', 'Attic'],
  ])('%s', (_name, child, label, expected) => {
    const before = flows();
    const after = renameChildFlow(before, child, label);
    if (expected === null) {
      expect(after).toBe(before);
      return;
    }
    expect(after[child as string]!.name).toBe(expected);
    expect(after.root).toBe(before.root);
    expect(Object.getPrototypeOf(after)).toBe(Object.prototype);
  });
});

describe('applyCardTimer', () => {
  const timed: TimerData = { duration: 5, unit: 'seconds', timedChoiceSeconds: 10 } as TimerData;
  const untimed: TimerData = { duration: 5, unit: 'seconds', timedChoiceSeconds: 0 } as TimerData;
  const timerFlow = (timer: TimerData | undefined) =>
    graph('f', 'F', [card('t', timer ? { timer } : {}), card('o')], [
      edge('out', 't', 'timeout'),
      edge('nx', 't', 'next'),
      edge('rt', 't', 'right'),
      edge('other', 'o', 'timeout'),
    ]);

  it.each([
    ['turning the timed choice off drops the timeouts and moves "next"', timed, untimed, ['nx:right', 'rt:right', 'other:timeout']],
    ['staying timed keeps the timeouts', timed, { ...timed, timedChoiceSeconds: 20 }, ['out:timeout', 'nx:right', 'rt:right', 'other:timeout']],
    ['turning it on keeps everything', untimed, timed, ['out:timeout', 'nx:right', 'rt:right', 'other:timeout']],
    ['a card without a timer before', undefined, untimed, ['out:timeout', 'nx:right', 'rt:right', 'other:timeout']],
  ])('%s', (_name, before, next, edges) => {
    const flow = timerFlow(before);
    const after = applyCardTimer(flow, 't', next);
    expect(after.nodes[0]!.data.timer).toBe(next);
    expect(after.nodes[1]).toBe(flow.nodes[1]);
    expect(after.edges.map((e) => `${e.id}:${e.sourceHandle}`)).toEqual(edges);
  });

  it('returns the same flow for an unknown card or the very same timer with nothing to rewrite', () => {
    const flow = graph('f', 'F', [card('t', { timer: timed })], [edge('rt', 't', 'right')]);
    expect(applyCardTimer(flow, 'nope', untimed)).toBe(flow);
    expect(applyCardTimer(flow, 't', flow.nodes[0]!.data.timer as TimerData)).toBe(flow);
  });
});
