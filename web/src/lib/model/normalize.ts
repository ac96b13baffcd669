/**
 * Load-time repair of a project: brings older data forward and restores the
 * invariants the editor relies on (a root flow, folders in both trees, known
 * sets and templates, clean story board, derived task and clue variables).
 * Never changes `meta` and never modifies its input.
 */
import { normalizeAssetKind } from '@/lib/assets/fileTypes';
import { repathAssets } from '@/lib/assets/paths';
import { defaultAssetFolders, defaultDocumentFolders } from '@/lib/assets/fileTypes';
import { normalizeSketches } from '@/lib/sketch/sketches';
import { normalizeStoryBoard } from '@/lib/story/board';
import { filterThreadIds, normalizeStoryThreads } from '@/lib/story/threads';
import { defaultEntityTemplates, fieldDefaultValue, refreshGameplayTag } from './entities';
import { newFlowGraph, newVariableSet } from './defaults';
import { makeId } from './ids';
import { hasOwn, isPlainObject, ownGet, setOwn } from './records';
import { isCalendarDate, isClockTime } from './timeline';
import type {
  Asset,
  AssetFolder,
  Entity,
  EntityField,
  EntityTemplate,
  EntityValue,
  FlowGraph,
  FlowNode,
  Project,
  ProjectData,
  ProjectMeta,
  Sketch,
  StoryBoardConnection,
  StoryCard,
  StoryThread,
  Variable,
  VariableSet,
  VariableSource,
} from './types';
import { identifierName } from './variables';
import { ProjectValidationError } from './validationError';

type Loose = Record<string, unknown>;

function list<T = unknown>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** Shapes that repairs rely on; a project without them cannot be loaded. */
function requireShape(condition: boolean, path: Array<string | number>): void {
  if (!condition) throw new ProjectValidationError(`${path.join('.')}: Invalid input`);
}

/** Every entry of a list that must hold records is one (a `null` among folders would crash the steps after). */
export function requireRecordEntries(value: unknown, path: Array<string | number>): void {
  if (!Array.isArray(value)) return;
  value.forEach((entry, index) => requireShape(isPlainObject(entry), [...path, index]));
}

function isNonBlankText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

// ---------------------------------------------------------------------------
// Variables

export function normalizeVariableSource(value: unknown): VariableSource {
  if (!isPlainObject(value)) return { kind: 'stored' };
  switch (value.kind) {
    case 'inventory_link':
      return { kind: 'inventory_link', entityId: isNonBlankText(value.entityId) ? value.entityId : null };
    case 'task_link':
    case 'clue_link':
      return { kind: value.kind, nodeId: isNonBlankText(value.nodeId) ? value.nodeId : '' };
    default:
      return { kind: 'stored' };
  }
}

// ---------------------------------------------------------------------------
// Story cards

const TIMELINE_KEYS = [
  'timelineDate',
  'timelineStartDate',
  'timelineEndDate',
  'timelineStartTime',
  'timelineEndTime',
] as const;

function normalizeTimeline(card: Loose): Loose {
  const { timelineDate, timelineStartDate: start, timelineEndDate: end, timelineStartTime: startTime, timelineEndTime: endTime } =
    card;
  if (!TIMELINE_KEYS.some((key) => hasOwn(card, key))) return card;
  const next: Loose = {};
  for (const key of Object.keys(card)) {
    if (!(TIMELINE_KEYS as readonly string[]).includes(key)) setOwn(next, key, card[key]);
  }
  if (start === undefined && end === undefined && isCalendarDate(timelineDate)) {
    next.timelineStartDate = timelineDate;
    next.timelineEndDate = timelineDate;
  } else if (isCalendarDate(start) && (end === undefined || (isCalendarDate(end) && end >= start))) {
    next.timelineStartDate = start;
    if (end !== undefined) next.timelineEndDate = end;
    const startOk = isClockTime(startTime);
    const bothOk = startOk && isClockTime(endTime);
    const oneDay = end === undefined || end === start;
    const reversed = bothOk && oneDay && (endTime as string) < (startTime as string);
    if (startOk && !reversed) next.timelineStartTime = startTime;
    if (bothOk && !reversed) next.timelineEndTime = endTime;
  }
  return next;
}

// ---------------------------------------------------------------------------
// Flows

