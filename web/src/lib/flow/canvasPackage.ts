/**
 * Canvas packages: one flow with every flow nested in it and the variables and
 * entities its cards refer to, as a file another project can take in.
 */
import type { Entity, EntityTemplate, EntityValue, FlowGraph, FlowNode, FlowPosition, Project, Variable, VariableSet } from '@/lib/model/types';
import { isPlainObject } from '@/lib/model/records';
import { makeId } from '@/lib/model/ids';
import { qualifiedVariableName, uniqueVariableName } from '@/lib/model/variables';
import { pasteFlowClipboard, type FlowClipboard } from './selectionTransfer';

export const CANVAS_PACKAGE_FORMAT = 'quillmark.canvas';
export const CANVAS_PACKAGE_VERSION = 1;

export interface CanvasPackage {
  format: typeof CANVAS_PACKAGE_FORMAT;
  version: typeof CANVAS_PACKAGE_VERSION;
  name: string;
  flow: FlowGraph;
  nestedFlows: Record<string, FlowGraph>;
  variableSets: VariableSet[];
  variables: Variable[];
  entityTemplates: EntityTemplate[];
  entities: Entity[];
}

export class CanvasPackageError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'CanvasPackageError';
  }
}

const deepCopy = <T>(value: T): T => structuredClone(value);
const isText = (v: unknown): v is string => typeof v === 'string' && v !== '';

function flowOf(project: Project, id: unknown): FlowGraph | undefined {
  return isText(id) && Object.hasOwn(project.data.flows, id) ? project.data.flows[id] : undefined;
}

/** Every flow reached through childFlowId, depth first, each once; copies, parent ids kept. */
export function collectPackageFlows(project: Project, flow: FlowGraph): Record<string, FlowGraph> {
  const nested: Record<string, FlowGraph> = {};
  const seen = new Set<string>([flow.id]);
  const visit = (cards: FlowNode[]) => {
    for (const card of cards) {
      const child = flowOf(project, card.data?.childFlowId);
      if (!child || seen.has(child.id)) continue;
      seen.add(child.id);
      // Own-property write: a flow id "__proto__" stays a key.
      Object.defineProperty(nested, child.id, { value: deepCopy(child), enumerable: true, writable: true, configurable: true });
      visit(child.nodes);
    }
  };
  visit(flow.nodes);
  return nested;
}

/** The variable and entity ids the flows' cards and connections name. */
export function collectPackageReferences(project: Project, flows: FlowGraph[]): { variableIds: Set<string>; entityIds: Set<string> } {
  const variableIds = new Set<string>();
  const entityIds = new Set<string>();
  const variableOf = (holder: { condition?: { variableId?: unknown }; instruction?: { variableId?: unknown } } | undefined) => {
    if (isText(holder?.condition?.variableId)) variableIds.add(holder.condition.variableId);
    if (isText(holder?.instruction?.variableId)) variableIds.add(holder.instruction.variableId);
  };
  for (const flow of flows) {
    for (const card of flow.nodes) {
      const data = card.data ?? {};
      variableOf(data);
      if (isText(data.speakerEntityId)) entityIds.add(data.speakerEntityId);
      if (Array.isArray(data.speakerEntityIds)) for (const id of data.speakerEntityIds) if (isText(id)) entityIds.add(id);
      if (isText(data.inventory?.entityId)) entityIds.add(data.inventory.entityId);
      if (Array.isArray(data.puzzle?.requirements))
        for (const req of data.puzzle.requirements) if (req?.kind === 'entity' && isText(req.id)) entityIds.add(req.id);
    }
    for (const edge of flow.edges) variableOf(edge as never);
  }
  for (const variable of project.data.variables)
    if (variableIds.has(variable.id) && variable.source?.kind === 'inventory_link' && isText(variable.source.entityId))
      entityIds.add(variable.source.entityId);
  return { variableIds, entityIds };
}

/** Adds, until nothing more is added, the entities listed in entity-reference-list fields. */
export function closeEntityReferences(project: Project, entityIds: Set<string>): Set<string> {
  const closed = new Set(entityIds);
  const entities = new Map(project.data.entities.map((e) => [e.id, e]));
  const templates = new Map(project.data.entityTemplates.map((t) => [t.id, t]));
  const queue = [...closed];
  while (queue.length > 0) {
    const entity = entities.get(queue.pop()!);
    const template = entity && templates.get(entity.templateId);
    if (!entity || !template) continue;
    for (const field of template.fields) {
      if (field.type !== 'entityReferenceList' || !Object.hasOwn(entity.data, field.key)) continue;
      const value = entity.data[field.key];
      if (!Array.isArray(value)) continue;
      for (const id of value)
        if (isText(id) && !closed.has(id)) {
          closed.add(id);
          queue.push(id);
        }
    }
  }
  return closed;
}

