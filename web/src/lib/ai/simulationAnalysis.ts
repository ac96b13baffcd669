/**
 * The simulated player's narrative report: the deterministic simulation
 * text handed to the chat model with an analyst's brief. The report is asked
 * for in Hungarian whatever the interface language, as the writers it serves
 * read it.
 */
import type { FlowGraph, Project } from '@/lib/model/types';
import { formatSimulationReport, type FlowSimulation } from '@/lib/simulation';
import { AiServiceError, providerErrorMessage, requestChatReply, type AiProviderConfig } from './gateway';

export const SIMULATION_ANALYST_PROMPT = [
  "You are Quillmark's simulated player analyst.",
  'You receive deterministic flow simulation results: structure checks, simulated playthrough paths, and detected logic issues.',
  'Write a concise, actionable report for the narrative designer.',
  'Focus on: dead ends, unreachable cards, branches never taken, impossible requirements, and narrative gaps.',
  'Reference card labels from the data. Use bullet points. Be practical, not generic.',
  'Write the report body in Hungarian (magyar).',
].join('\n');

export const SIMULATION_ANALYSIS_LEAD = 'Analyze this flow simulation and report logic and narrative issues:';

export function simulationAnalysisMessage(project: Project, flow: FlowGraph, simulation: FlowSimulation): string {
  return [SIMULATION_ANALYSIS_LEAD, '', formatSimulationReport(project, flow, simulation)].join('\n');
}

export function requestSimulationAnalysis(
  config: AiProviderConfig | null,
  project: Project,
  flow: FlowGraph,
  simulation: FlowSimulation,
): Promise<string> {
  if (!config) return Promise.reject(new AiServiceError('AI_NOT_CONFIGURED'));
  return requestChatReply(config, [{ role: 'user', content: simulationAnalysisMessage(project, flow, simulation) }], SIMULATION_ANALYST_PROMPT);
}

export interface AiErrorView {
  text: string;
  /** The provider's raw answer, shown only on request. */
  details?: string;
}

/**
 * What a failed AI request shows: the table's entry for its code; for a
 * provider's error body, the provider's own message (else the code's entry)
 * with the raw body kept as details. Only code-shaped messages are looked
 * up, so a body with dots, colons or braces is never read as a key path, a
 * namespace or an interpolation.
 */
export function aiErrorView(lookup: (key: string) => string | null, prefix: string, error: unknown): AiErrorView {
  const known = error instanceof AiServiceError ? error : null;
  const message = known ? known.message : 'AI_UNKNOWN';
  if (/^[A-Z][A-Z0-9_]*$/.test(message)) return { text: lookup(`${prefix}${message}`) ?? message };
  const words = providerErrorMessage(message);
  const text = words ?? lookup(`${prefix}${known!.code}`) ?? known!.code;
  return words === message.trim() ? { text } : { text, details: message };
}

/**
 * The one-line text of a failed AI request: the table's entry for its code,
 * else the message itself (a provider's error body).
 */
export function aiErrorText(lookup: (key: string) => string | null, prefix: string, error: unknown): string {
  const message = error instanceof AiServiceError ? error.message : 'AI_UNKNOWN';
  if (/^[A-Z][A-Z0-9_]*$/.test(message)) return lookup(`${prefix}${message}`) ?? message;
  return message;
}
