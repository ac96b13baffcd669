/**
 * Story conflicts: a merge that is sound field by field can still leave a
 * connection to a deleted card or a reference to a deleted entity. Every
 * reference issue of the preview becomes a decision; the writer's choices
 * turn one plan into the next, and the finished preview is stamped and
 * checked once more before it may be written.
 */
import type { Project, ProjectReferenceIssue } from '@/lib/model';
import { compareCodeUnits, isPlainObject } from '@/lib/model/records';
import { validateProjectReferences } from '@/lib/model/references';
import { validateProject } from '@/lib/model/validate';
import type { MergeChoice, MergeConflict, MergePlan } from './types';
import {
  MISSING,
  canonicalCopy,
  conflictId,
  copyAlongPath,
  elementById,
  formsIdList,
  isIdentified,
  mergeError,
  own,
  setAtPath,
  sortConflicts,
  valueAtPath,
} from './values';
import { cardsInSeveralFlows, relocateCard } from './moves';
import { arrangeByOrder, placeLikeSide, sideListOrder } from './order';

function hasRecordWithId(list: unknown, id: string): boolean {
  return Array.isArray(list) && list.some((element) => isIdentified(element) && element.id === id);
}

function flowOf(project: Project, flowId: string | undefined): Record<string, unknown> | null {
  if (flowId === undefined) return null;
  const flows = (project as unknown as { data?: { flows?: unknown } }).data?.flows;
  if (!isPlainObject(flows)) return null;
  const flow = own(flows, flowId);
  return isPlainObject(flow) ? flow : null;
}

function dataOf(project: Project): Record<string, unknown> {
  const data = (project as unknown as { data?: unknown }).data;
  return isPlainObject(data) ? data : {};
}

export function issueOwnerPath(project: Project, issue: ProjectReferenceIssue): string[] {
  const data = dataOf(project);
  switch (issue.ownerType) {
    case 'flow':
      return ['data', 'flows', issue.ownerId];
    case 'node':
      return ['data', 'flows', issue.flowId ?? '', 'nodes', issue.ownerId];
    case 'edge':
      return ['data', 'flows', issue.flowId ?? '', 'edges', issue.ownerId];
    case 'story':
      return hasRecordWithId(own(data, 'storyCards'), issue.ownerId)
        ? ['data', 'storyCards', issue.ownerId]
        : ['data', 'storyBoardConnections', issue.ownerId];
    case 'entity':
      return ['data', 'entities', issue.ownerId];
    case 'variable':
      return ['data', 'variables', issue.ownerId];
    case 'project': {
      if (issue.code === 'missing_flow_reference') return ['data', 'rootFlowId'];
      for (const list of ['assetFolders', 'documentFolders', 'assets', 'entityTemplates']) {
        if (hasRecordWithId(own(data, list), issue.ownerId)) return ['data', list, issue.ownerId];
      }
      return [];
    }
    default:
      return [];
  }
}

