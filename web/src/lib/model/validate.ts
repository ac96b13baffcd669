/**
 * Schema check of a whole project. Returns the project as the editor holds
 * it (unknown keys dropped where a record drops them) or throws a
 * ProjectValidationError naming the first five faults.
 *
 * Hand-written rather than built on a schema library: maps keyed by ids from
 * files must keep a key such as "__proto__" as data, the issue order and the
 * stopping rules are part of the format, and the two timeline rules carry
 * their own messages.
 */
import { hasOwn, isPlainObject, setOwn } from './records';
import { CALENDAR_DATE_MESSAGE, CLOCK_TIME_MESSAGE, isCalendarDate, isClockTime } from './timeline';
import { symbolKinds } from '@/lib/sketch/symbolKinds';
import type { Project } from './types';
import { ASSET_KINDS, ENTITY_FIELD_TYPES, FLOW_NODE_KINDS, STORY_CARD_KINDS, STORY_SIDE_HANDLES, VARIABLE_TYPES } from './types';
import { formatValidationIssues, ProjectValidationError, type ProjectValidationIssue } from './validationError';

export { ProjectValidationError, formatValidationIssues } from './validationError';
export type { ProjectValidationIssue } from './validationError';

type Path = Array<string | number>;

interface Context {
  issues: ProjectValidationIssue[];
  /** A fault that stops the cross-field rules (wrong type, missing field, fraction, enum, form, union, strict key). */
  stopped: boolean;
}

type Check = (value: unknown, path: Path, ctx: Context) => unknown;

const INVALID = 'Invalid input';

function fault(ctx: Context, path: Path, stopping: boolean, message = INVALID): void {
  ctx.issues.push({ path, message });
  if (stopping) ctx.stopped = true;
}

// ---------------------------------------------------------------------------
// Building blocks

interface TextOptions {
  min?: number;
  format?: 'date' | 'time';
}

function text(options: TextOptions = {}): Check {
  return (value, path, ctx) => {
    if (typeof value !== 'string') {
      fault(ctx, path, true);
      return value;
    }
    if (options.min !== undefined && value.length < options.min) fault(ctx, path, false);
    if (options.format === 'date' && !isCalendarDate(value)) fault(ctx, path, false, CALENDAR_DATE_MESSAGE);
    if (options.format === 'time' && !isClockTime(value)) fault(ctx, path, false, CLOCK_TIME_MESSAGE);
    return value;
  };
}

interface NumberOptions {
  int?: boolean;
  min?: number;
  max?: number;
  gt?: number;
}

const SAFE = Number.MAX_SAFE_INTEGER;

function num(options: NumberOptions = {}): Check {
  return (value, path, ctx) => {
    if (typeof value !== 'number' || !Number.isFinite(value)) {
      fault(ctx, path, true);
      return value;
    }
    if (options.int && !Number.isInteger(value)) {
      fault(ctx, path, true);
      return value;
    }
    if (
      (options.int && (value > SAFE || value < -SAFE)) ||
      (options.min !== undefined && value < options.min) ||
      (options.max !== undefined && value > options.max) ||
      (options.gt !== undefined && !(value > options.gt))
    ) {
      fault(ctx, path, false);
    }
    return value;
  };
}

const bool: Check = (value, path, ctx) => {
  if (typeof value !== 'boolean') fault(ctx, path, true);
  return value;
};

function oneOf(values: readonly string[]): Check {
  const allowed = new Set(values);
  return (value, path, ctx) => {
    if (typeof value !== 'string' || !allowed.has(value)) fault(ctx, path, true);
    return value;
  };
}

function nullable(inner: Check): Check {
  return (value, path, ctx) => (value === null ? null : inner(value, path, ctx));
}

/** A value that is one of the simple JSON scalar kinds listed. */
function scalar(kinds: ReadonlyArray<'boolean' | 'number' | 'string'>): Check {
  return (value, path, ctx) => {
    const kind = typeof value;
    const ok =
      (kind === 'boolean' || kind === 'string' || (kind === 'number' && Number.isFinite(value as number))) &&
      (kinds as readonly string[]).includes(kind);
    if (!ok) fault(ctx, path, true);
    return value;
  };
}

