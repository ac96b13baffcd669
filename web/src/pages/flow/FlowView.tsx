/** The flows page: the node-graph canvas's provider around the flow canvas. */
import { ReactFlowProvider } from '@xyflow/react';
import { FlowCanvas } from '@/components/canvas/FlowCanvas';

export function FlowsPage() {
  return (
    <ReactFlowProvider>
      <FlowCanvas />
    </ReactFlowProvider>
  );
}

export const FlowView = FlowsPage;
