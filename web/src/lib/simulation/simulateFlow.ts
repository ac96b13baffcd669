/**
 * Plays one flow the way a game would: from the entry card, depth first along
 * every connection the state allows, within fixed limits; and the same rules
 * one step at a time for an interactive run. Never changes the project.
 *
 * Each branch owns a copy of the state and of its path's visit keys, so a
 * cycle is a repeat of card and state on one path only. Cards and outgoing
 * connections are looked up through an index built once per flow value, so a
 * visit costs the state it copies and serialises, not the size of the flow.
 */
import type { FlowEdge, FlowGraph, FlowNode, FlowNodeKind, Project } from '@/lib/model/types';
import { isChoiceSource } from '@/lib/flow/handles';
import { storyStartNode } from '@/lib/story/storyGraph';
import { analyzeFlowStructure, cardLabel, sourceHandleOf, type FlowStructureIssue } from './structureChecks';
import {
  applyCardEffects,
  applySimulationInstruction,
  applySimulationSeed,
  cloneSimulationState,
  evaluateSimulationCondition,
  initialSimulationState,
  simulationVisitKey,
  type SimulationSeed,
  type SimulationState,
} from './simulationState';

export const maxSimulationPaths = 50;
export const maxSimulationDepth = 40;

export type SimulationEndReason = 'dead_end' | 'max_depth' | 'cycle';

export interface SimulationStep {
  nodeId: string;
  label: string;
  kind: FlowNodeKind;
  enteredVia?: string;
}

export interface SimulationPath {
  steps: SimulationStep[];
  endReason: SimulationEndReason;
}

export interface SimulationIssue {
  severity: 'error' | 'warning' | 'info';
  kind: string;
  message: string;
  nodeId?: string;
  params?: Record<string, string | number>;
}

export interface FlowSimulation {
  startNodeId: string | null;
  paths: SimulationPath[];
  issues: SimulationIssue[];
  structureIssues: FlowStructureIssue[];
  truncated: boolean;
}

export interface SimulationOption {
  edgeId: string;
  label: string;
  targetNodeId: string;
  sourceHandle: string;
  active: boolean;
}

export interface SimulationRun {
  startNodeId: string | null;
  currentStep: SimulationStep | null;
  state: SimulationState;
  steps: SimulationStep[];
  options: SimulationOption[];
  endReason?: 'dead_end' | 'open';
}

// ---------------------------------------------------------------------------
// Flow index

interface FlowIndex {
  card(id: string): FlowNode | undefined;
  /** Connections leaving the card, in the flow's connection order. */
  outgoing(id: string): FlowEdge[];
  edge(id: string): FlowEdge | undefined;
}

const flowIndexes = new WeakMap<object, FlowIndex>();
const NO_EDGES: FlowEdge[] = [];

function flowIndex(flow: FlowGraph): FlowIndex {
  let index = flowIndexes.get(flow);
  if (index) return index;
  const cards = new Map<string, FlowNode>();
  const out = new Map<string, FlowEdge[]>();
  const edges = new Map<string, FlowEdge>();
  for (const node of Array.isArray(flow?.nodes) ? flow.nodes : []) if (node && !cards.has(node.id)) cards.set(node.id, node);
  for (const edge of Array.isArray(flow?.edges) ? flow.edges : []) {
    // Notes and their links are the writer's annotations, not part of the story: a run never walks into one.
    if (!edge || edge.kind === 'annotation' || cards.get(edge.target)?.kind === 'note' || cards.get(edge.source)?.kind === 'note') continue;
    if (!edges.has(edge.id)) edges.set(edge.id, edge);
    const list = out.get(edge.source);
    if (list) list.push(edge);
    else out.set(edge.source, [edge]);
  }
  index = { card: (id) => cards.get(id), outgoing: (id) => out.get(id) ?? NO_EDGES, edge: (id) => edges.get(id) };
  if (flow && typeof flow === 'object') flowIndexes.set(flow, index);
  return index;
}

function entryCard(flow: FlowGraph): string | null {
  return storyStartNode({ nodes: Array.isArray(flow?.nodes) ? flow.nodes : [], edges: Array.isArray(flow?.edges) ? flow.edges : [] });
}

function stepOf(card: FlowNode, enteredVia: string | undefined): SimulationStep {
  const step: SimulationStep = { nodeId: card.id, label: cardLabel(card), kind: card.kind };
  if (enteredVia !== undefined) step.enteredVia = enteredVia;
  return step;
}

const nonEmpty = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

/** A connection's choice label: its label, else its source handle, else "right". */
const choiceLabelOf = (edge: FlowEdge): string => nonEmpty(edge.label) ?? sourceHandleOf(edge);