/** Every path at which the issue's owner refers to the issue's target entity. */
export function entityReferencePaths(project: Project, issue: ProjectReferenceIssue): string[][] {
  const target = issue.targetId;
  if (target === undefined) return [];
  const ownerPath = issueOwnerPath(project, issue);
  const owner = ownerPath.length > 0 ? valueAtPath(project, ownerPath) : MISSING;
  if (!isPlainObject(owner)) return [];
  const paths: string[][] = [];
  const at = (...sub: string[]) => paths.push([...ownerPath, ...sub]);
  if (issue.ownerType === 'node') {
    const data = own(owner, 'data');
    if (!isPlainObject(data)) return [];
    if (own(data, 'speakerEntityId') === target) at('data', 'speakerEntityId');
    const inventory = own(data, 'inventory');
    if (isPlainObject(inventory) && own(inventory, 'entityId') === target) at('data', 'inventory', 'entityId');
    const speakers = own(data, 'speakerEntityIds');
    if (Array.isArray(speakers)) speakers.forEach((id, i) => id === target && at('data', 'speakerEntityIds', String(i)));
    const puzzle = own(data, 'puzzle');
    const requirements = isPlainObject(puzzle) ? own(puzzle, 'requirements') : MISSING;
    if (Array.isArray(requirements)) {
      const byId = formsIdList(requirements);
      requirements.forEach((requirement, i) => {
        if (!isPlainObject(requirement) || own(requirement, 'kind') !== 'entity' || own(requirement, 'id') !== target) return;
        at('data', 'puzzle', 'requirements', byId ? target : String(i), 'id');
      });
    }
  } else if (issue.ownerType === 'variable') {
    const source = own(owner, 'source');
    if (isPlainObject(source) && own(source, 'kind') === 'inventory_link' && own(source, 'entityId') === target) at('source', 'entityId');
  } else if (issue.ownerType === 'entity') {
    const templateId = own(owner, 'templateId');
    const template = typeof templateId === 'string' ? elementById(own(dataOf(project), 'entityTemplates'), templateId) : MISSING;
    const fields = isPlainObject(template) ? own(template, 'fields') : MISSING;
    const data = own(owner, 'data');
    if (Array.isArray(fields) && isPlainObject(data)) {
      for (const field of fields) {
        if (!isPlainObject(field) || own(field, 'type') !== 'entityReferenceList' || typeof own(field, 'key') !== 'string') continue;
        const key = field.key as string;
        const list = own(data, key);
        if (Array.isArray(list)) list.forEach((id, i) => id === target && at('data', key, String(i)));
      }
    }
  }
  return paths;
}

export function referenceShapes(project: Project, issue: ProjectReferenceIssue): Set<string> {
  const cut = issueOwnerPath(project, issue).length;
  return new Set(
    entityReferencePaths(project, issue).map((path) =>
      path
        .slice(cut)
        .map((component) => (/^[0-9]+$/.test(component) ? '*' : component))
        .join('/'),
    ),
  );
}

function hasEntity(project: Project, id: string): boolean {
  return hasRecordWithId(own(dataOf(project), 'entities'), id);
}

function newShape(side: Project, base: Project, issue: ProjectReferenceIssue): boolean {
  const baseShapes = referenceShapes(base, issue);
  for (const shape of referenceShapes(side, issue)) if (!baseShapes.has(shape)) return true;
  return false;
}

export function isNewReferenceToDeletedEntity(plan: MergePlan, issue: ProjectReferenceIssue, entityId: string): boolean {
  if (!hasEntity(plan.base, entityId)) return false;
  const inMain = hasEntity(plan.main, entityId);
  const inDraft = hasEntity(plan.draft, entityId);
  if (!inMain && inDraft) return newShape(plan.draft, plan.base, issue);
  if (!inDraft && inMain) return newShape(plan.main, plan.base, issue);
  return false;
}

function cardLabelIn(flow: Record<string, unknown> | null, cardId: string): string | null {
  const card = flow ? elementById(own(flow, 'nodes'), cardId) : MISSING;
  if (!isPlainObject(card)) return null;
  const data = own(card, 'data');
  const label = isPlainObject(data) ? own(data, 'label') : MISSING;
  const trimmed = typeof label === 'string' ? label.trim() : '';
  return trimmed === '' ? cardId : trimmed;
}

function flowHasCard(flow: Record<string, unknown> | null, cardId: string): boolean {
  return !!flow && hasRecordWithId(own(flow, 'nodes'), cardId);
}

function flowHasEdge(flow: Record<string, unknown> | null, edgeId: string): boolean {
  return !!flow && hasRecordWithId(own(flow, 'edges'), edgeId);
}

function storyFields(issue: ProjectReferenceIssue): Partial<MergeConflict> {
  const fields: Partial<MergeConflict> = { ownerId: issue.ownerId, ownerLabel: issue.ownerLabel, integrityCode: issue.code };
  if (issue.targetId !== undefined) fields.targetId = issue.targetId;
  if (issue.targetLabel !== undefined) fields.targetLabel = issue.targetLabel;
  if (issue.flowId !== undefined) fields.flowId = issue.flowId;
  return fields;
}