function isBlank(value: unknown): boolean {
  return value === undefined || value === null || (typeof value === 'string' && value.trim() === '');
}

function isNotEmpty(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

/**
 * Moves a one-line scene's text from the scene card onto its single inner line
 * card, as older versions kept it on the scene card. A line of a scene keeps
 * its own text: its inner flow holds the line's branches, never the line.
 */
export function migrateDialogueScenes(flows: Record<string, FlowGraph>): Record<string, FlowGraph> {
  // A scene flow: its parent flow holds the dialogue card that opens it.
  const isSceneFlow = (flowId: string): boolean => {
    const flow = ownGet(flows, flowId);
    const parentId = isPlainObject(flow) ? flow.parentFlowId : undefined;
    const parent = typeof parentId === 'string' ? ownGet(flows, parentId) : undefined;
    if (!isPlainObject(parent) || !Array.isArray(parent.nodes)) return false;
    return parent.nodes.some(
      (node) => isPlainObject(node) && node.kind === 'dialogue' && isPlainObject(node.data) && node.data.childFlowId === flowId,
    );
  };
  let result = flows;
  const ensureCopy = () => {
    if (result === flows) {
      result = {};
      for (const key of Object.keys(flows)) setOwn(result, key, flows[key]);
    }
  };
  for (const flowKey of Object.keys(flows)) {
    if (isSceneFlow(flowKey)) continue;
    const nodeCount = (ownGet(result, flowKey) as FlowGraph).nodes.length;
    for (let i = 0; i < nodeCount; i += 1) {
      const flow = ownGet(result, flowKey) as FlowGraph;
      const scene = flow.nodes[i];
      if (scene.kind !== 'dialogue' || typeof scene.data.childFlowId !== 'string') continue;
      if (!isNonBlankText(scene.data.content)) continue;
      const innerFlowId = scene.data.childFlowId;
      const inner = ownGet(result, innerFlowId);
      if (!inner || !Array.isArray(inner.nodes) || !Array.isArray(inner.edges)) continue;
      if (inner.nodes.length !== 1 || inner.edges.length !== 0) continue;
      const line = inner.nodes[0];
      if (line.kind !== 'dialogue' || !isBlank(line.data.content)) continue;

      const sceneData = { ...scene.data };
      delete sceneData.content;
      delete sceneData.voiceAssetId;
      delete sceneData.voiceFileName;
      delete sceneData.voiceDirection;
      const lineData = { ...line.data, content: scene.data.content };
      if (!isNotEmpty(line.data.speakerEntityId) && scene.data.speakerEntityId !== undefined) {
        lineData.speakerEntityId = scene.data.speakerEntityId;
      }
      for (const key of ['voiceAssetId', 'voiceFileName', 'voiceDirection'] as const) {
        if (isNotEmpty(scene.data[key])) lineData[key] = scene.data[key] as string;
      }
      ensureCopy();
      const sceneNodes = flow.nodes.slice();
      sceneNodes[i] = { ...scene, data: sceneData };
      setOwn(result, flowKey, { ...flow, nodes: sceneNodes });
      const currentInner = ownGet(result, innerFlowId) as FlowGraph;
      setOwn(result, innerFlowId, { ...currentInner, nodes: [{ ...currentInner.nodes[0], data: lineData }] });
    }
  }
  return result;
}

function dropDanglingEdges(flow: FlowGraph): FlowGraph {
  const ids = new Set(flow.nodes.map((node) => node.id));
  const edges = flow.edges.filter(
    (edge) => !isPlainObject(edge) || (ids.has(edge.source) && ids.has(edge.target)),
  );
  return edges.length === flow.edges.length ? flow : { ...flow, edges };
}

// ---------------------------------------------------------------------------
// Entity templates and entities

interface TemplateMigration {
  template: EntityTemplate;
  oldTagKey?: string;
}

function migrateTemplates(templates: EntityTemplate[]): TemplateMigration[] {
  const location =
    templates.find((template) => template.name === 'Location') ??
    templates.find((template) => template.name.toLowerCase().includes('helysz'));
  return templates.map((template) => {
    let oldTagKey: string | undefined;
    let fields: EntityField[] = template.fields.map((field) => {
      if (!isPlainObject(field) || field.type !== ('gameplayTag' as string)) return field;
      if (oldTagKey === undefined) oldTagKey = String(field.key);
      return { ...field, key: 'gameplayTags', label: 'Gameplay Tags', type: 'gameplayTagList' as const };
    });
    let changed = oldTagKey !== undefined;
    if (!fields.some((field) => isPlainObject(field) && field.key === 'gameplayTags')) {
      fields = [...fields, { key: 'gameplayTags', label: 'Gameplay Tags', type: 'gameplayTagList' }];
      changed = true;
    }
    if (template.name === 'Item' && !fields.some((field) => isPlainObject(field) && field.key === 'spawnLocations')) {
      const spawn: EntityField = { key: 'spawnLocations', label: 'Spawn Locations', type: 'entityReferenceList' };
      if (location) spawn.targetTemplateId = location.id;
      fields = [...fields, spawn];
      changed = true;
    }
    return { template: changed ? { ...template, fields } : template, oldTagKey };
  });
}

function hasValue(data: Loose, key: string): boolean {
  return hasOwn(data, key) && data[key] !== undefined;
}

function normalizeEntities(entities: unknown[], migrations: TemplateMigration[]): unknown[] {
  const templates = new Map<string, TemplateMigration>();
  for (const migration of migrations) {
    if (!templates.has(migration.template.id)) templates.set(migration.template.id, migration);
  }
  const firstTemplateId = migrations[0]?.template.id;
  const entityTemplateOf = new Map<string, unknown>();
  for (const entity of entities) {
    if (isPlainObject(entity) && typeof entity.id === 'string' && !entityTemplateOf.has(entity.id)) {
      entityTemplateOf.set(entity.id, entity.templateId);
    }
  }

  return entities.map((raw) => {
    if (!isPlainObject(raw)) return raw;
    const entity = raw as unknown as Entity;
    const templateId =
      typeof entity.templateId === 'string' && templates.has(entity.templateId) ? entity.templateId : firstTemplateId;
    const migration = templateId !== undefined ? templates.get(templateId) : undefined;
    if (!isPlainObject(entity.data)) return templateId === entity.templateId ? entity : { ...entity, templateId };
    const original = entity.data as Loose;
    const data: Loose = { ...original };
    if (migration) {
      const { template, oldTagKey } = migration;
      if (oldTagKey !== undefined) {
        if (!hasValue(data, 'gameplayTags') && hasValue(data, oldTagKey)) setOwn<unknown>(data, 'gameplayTags', ownGet(data, oldTagKey));
        if (oldTagKey !== 'gameplayTags') delete data[oldTagKey];
      }
      const fields = template.fields.filter(isPlainObject) as EntityField[];
      if (fields.some((field) => field.key === 'gameplayTags') && !hasValue(data, 'gameplayTags')) {
        setOwn<unknown>(data, 'gameplayTags', '');
      }
      for (const field of fields) {
        if (typeof field.key === 'string' && !hasValue(data, field.key)) {
          setOwn<unknown>(data, field.key, fieldDefaultValue(field.type));
        }
      }
      for (const field of fields) {
        if (field.type !== 'entityReferenceList' || typeof field.key !== 'string') continue;
        const value = ownGet(data, field.key);
        const ids = Array.isArray(value) ? value : [];
        setOwn<unknown>(
          data,
          field.key,
          ids.filter(
            (id) =>
              typeof id === 'string' &&
              entityTemplateOf.has(id) &&
              (field.targetTemplateId === undefined || entityTemplateOf.get(id) === field.targetTemplateId),
          ),
        );
      }
      const refreshed = refreshGameplayTag(template, data, entity.id, original);
      return { ...entity, templateId: templateId as string, data: refreshed as Record<string, EntityValue> };
    }
    return { ...entity, templateId: templateId as string, data: data as Record<string, EntityValue> };
  });
}

// ---------------------------------------------------------------------------
// Derived task and clue variables

interface DerivedKind {
  cardKind: 'task' | 'clue';
  linkKind: 'task_link' | 'clue_link';
  setName: string;
  setDescription: string;
  namePrefix: string;
  type: 'string' | 'boolean';
  value: (node: FlowNode) => string | boolean;
  description: (display: string) => string;
}

const DERIVED_KINDS: readonly DerivedKind[] = [
  {
    cardKind: 'task',
    linkKind: 'task_link',
    setName: 'Tasks',
    setDescription: 'Auto-managed task states (linked to Task cards).',
    namePrefix: 'task_',
    type: 'string',
    value: (node) => (typeof node.data.taskState === 'string' ? node.data.taskState : 'notStarted'),
    description: (display) => `Linked to Task card \u201c${display}\u201d. Updated when the task state changes.`,
  },
  {
    cardKind: 'clue',
    linkKind: 'clue_link',
    setName: 'Clues',
    setDescription: 'Auto-managed clue discovery flags (linked to Clue cards).',
    namePrefix: 'clue_',
    type: 'boolean',
    value: (node) => Boolean(node.data.clueDiscovered),
    description: (display) => `Linked to Clue card \u201c${display}\u201d. True when the clue is discovered.`,
  },
];

function linkedNodeId(variable: Variable, linkKind: string): string | undefined {
  const source = variable.source;
  return source && source.kind === linkKind ? (source as { nodeId: string }).nodeId : undefined;
}

/** Keeps the variables of the "Tasks" and "Clues" sets in step with the task and clue cards. */
export function syncDerivedVariables(
  project: Project,
  removedTaskIds: readonly string[] = [],
  removedClueIds: readonly string[] = [],
): Project {
  let sets: VariableSet[] = project.data.variableSets;
  let variables: Variable[] = project.data.variables;
  const flows = project.data.flows;

  for (const kind of DERIVED_KINDS) {
    const removed = new Set(kind.cardKind === 'task' ? removedTaskIds : removedClueIds);
    // 1. variables of removed cards
    if (removed.size > 0) {
      const kept = variables.filter((v) => {
        const nodeId = linkedNodeId(v, kind.linkKind);
        return nodeId === undefined || !removed.has(nodeId);
      });
      if (kept.length !== variables.length) variables = kept;
    }
    // 2. the cards
    const cards: FlowNode[] = [];
    for (const key of Object.keys(flows)) {
      const flow = ownGet(flows, key);
      if (!flow || !Array.isArray(flow.nodes)) continue;
      for (const node of flow.nodes) if (node.kind === kind.cardKind) cards.push(node);
    }
    const cardIds = new Set(cards.map((card) => card.id));
    // 3. links to cards that no longer exist
    const remaining = variables.filter((v) => {
      const nodeId = linkedNodeId(v, kind.linkKind);
      return nodeId === undefined || cardIds.has(nodeId);
    });
    if (remaining.length !== variables.length) variables = remaining;
    // 4. nothing to manage
    const anyLinked = variables.some((v) => linkedNodeId(v, kind.linkKind) !== undefined);
    if (cards.length === 0 && removed.size === 0 && !anyLinked) continue;
    // 5. the managed set
    let managed = sets.find((set) => identifierName(set.name) === kind.setName);
    if (!managed) {
      managed = { id: makeId('varset'), name: kind.setName, description: kind.setDescription };
      sets = [...sets, managed];
    }
    const managedId = managed.id;
    // 6. one variable per card
    const next = variables.slice();
    let changed = false;
    const firstLink = new Map<string, number>();
    next.forEach((v, index) => {
      const nodeId = linkedNodeId(v, kind.linkKind);
      if (nodeId !== undefined && !firstLink.has(nodeId)) firstLink.set(nodeId, index);
    });
    // identifier forms of the names in the managed set, counted
    const nameCounts = new Map<string, number>();
    const countName = (name: string, delta: number) => {
      const id = identifierName(name);
      const count = (nameCounts.get(id) ?? 0) + delta;
      if (count > 0) nameCounts.set(id, count);
      else nameCounts.delete(id);
    };
    for (const v of next) if (v.setId === managedId) countName(v.name, 1);

    for (const card of cards) {
      const index = firstLink.get(card.id);
      const existing = index !== undefined ? next[index] : undefined;
      const label = typeof card.data.label === 'string' ? card.data.label : '';
      let base = identifierName(label);
      if (base === 'unnamed') base = kind.namePrefix + card.id.slice(-6);
      if (existing && existing.setId === managedId) countName(existing.name, -1);
      let name = base;
      if (nameCounts.has(identifierName(base))) {
        for (let counter = 2; ; counter += 1) {
          name = `${base}_${counter}`;
          if (!nameCounts.has(identifierName(name))) break;
        }
      }
      countName(name, 1);
      const value = kind.value(card);
      const display = label.trim() || card.id;
      if (existing && index !== undefined) {
        const description =
          typeof existing.description === 'string' && existing.description !== ''
            ? existing.description
            : kind.description(display);
        if (
          existing.setId !== managedId ||
          existing.name !== name ||
          existing.type !== kind.type ||
          existing.defaultValue !== value ||
          existing.description !== description
        ) {
          next[index] = { ...existing, setId: managedId, name, type: kind.type, defaultValue: value, description };
          changed = true;
        }
      } else {
        const created: Variable = {
          id: makeId('var'),
          setId: managedId,
          name,
          description: kind.description(display),
          type: kind.type,
          defaultValue: value,
          source: { kind: kind.linkKind, nodeId: card.id },
        };
        firstLink.set(card.id, next.length);
        next.push(created);
        changed = true;
      }
    }
    if (changed) variables = next;
  }

  if (sets === project.data.variableSets && variables === project.data.variables) return project;
  return { ...project, data: { ...project.data, variableSets: sets, variables } };
}

// ---------------------------------------------------------------------------
// normalizeProject

export interface NormalizeOptions {
  /**
   * Brings data written by older versions forward (the one-line scene move).
   * Only for a project as read from storage or a project file: in-session
   * data is already in the current form, and re-running the move there would
   * shift text the writer typed.
   */
  migrateOlderData?: boolean;
}

export function normalizeProject(project: Project, options: NormalizeOptions = {}): Project {
  const input = (isPlainObject(project) ? project : {}) as Loose;
  const meta = input.meta as ProjectMeta;
  const data = (isPlainObject(input.data) ? input.data : {}) as Loose;

  // 1. root flow
  const flowsIn = isPlainObject(data.flows) ? (data.flows as Record<string, FlowGraph>) : undefined;
  let rootFlowId = typeof data.rootFlowId === 'string' ? data.rootFlowId : '';
  let flows: Record<string, FlowGraph> = {};
  if (flowsIn) for (const key of Object.keys(flowsIn)) setOwn(flows, key, flowsIn[key]);
  if (!flowsIn || rootFlowId === '' || ownGet(flowsIn, rootFlowId) === undefined) {
    // The flows already present are kept beside the new root: dropping them
    // here would delete their files at the next save.
    const main = newFlowGraph('Main');
    setOwn(flows, main.id, main);
    rootFlowId = main.id;
  }
  for (const key of Object.keys(flows)) {
    const flow = flows[key];
    requireShape(isPlainObject(flow), ['data', 'flows', key]);
    requireShape(Array.isArray(flow.nodes), ['data', 'flows', key, 'nodes']);
    requireShape(Array.isArray(flow.edges), ['data', 'flows', key, 'edges']);
    flow.nodes.forEach((node, index) => {
      requireShape(isPlainObject(node) && isPlainObject(node.data), ['data', 'flows', key, 'nodes', index, 'data']);
      if (node.kind === 'task' || node.kind === 'clue') {
        requireShape(typeof node.data.label === 'string', ['data', 'flows', key, 'nodes', index, 'data', 'label']);
      }
    });
  }

  // 2. sketches
  const sketchesIn = isPlainObject(data.sketches) ? (data.sketches as Record<string, Sketch>) : {};
  for (const key of Object.keys(sketchesIn)) {
    const sketch = sketchesIn[key];
    requireShape(isPlainObject(sketch) && Array.isArray(sketch.layers), ['data', 'sketches', key, 'layers']);
  }
  const sketches = normalizeSketches(sketchesIn);

  requireShape(input.meta === undefined || isPlainObject(input.meta), ['meta']);
  for (const key of ['variableSets', 'assetFolders', 'documentFolders']) requireRecordEntries(data[key], ['data', key]);

  // 3. variable sets
  let variableSets = list<VariableSet>(data.variableSets);
  if (variableSets.length === 0) variableSets = [newVariableSet('Gameplay')];
  const setIds = new Set(variableSets.map((set) => (isPlainObject(set) ? set.id : undefined)));
  const firstSetId = variableSets[0]?.id;

  // 4. variables
  const variables = list<Variable>(data.variables).map((variable) => {
    if (!isPlainObject(variable)) return variable;
    return {
      ...variable,
      description: typeof variable.description === 'string' ? variable.description : '',
      setId: setIds.has(variable.setId) ? variable.setId : firstSetId,
      source: normalizeVariableSource(variable.source),
    } as Variable;
  });

  // 5. folder trees
  let assetFolders = list<AssetFolder>(data.assetFolders);
  if (assetFolders.length === 0) assetFolders = defaultAssetFolders();
  let documentFolders = list<AssetFolder>(data.documentFolders);
  if (documentFolders.length === 0) documentFolders = defaultDocumentFolders();

  // 6. story threads
  const threadsIn = list<StoryThread>(data.storyThreads);
  threadsIn.forEach((thread, index) =>
    requireShape(isPlainObject(thread) && typeof thread.id === 'string', ['data', 'storyThreads', index, 'id']),
  );
  const storyThreads = normalizeStoryThreads(threadsIn);

  // 7. story cards
  const cardsIn = list<StoryCard>(data.storyCards);
  cardsIn.forEach((card, index) =>
    requireShape(isPlainObject(card) && typeof card.id === 'string', ['data', 'storyCards', index, 'id']),
  );
  const timelineCards = cardsIn.map((card) => normalizeTimeline(card as unknown as Loose) as unknown as StoryCard);
  const connectionsIn = list<StoryBoardConnection>(data.storyBoardConnections).filter(isPlainObject);
  const board = normalizeStoryBoard(timelineCards, connectionsIn);
  const storyCards = board.cards.map((card) => {
    if (!hasOwn(card, 'threadIds')) return card;
    const threadIds = filterThreadIds(card.threadIds, storyThreads);
    const next = { ...card };
    if (threadIds === undefined) delete next.threadIds;
    else next.threadIds = threadIds;
    return next;
  });

  // 8. assets
  const assetFolderIds = new Set(assetFolders.map((folder) => folder.id));
  const documentFolderIds = new Set(documentFolders.map((folder) => folder.id));
  const assetsIn = list<Asset>(data.assets);
  const assetsFixed = assetsIn.map((asset) => {
    if (!isPlainObject(asset)) return asset;
    const kind = normalizeAssetKind(asset.kind, asset.mimeType ?? '', asset.name ?? '');
    const isDocument = kind === 'document';
    const treeIds = isDocument ? documentFolderIds : assetFolderIds;
    const tree = isDocument ? documentFolders : assetFolders;
    return {
      ...asset,
      kind,
      folderId: treeIds.has(asset.folderId) ? asset.folderId : tree[0].id,
      filePath: typeof asset.filePath === 'string' ? asset.filePath : '',
    };
  });
  const objectAssets = assetsFixed.filter(isPlainObject) as Asset[];
  const repathed = repathAssets(objectAssets, assetFolders, documentFolders);
  let objectIndex = 0;
  const assets = assetsFixed.map((asset) => (isPlainObject(asset) ? repathed[objectIndex++] : asset));

  // 9. flows
  if (options.migrateOlderData === true) flows = migrateDialogueScenes(flows);
  const cleanFlows: Record<string, FlowGraph> = {};
  for (const key of Object.keys(flows)) setOwn(cleanFlows, key, dropDanglingEdges(flows[key]));

  // 10. entity templates
  let templatesIn = list<EntityTemplate>(data.entityTemplates);
  if (templatesIn.length === 0) templatesIn = defaultEntityTemplates();
  templatesIn.forEach((template, index) => {
    requireShape(isPlainObject(template) && typeof template.name === 'string', ['data', 'entityTemplates', index, 'name']);
    requireShape(Array.isArray(template.fields), ['data', 'entityTemplates', index, 'fields']);
  });
  const migrations = migrateTemplates(templatesIn);
  const entityTemplates = migrations.map((migration) => migration.template);

  // 11. entities
  const entities = normalizeEntities(list(data.entities), migrations) as Entity[];

  // 12. assemble
  const normalizedData: ProjectData = {
    variableSets,
    variables,
    entityTemplates,
    entities,
    assetFolders,
    documentFolders,
    assets,
    storyCards,
    storyBoardConnections: board.connections,
    storyThreads,
    flows: cleanFlows,
    sketches,
    rootFlowId,
  };

  // 13. derived variables
  return syncDerivedVariables({ schemaVersion: 1, meta, data: normalizedData });
}
