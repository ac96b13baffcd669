/** The flows page: the node-graph canvas's provider around the flow canvas. */
import { ReactFlowProvider } from '@xyflow/react';
import { FlowCanvas } from '@/components/canvas/FlowCanvas';
import { SimulatedPlayerWindow } from '@/components/simulation/SimulatedPlayerWindow';
import { AiChatPanel } from '@/components/ai/AiChatPanel';

export function FlowsPage() {
  return (
    <ReactFlowProvider>
      <FlowCanvas />
      <SimulatedPlayerWindow />
      <AiChatPanel />
    </ReactFlowProvider>
  );
}

export const FlowView = FlowsPage;
