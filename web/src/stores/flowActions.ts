import type { StoreContext } from './projectStoreTypes';

export interface FlowActions {
  setCurrentFlow(flowId: string): void;
}

export function createFlowActions(ctx: StoreContext): FlowActions {
  return {
    setCurrentFlow(flowId) {
      const p = ctx.getState().currentProject;
      if (!p || typeof flowId !== 'string' || !Object.hasOwn(p.data.flows, flowId)) return;
      ctx.setState({ currentFlowId: flowId });
    },
  };
}
