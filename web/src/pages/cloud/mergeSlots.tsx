/**
 * The merge work's part of the cloud-save panel: the decisions screen, the
 * recovery actions and the Draft card's update, review and close flows.
 */
import { MergeScreen } from '@/components/merge/MergeScreen';
import type { ReactNode } from 'react';
import type { CloudPanelController } from './cloudPanelController';
import type { DraftFlowHandlers } from './DraftCard';
import { mergeFlowsOf } from './mergeFlows';

/** What the merge work adds to the cloud-save panel. */
export interface MergeSlots {
  mergeScreen?(controller: CloudPanelController): ReactNode;
  uploadAfterFailedPush?(controller: CloudPanelController): void;
  continueUpdate?(controller: CloudPanelController): void;
  undoUpdate?(controller: CloudPanelController): void;
  draftFlows?(controller: CloudPanelController): DraftFlowHandlers;
}

export const mergeSlots: MergeSlots = {
  mergeScreen(panel) {
    const flows = mergeFlowsOf(panel);
    const state = panel.getState();
    if (!state.mergePlan || !state.mergeSession) return null;
    return (
      <MergeScreen
        plan={state.mergePlan}
        blobConflicts={state.mergeSession.blobConflicts}
        blobResolutions={state.blobResolutions}
        busy={state.busy}
        onResolve={flows.resolveConflict}
        onResolveBlob={flows.resolveBlob}
        onApply={() => void flows.applyDecisions()}
        onCancel={flows.cancelMerge}
      />
    );
  },
  uploadAfterFailedPush: (panel) => void mergeFlowsOf(panel).uploadAfterFailedPush(),
  continueUpdate: (panel) => void mergeFlowsOf(panel).continueUpdate(),
  undoUpdate: (panel) => void mergeFlowsOf(panel).undoUpdate(),
  draftFlows(panel) {
    const flows = mergeFlowsOf(panel);
    return {
      update: () => void flows.updateDraft(false, false),
      submit: () => void flows.submitForReview(),
      confirmSubmission: flows.confirmSubmission,
      close: (discard) => void flows.closeDraft(discard),
      cancelCloseWarning: flows.cancelCloseWarning,
    };
  },
};