function array(inner: Check): Check {
  return (value, path, ctx) => {
    if (!Array.isArray(value)) {
      fault(ctx, path, true);
      return value;
    }
    const out = new Array(value.length);
    for (let i = 0; i < value.length; i += 1) out[i] = inner(value[i], [...path, i], ctx);
    return out;
  };
}

function record(inner: Check): Check {
  return (value, path, ctx) => {
    if (!isPlainObject(value)) {
      fault(ctx, path, true);
      return value;
    }
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value)) setOwn(out, key, inner(value[key], [...path, key], ctx));
    return out;
  };
}

interface Field {
  check: Check;
  optional?: boolean;
}

type Shape = Record<string, Field | Check>;
type Mode = 'strip' | 'strict' | 'passthrough';

function field(shape: Field | Check): Field {
  return typeof shape === 'function' ? { check: shape } : shape;
}

function opt(check: Check): Field {
  return { check, optional: true };
}

function object(shape: Shape, mode: Mode = 'strip'): Check {
  const entries = Object.entries(shape).map(([key, spec]) => [key, field(spec)] as const);
  const known = new Set(entries.map(([key]) => key));
  return (value, path, ctx) => {
    if (!isPlainObject(value)) {
      fault(ctx, path, true);
      return value;
    }
    return checkFields(value, path, ctx, entries, known, mode);
  };
}

function checkFields(
  value: Record<string, unknown>,
  path: Path,
  ctx: Context,
  entries: ReadonlyArray<readonly [string, Field]>,
  known: ReadonlySet<string>,
  mode: Mode,
): Record<string, unknown> {
  const checked: Record<string, unknown> = {};
  for (const [key, spec] of entries) {
    const present = hasOwn(value, key) && value[key] !== undefined;
    if (!present) {
      if (!spec.optional) fault(ctx, [...path, key], true);
      continue;
    }
    setOwn(checked, key, spec.check(value[key], [...path, key], ctx));
  }
  if (mode === 'strict') {
    if (Object.keys(value).some((key) => !known.has(key))) fault(ctx, path, true);
    return checked;
  }
  if (mode === 'strip') return checked;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) {
    setOwn(out, key, hasOwn(checked, key) ? checked[key] : value[key]);
  }
  return out;
}

/** A record of several forms, selected by its `kind`. */
function forms(common: Shape, byKind: Record<string, Shape>, mode: Mode): Check {
  const compiled = new Map<string, { entries: Array<readonly [string, Field]>; known: Set<string> }>();
  for (const kind of Object.keys(byKind)) {
    const entries = [
      ...Object.entries(common).map(([key, spec]) => [key, field(spec)] as const),
      ['kind', { check: oneOf([kind]) }] as const,
      ...Object.entries(byKind[kind]).map(([key, spec]) => [key, field(spec)] as const),
    ];
    compiled.set(kind, { entries, known: new Set(entries.map(([key]) => key)) });
  }
  return (value, path, ctx) => {
    if (!isPlainObject(value)) {
      fault(ctx, path, true);
      return value;
    }
    const kind = value.kind;
    const form = typeof kind === 'string' && hasOwn(byKind, kind) ? compiled.get(kind) : undefined;
    if (!form) {
      fault(ctx, [...path, 'kind'], true);
      return value;
    }
    return checkFields(value, path, ctx, form.entries, form.known, mode);
  };
}

// ---------------------------------------------------------------------------
// The project format

const id = text({ min: 1 });
const str = text();
const number = num();
const flowValue = scalar(['boolean', 'number', 'string']);
const box = { x: number, y: number, w: number, h: number };
const rotation = opt(number);

const metaSchema = object({
  id,
  name: str,
  version: str,
  authors: array(str),
  createdAt: str,
  updatedAt: str,
});

const variableSetSchema = object({ id, name: str, description: str });

const variableSourceSchema = forms(
  {},
  {
    stored: {},
    inventory_link: { entityId: nullable(str) },
    task_link: { nodeId: id },
    clue_link: { nodeId: id },
  },
  'strip',
);

const variableSchema = object({
  id,
  setId: id,
  name: str,
  description: str,
  type: oneOf(VARIABLE_TYPES),
  defaultValue: flowValue,
  source: opt(variableSourceSchema),
});

