/** Small hand-built flows and projects for the check and simulation tables. */
import type { ConditionData, FlowEdge, FlowGraph, FlowNode, FlowValue, InstructionData, Project, StateRef, Variable } from '@/lib/model/types';
import { newProject } from '@/lib/model/defaults';

export function node(id: string, kind: string, data: Record<string, unknown> = {}, x = 0, y = 0): FlowNode {
  return { id, kind, position: { x, y }, data: { label: id, ...data } } as FlowNode;
}

export function edge(source: string, target: string, extra: Partial<FlowEdge> = {}): FlowEdge {
  return { id: extra.id ?? `${source}->${target}${extra.sourceHandle ? `:${extra.sourceHandle}` : ''}`, source, target, ...extra };
}

export function flow(nodes: FlowNode[], edges: FlowEdge[] = [], id = 'flow_main'): FlowGraph {
  return { id, name: 'Main', nodes, edges };
}

export function variable(id: string, type: Variable['type'], defaultValue: Variable['defaultValue'], source?: Variable['source']): Variable {
  return { id, setId: 'set_1', name: id, description: '', type, defaultValue, ...(source ? { source } : {}) };
}

/** A project holding the flows (the first is the root) and the variables. */
export function project(flows: FlowGraph[], variables: Variable[] = []): Project {
  const base = newProject('Test', '2026-01-01T00:00:00.000Z');
  const map: Record<string, FlowGraph> = {};
  for (const f of flows) Object.defineProperty(map, f.id, { value: f, enumerable: true, writable: true, configurable: true });
  return {
    ...base,
    data: {
      ...base.data,
      variableSets: [{ id: 'set_1', name: 'Game', description: '' }],
      variables,
      flows: map,
      rootFlowId: flows[0]?.id ?? base.data.rootFlowId,
    },
  };
}

export const cond = (variableId: string | null, operator: string, value: FlowValue, ref: StateRef | null = null): { condition: ConditionData } => ({
  condition: { variableId, ref, operator, value },
});
export const instr = (variableId: string | null, operation: string, value: FlowValue, ref: StateRef | null = null): { instruction: InstructionData } => ({
  instruction: { variableId, ref, operation, value },
});
