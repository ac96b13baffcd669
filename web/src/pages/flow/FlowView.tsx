/** The flows page: the node-graph canvas's provider around the flow canvas. */
import { ReactFlowProvider } from '@xyflow/react';
import { FlowCanvas } from '@/components/canvas/FlowCanvas';
import { SimulatedPlayerWindow } from '@/components/simulation/SimulatedPlayerWindow';

export function FlowsPage() {
  return (
    <ReactFlowProvider>
      <FlowCanvas />
      <SimulatedPlayerWindow />
    </ReactFlowProvider>
  );
}

export const FlowView = FlowsPage;