function conflictOfIssue(plan: MergePlan, issue: ProjectReferenceIssue): MergeConflict {
  const path = issueOwnerPath(plan.preview, issue);
  const { flowId, targetId } = issue;
  if (issue.code === 'dangling_edge' && flowId !== undefined && targetId !== undefined) {
    const baseFlow = flowOf(plan.base, flowId);
    const mainFlow = flowOf(plan.main, flowId);
    const draftFlow = flowOf(plan.draft, flowId);
    const baseLabel = cardLabelIn(baseFlow, targetId);
    if (baseLabel !== null) {
      const edge = issue.ownerId;
      const mainAdded = flowHasEdge(mainFlow, edge) && !flowHasEdge(baseFlow, edge) && !flowHasCard(draftFlow, targetId);
      const draftAdded = flowHasEdge(draftFlow, edge) && !flowHasEdge(baseFlow, edge) && !flowHasCard(mainFlow, targetId);
      if (mainAdded || draftAdded) {
        return {
          id: conflictId('deleted_node_new_edge', path, targetId),
          kind: 'deleted_node_new_edge',
          path,
          choices: ['restoreNode', 'dropEdge'],
          ...storyFields(issue),
          targetLabel: baseLabel,
          edgeId: edge,
        };
      }
    }
  }
  if (issue.code === 'missing_entity_reference' && targetId !== undefined && isNewReferenceToDeletedEntity(plan, issue, targetId)) {
    return {
      id: conflictId('deleted_entity_new_reference', path, targetId),
      kind: 'deleted_entity_new_reference',
      path,
      choices: ['restoreEntity', 'replaceReference', 'removeReference'],
      ...storyFields(issue),
      referencePaths: entityReferencePaths(plan.preview, issue),
    };
  }
  const conflict: MergeConflict = {
    id: conflictId('integrity', path, `${issue.code}:${targetId ?? issue.ownerId}`),
    kind: 'integrity',
    path,
    choices: path.length > 0 ? ['main', 'draft', 'custom'] : [],
    ...storyFields(issue),
  };
  const sides: Array<['base' | 'main' | 'draft', Project]> = [
    ['base', plan.base],
    ['main', plan.main],
    ['draft', plan.draft],
  ];
  for (const [side, project] of sides) {
    const value = path.length > 0 ? valueAtPath(project, path) : MISSING;
    if (value !== MISSING) conflict[`${side}Value`] = canonicalCopy(value);
    if (side !== 'base') conflict[`${side}Present`] = value !== MISSING;
  }
  return conflict;
}

/** The story conflicts of a plan's preview, sorted by id (the last of equal ids wins). */
export function integrityConflicts(plan: MergePlan): MergeConflict[] {
  const byId = new Map<string, MergeConflict>();
  for (const issue of validateProjectReferences(plan.preview, plan.base)) {
    const conflict = conflictOfIssue(plan, issue);
    byId.delete(conflict.id);
    byId.set(conflict.id, conflict);
  }
  return sortConflicts([...byId.values()]);
}

const WHOLE_NUMBER = /^[0-9]+$/;

/** Later list positions first, so a removal never shifts a position still to come. */
export function orderReferencePaths(paths: readonly string[][]): string[][] {
  const joined = (path: string[]) => path.join('/');
  return [...paths].sort((a, b) => {
    const parentA = joined(a.slice(0, -1));
    const parentB = joined(b.slice(0, -1));
    if (parentA !== parentB) return compareCodeUnits(parentB, parentA);
    const lastA = a[a.length - 1] ?? '';
    const lastB = b[b.length - 1] ?? '';
    if (WHOLE_NUMBER.test(lastA) && WHOLE_NUMBER.test(lastB) && Number(lastA) !== Number(lastB)) return Number(lastB) - Number(lastA);
    return compareCodeUnits(joined(b), joined(a));
  });
}

function refuse(): never {
  throw mergeError('INVALID_CONFLICT_CHOICE');
}

