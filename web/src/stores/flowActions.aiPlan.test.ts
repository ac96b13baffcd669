// Applying a resolved AI plan to the open flow: one recorded edit, and only where the plan was made.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { parseAiFlowPlan } from '@/lib/ai/aiFlowPlan';
import { resolveAiFlowPlan, type AiPlanResolveOptions } from '@/lib/ai/aiFlowApply';
import { useProjectStore } from './projectStore';
import { expectRefused, openFreshProject, project, store, undoDepth } from './testing/storeHarness';

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
  await openFreshProject();
  store().addFlowNode({ id: 'node_pin', kind: 'hub', position: { x: 80, y: 120 }, data: { label: 'Pin' } });
  vi.advanceTimersByTime(1000);
});
afterEach(() => vi.useRealTimers());

const flow = () => project().data.flows[store().currentFlowId!];
const PLAN = {
  nodes: [
    { ref: 'a', kind: 'dialogue', label: 'Hello', content: 'Hello there.' },
    { ref: 'b', kind: 'dialogue', label: 'Reply', content: 'Hi.' },
    { ref: 'chk', kind: 'condition', label: 'Rich?', condition: { variableQualifiedName: 'Gameplay.coins', operator: '>=', value: 3 } },
  ],
  edges: [{ source: 'a', target: 'b' }, { source: 'b', target: 'chk' }],
};
const resolvePlan = (options: AiPlanResolveOptions = { allowCreateResources: true, contextAnchorNodeId: 'node_pin' }) =>
  resolveAiFlowPlan(project(), flow(), parseAiFlowPlan(PLAN), options).validated;

describe('applyValidatedAiFlowPlan', () => {
  it('adds the cards, connections, scene flow and variables as one undoable edit', () => {
    const before = project();
    const plan = resolvePlan();
    expect(plan.newVariables?.map((v) => v.name)).toEqual(['coins']);
    expect(plan.newChildFlows).toHaveLength(1);
    const depth = undoDepth();
    expect(store().applyValidatedAiFlowPlan(plan)).toBe(true);
    expect(undoDepth()).toBe(depth + 1);
    expect(flow().nodes.map((n) => n.id)).toEqual(['node_pin', ...plan.nodes.map((n) => n.node.id)]);
    expect(flow().edges.some((e) => e.source === 'node_pin')).toBe(true);
    expect(project().data.flows[plan.newChildFlows![0].id].nodes).toHaveLength(3);
    expect(project().data.variables.map((v) => v.name)).toContain('coins');
    expect(store().currentFlowId).toBe(before.data.rootFlowId);
    store().undo();
    expect(project().data.flows).toEqual(before.data.flows);
    expect(project().data.variables).toEqual(before.data.variables);
  });

  it('refuses a plan applied a second time and a malformed plan', () => {
    const plan = resolvePlan();
    expect(store().applyValidatedAiFlowPlan(plan)).toBe(true);
    for (const bad of [plan, { ...resolvePlan(), edges: [{ sourceId: 'node_pin' }] }, { ...resolvePlan(), nodes: [{ ref: 'a', node: { id: 'x' } }] }]) {
      let applied: boolean | undefined;
      expectRefused(() => {
        applied = store().applyValidatedAiFlowPlan(bad as never);
      });
      expect(applied).toBe(false);
    }
  });

  it('leaves out a connection to a card removed after the plan was made', () => {
    const plan = resolvePlan();
    store().deleteFlowNodes(['node_pin']);
    expect(store().applyValidatedAiFlowPlan(plan)).toBe(true);
    expect(flow().nodes.map((n) => n.id)).toEqual(plan.nodes.map((n) => n.node.id));
    expect(flow().edges.every((e) => e.source !== 'node_pin' && e.target !== 'node_pin')).toBe(true);
  });

  it.each([
    ['the merge lock', () => store().setGitMergeLock('/projects/demo', 'checking', 'other')],
    ['another flow open', () => useProjectStore.setState({ currentFlowId: 'flow_elsewhere', currentProject: { ...project(), data: { ...project().data, flows: { ...project().data.flows, flow_elsewhere: { id: 'flow_elsewhere', name: 'Else', nodes: [], edges: [] } } } } })],
    ['no flow open', () => useProjectStore.setState({ currentFlowId: null })],
  ])('%s: nothing changes', (_name, arrange) => {
    const plan = resolvePlan();
    arrange();
    let applied: boolean | undefined;
    expectRefused(() => {
      applied = store().applyValidatedAiFlowPlan(plan);
    });
    expect(applied).toBe(false);
  });
});