export function buildCanvasPackage(project: Project, flowId: string): CanvasPackage {
  const source = flowOf(project, flowId);
  if (!source) throw new CanvasPackageError('Flow not found');
  const { parentFlowId: _parent, ...flowWithoutParent } = deepCopy(source);
  const nestedFlows = collectPackageFlows(project, source);
  const refs = collectPackageReferences(project, [source, ...Object.values(nestedFlows)]);
  const variables = project.data.variables.filter((v) => refs.variableIds.has(v.id));
  const setIds = new Set(variables.map((v) => v.setId));
  const entityIds = closeEntityReferences(project, refs.entityIds);
  const entities = project.data.entities.filter((e) => entityIds.has(e.id));
  const templateIds = new Set(entities.map((e) => e.templateId));
  return {
    format: CANVAS_PACKAGE_FORMAT,
    version: CANVAS_PACKAGE_VERSION,
    name: source.name.trim() !== '' ? source.name : 'Canvas',
    flow: flowWithoutParent,
    nestedFlows,
    variableSets: deepCopy(project.data.variableSets.filter((s) => setIds.has(s.id))),
    variables: deepCopy(variables),
    entityTemplates: deepCopy(project.data.entityTemplates.filter((t) => templateIds.has(t.id))),
    entities: deepCopy(entities),
  };
}

/** The file's text: two-space indent, keys in the order built, no final line feed. */
export function renderCanvasPackage(pkg: CanvasPackage): string {
  return JSON.stringify(pkg, null, 2);
}

export function parseCanvasPackage(text: string): CanvasPackage {
  const parsed: unknown = JSON.parse(text);
  if (!isPlainObject(parsed) || parsed.format !== CANVAS_PACKAGE_FORMAT || parsed.version !== CANVAS_PACKAGE_VERSION)
    throw new CanvasPackageError('Invalid Quillmark canvas package.');
  const flow = parsed.flow;
  if (!isPlainObject(flow) || !Array.isArray(flow.nodes) || !Array.isArray(flow.edges))
    throw new CanvasPackageError('Canvas package is missing a flow.');
  const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
  const name = isText(parsed.name) ? parsed.name : isText(flow.name) ? flow.name : 'Canvas';
  return {
    ...(parsed as unknown as CanvasPackage),
    name,
    nestedFlows: isPlainObject(parsed.nestedFlows) ? (parsed.nestedFlows as Record<string, FlowGraph>) : {},
    variableSets: list(parsed.variableSets),
    variables: list(parsed.variables),
    entityTemplates: list(parsed.entityTemplates),
    entities: list(parsed.entities),
  };
}

export interface CanvasPackageImportResult {
  project: Project;
  pastedNodeIds: string[];
  warnings: string[];
  summary: {
    nodes: number;
    nestedFlows: number;
    variables: { matched: number; created: number };
    entities: { matched: number; created: number };
  };
}

type IdMap = Map<string, string>;
const through = (map: IdMap, id: unknown) => (typeof id === 'string' && map.has(id) ? map.get(id)! : id);

/**
 * Package templates matched to the project's by name and fields. A field that
 * lists entities of another template is compared through the template map (a
 * template of the package that matched stands for its match); a reference to
 * a template the package does not carry cannot be mapped and matches any. A
 * template whose references point at templates not yet matched waits for
 * them, so the order of the package does not matter.
 */
