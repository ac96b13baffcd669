/**
 * The three-way merge of a project's data: one side's change is taken
 * without asking, layout and save times never ask, id lists merge element by
 * element, and whatever both sides changed differently becomes a decision.
 */
import type { Project } from '@/lib/model';
import { compareCodeUnits, isPlainObject, setOwn } from '@/lib/model/records';
import { placeAddedCards } from './addedCards';
import { integrityConflicts } from './integrity';
import { findCardMoves, insertMovedCard, movedCard, withoutCards } from './moves';
import { arrangeByOrder, idOrder, mergeListOrder, placeLikeSide, sameRelativeOrder } from './order';
import type { DraftInclusionReport, MergeConflict, MergePlan, MergeTally, MissingDraftChange } from './types';
import {
  MISSING,
  canonicalCopy,
  checkUniqueIds,
  conflictId,
  elementById,
  equalInOrder,
  formsIdList,
  idsOf,
  isLayoutPath,
  isTimestampPath,
  mergeError,
  own,
  semanticallyEqual,
  sortConflicts,
  valueAtPath,
} from './values';

const copyOrMissing = (value: unknown): unknown => (value === MISSING ? MISSING : canonicalCopy(value));

function sideFields(base: unknown, main: unknown, draft: unknown): Partial<MergeConflict> {
  const fields: Partial<MergeConflict> = { mainPresent: main !== MISSING, draftPresent: draft !== MISSING };
  if (base !== MISSING) fields.baseValue = canonicalCopy(base);
  if (main !== MISSING) fields.mainValue = canonicalCopy(main);
  if (draft !== MISSING) fields.draftValue = canonicalCopy(draft);
  return fields;
}

function fieldConflict(base: unknown, main: unknown, draft: unknown, path: string[], tally: MergeTally): unknown {
  tally.conflicts.push({
    id: conflictId('field', path),
    kind: 'field',
    path: [...path],
    choices: ['main', 'draft', 'custom'],
    ...sideFields(base, main, draft),
  });
  return copyOrMissing(main);
}

function orderConflict(base: unknown, main: unknown, draft: unknown, path: string[], tally: MergeTally): void {
  tally.conflicts.push({
    id: conflictId('order', path),
    kind: 'order',
    path: [...path],
    choices: ['main', 'draft'],
    baseValue: idOrder(base),
    mainValue: idOrder(main),
    draftValue: idOrder(draft),
    mainPresent: true,
    draftPresent: true,
  });
}

/** The merged elements of an id list, in the story's order (see order.ts). */
function orderMergedList(merged: unknown[], base: unknown, main: unknown, draft: unknown, path: string[], tally: MergeTally): unknown[] {
  const { order, taken, conflict } = mergeListOrder(base, main, draft);
  if (conflict) orderConflict(base, main, draft, path, tally);
  else if (taken !== null) tally.autoMergedCount += 1;
  return arrangeByOrder(merged, order);
}

export function mergeValues(base: unknown, main: unknown, draft: unknown, path: string[], tally: MergeTally): unknown {
  // A side is taken whole only when the other one holds the same in the same
  // order: a reorder alone is a change too, merged below with the lists.
  if (equalInOrder(main, draft)) return copyOrMissing(main);
  if (equalInOrder(base, main)) {
    tally.autoMergedCount += 1;
    return copyOrMissing(draft);
  }
  if (equalInOrder(base, draft)) {
    tally.autoMergedCount += 1;
    return copyOrMissing(main);
  }
  if (isLayoutPath(path) || isTimestampPath(path)) {
    tally.autoMergedCount += 1;
    return copyOrMissing(main);
  }
  if (path[path.length - 1] === 'groupIo') return fieldConflict(base, main, draft, path, tally);
  if (formsIdList(base, main, draft)) {
    const out: unknown[] = [];
    for (const id of idsOf(base, main, draft)) {
      const merged = mergeValues(elementById(base, id), elementById(main, id), elementById(draft, id), [...path, id], tally);
      if (merged !== MISSING) out.push(merged);
    }
    return orderMergedList(out, base, main, draft, path, tally);
  }
  if (isPlainObject(main) && isPlainObject(draft) && (base === MISSING || isPlainObject(base))) {
    const baseRecord = base === MISSING ? {} : (base as Record<string, unknown>);
    const keys = new Set([...Object.keys(baseRecord), ...Object.keys(main), ...Object.keys(draft)]);
    const out: Record<string, unknown> = {};
    for (const key of [...keys].sort(compareCodeUnits)) {
      const merged = mergeValues(own(baseRecord, key), own(main, key), own(draft, key), [...path, key], tally);
      if (merged !== MISSING) setOwn(out, key, merged);
    }
    return out;
  }
  // values that differ only in the order of some deeper list nothing merges by id
  if (semanticallyEqual(main, draft)) return copyOrMissing(main);
  return fieldConflict(base, main, draft, path, tally);
}