/** The paths a choice writes at, so that only the containers on them are copied. */
function touchedPaths(conflict: MergeConflict, choice: MergeChoice): string[][] {
  switch (choice.type) {
    case 'restoreNode':
      return [['data', 'flows', conflict.flowId ?? '', 'nodes', '*']];
    case 'dropEdge':
      return [['data', 'flows', conflict.flowId ?? '', 'edges', '*']];
    case 'restoreEntity':
      return [['data', 'entities', '*']];
    case 'replaceReference':
    case 'removeReference':
      return conflict.referencePaths ?? [];
    default:
      if (conflict.kind === 'move') {
        return [String(conflict.mainValue), String(conflict.draftValue)].map((flowId) => ['data', 'flows', flowId, 'nodes', '*']);
      }
      return [conflict.path];
  }
}

/** A whole element a choice brought back into an id list stands where that side had it. */
function placeAsSide(preview: Project, side: Project, path: string[]): void {
  if (path.length < 2) return;
  const parent = valueAtPath(preview, path.slice(0, -1));
  if (!Array.isArray(parent) || !formsIdList(parent)) return;
  placeLikeSide(parent, path[path.length - 1], valueAtPath(side, path.slice(0, -1)));
}

function applyToPreview(plan: MergePlan, conflict: MergeConflict, choice: MergeChoice): void {
  for (const path of touchedPaths(conflict, choice)) plan.preview = copyAlongPath(plan.preview, path);
  const preview = plan.preview;
  if (conflict.kind === 'move') {
    if (choice.type === 'main') return;
    if (choice.type !== 'draft' || typeof conflict.mainValue !== 'string' || typeof conflict.draftValue !== 'string') refuse();
    const cardId = conflict.path[conflict.path.length - 1];
    if (!relocateCard(preview, cardId, conflict.mainValue, conflict.draftValue, plan.draft)) throw mergeError('INVALID_CONFLICT_PATH');
    return;
  }
  if (conflict.kind === 'order') {
    if (choice.type !== 'main' && choice.type !== 'draft') refuse();
    const list = valueAtPath(preview, conflict.path);
    if (!Array.isArray(list)) throw mergeError('INVALID_CONFLICT_PATH');
    const order = sideListOrder(choice.type, valueAtPath(plan.main, conflict.path), valueAtPath(plan.draft, conflict.path));
    setAtPath(preview, conflict.path, arrangeByOrder(list, order));
    return;
  }
  switch (choice.type) {
    case 'main': {
      const existed = valueAtPath(preview, conflict.path) !== MISSING;
      setAtPath(preview, conflict.path, conflict.mainPresent ? conflict.mainValue : MISSING);
      if (!existed) placeAsSide(preview, plan.main, conflict.path);
      return;
    }
    case 'draft': {
      const existed = valueAtPath(preview, conflict.path) !== MISSING;
      setAtPath(preview, conflict.path, conflict.draftPresent ? conflict.draftValue : MISSING);
      if (!existed) placeAsSide(preview, plan.draft, conflict.path);
      return;
    }
    case 'custom':
      setAtPath(preview, conflict.path, canonicalCopy(choice.value, true));
      return;
    case 'restoreNode': {
      const flow = flowOf(preview, conflict.flowId);
      const card = conflict.targetId === undefined ? MISSING : elementById(own(flowOf(plan.base, conflict.flowId) ?? {}, 'nodes'), conflict.targetId);
      if (!flow || card === MISSING) refuse();
      const nodes = own(flow, 'nodes');
      if (!Array.isArray(nodes)) refuse();
      if (!hasRecordWithId(nodes, conflict.targetId as string)) {
        nodes.push(canonicalCopy(card));
        placeLikeSide(nodes, conflict.targetId as string, own(flowOf(plan.base, conflict.flowId) ?? {}, 'nodes'));
      }
      return;
    }
    case 'dropEdge': {
      const flow = flowOf(preview, conflict.flowId);
      if (!flow || conflict.edgeId === undefined) refuse();
      const edges = own(flow, 'edges');
      if (Array.isArray(edges)) {
        const index = edges.findIndex((edge) => isIdentified(edge) && edge.id === conflict.edgeId);
        if (index >= 0) edges.splice(index, 1);
      }
      return;
    }
    case 'restoreEntity': {
      const entity = conflict.targetId === undefined ? MISSING : elementById(own(dataOf(plan.base), 'entities'), conflict.targetId);
      if (entity === MISSING) refuse();
      const entities = own(dataOf(preview), 'entities');
      if (!Array.isArray(entities)) refuse();
      const index = entities.findIndex((e) => isIdentified(e) && e.id === conflict.targetId);
      if (index >= 0) entities[index] = canonicalCopy(entity);
      else {
        entities.push(canonicalCopy(entity));
        placeLikeSide(entities, conflict.targetId as string, own(dataOf(plan.base), 'entities'));
      }
      return;
    }
    case 'replaceReference':
    case 'removeReference': {
      const paths = conflict.referencePaths ?? [];
      if (paths.length === 0) refuse();
      for (const path of orderReferencePaths(paths)) {
        if (choice.type === 'replaceReference') {
          if (typeof choice.entityId !== 'string' || choice.entityId === '') refuse();
          setAtPath(preview, path, choice.entityId);
        } else {
          const last = path[path.length - 1];
          if (last === 'entityId') setAtPath(preview, path, null);
          else if (last === 'id' && path.includes('requirements')) setAtPath(preview, path.slice(0, -1), MISSING);
          else setAtPath(preview, path, MISSING);
        }
      }
      return;
    }
    default:
      refuse();
  }
}

