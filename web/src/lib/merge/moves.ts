/**
 * Cards moved to another flow. A card keeps its id when it moves, so a side
 * that moved it and a side that edited it in place describe one card: the
 * merge takes the card out of every side, merges its three versions on their
 * own and puts the result into the flow it was moved to. Without this the
 * move reads as a deletion in one flow and an addition in another, and
 * keeping the edit would leave the card in both.
 */
import type { Project } from '@/lib/model';
import { hasOwn, isPlainObject, setOwn } from '@/lib/model/records';
import { placeLikeSide } from './order';
import { MISSING, canonicalCopy, elementById, isIdentified, own } from './values';

export interface CardMove {
  cardId: string;
  /** the flow the card lived in at the start */
  from: string;
  /** the flow it was moved to */
  to: string;
  /** the side that moved it (for the card's place in the list); both when both moved it alike */
  mover: 'main' | 'draft';
  /** the Draft moved it to this other flow (Main's move stands until the writer decides) */
  contested?: string;
}

function flowsRecord(project: unknown): Record<string, unknown> | null {
  const data = isPlainObject(project) ? own(project, 'data') : MISSING;
  const flows = isPlainObject(data) ? own(data, 'flows') : MISSING;
  return isPlainObject(flows) ? flows : null;
}

function nodesOf(flow: unknown): unknown[] | null {
  const nodes = isPlainObject(flow) ? own(flow, 'nodes') : MISSING;
  return Array.isArray(nodes) ? nodes : null;
}

/** card id → the one flow that holds it; a card found in two flows is left out. */
function cardHomes(project: unknown): Map<string, string> {
  const homes = new Map<string, string>();
  const twice = new Set<string>();
  const flows = flowsRecord(project);
  if (!flows) return homes;
  for (const flowId of Object.keys(flows)) {
    for (const card of nodesOf(flows[flowId]) ?? []) {
      if (!isIdentified(card)) continue;
      if (homes.has(card.id) && homes.get(card.id) !== flowId) twice.add(card.id);
      else homes.set(card.id, flowId);
    }
  }
  for (const id of twice) homes.delete(id);
  return homes;
}

const hasFlow = (project: unknown, flowId: string): boolean => {
  const flows = flowsRecord(project);
  return !!flows && hasOwn(flows, flowId);
};

/** The cards one side moved to another flow while the other side kept them where they were (or moved them alike). */
export function findCardMoves(base: Project, main: Project, draft: Project): CardMove[] {
  const baseHomes = cardHomes(base);
  const mainHomes = cardHomes(main);
  const draftHomes = cardHomes(draft);
  const moves: CardMove[] = [];
  for (const [cardId, from] of baseHomes) {
    const inMain = mainHomes.get(cardId);
    const inDraft = draftHomes.get(cardId);
    if (inMain === undefined || inDraft === undefined) continue;
    let move: CardMove | null = null;
    if (inMain !== from && inDraft === from) move = { cardId, from, to: inMain, mover: 'main' };
    else if (inDraft !== from && inMain === from) move = { cardId, from, to: inDraft, mover: 'draft' };
    else if (inMain !== from && inMain === inDraft) move = { cardId, from, to: inMain, mover: 'main' };
    else if (inMain !== from && inDraft !== from) move = { cardId, from, to: inMain, mover: 'main', contested: inDraft };
    if (!move) continue;
    // the flow it went to must survive on the other side, or there is no place to carry the edits to
    const survives = (flowId: string, other: Project) => !hasFlow(base, flowId) || hasFlow(other, flowId);
    if (!survives(move.to, move.mover === 'main' ? draft : main)) continue;
    if (move.contested !== undefined && !survives(move.contested, main)) continue;
    moves.push(move);
  }
  return moves;
}

/** The card's version on a side (wherever it lives there), or MISSING. */
export function movedCard(project: Project, cardId: string): unknown {
  const flows = flowsRecord(project);
  if (!flows) return MISSING;
  for (const flowId of Object.keys(flows)) {
    const card = elementById(nodesOf(flows[flowId]), cardId);
    if (card !== MISSING) return card;
  }
  return MISSING;
}

/** A copy of a side without the moved cards (only the flows that held them are copied). */
export function withoutCards(project: Project, cardIds: ReadonlySet<string>): Project {
  const flows = flowsRecord(project);
  if (!flows || cardIds.size === 0) return project;
  const nextFlows: Record<string, unknown> = {};
  for (const flowId of Object.keys(flows)) {
    const flow = flows[flowId];
    const nodes = nodesOf(flow);
    if (nodes && nodes.some((card) => isIdentified(card) && cardIds.has(card.id))) {
      const copy: Record<string, unknown> = {};
      for (const key of Object.keys(flow as Record<string, unknown>)) setOwn(copy, key, (flow as Record<string, unknown>)[key]);
      copy.nodes = nodes.filter((card) => !(isIdentified(card) && cardIds.has(card.id)));
      setOwn(nextFlows, flowId, copy);
    } else {
      setOwn(nextFlows, flowId, flow);
    }
  }
  const data = (project as unknown as { data: Record<string, unknown> }).data;
  return { ...project, data: { ...data, flows: nextFlows } } as unknown as Project;
}

/** Puts a merged card into the preview's flow `to`; false when that flow is not there. */
export function insertMovedCard(preview: Project, to: string, card: unknown): boolean {
  const flows = flowsRecord(preview);
  const flow = flows ? own(flows, to) : MISSING;
  const nodes = nodesOf(flow);
  if (!nodes) return false;
  nodes.push(canonicalCopy(card));
  return true;
}

/** Card ids found in more than one flow of a project. */
export function cardsInSeveralFlows(project: Project): string[] {
  const seen = new Map<string, string>();
  const twice = new Set<string>();
  const flows = flowsRecord(project);
  if (!flows) return [];
  for (const flowId of Object.keys(flows)) {
    for (const card of nodesOf(flows[flowId]) ?? []) {
      if (!isIdentified(card)) continue;
      const home = seen.get(card.id);
      if (home !== undefined && home !== flowId) twice.add(card.id);
      else seen.set(card.id, flowId);
    }
  }
  return [...twice];
}

/** Takes a card out of one flow of the preview and puts it into another, where `side` has it; false when either flow is not there. */
export function relocateCard(preview: Project, cardId: string, from: string, to: string, side: Project): boolean {
  const flows = flowsRecord(preview);
  const source = nodesOf(flows ? own(flows, from) : MISSING);
  const target = nodesOf(flows ? own(flows, to) : MISSING);
  if (!source || !target) return false;
  const index = source.findIndex((card) => isIdentified(card) && card.id === cardId);
  if (index < 0) return false;
  const [card] = source.splice(index, 1);
  target.push(card);
  placeLikeSide(target, cardId, nodesOf(own(flowsRecord(side) ?? {}, to)));
  return true;
}