const entityFieldSchema = object({
  key: id,
  label: str,
  type: oneOf(ENTITY_FIELD_TYPES),
  options: opt(array(str)),
  targetTemplateId: opt(str),
});

const entityTemplateSchema = object({ id, name: str, fields: array(entityFieldSchema) });

const textList = array(str);
const entityValue: Check = (value, path, ctx) => (Array.isArray(value) ? textList(value, path, ctx) : flowValue(value, path, ctx));

const entitySchema = object({
  id,
  templateId: id,
  data: record(entityValue),
  imageAssetId: opt(str),
  color: opt(str),
});

const assetFolderSchema = object({ id, name: str, parentId: nullable(str) });

const viewBox: Check = (value, path, ctx) => {
  if (!Array.isArray(value) || value.length !== 4) {
    fault(ctx, path, true);
    return value;
  }
  return array(number)(value, path, ctx);
};

const assetSchema = object({
  id,
  folderId: id,
  name: str,
  kind: oneOf(ASSET_KINDS),
  mimeType: str,
  filePath: str,
  createdAt: str,
  dataUrl: opt(str),
  sketchSymbol: opt(object({ viewBox, paths: array(str) })),
});

const storyCardSchema = object(
  {
    id,
    parentId: nullable(str),
    kind: oneOf(STORY_CARD_KINDS),
    title: str,
    summary: str,
    content: str,
    order: num({ int: true, min: 0 }),
    linkedFlowId: opt(id),
    linkedSketchId: opt(id),
    color: opt(str),
    timelineStartDate: opt(text({ format: 'date' })),
    timelineEndDate: opt(text({ format: 'date' })),
    timelineStartTime: opt(text({ format: 'time' })),
    timelineEndTime: opt(text({ format: 'time' })),
    timelineLabel: opt(str),
    threadIds: opt(array(id)),
    boardPosition: opt(object({ x: number, y: number }, 'strict')),
    boardSize: opt(object({ width: num({ min: 180 }), height: num({ min: 100 }) }, 'strict')),
    createdAt: str,
    updatedAt: str,
  },
  'strict',
);

const sideHandle = oneOf(STORY_SIDE_HANDLES);

const storyConnectionSchema = object(
  { id, sourceCardId: id, targetCardId: id, sourceHandle: opt(sideHandle), targetHandle: opt(sideHandle) },
  'strict',
);

const storyThreadSchema = object({ id, name: str, color: str, order: num({ int: true, min: 0 }) }, 'strict');

const flowNodeSchema = object({
  id,
  kind: oneOf(FLOW_NODE_KINDS),
  position: object({ x: number, y: number }),
  data: object({ label: str }, 'passthrough'),
});

const flowEdgeSchema = object(
  {
    id,
    source: id,
    target: id,
    sourceHandle: opt(str),
    targetHandle: opt(str),
    label: opt(str),
    autoRoute: opt(bool),
  },
  'passthrough',
);

const flowSchema = object({
  id,
  name: str,
  parentFlowId: opt(str),
  nodes: array(flowNodeSchema),
  edges: array(flowEdgeSchema),
});

const sketchLayerSchema = object(
  { id, name: str, order: number, visible: bool, locked: bool, opacity: num({ min: 0, max: 1 }) },
  'strict',
);

// The six drawn shapes and the built-in symbols; any other text is not a shape.
const SKETCH_SHAPE_KINDS = ['rect', 'ellipse', 'line', 'arrow', 'polygon', 'custom', ...symbolKinds];

const sketchElementSchema = forms(
  { id, layerId: id, order: number, opacity: opt(num({ min: 0, max: 1 })) },
  {
    stroke: { color: str, size: num({ gt: 0 }), points: str },
    shape: {
      shape: oneOf(SKETCH_SHAPE_KINDS),
      color: str,
      strokeWidth: num({ gt: 0 }),
      sides: opt(num({ int: true, min: 3, max: 12 })),
      rotation,
      symbolAssetId: opt(str),
      fill: opt(str),
      ...box,
    },
    text: { color: str, fontSize: num({ gt: 0 }), x: number, y: number, text: str },
    image: { assetId: id, ...box, rotation },
    icon: { icon: id, ...box, rotation },
    entity: { entityId: id, ...box, rotation },
  },
  'strict',
);