function isChoice(index: FlowIndex, edge: FlowEdge): boolean {
  return isChoiceSource(index.card(edge.source), edge.sourceHandle);
}

function requirementMet(project: Project, index: FlowIndex, edge: FlowEdge, state: SimulationState): boolean {
  if (!edge.condition || !isChoice(index, edge)) return true;
  return evaluateSimulationCondition(project, state, edge.condition);
}

/** The tested branch of a condition card with condition data, else null. */
function testedBranch(project: Project, card: FlowNode, state: SimulationState): 'true' | 'false' | null {
  if (card.kind !== 'condition' || !card.data?.condition) return null;
  return evaluateSimulationCondition(project, state, card.data.condition) ? 'true' : 'false';
}

/** The connections the walk follows from a card, with their choice labels. */
export function nextSimulationChoices(
  project: Project,
  flow: FlowGraph,
  card: FlowNode,
  state: SimulationState,
): { edge: FlowEdge; label: string }[] {
  const index = flowIndex(flow);
  let edges = index.outgoing(card.id);
  if (edges.length === 0) return [];
  const branch = testedBranch(project, card, state);
  if (branch !== null) {
    const taken = edges.filter((edge) => sourceHandleOf(edge) === branch);
    if (taken.length > 0) edges = taken;
  }
  return edges.filter((edge) => requirementMet(project, index, edge, state)).map((edge) => ({ edge, label: choiceLabelOf(edge) }));
}

function startState(project: Project, flow: FlowGraph, seed?: SimulationSeed | null): SimulationState {
  const state = initialSimulationState(project, flow);
  applySimulationSeed(project, state, seed);
  return state;
}

// ---------------------------------------------------------------------------
// The walk