function checkSides(base: Project, main: Project, draft: Project): void {
  checkUniqueIds(base, 'base');
  checkUniqueIds(main, 'main');
  checkUniqueIds(draft, 'draft');
}

/** The merge plan of three versions of a project (base, Main, the Draft). */
export function buildMergePlan(base: Project, main: Project, draft: Project): MergePlan {
  checkSides(base, main, draft);
  const tally: MergeTally = { autoMergedCount: 0, conflicts: [] };
  // a card moved to another flow is merged on its own and lands where it was moved
  const moves = findCardMoves(base, main, draft);
  const moved = new Set(moves.map((move) => move.cardId));
  const preview = mergeValues(withoutCards(base, moved), withoutCards(main, moved), withoutCards(draft, moved), [], tally);
  if (preview === MISSING || !isPlainObject(preview)) throw mergeError('INVALID_MERGE_RESULT');
  for (const move of moves) {
    const path = ['data', 'flows', move.to, 'nodes', move.cardId];
    const card = mergeValues(movedCard(base, move.cardId), movedCard(main, move.cardId), movedCard(draft, move.cardId), path, tally);
    if (card === MISSING || !insertMovedCard(preview as unknown as Project, move.to, card)) continue;
    const nodes = valueAtPath(preview, path.slice(0, -1)) as unknown[];
    placeLikeSide(nodes, move.cardId, valueAtPath(move.mover === 'main' ? main : draft, path.slice(0, -1)));
    if (move.contested !== undefined) {
      // both moved it, to different flows: one decision, Main's flow meanwhile
      tally.conflicts.push({
        id: conflictId('move', path),
        kind: 'move',
        path,
        choices: ['main', 'draft'],
        baseValue: move.from,
        mainValue: move.to,
        draftValue: move.contested,
        mainPresent: true,
        draftPresent: true,
      });
    }
  }
  const addedCards = placeAddedCards(base, main, draft, preview as unknown as Project);
  const plan: MergePlan = {
    base: canonicalCopy(base),
    main: canonicalCopy(main),
    draft: canonicalCopy(draft),
    preview: preview as unknown as Project,
    autoMergedCount: tally.autoMergedCount,
    conflicts: sortConflicts(tally.conflicts),
    addedCards,
  };
  return { ...plan, conflicts: [...plan.conflicts, ...integrityConflicts(plan)] };
}

interface DraftChange {
  path: string[];
  base: unknown;
  draft: unknown;
  layout: boolean;
  /** the Draft reordered the list at `path` */
  order?: boolean;
}

function collectDraftChanges(base: unknown, draft: unknown, path: string[], out: DraftChange[]): void {
  if (isTimestampPath(path) || equalInOrder(base, draft)) return;
  if (isLayoutPath(path)) {
    out.push({ path, base, draft, layout: true });
    return;
  }
  if (formsIdList(base, draft)) {
    if (!sameRelativeOrder(idOrder(base), idOrder(draft))) out.push({ path, base, draft, layout: false, order: true });
    for (const id of idsOf(base, draft)) collectDraftChanges(elementById(base, id), elementById(draft, id), [...path, id], out);
    return;
  }
  if (isPlainObject(draft) && (base === MISSING || isPlainObject(base))) {
    const baseRecord = base === MISSING ? {} : (base as Record<string, unknown>);
    const keys = new Set([...Object.keys(baseRecord), ...Object.keys(draft)]);
    for (const key of [...keys].sort(compareCodeUnits)) collectDraftChanges(own(baseRecord, key), own(draft, key), [...path, key], out);
    return;
  }
  out.push({ path, base, draft, layout: false });
}

/** Are all of the Draft's changes against base already in Main? */
export function checkDraftIncluded(base: Project, main: Project, draft: Project): DraftInclusionReport {
  checkSides(base, main, draft);
  const changes: DraftChange[] = [];
  collectDraftChanges(base, draft, [], changes);
  const missingChanges: MissingDraftChange[] = [];
  for (const change of changes) {
    const mainValue = valueAtPath(main, change.path);
    let present = change.order ? sameRelativeOrder(idOrder(mainValue), idOrder(change.draft)) : semanticallyEqual(mainValue, change.draft);
    if (!present && change.layout) {
      const holder = valueAtPath(main, change.path.slice(0, -1));
      present = holder !== MISSING && !semanticallyEqual(mainValue, change.base);
    }
    if (present) continue;
    const entry: MissingDraftChange = { path: change.path };
    if (change.draft !== MISSING) entry.draftValue = canonicalCopy(change.draft);
    if (mainValue !== MISSING) entry.mainValue = canonicalCopy(mainValue);
    missingChanges.push(entry);
  }
  return {
    complete: missingChanges.length === 0,
    totalChanges: changes.length,
    presentChanges: changes.length - missingChanges.length,
    missingChanges,
  };
}
