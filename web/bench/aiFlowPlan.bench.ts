// AI flow build from the model's answer to the review, and Apply.
//
// 1. A 12-card plan (a dialogue chain, a condition, a puzzle) read, resolved,
//    placed and checked on nested flows of 500, 2,000 and 5,000 cards with
//    200 branch points, anchored to a pinned card. The floor measured in the
//    same run is what the checks cannot avoid: two simulateFlow runs of the
//    flow (the baseline and the checked copy, each on a flow value not yet
//    indexed) plus one JSON.stringify of it.
// 2. Apply as one store edit in a 10,000-card project, beside one one-card
//    edit through the same store.
// A ratio that grows with the flow's size shows a per-card scan in placement,
// endpoint resolution or the checks.
//
//   npx vitest bench --run bench/aiFlowPlan.bench.ts
import { bench, describe } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { newProject } from '@/lib/model/defaults';
import { simulateFlow } from '@/lib/simulation';
import { parseAiFlowPlan } from '@/lib/ai/aiFlowPlan';
import { resolveAiFlowPlan } from '@/lib/ai/aiFlowApply';
import { baselineFlowChecks, checkMaterializedPlan } from '@/lib/ai/aiFlowChecks';
import { largeProject } from '@/lib/persistence/testProject';
import { resetStoreSettings } from '@/lib/settings/accessor';
import { bindProjectStoreServices } from '@/stores/projectStoreServices';
import { resetProjectStoreForTests, useProjectStore } from '@/stores/projectStore';
import { memoryServices } from '@/stores/testing/memoryServices';
import { setUndoSnapshotFreezing } from '@/stores/undoHistory';
import { median } from './timing';

const BRANCH_POINTS = 200;

function nestedFlow(cards: number): { project: Project; flow: FlowGraph } {
  const nodes: FlowNode[] = [];
  const edges: FlowEdge[] = [];
  let branch = 0;
  for (let i = 0; i < cards; i += 1) {
    const id = `node_${i}`;
    const position = { x: (i % 40) * 300, y: Math.floor(i / 40) * 220 };
    const isBranch = i % 2 === 1 && branch < BRANCH_POINTS;
    if (isBranch && branch % 2 === 1) {
      nodes.push({ id, kind: 'condition', position, data: { label: `Check ${i}`, condition: { variableId: 'var_gold', ref: null, operator: '>=', value: 1 } } });
    } else {
      nodes.push({ id, kind: isBranch ? 'dialogue' : 'hub', position, data: { label: `Card ${i}`, content: isBranch ? 'Which way?' : '' } });
    }
    if (i + 1 < cards) {
      const next = `node_${i + 1}`;
      if (isBranch && branch % 2 === 1) {
        edges.push({ id: `e_${i}_t`, source: id, target: next, sourceHandle: 'true' });
        edges.push({ id: `e_${i}_f`, source: id, target: next, sourceHandle: 'false' });
      } else if (isBranch) {
        edges.push({ id: `e_${i}_a`, source: id, target: next, label: 'Left' });
        edges.push({ id: `e_${i}_b`, source: id, target: next, label: 'Right' });
      } else {
        edges.push({ id: `e_${i}`, source: id, target: next });
      }
    }
    if (isBranch) branch += 1;
  }
  const base = newProject('Bench', '2026-01-01T00:00:00.000Z');
  const root = base.data.flows[base.data.rootFlowId];
  const flow: FlowGraph = { id: 'flow_nested', name: 'Nested', parentFlowId: root.id, nodes, edges };
  const project: Project = {
    ...base,
    data: {
      ...base.data,
      variableSets: [{ id: 'set_e', name: 'Economy', description: '' }],
      variables: [{ id: 'var_gold', setId: 'set_e', name: 'gold', description: '', type: 'integer', defaultValue: 0 }],
      flows: { ...base.data.flows, flow_nested: flow },
    },
  };
  return { project, flow };
}

