/**
 * What the merge screen shows of a plan: readable locations, values in a
 * compact line, which side deleted and which side added, the start of a
 * custom value, the records a reference may point at, and copy-on-write
 * edits of the value the writer builds.
 */
import { entityDisplayName } from '@/lib/model/entities';
import { hasOwn, isPlainObject, setOwn } from '@/lib/model/records';
import type { Entity, EntityTemplate, Project } from '@/lib/model';
import type { MergeConflict, MergePlan } from './types';
import { MISSING, elementById, own } from './values';
import { wordDiff, type DiffPart } from './wordDiff';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

export const FIELD_KEYS = [
  'label', 'name', 'summary', 'content', 'description', 'groupIo', 'parentGroupId', 'order', 'color', 'title', 'kind',
  'rootFlowId', 'parentFlowId', 'linkedFlowId', 'parentId', 'sourceId', 'targetId', 'sourceHandle', 'targetHandle',
  'speakerEntityId', 'speakerEntityIds', 'entityId', 'templateId', 'imageAssetId', 'voiceAssetId', 'fileName', 'folderId',
  'setId', 'defaultValue', 'position', 'boardPosition', 'boardSize', 'cardSize', 'groupSize', 'groupCollapsed', 'inventory',
  'condition', 'instruction', 'puzzle', 'source', 'data',
] as const;

export const COLLECTION_KEYS = [
  'flows', 'nodes', 'edges', 'storyCards', 'storyBoardConnections', 'entities', 'entityTemplates', 'variables',
  'variableSets', 'assets', 'assetFolders', 'documentFolders', 'sketches', 'layers', 'elements',
] as const;

const FIELD_SET = new Set<string>(FIELD_KEYS);
const COLLECTION_SET = new Set<string>(COLLECTION_KEYS);

export function isFieldKey(key: string): boolean {
  return FIELD_SET.has(key);
}

export function isStructuredConflict(conflict: MergeConflict): boolean {
  return conflict.path.some((component) => FIELD_SET.has(component) || COLLECTION_SET.has(component));
}

export type ReferenceKind = 'entity' | 'template' | 'variable' | 'node' | 'flow' | 'asset' | 'story';

const REFERENCE_KINDS: Record<string, ReferenceKind> = {
  entityId: 'entity', entityIds: 'entity', speakerId: 'entity', speakerIds: 'entity', speakerEntityId: 'entity', speakerEntityIds: 'entity',
  templateId: 'template',
  variableId: 'variable',
  nodeId: 'node', source: 'node', target: 'node', sourceId: 'node', targetId: 'node', parentGroupId: 'node',
  flowId: 'flow', rootFlowId: 'flow', parentFlowId: 'flow', linkedFlowId: 'flow',
  assetId: 'asset', imageAssetId: 'asset', voiceAssetId: 'asset', referenceAssets: 'asset',
  storyId: 'story',
};

// ---- records of a project, read defensively (previews may hold typed values)

function list(project: Project, key: string): Record<string, unknown>[] {
  const data = (project as unknown as { data?: unknown }).data;
  const value = isPlainObject(data) ? own(data, key) : MISSING;
  return Array.isArray(value) ? value.filter(isPlainObject) : [];
}

function flowsOf(project: Project): Record<string, unknown>[] {
  const data = (project as unknown as { data?: unknown }).data;
  const flows = isPlainObject(data) ? own(data, 'flows') : MISSING;
  return isPlainObject(flows) ? Object.keys(flows).map((k) => flows[k]).filter(isPlainObject) : [];
}

function sketchesOf(project: Project): Record<string, unknown>[] {
  const data = (project as unknown as { data?: unknown }).data;
  const sketches = isPlainObject(data) ? own(data, 'sketches') : MISSING;
  return isPlainObject(sketches) ? Object.keys(sketches).map((k) => sketches[k]).filter(isPlainObject) : [];
}