export function mergeEntityTemplates(templates: EntityTemplate[], incoming: EntityTemplate[]): { templates: EntityTemplate[]; map: IdMap } {
  const out = [...templates];
  const map: IdMap = new Map();
  const carried = new Set(incoming.map((t) => t.id));
  const fieldsOf = (t: EntityTemplate, mapped: boolean) =>
    (Array.isArray(t.fields) ? t.fields : []).map((field) => {
      if (!isPlainObject(field) || typeof field.targetTemplateId !== 'string') return field;
      if (!mapped) return field;
      const target = field.targetTemplateId;
      if (!carried.has(target)) return { ...field, targetTemplateId: undefined };
      return { ...field, targetTemplateId: through(map, target) };
    });
  const shapeOf = (name: string, fields: unknown[], wildcard: ReadonlySet<string>) =>
    `${name}\u0000${JSON.stringify(fields.map((f, i) => (wildcard.has(String(i)) ? { ...(f as object), targetTemplateId: undefined } : f)))}`;
  const waitsFor = (t: EntityTemplate) =>
    (Array.isArray(t.fields) ? t.fields : []).some(
      (f) => isPlainObject(f) && typeof f.targetTemplateId === 'string' && f.targetTemplateId !== t.id && carried.has(f.targetTemplateId) && !map.has(f.targetTemplateId),
    );
  const findMatch = (t: EntityTemplate) => {
    const fields = fieldsOf(t, true);
    // References the package cannot resolve are left out of the comparison on both sides.
    const wildcard = new Set(
      (Array.isArray(t.fields) ? t.fields : []).flatMap((f, i) => (isPlainObject(f) && typeof f.targetTemplateId === 'string' && !carried.has(f.targetTemplateId) ? [String(i)] : [])),
    );
    const own = shapeOf(t.name, fields, wildcard);
    const same = (x: EntityTemplate) => shapeOf(x.name, Array.isArray(x.fields) ? x.fields : [], wildcard) === own;
    return out.find((x) => x.id === t.id && same(x)) ?? out.find(same);
  };
  const pending = [...incoming];
  // Match in rounds: a template waits while a template it refers to is still unmatched.
  for (let progress = true; progress; ) {
    progress = false;
    for (let i = 0; i < pending.length; i += 1) {
      const t = pending[i];
      if (waitsFor(t)) continue;
      const match = findMatch(t);
      if (!match) continue;
      map.set(t.id, match.id);
      pending.splice(i, 1);
      i -= 1;
      progress = true;
    }
  }
  // What is left is added, in package order, its references moved through the map.
  const added: EntityTemplate[] = [];
  for (const t of incoming) {
    if (!pending.includes(t)) continue;
    // Two alike templates of the package become one.
    const twin = added.find((x) => JSON.stringify([x.name, x.fields]) === JSON.stringify([t.name, t.fields]));
    if (twin) {
      map.set(t.id, twin.id);
      continue;
    }
    const id = out.some((x) => x.id === t.id) || added.some((x) => x.id === t.id) ? makeId('tmpl') : t.id;
    const copy = { ...deepCopy(t), id };
    added.push(copy);
    out.push(copy);
    map.set(t.id, id);
  }
  for (const copy of added) {
    if (!Array.isArray(copy.fields)) continue;
    copy.fields = copy.fields.map((f) =>
      isPlainObject(f) && typeof f.targetTemplateId === 'string' && map.has(f.targetTemplateId) ? { ...f, targetTemplateId: map.get(f.targetTemplateId) } : f,
    );
  }
  return { templates: out, map };
}

export function mergeEntities(
  entities: Entity[],
  templates: EntityTemplate[],
  incoming: Entity[],
  templateMap: IdMap,
): { entities: Entity[]; map: IdMap; matched: number; created: number } {
  const out = [...entities];
  const map: IdMap = new Map();
  let matched = 0;
  let created = 0;
  for (const e of incoming) {
    const templateId = String(through(templateMap, e.templateId));
    const data = JSON.stringify(e.data);
    const match = out.find((x) => x.id === e.id && x.templateId === templateId && JSON.stringify(x.data) === data);
    if (match) {
      map.set(e.id, match.id);
      matched += 1;
      continue;
    }
    const id = out.some((x) => x.id === e.id) ? makeId('entity') : e.id;
    out.push({ ...deepCopy(e), id, templateId });
    map.set(e.id, id);
    created += 1;
  }
  return { entities: remapEntityReferences(out, templates, incoming, map), map, matched, created };
}

/** Each entity standing for a package entity takes its data, with listed entities moved through the map. */
export function remapEntityReferences(entities: Entity[], templates: EntityTemplate[], incoming: Entity[], map: IdMap): Entity[] {
  const byId = new Map(incoming.map((e) => [map.get(e.id), e]));
  return entities.map((entity) => {
    const source = byId.get(entity.id);
    if (!source) return entity;
    const template = templates.find((t) => t.id === entity.templateId);
    const data: Record<string, EntityValue> = deepCopy(source.data);
    for (const field of template?.fields ?? [])
      if (field.type === 'entityReferenceList' && Object.hasOwn(data, field.key) && Array.isArray(data[field.key]))
        data[field.key] = (data[field.key] as string[]).map((id) => String(through(map, id)));
    return { ...entity, data };
  });
}

export function mergeVariableSets(sets: VariableSet[], incoming: VariableSet[]): { sets: VariableSet[]; map: IdMap } {
  const out = [...sets];
  const map: IdMap = new Map();
  for (const s of incoming) {
    const match = out.find((x) => x.id === s.id) ?? out.find((x) => x.name === s.name);
    if (match) {
      map.set(s.id, match.id);
      continue;
    }
    const id = makeId('varset');
    out.push({ ...deepCopy(s), id });
    map.set(s.id, id);
  }
  return { sets: out, map };
}

