/** The plain-text report of a simulation, as prompts and debug output read it. */
import type { FlowGraph, Project } from '@/lib/model/types';
import type { FlowSimulation, SimulationPath } from './simulateFlow';

export function formatSimulationPath(path: Pick<SimulationPath, 'steps'>): string {
  return path.steps
    .map((step, i) => (i > 0 && step.enteredVia !== undefined ? `${step.label} (${step.enteredVia})` : step.label))
    .join(' → ');
}

export function formatSimulationReport(project: Project, _flow: FlowGraph, simulation: FlowSimulation): string {
  const lines = [
    `Project: ${project.meta?.name ?? ''}`,
    `Flow simulation: ${simulation.paths.length} path(s), truncated=${simulation.truncated ? 'true' : 'false'}`,
    '',
    '=== Structure checks ===',
    ...simulation.structureIssues.map((issue) => `[${issue.severity}] ${issue.message}`),
    '',
    '=== Simulation issues ===',
    ...simulation.issues.map((issue) => `[${issue.severity}] ${issue.message}`),
    '',
    '=== Sample paths (up to 8) ===',
    ...simulation.paths.slice(0, 8).map((path, i) => `${i + 1}. [${path.endReason}] ${formatSimulationPath(path)}`),
  ];
  return lines.join('\n');
}