const dialogue = (ref: string, content: string) => ({ ref, kind: 'dialogue', label: ref, content });
const ANSWER = JSON.stringify({
  nodes: [
    dialogue('d1', 'The guard looks up.'),
    dialogue('d2', 'Ten gold to pass.'),
    dialogue('d3', 'Or answer my riddle.'),
    dialogue('d4', 'What walks on four legs?'),
    dialogue('d5', 'Choose.'),
    { ref: 'chk', kind: 'condition', label: 'Has 10 gold?', condition: { variableQualifiedName: 'Economy.gold', operator: '>=', value: 10 } },
    { ref: 'pay', kind: 'instruction', label: 'Pay', instruction: { variableQualifiedName: 'Economy.gold', operation: 'subtract', value: 10 } },
    { ref: 'pz', kind: 'puzzle', label: 'Riddle', puzzle: { puzzleType: 'codePassword', description: 'The riddle.', solution: 'man' } },
    { ref: 'ok', kind: 'hub', label: 'Passed' },
    { ref: 'no', kind: 'hub', label: 'Turned away' },
    dialogue('end1', 'Go on.'),
    dialogue('end2', 'Come back later.'),
  ],
  edges: [
    { source: 'd1', target: 'd2' }, { source: 'd2', target: 'd3' }, { source: 'd3', target: 'd4' }, { source: 'd4', target: 'd5' },
    { source: 'd5', target: 'chk', label: 'Pay' }, { source: 'd5', target: 'pz', label: 'Riddle' },
    { source: 'chk', target: 'pay', sourceHandle: 'true' }, { source: 'chk', target: 'no', sourceHandle: 'false' },
    { source: 'pay', target: 'ok' }, { source: 'pz', target: 'ok', sourceHandle: 'solved' }, { source: 'pz', target: 'no', sourceHandle: 'failed' },
    { source: 'ok', target: 'end1' }, { source: 'no', target: 'end2' },
  ],
});


// simulateFlow indexes each flow value once; a request sees a flow value it has not indexed yet
// (the plan check always does: the flow with the plan inserted), so both sides start unindexed.
function planToReview(project: Project, indexed: FlowGraph, pinned: string) {
  const flow = { ...indexed };
  const baseline = baselineFlowChecks(project, flow);
  const preview = resolveAiFlowPlan(project, flow, parseAiFlowPlan(JSON.parse(ANSWER)), { contextAnchorNodeId: pinned });
  const checks = checkMaterializedPlan(project, flow, preview.validated, baseline);
  return { preview, checks };
}

const store = () => useProjectStore.getState();
async function openLarge(cards: number) {
  setUndoSnapshotFreezing(false);
  resetStoreSettings();
  const services = memoryServices();
  bindProjectStoreServices(services);
  resetProjectStoreForTests();
  const project = largeProject(cards);
  services.storage.projects.set(project.meta.id, project);
  await store().openProject(project.meta.id);
  const lock = store().gitMergeLock;
  if (lock) store().clearGitMergeLock(lock.projectPath, lock.owner);
}

describe('AI flow plan: answer to review, and Apply', () => {
  bench(
    'report',
    async () => {
      const lines = ['', 'AI flow plan (12 cards) from the answer to the review, median of 7'];
      for (const cards of [500, 2000, 5000]) {
        const { project, flow } = nestedFlow(cards);
        const pinned = flow.nodes[flow.nodes.length - 1].id;
        const check = planToReview(project, flow, pinned);
        if (check.preview.nodes.length === 0) throw new Error('empty plan');
        const work = median(() => planToReview(project, flow, pinned), 7);
        const floor = median(() => {
          simulateFlow(project, { ...flow });
          simulateFlow(project, { ...flow });
          JSON.stringify(flow);
        }, 7);
        lines.push(`  ${String(cards).padStart(5)} cards: ${work.toFixed(2)} ms, floor ${floor.toFixed(2)} ms, ratio ${(work / floor).toFixed(2)}`);
      }

      await openLarge(10_000);
      const flowId = store().currentFlowId!;
      const applyTimes: number[] = [];
      const editTimes: number[] = [];
      for (let i = 0; i < 7; i += 1) {
        const current = store().currentProject!;
        const flow = current.data.flows[flowId];
        const pinned = flow.nodes[flow.nodes.length - 1].id;
        const preview = resolveAiFlowPlan(current, flow, parseAiFlowPlan(JSON.parse(ANSWER)), { contextAnchorNodeId: pinned });
        let t0 = performance.now();
        if (!store().applyValidatedAiFlowPlan(preview.validated)) throw new Error('apply refused');
        applyTimes.push(performance.now() - t0);
        t0 = performance.now();
        store().updateFlowNodeLabel(flow.nodes[i].id, `Edited ${i}`);
        editTimes.push(performance.now() - t0);
      }
      const mid = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
      const apply = mid(applyTimes);
      const edit = mid(editTimes);
      lines.push(
        'Apply as one store edit in a 10,000-card project, median of 7',
        `  apply ${apply.toFixed(2)} ms, one-card edit floor ${edit.toFixed(2)} ms, ratio ${(apply / edit).toFixed(2)}`,
        '',
      );
      process.stdout.write(lines.join('\n'));
    },
    { iterations: 1, warmupIterations: 0 },
  );
});
