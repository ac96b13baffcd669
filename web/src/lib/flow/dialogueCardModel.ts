/**
 * What a dialogue card shows that depends on the whole flow, worked out once
 * per change of the project and shared by every card: whether a flow is a
 * scene's inner flow, the scene speakers, and each line's place in the script
 * order.
 */
import { dialogueLineOrder } from '@/lib/dialogue/dialogueScript';
import type { FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { sceneCastNames } from './dialogueScenes';

const ownersByFlows = new WeakMap<Record<string, FlowGraph>, Map<string, FlowNode>>();

/** The scene card that owns a flow: the first dialogue card of its parent opening it. */
export function sceneOwnerOf(flows: Record<string, FlowGraph>, flowId: string | null | undefined): FlowNode | undefined {
  if (!flowId || !Object.hasOwn(flows, flowId)) return undefined;
  let owners = ownersByFlows.get(flows);
  if (!owners) {
    owners = new Map();
    ownersByFlows.set(flows, owners);
  }
  if (owners.has(flowId)) return owners.get(flowId);
  const parentId = flows[flowId].parentFlowId;
  const parent = parentId && Object.hasOwn(flows, parentId) ? flows[parentId] : undefined;
  const owner = parent?.nodes.find((n) => n.kind === 'dialogue' && n.data.childFlowId === flowId);
  owners.set(flowId, owner as FlowNode);
  return owner;
}

const lineNumbers = new WeakMap<FlowGraph, Map<string, number>>();

/** A card's 1-based place in the script order of its flow; 1 for a card that is not a dialogue card of it. */
export function scriptLineNumber(flow: FlowGraph | undefined, cardId: string): number {
  if (!flow) return 1;
  let numbers = lineNumbers.get(flow);
  if (!numbers) {
    numbers = new Map(dialogueLineOrder(flow).map((n, i) => [n.id, i + 1]));
    lineNumbers.set(flow, numbers);
  }
  return numbers.get(cardId) ?? 1;
}

const castKeys = new WeakMap<Project, Map<string, string>>();

/** The scene speakers of a flow as one text, so cards compare it cheaply and redraw only when it changes. */
export function sceneSpeakersKey(project: Project, flowId: string): string {
  let perFlow = castKeys.get(project);
  if (!perFlow) castKeys.set(project, (perFlow = new Map()));
  let key = perFlow.get(flowId);
  if (key === undefined) {
    key = JSON.stringify(sceneCastNames(project, flowId));
    perFlow.set(flowId, key);
  }
  return key;
}