/** A decision about a card that moved to the Draft's flow now addresses the card there. */
function followMovedCard(conflict: MergeConflict, move: MergeConflict): MergeConflict {
  const from = move.path;
  const inside = conflict.path.length >= from.length && from.every((component, i) => conflict.path[i] === component);
  if (!inside) return conflict;
  const path = [...conflict.path];
  path[2] = String(move.draftValue);
  return { ...conflict, path, id: conflictId(conflict.kind, path) };
}

/** The plan after one decision; the given plan stays as it was (and stays the valid one on failure). */
export function applyMergeChoice(plan: MergePlan, id: string, choice: MergeChoice): MergePlan {
  const conflict = plan.conflicts.find((c) => c.id === id);
  if (!conflict || !choice || !conflict.choices.includes(choice.type)) refuse();
  // Plans are never written in place: the new plan shares the three sides and
  // every part of the preview the choice does not touch.
  const next: MergePlan = {
    base: plan.base,
    main: plan.main,
    draft: plan.draft,
    preview: plan.preview,
    autoMergedCount: plan.autoMergedCount,
    conflicts: [],
  };
  if (plan.addedCards) next.addedCards = plan.addedCards;
  applyToPreview(next, conflict, choice);
  let fields = plan.conflicts.filter((c) => (c.kind === 'field' || c.kind === 'order' || c.kind === 'move') && c.id !== id);
  if (conflict.kind === 'move' && choice.type === 'draft') fields = fields.map((c) => followMovedCard(c, conflict));
  next.conflicts = sortConflicts([...fields, ...integrityConflicts(next)]);
  return next;
}

function stampProject(project: Record<string, unknown>, stamp: string): void {
  const meta = own(project, 'meta');
  if (isPlainObject(meta)) meta.updatedAt = stamp;
  const cards = own(dataOf(project as unknown as Project), 'storyCards');
  if (Array.isArray(cards)) for (const card of cards) if (isPlainObject(card)) card.updatedAt = stamp;
}

/** The merged project ready to be written: one save time everywhere, schema and references checked. */
export function finalizeMerge(plan: MergePlan, now: Date = new Date()): Project {
  if (plan.conflicts.length > 0) throw mergeError('UNRESOLVED_CONFLICTS');
  const result = canonicalCopy(plan.preview) as unknown as Record<string, unknown>;
  stampProject(result, now.toISOString());
  try {
    validateProject(canonicalCopy(result));
    if (validateProjectReferences(result as unknown as Project, plan.base).length > 0) throw new Error('references');
    // one card is one card: the same id in two flows would play and export twice
    if (cardsInSeveralFlows(result as unknown as Project).length > 0) throw new Error('cards');
  } catch {
    throw mergeError('INVALID_MERGE_RESULT');
  }
  return result as unknown as Project;
}