export function mergeVariables(
  variables: Variable[],
  sets: VariableSet[],
  incoming: Variable[],
  setMap: IdMap,
  entityMap: IdMap,
): { variables: Variable[]; map: IdMap; matched: number; created: number } {
  const out = [...variables];
  const map: IdMap = new Map();
  let matched = 0;
  let created = 0;
  for (const v of incoming) {
    const setId = String(through(setMap, v.setId));
    const qualified = qualifiedVariableName({ setId, name: v.name }, sets);
    const match =
      out.find((x) => x.id === v.id && x.type === v.type) ??
      out.find((x) => x.type === v.type && qualifiedVariableName(x, sets) === qualified);
    if (match) {
      map.set(v.id, match.id);
      matched += 1;
      continue;
    }
    const id = out.some((x) => x.id === v.id) ? makeId('var') : v.id;
    const name = uniqueVariableName(v.name, out.filter((x) => x.setId === setId).map((x) => x.name));
    const copy: Variable = { ...deepCopy(v), id, setId, name };
    if (copy.source?.kind === 'inventory_link') copy.source = { kind: 'inventory_link', entityId: (through(entityMap, copy.source.entityId) as string | null) ?? null };
    out.push(copy);
    map.set(v.id, id);
    created += 1;
  }
  return { variables: out, map, matched, created };
}

/** A copy of a packaged flow with its variable and entity ids moved through the maps. */
export function remapPackageFlow(flow: FlowGraph, variableMap: IdMap, entityMap: IdMap): FlowGraph {
  const copy = deepCopy(flow);
  const remapHolder = (holder: { condition?: { variableId: unknown } | null; instruction?: { variableId: unknown } | null }) => {
    if (holder.condition && isPlainObject(holder.condition)) holder.condition.variableId = through(variableMap, holder.condition.variableId);
    if (holder.instruction && isPlainObject(holder.instruction)) holder.instruction.variableId = through(variableMap, holder.instruction.variableId);
  };
  for (const card of copy.nodes) {
    const data = card.data as FlowNode['data'] & Record<string, unknown>;
    remapHolder(data as never);
    if (data.speakerEntityId !== undefined) data.speakerEntityId = through(entityMap, data.speakerEntityId) as string;
    if (Array.isArray(data.speakerEntityIds)) data.speakerEntityIds = data.speakerEntityIds.map((id) => through(entityMap, id) as string);
    if (isPlainObject(data.inventory)) data.inventory.entityId = through(entityMap, data.inventory.entityId) as string | null;
    if (isPlainObject(data.puzzle) && Array.isArray(data.puzzle.requirements))
      for (const req of data.puzzle.requirements) if (req?.kind === 'entity') req.id = through(entityMap, req.id) as string;
  }
  for (const edge of copy.edges) remapHolder(edge as never);
  return copy;
}

/** Merges what the package needs into the project and pastes its flow as a new flow card. Changes nothing itself. */
export function applyCanvasPackage(project: Project, targetFlowId: string, pkg: CanvasPackage, position: FlowPosition): CanvasPackageImportResult {
  const d = project.data;
  const tmpl = mergeEntityTemplates(d.entityTemplates, pkg.entityTemplates);
  const ents = mergeEntities(d.entities, tmpl.templates, pkg.entities, tmpl.map);
  const sets = mergeVariableSets(d.variableSets, pkg.variableSets);
  const vars = mergeVariables(d.variables, sets.sets, pkg.variables, sets.map, ents.map);
  const { parentFlowId: _parent, ...mainFlow } = remapPackageFlow(pkg.flow, vars.map, ents.map);
  const nestedFlows: Record<string, FlowGraph> = {};
  const put = (flow: FlowGraph) =>
    Object.defineProperty(nestedFlows, flow.id, { value: flow, enumerable: true, writable: true, configurable: true });
  put(mainFlow);
  for (const id of Object.keys(pkg.nestedFlows)) put(remapPackageFlow(pkg.nestedFlows[id], vars.map, ents.map));
  const clipboard: FlowClipboard = {
    sourceFlowId: 'canvas_package',
    mode: 'copy',
    nodes: [
      {
        id: 'node_canvas_package',
        kind: 'flow',
        position: { x: 0, y: 0 },
        data: { label: pkg.name || pkg.flow.name || 'Imported canvas', childFlowId: pkg.flow.id },
      },
    ],
    edges: [],
    nestedFlows,
  };
  const merged: Project = {
    ...project,
    data: { ...d, entityTemplates: tmpl.templates, entities: ents.entities, variableSets: sets.sets, variables: vars.variables },
  };
  const pasted = pasteFlowClipboard(merged, targetFlowId, clipboard, position, 0);
  return {
    project: pasted.project,
    pastedNodeIds: pasted.result.pastedNodeIds,
    warnings: pasted.result.warnings,
    summary: {
      nodes: pkg.flow.nodes.length,
      nestedFlows: 1 + Object.keys(pkg.nestedFlows).length,
      variables: { matched: vars.matched, created: vars.created },
      entities: { matched: ents.matched, created: ents.created },
    },
  };
}
