// Checking a resolved plan the way the simulated player would.
import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { planWarning } from './aiFlowPlan';
import type { ValidatedAiFlowPlan } from './aiFlowApply';
import {
  addFlowBuildContext,
  baselineFlowChecks,
  checkMaterializedPlan,
  formatPlanCheckFeedback,
  hasBlockingPlanWarnings,
  type PlanCheckResult,
} from './aiFlowChecks';
import { aiFlowProject, card } from './__fixtures__/aiFlowProject';

const { project } = aiFlowProject();
const link = (source: string, target: string, sourceHandle = 'right') => ({ sourceId: source, targetId: target, sourceHandle, targetHandle: 'left' });
const edge = (id: string, source: string, target: string, sourceHandle = 'right'): FlowEdge => ({ id, source, target, sourceHandle, targetHandle: 'left' });

/** Start → Middle → End (a hub): a flow that ends cleanly. */
function flowOf(extraNodes: FlowNode[] = [], extraEdges: FlowEdge[] = []): FlowGraph {
  return {
    id: 'flow_t',
    name: 'T',
    parentFlowId: 'flow_root',
    nodes: [card('node_s', 'dialogue', 'Start', 0, 0, { content: 'Hi.' }), card('node_m', 'dialogue', 'Middle', 300, 0, { content: 'So.' }), card('node_e', 'hub', 'End', 600), ...extraNodes],
    edges: [edge('e1', 'node_s', 'node_m'), edge('e2', 'node_m', 'node_e'), ...extraEdges],
  };
}
const withFlow = (flow: FlowGraph): Project => ({ ...project, data: { ...project.data, flows: { ...project.data.flows, [flow.id]: flow } } });
const plan = (nodes: FlowNode[], edges: ValidatedAiFlowPlan['edges'], extra: Partial<ValidatedAiFlowPlan> = {}): ValidatedAiFlowPlan => ({
  flowId: 'flow_t',
  nodes: nodes.map((node) => ({ ref: node.id, node })),
  edges,
  warnings: [],
  ...extra,
});
const check = (flow: FlowGraph, p: ValidatedAiFlowPlan, options?: Parameters<typeof checkMaterializedPlan>[4]) => {
  const proj = withFlow(flow);
  return checkMaterializedPlan(proj, flow, p, baselineFlowChecks(proj, flow), options);
};
const summary = (r: PlanCheckResult) => [
  ...r.structureIssues.map((i) => `structure ${i.severity} ${i.kind}: ${i.message}`),
  ...r.simulationIssues.map((i) => `simulation ${i.severity} ${i.kind}: ${i.message}`),
];

const tail = card('node_tail', 'dialogue', 'Tail', 900, 0, { content: 'Bye.' });
const gate = card('node_gate', 'condition', 'Rich?', 900, 0, { condition: { variableId: 'var_gold', ref: null, operator: '>=', value: 100 } });
const yes = card('node_yes', 'hub', 'Yes', 1200, -100);
const no = card('node_no', 'hub', 'No', 1200, 100);

describe('checkMaterializedPlan', () => {
  it.each<[string, FlowGraph, ValidatedAiFlowPlan, boolean, string[]]>([
    ['a card without outgoing connection at the end', flowOf(), plan([tail], [link('node_e', 'node_tail')]), true, [
      'structure info dead_end_no_outgoing: Dead end (no outgoing edges): "Tail" [node_tail] (dialogue)',
      'simulation warning dead_end: Path ends at "Tail" with no outgoing connection',
    ]],
    ['a true branch that is never taken is only a note', flowOf(), plan([gate, yes, no], [link('node_e', 'node_gate'), link('node_gate', 'node_yes', 'true'), link('node_gate', 'node_no', 'false')]), false, [
      'simulation info branch_never_true: True branch of condition "Rich?" is never taken in simulation',
    ]],
    ['a finding the flow already had is dropped', flowOf([card('node_x', 'hub', 'Loose', 0, 300)]), plan([yes], [link('node_e', 'node_yes')]), false, []],
    ['a finding whose count changes counts as new', flowOf([card('node_x', 'hub', 'Loose', 0, 300)]), plan([no], []), true, [
      'structure info multiple_entry_points: Multiple possible entry points (3): "Start" (dialogue) [node_s], "Loose" (hub) [node_x], "No" (hub) [node_no]. Runtime may use leftmost/first heuristic.',
      'structure warning unreachable_from_entry: Unreachable from entry (2): "Loose" [node_x], "No" [node_no]',
      'structure warning orphan_card: Orphan card (no connections): "No" [node_no]',
    ]],
    ['a scene flow whose last line leads nowhere is checked with its name', flowOf([yes]), plan([card('node_sc', 'dialogue', 'Talk', 900, 0, { childFlowId: 'flow_sc' })], [link('node_e', 'node_sc'), link('node_sc', 'node_yes')], {
      newChildFlows: [
        { id: 'flow_sc', name: 'Talk', parentFlowId: 'flow_t', nodes: [card('node_l1', 'dialogue', 'L1', 0, 0, { content: 'a' }), card('node_l2', 'dialogue', 'L2', 300, 0, { content: 'b' })], edges: [edge('x1', 'node_l1', 'node_l2')] },
        { id: 'flow_empty', name: 'Empty', parentFlowId: 'flow_t', nodes: [], edges: [] },
      ],
    }), true, [
      'structure info heuristic_entry_card: [Talk] Heuristic entry card: [node_l1] "L1" (dialogue)',
      'structure info dead_end_no_outgoing: [Talk] Dead end (no outgoing edges): "L2" [node_l2] (dialogue)',
      'simulation warning dead_end: [Talk] Path ends at "L2" with no outgoing connection',
    ]],
  ])('%s', (_name, flow, p, blocking, expected) => {
    const result = check(flow, p);
    expect(summary(result)).toEqual(expected);
    expect(result.hasBlockingIssues).toBe(blocking);
  });

  it('sees the direct connection removed when asked to', () => {
    const flow = flowOf([], []);
    const p = plan([yes], [link('node_m', 'node_yes'), link('node_yes', 'node_e')]);
    const kept = check(flow, p);
    const removed = check(flow, p, { removeDirectEdgeBetween: { sourceId: 'node_m', targetId: 'node_e' } });
    expect(summary(kept)).toEqual([]);
    expect(summary(removed)).toEqual([]);
    expect(flow.edges).toHaveLength(2);
  });
});

