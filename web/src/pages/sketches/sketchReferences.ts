/** What links to a sketch: flow cards first, then story cards, each group by label. */
import type { ProjectData } from '@/lib/model/types';

export interface SketchReference {
  kind: 'flowNode' | 'storyCard';
  id: string;
  label: string;
  flowId?: string;
  flowName?: string;
}

const collator = new Intl.Collator(undefined);
const byLabel = (a: SketchReference, b: SketchReference) => collator.compare(a.label, b.label) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export function sketchReferences(data: ProjectData | null | undefined, sketchId: string | null | undefined): SketchReference[] {
  if (!data || !sketchId) return [];
  const flowCards: SketchReference[] = [];
  for (const flow of Object.values(data.flows ?? {})) {
    for (const node of flow.nodes ?? []) {
      if (node.data?.sketchId === sketchId) {
        flowCards.push({ kind: 'flowNode', id: node.id, label: String(node.data.label ?? ''), flowId: flow.id, flowName: flow.name });
      }
    }
  }
  const storyCards: SketchReference[] = (data.storyCards ?? [])
    .filter((card) => card.linkedSketchId === sketchId)
    .map((card) => ({ kind: 'storyCard' as const, id: card.id, label: String(card.title ?? '') }));
  return [...flowCards.sort(byLabel), ...storyCards.sort(byLabel)];
}

/** Which flow to show for a flow card entry, and whether the card is in it. */
export function flowCardTarget(data: ProjectData, entry: SketchReference): { flowId: string; nodeId: string | null } | null {
  if (!entry.flowId) return null;
  const holds = (flowId: string) => !!data.flows[flowId]?.nodes.some((node) => node.id === entry.id);
  let flowId = entry.flowId;
  if (!holds(flowId)) flowId = Object.keys(data.flows).find(holds) ?? entry.flowId;
  return { flowId, nodeId: holds(flowId) ? entry.id : null };
}
