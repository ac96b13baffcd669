// What the open simulated player recomputes on every edit: the structure
// checks plus the simulation of the open flow. Flows of 500, 2,000 and 5,000
// cards with 200 branch points, in a project of 1,000 variables. Each time is
// printed beside a floor measured in the same run — one breadth-first pass
// over the same flow with a map from source card to connections, plus one
// JSON.stringify of the start state per visit the walk made — and the ratio.
// A ratio that grows with the flow's size means a scan of all cards or
// connections per card or per visit.
//
//   npx vitest bench --run bench/simulation.bench.ts
import { bench, describe } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode, Project, Variable } from '@/lib/model/types';
import { newProject } from '@/lib/model/defaults';
import { analyzeFlowStructure, initialSimulationState, simulateFlow, type FlowSimulation } from '@/lib/simulation';
import { median } from './timing';

const VARIABLES = 1000;
const BRANCH_POINTS = 200;

/**
 * A chain of cards whose first 400 hold the 200 branch points, every second
 * card: dialogue cards with two choices (one raising a counter, so branches
 * differ in state) and condition cards with both branches joining again. The
 * walk, bounded by its limits, then has the same shape at every size and only
 * the flow around it grows.
 */
function generated(cards: number): { project: Project; flow: FlowGraph } {
  const variables: Variable[] = Array.from({ length: VARIABLES }, (_, i) => ({
    id: `var_${i}`,
    setId: 'set_0',
    name: `v${i}`,
    description: '',
    type: 'integer',
    defaultValue: 0,
  }));
  const nodes: FlowNode[] = [];
  const edges: FlowEdge[] = [];
  let branch = 0;
  for (let i = 0; i < cards; i += 1) {
    const id = `node_${i}`;
    const position = { x: i * 300, y: 0 };
    const isBranch = i % 2 === 1 && branch < BRANCH_POINTS;
    if (isBranch && branch % 2 === 1) {
      nodes.push({ id, kind: 'condition', position, data: { label: `Check ${i}`, condition: { variableId: `var_${branch % VARIABLES}`, ref: null, operator: '>=', value: 1 } } });
    } else if (isBranch) {
      nodes.push({ id, kind: 'dialogue', position, data: { label: `Choice ${i}`, content: 'Which way?' } });
    } else {
      nodes.push({ id, kind: i % 7 === 0 ? 'instruction' : 'hub', position, data: { label: `Card ${i}`, instruction: { variableId: `var_${i % VARIABLES}`, ref: null, operation: 'add', value: 1 } } });
    }
    if (i + 1 < cards) {
      const next = `node_${i + 1}`;
      if (isBranch && branch % 2 === 1) {
        edges.push({ id: `e_${i}_t`, source: id, target: next, sourceHandle: 'true' });
        edges.push({ id: `e_${i}_f`, source: id, target: next, sourceHandle: 'false' });
      } else if (isBranch) {
        edges.push({ id: `e_${i}_a`, source: id, target: next, label: 'Left', instruction: { variableId: `var_${branch % VARIABLES}`, ref: null, operation: 'add', value: 1 } });
        edges.push({ id: `e_${i}_b`, source: id, target: next, label: 'Right' });
      } else {
        edges.push({ id: `e_${i}`, source: id, target: next });
      }
    }
    if (isBranch) branch += 1;
  }
  const flow: FlowGraph = { id: 'flow_bench', name: 'Bench', nodes, edges };
  const base = newProject('Bench', '2026-01-01T00:00:00.000Z');
  return { project: { ...base, data: { ...base.data, variableSets: [{ id: 'set_0', name: 'Game', description: '' }], variables, flows: { flow_bench: flow }, rootFlowId: 'flow_bench' } }, flow };
}

/** Visits the walk made: one per distinct step prefix, plus the visits that ended a path without a step. */
function visitCount(simulation: FlowSimulation): number {
  const prefixes = new Set<string>();
  for (const path of simulation.paths) {
    let key = '';
    for (const step of path.steps) {
      key += `${step.nodeId}|${step.enteredVia ?? ''};`;
      prefixes.add(key);
    }
  }
  return prefixes.size + simulation.paths.filter((p) => p.endReason !== 'dead_end').length;
}

function floor(project: Project, flow: FlowGraph, visits: number): void {
  const out = new Map<string, FlowEdge[]>();
  for (const edge of flow.edges) {
    const list = out.get(edge.source);
    if (list) list.push(edge);
    else out.set(edge.source, [edge]);
  }
  const seen = new Set<string>([flow.nodes[0].id]);
  const queue = [flow.nodes[0].id];
  for (let i = 0; i < queue.length; i += 1) {
    for (const edge of out.get(queue[i]) ?? []) {
      if (!seen.has(edge.target)) {
        seen.add(edge.target);
        queue.push(edge.target);
      }
    }
  }
  const state = initialSimulationState(project, flow);
  for (let i = 0; i < visits; i += 1) {
    JSON.stringify([[...state.variables], [...state.taskStates], [...state.clueCollected], [...state.inventoryCounts]]);
  }
}


const recompute = (project: Project, flow: FlowGraph) => {
  analyzeFlowStructure(project, flow);
  return simulateFlow(project, flow);
};

describe('simulated player recompute (structure checks + simulation)', () => {
  const lines: string[] = [];
  for (const size of [500, 2000, 5000]) {
    const { project, flow } = generated(size);
    const once = recompute(project, flow);
    const visits = visitCount(once);
    // Warm both paths before timing.
    for (let i = 0; i < 3; i += 1) {
      recompute(project, flow);
      floor(project, flow, visits);
    }
    // Copies, so every run builds its look-ups anew as after a real edit.
    const work = median(() => recompute({ ...project }, { ...flow }), 15);
    const base = median(() => floor(project, flow, visits), 15);
    const checks = median(() => analyzeFlowStructure(project, { ...flow }), 15);
    const bfs = median(() => floor(project, flow, 0), 15);
    lines.push(
      `${String(size).padStart(5)} cards: ${work.toFixed(2).padStart(8)} ms  floor ${base.toFixed(2).padStart(8)} ms  ratio ${(work / base).toFixed(2).padStart(6)}` +
        `  | checks alone ${checks.toFixed(2)} ms / pass alone ${bfs.toFixed(2)} ms = ${(checks / bfs).toFixed(2)}` +
        `  (${once.paths.length} paths, ${visits} visits${once.truncated ? ', truncated' : ''})`,
    );
    bench(`${size} cards`, () => {
      recompute({ ...project }, { ...flow });
    }, { iterations: 5, time: 0 });
  }
  console.log(['', 'simulated player recompute, 1,000 variables, 200 branch points', ...lines, ''].join('\n'));
});