export function simulateFlow(project: Project, flow: FlowGraph, seed?: SimulationSeed | null): FlowSimulation {
  const structureIssues = analyzeFlowStructure(project, flow);
  const startNodeId = entryCard(flow);
  if (startNodeId === null) {
    return {
      startNodeId: null,
      paths: [],
      issues: [{ severity: 'error', kind: 'no_start', message: 'No entry card found for simulation.' }],
      structureIssues,
      truncated: false,
    };
  }
  const index = flowIndex(flow);
  const paths: SimulationPath[] = [];
  let truncated = false;

  const visit = (nodeId: string, state: SimulationState, steps: SimulationStep[], depth: number, keys: Set<string>, enteredVia?: string) => {
    if (paths.length >= maxSimulationPaths) {
      truncated = true;
      return;
    }
    if (depth >= maxSimulationDepth) {
      paths.push({ steps, endReason: 'max_depth' });
      return;
    }
    const key = simulationVisitKey(nodeId, state);
    if (keys.has(key)) {
      paths.push({ steps, endReason: 'cycle' });
      return;
    }
    keys.add(key);
    const card = index.card(nodeId);
    if (!card) return;
    const here = [...steps, stepOf(card, enteredVia)];
    applyCardEffects(project, card, state);
    const choices = nextSimulationChoices(project, flow, card, state);
    if (choices.length === 0) {
      paths.push({ steps: here, endReason: 'dead_end' });
      return;
    }
    for (const { edge, label } of choices) {
      if (!index.card(edge.target)) continue;
      const next = cloneSimulationState(state);
      if (edge.instruction && isChoice(index, edge)) applySimulationInstruction(project, next, edge.instruction);
      visit(edge.target, next, here, depth + 1, new Set(keys), label);
    }
  };
  visit(startNodeId, startState(project, flow, seed), [], 0, new Set());

  const issues: SimulationIssue[] = [];
  for (const path of paths) {
    const last = path.steps[path.steps.length - 1];
    if (path.endReason !== 'dead_end' || !last || last.kind === 'hub' || last.kind === 'outputPin') continue;
    issues.push({
      severity: 'warning',
      kind: 'dead_end',
      message: `Path ends at "${last.label}" with no outgoing connection`,
      nodeId: last.nodeId,
      params: { label: last.label },
    });
  }
  issues.push(...checkConditionBranches(flow, paths));

  const seen = new Set<string>();
  const unique = issues.filter((issue) => {
    const key = JSON.stringify([issue.kind, issue.nodeId ?? '', issue.message]);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return { startNodeId, paths, issues: unique, structureIssues, truncated };
}

/** Coverage of every condition card's branches over the recorded paths. */
export function checkConditionBranches(flow: FlowGraph, paths: readonly SimulationPath[]): SimulationIssue[] {
  const index = flowIndex(flow);
  const conditions = (Array.isArray(flow?.nodes) ? flow.nodes : []).filter((node) => node?.kind === 'condition');
  if (conditions.length === 0) return [];
  // One pass over the paths collects, per condition card, the branches taken
  // and the paths that stop on it.
  const taken = new Map<string, Set<string>>();
  const endsHere = new Map<string, number>();
  for (const path of paths) {
    const steps = path.steps;
    for (let i = 0; i + 1 < steps.length; i += 1) {
      if (steps[i].kind !== 'condition') continue;
      const from = steps[i].nodeId;
      const to = steps[i + 1];
      const edge = index.outgoing(from).find((candidate) => candidate.target === to.nodeId);
      const branch = nonEmpty(edge?.sourceHandle) ?? to.enteredVia;
      if (branch === undefined) continue;
      const set = taken.get(from);
      if (set) set.add(branch);
      else taken.set(from, new Set([branch]));
    }
    const last = steps[steps.length - 1];
    if (last && last.kind === 'condition') endsHere.set(last.nodeId, (endsHere.get(last.nodeId) ?? 0) + 1);
  }
  const issues: SimulationIssue[] = [];
  for (const card of conditions) {
    const label = cardLabel(card);
    const out = index.outgoing(card.id);
    if (out.length > 0) {
      for (let n = endsHere.get(card.id) ?? 0; n > 0; n -= 1) {
        issues.push({
          severity: 'warning',
          kind: 'condition_dead_end',
          message: `Condition "${label}" ends a path without continuing`,
          nodeId: card.id,
          params: { label },
        });
      }
    }
    const handles = new Set(out.map((edge) => edge.sourceHandle));
    const branches = taken.get(card.id);
    if (handles.has('true') && !branches?.has('true')) {
      issues.push({
        severity: 'warning',
        kind: 'branch_never_true',
        message: `True branch of condition "${label}" is never taken in simulation`,
        nodeId: card.id,
        params: { label },
      });
    }
    if (handles.has('false') && !branches?.has('false')) {
      issues.push({
        severity: 'info',
        kind: 'branch_never_false',
        message: `False branch of condition "${label}" is never taken in simulation`,
        nodeId: card.id,
        params: { label },
      });
    }
  }
  return issues;
}

// ---------------------------------------------------------------------------
// Interactive run

function runOptionsOf(project: Project, index: FlowIndex, card: FlowNode, state: SimulationState): SimulationOption[] {
  const branch = testedBranch(project, card, state);
  return index
    .outgoing(card.id)
    .filter((edge) => requirementMet(project, index, edge, state))
    .map((edge) => {
      const handle = sourceHandleOf(edge);
      return {
        edgeId: edge.id,
        label: choiceLabelOf(edge),
        targetNodeId: edge.target,
        sourceHandle: handle,
        active: branch === null || handle === branch,
      };
    });
}

function enterRunCard(
  project: Project,
  flow: FlowGraph,
  startNodeId: string | null,
  nodeId: string,
  state: SimulationState,
  steps: SimulationStep[],
  enteredVia?: string,
): SimulationRun {
  const index = flowIndex(flow);
  const card = index.card(nodeId);
  if (!card) return { startNodeId, currentStep: null, state, steps, options: [], endReason: 'open' };
  const step = stepOf(card, enteredVia);
  applyCardEffects(project, card, state);
  const options = runOptionsOf(project, index, card, state);
  const run: SimulationRun = { startNodeId, currentStep: step, state, steps: [...steps, step], options };
  if (options.length === 0) run.endReason = 'dead_end';
  return run;
}

export function startSimulationRun(project: Project, flow: FlowGraph, seed?: SimulationSeed | null): SimulationRun {
  const state = startState(project, flow, seed);
  const startNodeId = entryCard(flow);
  if (startNodeId === null) return { startNodeId: null, currentStep: null, state, steps: [], options: [], endReason: 'open' };
  return enterRunCard(project, flow, startNodeId, startNodeId, state, []);
}

/** The run after following one connection; the given run is left as it was. */
export function chooseRunOption(project: Project, flow: FlowGraph, run: SimulationRun, edgeId: string): SimulationRun {
  const index = flowIndex(flow);
  const edge = index.edge(edgeId);
  if (!edge || !index.card(edge.target)) return run;
  const state = cloneSimulationState(run.state);
  if (edge.instruction && index.card(edge.source) && isChoice(index, edge)) applySimulationInstruction(project, state, edge.instruction);
  const option = run.options.find((candidate) => candidate.edgeId === edgeId);
  const enteredVia = nonEmpty(option?.label) ?? choiceLabelOf(edge);
  return enterRunCard(project, flow, run.startNodeId, edge.target, state, run.steps, enteredVia);
}
