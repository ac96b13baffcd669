/**
 * Placeholder of the flow view until the canvas lands: names the open flow
 * and lists its cards, marking the selected one. The canvas owner replaces
 * this file.
 */
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';

export function FlowView() {
  const flow = useProjectStore((s) => (s.currentProject && s.currentFlowId ? s.currentProject.data.flows[s.currentFlowId] : undefined));
  const selected = useUiStore((s) => s.selectedFlowNodeIds);
  if (!flow) return null;
  return (
    <section className="qm-flow-placeholder" data-flow-id={flow.id}>
      <h2>{flow.name}</h2>
      <ul>
        {flow.nodes.map((node) => (
          <li key={node.id} data-node-id={node.id} aria-selected={selected.includes(node.id)}>
            {node.data.label || node.kind}
          </li>
        ))}
      </ul>
    </section>
  );
}