describe('blocking warnings and feedback', () => {
  it('a missing-card edge alone blocks; a duplicate variable does not', () => {
    expect(hasBlockingPlanWarnings([planWarning('skipped_edge_missing_card', { source: 'a', target: 'b' })])).toBe(true);
    expect(hasBlockingPlanWarnings([planWarning('variable_already_exists', { qualified: 'A.b' }), planWarning('auto_connected_plan_order', { count: 1 }, true)])).toBe(false);
  });

  it('is empty with nothing to say and lists issues, then unresolved references', () => {
    const none: PlanCheckResult = { structureIssues: [], simulationIssues: [], hasBlockingIssues: false };
    expect(formatPlanCheckFeedback(none, [planWarning('variable_already_exists', { qualified: 'A.b' })])).toBe('');
    const some: PlanCheckResult = {
      structureIssues: [{ severity: 'info', kind: 'dead_end_no_outgoing', message: 'Dead end X' }],
      simulationIssues: [{ severity: 'warning', kind: 'dead_end', message: 'Path ends at X' }],
      hasBlockingIssues: true,
    };
    expect(formatPlanCheckFeedback(some, [planWarning('condition_variable_not_found', { varName: 'A.b' }), planWarning('dialogue_no_spoken_line', { label: 'd' })])).toBe(
      '\n\nAutomated structure/simulation checks found these problems with your plan — fix them:\n- [info] Dead end X\n- [warning] Path ends at X' +
        '\n\nThese references could not be resolved against the project — use an EXACT existing name/label, or declare missing variables/items via "newResources" if allowed:\n- Condition: variable "A.b" not found',
    );
  });
});

describe('addFlowBuildContext', () => {
  const config = { provider: 'openai', model: 'm', apiKey: 'k' };
  const server = { id: 'fs' } as never;
  const callbacks = {} as never;
  const flow = project.data.flows.flow_cellar;
  const deps = (files: string | null) => {
    const calls: { request: string; skip: boolean | undefined }[] = [];
    return {
      calls,
      deps: {
        readReferencedProjectFiles: async () => files,
        gatherFlowBuildContext: async (_c: unknown, request: string, _s: unknown, _cb: unknown, scope?: { skipFileReadCheck?: boolean }) => {
          calls.push({ request, skip: scope?.skipFileReadCheck });
          return 'tool output';
        },
      },
    };
  };

  it.each<[string, string, string | null, boolean, string]>([
    ['a read file, no servers', 'Use @Documents/quest.txt', 'Project file @Documents/quest.txt:\nThe quest.', false, 'msg\n\n=== Referenced project files ===\nProject file @Documents/quest.txt:\nThe quest.'],
    ['an entity mention with servers', 'Pip meets @Pip', null, true, 'msg\n\n=== External context (MCP tools) ===\ntool output'],
    ['a file request already answered by a read file', 'read the file quest.txt @Documents/quest.txt', 'Project file: x', true, 'msg\n\n=== Referenced project files ===\nProject file: x'],
    ['a plain request with servers', 'A quiet scene', null, true, 'msg'],
  ])('%s', async (_name, request, files, withServers, expected) => {
    const { calls, deps: d } = deps(files);
    const options = withServers ? { projectPath: '/p', mcpProfiles: [server], mcpCallbacks: callbacks } : { projectPath: '/p' };
    expect(await addFlowBuildContext(config, 'msg', request, project, flow, options, d)).toBe(expected);
    expect(calls.length).toBe(expected.includes('External context') ? 1 : 0);
  });
});
