/**
 * Canvas packages: one flow with every flow nested in it and the variables and
 * entities its cards refer to, as a file another project can take in.
 */
import type { Entity, EntityTemplate, FlowGraph, FlowNode, Project, Variable, VariableSet } from '@/lib/model/types';
import { isPlainObject } from '@/lib/model/records';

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
