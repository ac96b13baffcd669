/**
 * The recording script's naming and ordering rules that the dialogue card
 * shares with the script export: the order lines play in, and the audio file
 * name a line gets when the writer has not chosen one.
 */
import type { FlowGraph, FlowNode } from '@/lib/model/types';

/** A file-name part: accents dropped, lower case, runs of anything else to "_", at most 48 characters. */
export function audioFileSlug(text: string): string {
  const slug = String(text ?? '')
    .trim()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '')
    .slice(0, 48);
  return slug || 'line';
}

export function suggestedAudioFileName(sceneName: string, speakerName: string | undefined, lineNumber: number): string {
  const number = String(Math.max(0, Math.trunc(lineNumber))).padStart(3, '0');
  return `${audioFileSlug(sceneName)}_${audioFileSlug(speakerName ?? 'unknown')}_${number}.wav`;
}

const byPosition = (a: FlowNode, b: FlowNode) => a.position.x - b.position.x || a.position.y - b.position.y;

/**
 * The dialogue cards of a flow in playing order: each chain from a card that
 * no dialogue card leads to, following the rightmost next line at a fork,
 * then whatever no chain reached, by position.
 */
export function dialogueLineOrder(flow: Pick<FlowGraph, 'nodes' | 'edges'>): FlowNode[] {
  const cards = flow.nodes.filter((n) => n.kind === 'dialogue');
  const byId = new Map(cards.map((n) => [n.id, n]));
  const outgoing = new Map<string, FlowNode[]>();
  const hasPredecessor = new Set<string>();
  for (const edge of flow.edges) {
    const target = byId.get(edge.target);
    if (!byId.has(edge.source) || !target) continue;
    hasPredecessor.add(edge.target);
    const list = outgoing.get(edge.source);
    if (list) list.push(target);
    else outgoing.set(edge.source, [target]);
  }
  const order: FlowNode[] = [];
  const added = new Set<string>();
  for (const start of cards.filter((n) => !hasPredecessor.has(n.id)).sort(byPosition)) {
    let current: FlowNode | undefined = start;
    while (current && !added.has(current.id)) {
      added.add(current.id);
      order.push(current);
      let next: FlowNode | undefined;
      for (const target of outgoing.get(current.id) ?? []) if (!next || target.position.x > next.position.x) next = target;
      current = next;
    }
  }
  for (const card of [...cards].sort(byPosition)) if (!added.has(card.id)) order.push(card);
  return order;
}
