// What the canvas's structure work costs as a flow grows: the refresh every
// connection change ends with, the shown connections with every group
// collapsed, and copy plus paste of 1,000 cards with their inner flows.
// Flows of 2,500 and 5,000 cards in groups of 25, 1.2 connections per card.
// Each time (the fastest of many runs) is printed beside a floor measured in
// the same run (one `dedupeFlowEdges` pass over the connections; `structuredClone` of the
// copied records) and the ratio. A ratio that grows as the flow doubles means
// a walk of all connections per group or of all cards per card.
//
//   npx vitest bench --run bench/flowStructure.bench.ts
import { bench, describe } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { newProject } from '@/lib/model/defaults';
import { dedupeFlowEdges } from '@/lib/flow/edges';
import { rebuildGroupIo, refreshFlowConnections } from '@/lib/flow/groupIo';
import { shownEdges } from '@/lib/flow/shownEdges';
import { buildFlowClipboard, pasteFlowClipboard } from '@/lib/flow/selectionTransfer';

const GROUP = 25;
const COPIED = 1000;

/**
 * Groups of 25 cards in a grid; each card joins the next one, and every fifth
 * also the card 40 places further on, so 1.2 connections per card, many of
 * them across group boundaries. Every tenth card owns an inner flow of three
 * lines.
 */
function generated(cards: number, collapsed: boolean): { project: Project; flow: FlowGraph } {
  const nodes: FlowNode[] = [];
  const edges: FlowEdge[] = [];
  const flows: Record<string, FlowGraph> = {};
  for (let g = 0; g < cards / GROUP; g += 1) {
    nodes.push({
      id: `group_${g}`,
      kind: 'group',
      position: { x: (g % 20) * 1800, y: Math.floor(g / 20) * 1600 },
      data: { label: `Group ${g}`, groupCollapsed: collapsed, groupSize: { width: 1600, height: 1400 } },
    });
  }
  for (let i = 0; i < cards; i += 1) {
    const g = Math.floor(i / GROUP);
    const data: FlowNode['data'] = { label: `Card ${i}`, content: 'Some text', parentGroupId: `group_${g}` };
    if (i % 10 === 0) {
      const inner = `flow_inner_${i}`;
      data.childFlowId = inner;
      flows[inner] = {
        id: inner,
        name: `Inner ${i}`,
        parentFlowId: 'flow_bench',
        nodes: [0, 1, 2].map((k) => ({ id: `line_${i}_${k}`, kind: 'dialogue', position: { x: k * 300, y: 0 }, data: { label: `Line ${k}`, content: 'Hello' } })),
        edges: [0, 1].map((k) => ({ id: `le_${i}_${k}`, source: `line_${i}_${k}`, target: `line_${i}_${k + 1}` })),
      };
    }
    nodes.push({ id: `node_${i}`, kind: i % 10 === 0 ? 'dialogue' : 'flow', position: { x: 40 + (i % 5) * 300, y: 80 + Math.floor((i % GROUP) / 5) * 260 }, data });
    if (i + 1 < cards) edges.push({ id: `e_${i}`, source: `node_${i}`, target: `node_${i + 1}` });
    if (i % 5 === 0 && i + 40 < cards) edges.push({ id: `x_${i}`, source: `node_${i}`, target: `node_${i + 40}`, sourceHandle: 'bottom', targetHandle: 'top' });
  }
  const flow = refreshFlowConnections({ id: 'flow_bench', name: 'Bench', nodes, edges });
  const base = newProject('Bench', '2026-01-01T00:00:00.000Z');
  const project = { ...base, data: { ...base.data, flows: { ...flows, flow_bench: flow, flow_target: { id: 'flow_target', name: 'Target', nodes: [], edges: [] } }, rootFlowId: 'flow_bench' } };
  return { project, flow };
}

/** The fastest of the runs: on a machine shared with other work, the run least disturbed by it. */
function best(run: () => void, repeats: number): number {
  let fastest = Infinity;
  for (let i = 0; i < repeats; i += 1) {
    const t0 = performance.now();
    run();
    fastest = Math.min(fastest, performance.now() - t0);
  }
  return fastest;
}

describe('flow structure', () => {
  const lines: string[] = [];
  for (const size of [2500, 5000]) {
    const { project, flow } = generated(size, true);
    // A copy of the edge list each time, so the dedupe walks every connection as after a real edit.
    const refresh = () => refreshFlowConnections({ ...flow, edges: flow.edges.slice() });
    const shown = () => shownEdges({ ...flow });
    // For comparison: one walk of all connections per group.
    const perGroup = () => {
      let next: FlowGraph = { ...flow, edges: dedupeFlowEdges(flow.edges.slice()) };
      for (const n of flow.nodes) if (n.kind === 'group') next = rebuildGroupIo(next, n.id);
      return next;
    };
    const dedupe = () => dedupeFlowEdges(flow.edges.slice());
    const ids = flow.nodes.filter((n) => n.kind !== 'group').slice(0, COPIED).map((n) => n.id);
    const transfer = () => {
      const { clipboard } = buildFlowClipboard(project, 'flow_bench', ids, 'copy');
      pasteFlowClipboard(project, 'flow_target', clipboard!, { x: 0, y: 0 }, 0);
    };
    const copiedRecords = (() => {
      const { clipboard } = buildFlowClipboard(project, 'flow_bench', ids, 'copy');
      return clipboard!;
    })();
    const clone = () => structuredClone(copiedRecords);
    for (let i = 0; i < 10; i += 1) {
      refresh();
      shown();
      dedupe();
      transfer();
      clone();
    }
    const floorEdges = best(dedupe, 61);
    const tRefresh = best(refresh, 61);
    const tShown = best(shown, 61);
    const tPerGroup = best(perGroup, 11);
    const floorClone = best(clone, 21);
    const tTransfer = best(transfer, 21);
    const row = (name: string, t: number, f: number) => `  ${name.padEnd(36)} ${t.toFixed(2).padStart(8)} ms  floor ${f.toFixed(2).padStart(7)} ms  ratio ${(t / f).toFixed(2).padStart(6)}`;
    lines.push(
      `${size} cards, ${flow.edges.length} connections, ${size / GROUP} groups (collapsed):`,
      row('refreshFlowConnections', tRefresh, floorEdges),
      row('shownEdges', tShown, floorEdges),
      row('(a walk per group, for comparison)', tPerGroup, floorEdges),
      row(`copy + paste ${COPIED} cards`, tTransfer, floorClone),
    );
    bench(`${size} cards: refresh`, refresh, { iterations: 5, time: 0 });
    bench(`${size} cards: shown`, shown, { iterations: 5, time: 0 });
    bench(`${size} cards: copy + paste`, transfer, { iterations: 3, time: 0 });
  }
  console.log(['', 'flow structure: refresh, shown connections, copy and paste', ...lines, ''].join('\n'));
});