const sketchSchema = object({ id, name: str, layers: array(sketchLayerSchema), elements: array(sketchElementSchema) });

const dataSchema = object({
  variableSets: array(variableSetSchema),
  variables: array(variableSchema),
  entityTemplates: array(entityTemplateSchema),
  entities: array(entitySchema),
  assetFolders: array(assetFolderSchema),
  documentFolders: array(assetFolderSchema),
  assets: array(assetSchema),
  storyCards: array(storyCardSchema),
  storyBoardConnections: array(storyConnectionSchema),
  storyThreads: array(storyThreadSchema),
  flows: record(flowSchema),
  sketches: record(sketchSchema),
  rootFlowId: id,
});

const projectSchema = object({
  schemaVersion: num({ int: true, gt: 0 }),
  meta: metaSchema,
  data: dataSchema,
});

// ---------------------------------------------------------------------------
// Cross-field rules

function crossFieldIssues(project: Project): ProjectValidationIssue[] {
  const issues: ProjectValidationIssue[] = [];
  const data = project.data;
  const threadIds = new Set(data.storyThreads.map((thread) => thread.id));
  data.storyCards.forEach((card, i) => {
    const at = (...rest: Path): Path => ['data', 'storyCards', i, ...rest];
    const { timelineStartDate: startDate, timelineEndDate: endDate, timelineStartTime: startTime, timelineEndTime: endTime } =
      card;
    if (endDate !== undefined && startDate === undefined) {
      issues.push({ path: at('timelineEndDate'), message: 'timeline end date requires a start date' });
    }
    if (startDate !== undefined && endDate !== undefined && endDate < startDate) {
      issues.push({ path: at('timelineEndDate'), message: 'timeline end date cannot be before the start date' });
    }
    if (endTime !== undefined && startTime === undefined) {
      issues.push({ path: at('timelineEndTime'), message: 'timeline end time requires a start time' });
    }
    if ((startTime !== undefined || endTime !== undefined) && startDate === undefined) {
      issues.push({ path: at('timelineStartTime'), message: 'timeline time requires a start date' });
    }
    if ((endDate === undefined || endDate === startDate) && startTime !== undefined && endTime !== undefined && endTime < startTime) {
      issues.push({ path: at('timelineEndTime'), message: 'timeline end time cannot be before the start time on the same day' });
    }
    if (card.threadIds !== undefined) {
      const seen = new Set<string>();
      card.threadIds.forEach((threadId, j) => {
        if (!threadIds.has(threadId) || seen.has(threadId)) {
          issues.push({ path: at('threadIds', j), message: 'story thread reference must be unique and exist' });
        }
        seen.add(threadId);
      });
    }
  });
  if (!hasOwn(data.flows, data.rootFlowId)) {
    issues.push({ path: ['data', 'rootFlowId'], message: 'rootFlowId is not present in flows' });
  }
  for (const key of Object.keys(data.flows)) {
    const flow = data.flows[key];
    if (flow.id !== key) issues.push({ path: ['data', 'flows', key, 'id'], message: 'flow record key must match flow.id' });
    const cardIds = new Set(flow.nodes.map((node) => node.id));
    flow.edges.forEach((edge, j) => {
      if (!cardIds.has(edge.source)) {
        issues.push({ path: ['data', 'flows', key, 'edges', j, 'source'], message: 'edge source node is missing' });
      }
      if (!cardIds.has(edge.target)) {
        issues.push({ path: ['data', 'flows', key, 'edges', j, 'target'], message: 'edge target node is missing' });
      }
    });
  }
  for (const key of Object.keys(data.sketches)) {
    if (data.sketches[key].id !== key) {
      issues.push({ path: ['data', 'sketches', key, 'id'], message: 'sketch record key must match sketch.id' });
    }
  }
  return issues;
}

/** The validated project (unknown keys dropped where records drop them); throws ProjectValidationError. */
export function validateProject(value: unknown): Project {
  const ctx: Context = { issues: [], stopped: false };
  const output = projectSchema(value, [], ctx) as Project;
  const issues = ctx.issues.slice();
  if (!ctx.stopped) issues.push(...crossFieldIssues(output));
  if (issues.length > 0) throw new ProjectValidationError(formatValidationIssues(issues), issues);
  return output;
}
