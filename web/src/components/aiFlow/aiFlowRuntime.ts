/** The build window's outside calls: the library's requests and the store's apply, replaceable by tests. */
import { requestAiFlowBranch, requestAiFlowBuild, withAiFlowTimeout, type AiFlowPlanResult } from '@/lib/ai/aiFlowRequest';
import type { ValidatedAiFlowPlan } from '@/lib/ai/aiFlowApply';
import { useProjectStore } from '@/stores/projectStore';
import type { AiFlowPlanResultView, AiFlowServices } from './aiFlowServices';

/** Plan findings without a severity are warnings; the findings list reads every issue's severity. */
const view = (result: AiFlowPlanResult): AiFlowPlanResultView => ({
  ...result,
  warnings: result.warnings.map((w) => ({ ...w, severity: w.severity ?? 'warning' })),
});

export const defaultAiFlowServices: AiFlowServices = {
  requestBuild: (config, project, flowId, pinned, text, options) => requestAiFlowBuild(config, project, flowId, pinned, text, options).then(view),
  requestBranch: (config, project, flowId, sourceId, targetId, text, options) =>
    requestAiFlowBranch(config, project, flowId, sourceId, targetId, text, options).then(view),
  withTimeout: (run) => withAiFlowTimeout(run),
  apply: (validated, insert) => {
    useProjectStore.getState().applyValidatedAiFlowPlan(validated as ValidatedAiFlowPlan, insert ?? null);
  },
};

let current: AiFlowServices = defaultAiFlowServices;

export const aiFlowServices = (): AiFlowServices => current;

/** Tests only: replaces some of the calls until the returned restore runs. */
export function overrideAiFlowServices(partial: Partial<AiFlowServices>): () => void {
  const before = current;
  current = { ...current, ...partial };
  return () => {
    current = before;
  };
}
