/** Where an update stands (the merge flow of the cloud-save panel). */
import { mergeError } from './values';

export type MergeFlowPhase = 'idle' | 'preparing' | 'recovery' | 'resolving' | 'applying';

export interface MergeFlow {
  phase: MergeFlowPhase;
  semanticRemaining: number;
  blobRemaining: number;
  canApply: boolean;
  canContinue: boolean;
  canAbort: boolean;
}

export const initialMergeFlow: MergeFlow = {
  phase: 'idle',
  semanticRemaining: 0,
  blobRemaining: 0,
  canApply: false,
  canContinue: false,
  canAbort: false,
};

export type MergeFlowAction =
  | { type: 'prepare' }
  | { type: 'mergeInProgress' }
  | { type: 'resolve' | 'resolved'; semanticRemaining: number; blobRemaining: number }
  | { type: 'apply' }
  | { type: 'reset' };

export function mergeFlowReducer(state: MergeFlow, action: MergeFlowAction): MergeFlow {
  switch (action.type) {
    case 'prepare':
      return { ...initialMergeFlow, phase: 'preparing' };
    case 'mergeInProgress':
      return { ...initialMergeFlow, phase: 'recovery', canContinue: true, canAbort: true };
    case 'resolve':
    case 'resolved':
      return {
        ...initialMergeFlow,
        phase: 'resolving',
        semanticRemaining: action.semanticRemaining,
        blobRemaining: action.blobRemaining,
        canApply: action.semanticRemaining === 0 && action.blobRemaining === 0,
      };
    case 'apply':
      if (!state.canApply) throw mergeError('UNRESOLVED_CONFLICTS');
      return { ...state, phase: 'applying', canApply: false };
    default:
      return initialMergeFlow;
  }
}