function children(record: Record<string, unknown>, key: string): Record<string, unknown>[] {
  const value = own(record, key);
  return Array.isArray(value) ? value.filter(isPlainObject) : [];
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function cardLabel(card: Record<string, unknown>): string {
  const data = own(card, 'data');
  return isPlainObject(data) ? text(own(data, 'label')).trim() : '';
}

function entityName(project: Project, entity: Record<string, unknown>): string {
  const template = elementById(list(project, 'entityTemplates'), text(entity.templateId));
  const data = isPlainObject(entity.data) ? entity.data : {};
  return entityDisplayName({ ...(entity as unknown as Entity), data: data as Entity['data'] }, isPlainObject(template) ? (template as unknown as EntityTemplate) : undefined);
}

/** The label of a record in one project: a text, null for "found, but no label", undefined when absent. */
function labelIn(project: Project, id: string): string | null | undefined {
  for (const flow of flowsOf(project)) if (flow.id === id) return text(flow.name);
  for (const flow of flowsOf(project)) {
    for (const card of children(flow, 'nodes')) if (card.id === id) return cardLabel(card) || null;
  }
  for (const flow of flowsOf(project)) {
    for (const edge of children(flow, 'edges')) if (edge.id === id) return text(edge.label).trim() || null;
  }
  for (const card of list(project, 'storyCards')) if (card.id === id) return text(card.title);
  for (const sketch of sketchesOf(project)) if (sketch.id === id) return text(sketch.name);
  for (const sketch of sketchesOf(project)) for (const layer of children(sketch, 'layers')) if (layer.id === id) return text(layer.name);
  for (const key of ['variables', 'variableSets', 'assets', 'assetFolders', 'documentFolders', 'entityTemplates']) {
    for (const record of list(project, key)) if (record.id === id) return text(record.name);
  }
  for (const entity of list(project, 'entities')) if (entity.id === id) return entityName(project, entity);
  return undefined;
}

export function labelOfId(plan: MergePlan, id: string): string | null {
  for (const project of [plan.preview, plan.base, plan.main, plan.draft]) {
    const found = labelIn(project, id);
    if (found !== undefined) return found;
  }
  return null;
}

/** A connection without a label, by the cards it joins. */
function connectionLabel(plan: MergePlan, id: string, t: Translate): string | null {
  for (const project of [plan.preview, plan.base, plan.main, plan.draft]) {
    for (const flow of flowsOf(project)) {
      const edge = children(flow, 'edges').find((e) => e.id === id);
      if (!edge) continue;
      const end = (card: unknown) => labelOfId(plan, text(card)) || t('git.merge.unnamedCard');
      return t('git.merge.connectionBetween', { from: end(edge.source), to: end(edge.target) });
    }
  }
  return null;
}

export function conflictLocation(plan: MergePlan, conflict: MergeConflict, t: Translate): string {
  const parts: string[] = [];
  const add = (part: string | null | undefined) => {
    if (part && !parts.includes(part)) parts.push(part);
  };
  conflict.path.forEach((component, index) => {
    if (COLLECTION_SET.has(component)) add(t(`git.merge.collection.${component}`));
    else if (conflict.path[index - 1] === 'edges') add(labelOfId(plan, component) || connectionLabel(plan, component, t));
    else add(labelOfId(plan, component));
  });
  // an owner without a name of its own is known by its id only: the writer never sees that
  if (conflict.ownerLabel !== conflict.ownerId) add(conflict.ownerLabel);
  const last = conflict.path[conflict.path.length - 1];
  if (last !== undefined && FIELD_SET.has(last)) parts.push(t(`git.merge.field.${last}`));
  add(conflict.targetLabel);
  return (parts.length > 0 ? parts : conflict.path).join(' › ');
}

/**
 * A list or record on one line, in the writer's words: fields by their names,
 * references by the names of what they point at, no ids.
 */
function compact(plan: MergePlan, value: unknown, t: Translate): string {
  if (value === undefined || value === null || value === '') return '—';
  if (Array.isArray(value)) return value.map((item) => compact(plan, item, t)).join(', ');
  if (isPlainObject(value)) {
    return Object.keys(value)
      .filter((key) => key !== 'id')
      .map((key) => `${fieldLabel(key, t)}: ${compact(plan, value[key], t)}`)
      .join(' · ');
  }
  if (typeof value === 'string') return labelOfId(plan, value) ?? value;
  return String(value);
}

/** How an element of a reordered list reads: its label, a connection without one by the card it leads to. */
function orderItemLabel(plan: MergePlan, id: string, t: Translate): string {
  const found = labelOfId(plan, id);
  if (found) return found;
  for (const project of [plan.preview, plan.base, plan.main, plan.draft]) {
    for (const flow of flowsOf(project)) {
      const edge = children(flow, 'edges').find((e) => e.id === id);
      if (edge) return t('git.merge.connectionTo', { target: labelOfId(plan, text(edge.target)) || t('git.merge.unnamedCard') });
    }
  }
  return id;
}

/** One value of a conflict as the writer reads it; `undefined` is a side without the value. */
export function renderMergeValue(plan: MergePlan, value: unknown, conflict: MergeConflict, t: Translate): string {
  if (value === undefined) return '—';
  if (conflict.kind === 'order' && Array.isArray(value)) {
    return value.map((id, i) => t('git.merge.orderItem', { index: i + 1, label: orderItemLabel(plan, String(id), t) })).join('\n');
  }
  if (value === null) return '∅';
  if (typeof value === 'string') {
    if (conflict.path[conflict.path.length - 1] === 'points') {
      const count = value.trim() === '' ? 0 : value.trim().split(/\s+/).length;
      return t('git.merge.strokePoints', { count });
    }
    return labelOfId(plan, value) ?? value;
  }
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (isStructuredConflict(conflict)) return compact(plan, value, t);
  return JSON.stringify(value, null, 2);
}

export interface ConflictSides {
  deletedSide: 'main' | 'draft';
  addedSide: 'main' | 'draft';
}

function flowById(project: Project, id: string | undefined): Record<string, unknown> | null {
  return flowsOf(project).find((flow) => flow.id === id) ?? null;
}

export function conflictSides(plan: MergePlan, conflict: MergeConflict): ConflictSides | null {
  const target = conflict.targetId;
  if (conflict.kind === 'deleted_node_new_edge') {
    const flow = flowById(plan.main, conflict.flowId);
    const mainHas = !!flow && children(flow, 'nodes').some((n) => n.id === target);
    return mainHas ? { deletedSide: 'draft', addedSide: 'main' } : { deletedSide: 'main', addedSide: 'draft' };
  }
  if (conflict.kind === 'deleted_entity_new_reference') {
    const mainHas = list(plan.main, 'entities').some((e) => e.id === target);
    return mainHas ? { deletedSide: 'draft', addedSide: 'main' } : { deletedSide: 'main', addedSide: 'draft' };
  }
  return null;
}

export function customStartValue(conflict: MergeConflict): unknown {
  for (const value of [conflict.draftValue, conflict.mainValue, conflict.baseValue]) {
    if (value !== undefined && value !== null) return value;
  }
  return null;
}

export interface ReferenceOption {
  id: string;
  label: string;
}

function kindsNamedBy(plan: MergePlan, id: string): Set<ReferenceKind> {
  const kinds = new Set<ReferenceKind>();
  for (const project of [plan.preview, plan.base]) {
    for (const kind of ['entity', 'template', 'variable', 'node', 'flow', 'asset', 'story'] as ReferenceKind[]) {
      if (recordsOfKind(project, kind).some((o) => o.id === id)) kinds.add(kind);
    }
  }
  return kinds;
}

function recordsOfKind(project: Project, kind: ReferenceKind): ReferenceOption[] {
  const named = (key: string) => list(project, key).map((r) => ({ id: text(r.id), label: text(r.name) }));
  switch (kind) {
    case 'entity':
      return list(project, 'entities').map((e) => ({ id: text(e.id), label: entityName(project, e) }));
    case 'template':
      return named('entityTemplates');
    case 'variable':
      return named('variables');
    case 'asset':
      return named('assets');
    case 'flow':
      return flowsOf(project).map((f) => ({ id: text(f.id), label: text(f.name) }));
    case 'node':
      return flowsOf(project).flatMap((f) => children(f, 'nodes').map((n) => ({ id: text(n.id), label: cardLabel(n) || text(n.id) })));
    case 'story':
      return list(project, 'storyCards').map((c) => ({ id: text(c.id), label: text(c.title) }));
    default:
      return [];
  }
}

export function referenceKind(plan: MergePlan, key: string, value: unknown): ReferenceKind | null {
  if (key === 'ref') {
    if (typeof value !== 'string') return null;
    const kinds = kindsNamedBy(plan, value);
    return kinds.size === 1 ? [...kinds][0] : null;
  }
  return hasOwn(REFERENCE_KINDS, key) ? REFERENCE_KINDS[key] : null;
}

export function referenceOptions(plan: MergePlan, key: string, value: unknown): ReferenceOption[] {
  const kind = referenceKind(plan, key, value);
  if (!kind) return [];
  const seen = new Set<string>();
  const options: ReferenceOption[] = [];
  for (const project of [plan.preview, plan.base]) {
    for (const option of recordsOfKind(project, kind)) {
      if (option.id === '' || seen.has(option.id)) continue;
      seen.add(option.id);
      options.push(option);
    }
  }
  return options;
}

/** Entities a deleted entity's references may move to: the same template as base's, if base has it. */
export function replacementCandidates(plan: MergePlan, conflict: MergeConflict): ReferenceOption[] {
  const baseEntity = list(plan.base, 'entities').find((e) => e.id === conflict.targetId);
  return list(plan.preview, 'entities')
    .filter((e) => e.id !== conflict.targetId && (!baseEntity || e.templateId === baseEntity.templateId))
    .map((e) => ({ id: text(e.id), label: entityName(plan.preview, e) }));
}

function freshId(): string {
  const source = globalThis.crypto;
  return typeof source?.randomUUID === 'function' ? source.randomUUID() : `custom-${Date.now()}`;
}

export function newListItem(plan: MergePlan, items: readonly unknown[], key: string): unknown {
  if (items.length > 0) {
    const copy = structuredClone(items[items.length - 1]);
    if (isPlainObject(copy) && hasOwn(copy, 'id')) copy.id = freshId();
    return copy;
  }
  const first = (kind: string) => referenceOptions(plan, kind, null)[0]?.id ?? '';
  if (/ids|references|speakers/i.test(key)) return referenceOptions(plan, key, null)[0]?.id ?? '';
  if (key === 'requirements') return { kind: 'entity', id: first('entityId') };
  if (key === 'inputs' || key === 'outputs') return { id: freshId(), label: '', nodeId: first('nodeId'), handle: '' };
  if (key === 'parameters') return { key: '', value: '' };
  return '';
}

// ---- copy-on-write edits of the working value

export type StructuredPath = Array<string | number>;

function cloneContainer(value: unknown): unknown {
  if (Array.isArray(value)) return [...value];
  if (isPlainObject(value)) {
    const copy: Record<string, unknown> = {};
    for (const key of Object.keys(value)) setOwn(copy, key, value[key]);
    return copy;
  }
  return value;
}

function structuredError(code: string): Error {
  return new Error(code);
}

function childOf(container: unknown, key: string | number): unknown {
  if (Array.isArray(container)) return container[Number(key)];
  if (isPlainObject(container)) return hasOwn(container, String(key)) ? container[String(key)] : undefined;
  return undefined;
}

/** A copy of the root with fresh containers along the path; returns the copied parent and the last key. */
function copyAlong(root: unknown, path: StructuredPath): { root: unknown; parent: unknown; last: string | number } {
  if (path.length === 0) throw structuredError('EMPTY_STRUCTURED_PATH');
  const isContainer = (v: unknown) => Array.isArray(v) || isPlainObject(v);
  if (!isContainer(root)) throw structuredError('INVALID_STRUCTURED_PATH');
  const newRoot = cloneContainer(root);
  let parent = newRoot;
  for (const key of path.slice(0, -1)) {
    const child = childOf(parent, key);
    if (!isContainer(child)) throw structuredError('INVALID_STRUCTURED_PATH');
    const copy = cloneContainer(child);
    if (Array.isArray(parent)) parent[Number(key)] = copy;
    else setOwn(parent as Record<string, unknown>, String(key), copy);
    parent = copy;
  }
  return { root: newRoot, parent, last: path[path.length - 1] };
}

export function structuredParent(root: unknown, path: StructuredPath): { parent: unknown; key: string | number } {
  const { parent, last } = copyAlong(root, path);
  return { parent, key: last };
}

export function setAtStructuredPath(root: unknown, path: StructuredPath, value: unknown): unknown {
  if (path.length === 0) return value;
  const { root: next, parent, last } = copyAlong(root, path);
  if (Array.isArray(parent)) parent[Number(last)] = value;
  else setOwn(parent as Record<string, unknown>, String(last), value);
  return next;
}

export function appendAtStructuredPath(root: unknown, path: StructuredPath, value: unknown): unknown {
  const target = path.reduce<unknown>((v, key) => childOf(v, key), root);
  if (!Array.isArray(target)) throw structuredError('STRUCTURED_TARGET_NOT_ARRAY');
  return setAtStructuredPath(root, path, [...target, value]);
}

export function removeAtStructuredPath(root: unknown, path: StructuredPath): unknown {
  const { root: next, parent, last } = copyAlong(root, path);
  if (Array.isArray(parent)) parent.splice(Number(last), 1);
  else delete (parent as Record<string, unknown>)[String(last)];
  return next;
}

/** The editor's label of a key: its field text, else the key split before capitals. */
export function fieldLabel(key: string, t: Translate): string {
  if (FIELD_SET.has(key)) return t(`git.merge.field.${key}`);
  const spaced = key.replace(/([A-Z])/g, ' $1').trim();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export type CustomRead = { ok: true; value: unknown } | { ok: false };

/**
 * The custom value from the working text: the start value itself when nothing
 * was typed; otherwise read by the start value's kind.
 */
export function readCustomValue(start: unknown, working: string | null, structured: boolean): CustomRead {
  if (working === null) return { ok: true, value: start };
  const json = (): CustomRead => {
    try {
      return { ok: true, value: JSON.parse(working) };
    } catch {
      return { ok: false };
    }
  };
  if (typeof start === 'string') return structured ? { ok: true, value: working } : json();
  if (typeof start === 'number') {
    const n = working.trim() === '' ? NaN : Number(working);
    return Number.isFinite(n) ? { ok: true, value: n } : { ok: false };
  }
  if (typeof start === 'boolean') return { ok: true, value: working === 'true' };
  if (start === null && working.trim() === '') return { ok: true, value: null };
  return json();
}

/**
 * The structured editor keeps the edited value itself (a picked "No value"
 * stays null even where the start was a text); a number must stay finite.
 */
export function readStructuredValue(start: unknown, edited: { value: unknown } | null): CustomRead {
  if (!edited) return { ok: true, value: start };
  if (typeof start === 'number' && !(typeof edited.value === 'number' && Number.isFinite(edited.value))) return { ok: false };
  return { ok: true, value: edited.value };
}

const LISTED_NAMES = 8;

/** The update's lines about Main's new cards: which arrived, and which were moved aside. */
export function addedCardsSummary(plan: Pick<MergePlan, 'addedCards'>, t: Translate): string[] {
  const cards = plan.addedCards ?? [];
  const names = (list: typeof cards) => {
    const shown = list.slice(0, LISTED_NAMES).map((c) => t('git.merge.cardName', { name: c.label || t('git.merge.unnamedCard') }));
    return (list.length > LISTED_NAMES ? [...shown, '…'] : shown).join(', ');
  };
  const lines: string[] = [];
  if (cards.length > 0) lines.push(t('git.merge.addedCards', { count: cards.length, names: names(cards) }));
  const nudged = cards.filter((c) => c.nudged);
  if (nudged.length > 0) lines.push(t('git.merge.nudgedCards', { count: nudged.length, names: names(nudged) }));
  return lines;
}

/** The caption of a whole record being decided (an entity, a template, a card): its name, never its id. */
export function recordCaption(plan: MergePlan, conflict: MergeConflict): string | undefined {
  const path = conflict.path;
  if (path.length < 2 || !COLLECTION_SET.has(path[path.length - 2])) return undefined;
  return labelOfId(plan, path[path.length - 1]) || undefined;
}

/** Which side deleted a value the other side changed (a field conflict over a value base had). */
export function deletedSide(conflict: MergeConflict): 'main' | 'draft' | null {
  if (conflict.kind !== 'field' || conflict.baseValue === undefined) return null;
  if (conflict.mainPresent === false) return 'main';
  if (conflict.draftPresent === false) return 'draft';
  return null;
}

/**
 * The words a side changed in a text, against the starting version; null
 * where the value is no plain text (or names a record, shown by its name).
 */
export function textChange(plan: MergePlan, conflict: MergeConflict, side: 'main' | 'draft'): DiffPart[] | null {
  if (conflict.kind !== 'field') return null;
  const from = conflict.baseValue;
  const to = side === 'main' ? conflict.mainValue : conflict.draftValue;
  if (typeof from !== 'string' || typeof to !== 'string' || from === to) return null;
  if (conflict.path[conflict.path.length - 1] === 'points') return null;
  if (labelOfId(plan, from) !== null || labelOfId(plan, to) !== null) return null;
  const parts = wordDiff(from, to);
  // a text rewritten whole reads better as itself than struck through
  return parts.some((part) => part.kind === 'same' && part.text.trim() !== '') ? parts : null;
}
