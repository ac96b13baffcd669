/**
 * A flow's name and the cards that open it are one text seen from two sides:
 * renaming the flow relabels those cards, relabelling such a card renames the
 * flow. Both return the very same record when nothing changes, so a caller
 * can tell a no-op without comparing contents.
 */
import { setOwn } from '@/lib/model/records';
import type { FlowGraph } from '@/lib/model/types';

type Flows = Record<string, FlowGraph>;

/** Names `flowId` and gives every card that opens it the same label. */
export function renameFlowWithCards(flows: Flows, flowId: string, name: string): Flows {
  if (!Object.hasOwn(flows, flowId)) return flows;
  let next: Flows | null = null;
  const put = (id: string, flow: FlowGraph) => {
    if (!next) {
      next = {};
      for (const key of Object.keys(flows)) setOwn(next, key, flows[key]!);
    }
    setOwn(next, id, flow);
  };
  for (const id of Object.keys(flows)) {
    const flow = flows[id]!;
    if (id === flowId) {
      if (flow.name !== name) put(id, { ...flow, name });
      continue;
    }
    if (!flow.nodes.some((n) => n.data.childFlowId === flowId && n.data.label !== name)) continue;
    put(id, {
      ...flow,
      nodes: flow.nodes.map((n) => (n.data.childFlowId === flowId && n.data.label !== name ? { ...n, data: { ...n.data, label: name } } : n)),
    });
  }
  return next ?? flows;
}

/**
 * The flow a card opens takes the card's new label; a blank label leaves
 * the flow's name as it was (a flow is never nameless).
 */
export function renameChildFlow(flows: Flows, childFlowId: unknown, label: string): Flows {
  if (typeof childFlowId !== 'string' || !Object.hasOwn(flows, childFlowId) || label.trim() === '') return flows;
  const flow = flows[childFlowId]!;
  if (flow.name === label) return flows;
  const next: Flows = {};
  for (const key of Object.keys(flows)) setOwn(next, key, flows[key]!);
  setOwn(next, childFlowId, { ...flow, name: label });
  return next;
}
