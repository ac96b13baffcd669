#!/usr/bin/env node
// Quillmark's MCP server: lets an AI editor read and build a project folder.
// Runs on plain Node 18+ with nothing installed; speaks MCP over stdio
// (one JSON-RPC message per line). QUILLMARK_PROJECT_PATH names the project
// folder; QUILLMARK_MCP_WRITE=0 makes every writing tool refuse.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const readline = require('node:readline');

const SERVER_INFO = { name: 'quillmark', version: '0.1.0' };
const PROTOCOLS = ['2025-06-18', '2025-03-26', '2024-11-05'];

class ToolError extends Error {}
const fail = (message) => {
  throw new ToolError(message);
};

// ---------------------------------------------------------------------------
// Files

/** The file text every project JSON file has: sorted keys, two-space indent, one final line feed. */
function sortedCopy(value) {
  if (Array.isArray(value)) return value.map(sortedCopy);
  if (value !== null && typeof value === 'object') {
    const out = {};
    for (const key of Object.keys(value).sort()) {
      Object.defineProperty(out, key, { value: sortedCopy(value[key]), enumerable: true, writable: true, configurable: true });
    }
    return out;
  }
  return value;
}
const stableJson = (value) => `${JSON.stringify(sortedCopy(value), null, 2)}\n`;

const ID_PATTERN = /^[A-Za-z0-9_-]{1,200}$/;

function projectRoot() {
  const given = process.env.QUILLMARK_PROJECT_PATH;
  if (!given) fail('QUILLMARK_PROJECT_PATH is not set.');
  let real;
  try {
    real = fs.realpathSync(given);
  } catch {
    fail(`Project folder not found: ${given}`);
  }
  if (!fs.statSync(real).isDirectory() || !fs.existsSync(path.join(real, 'project.json'))) {
    fail(`Not a Quillmark project folder (no project.json): ${given}`);
  }
  return real;
}

/** A path inside the project; refuses anything (including a symbolic link on the way) that leads out. */
function inside(root, relative) {
  const parts = relative.split('/');
  if (parts.some((part) => part === '' || part === '.' || part === '..' || part.includes('\\'))) fail(`Refused path: ${relative}`);
  const full = path.join(root, ...parts);
  let probe = full;
  while (probe !== root) {
    if (fs.existsSync(probe)) {
      const real = fs.realpathSync(probe);
      if (real !== root && !real.startsWith(root + path.sep)) fail(`Refused path outside the project: ${relative}`);
      break;
    }
    probe = path.dirname(probe);
  }
  return full;
}

/**
 * Marks the project as changed on disk: the open editor compares the
 * manifest's updatedAt with its own to notice changes made outside it.
 */
function stampProject(project) {
  const manifest = project.manifest;
  if (!manifest || typeof manifest !== 'object' || !manifest.meta || typeof manifest.meta !== 'object') return;
  let now = new Date().toISOString();
  // Never the same stamp twice, even for two writes in one millisecond.
  if (typeof manifest.meta.updatedAt === 'string' && now <= manifest.meta.updatedAt) {
    now = new Date(Date.parse(manifest.meta.updatedAt) + 1).toISOString();
  }
  manifest.meta.updatedAt = now;
  writeAtomically(project.root, 'project.json', manifest);
}

function readJson(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function listJson(root, folder) {
  const dir = path.join(root, folder);
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir, { withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith('.json'))
    .map((entry) => entry.name)
    .sort();
}

/** Every write goes to a temporary file beside the target, then replaces it by rename. */
function writeAtomically(root, relative, value) {
  const target = inside(root, relative);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  inside(root, relative);
  const temp = path.join(path.dirname(target), `.${path.basename(target)}.${crypto.randomUUID()}.tmp`);
  let mode = null;
  try {
    mode = fs.statSync(target).mode & 0o7777;
  } catch {
    // a new file: the umask decides, as for any file created here
  }
  const fd = fs.openSync(temp, 'wx', 0o666);
  try {
    if (mode !== null) fs.fchmodSync(fd, mode);
    fs.writeSync(fd, stableJson(value));
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fs.renameSync(temp, target);
  } catch (error) {
    try {
      fs.closeSync(fd);
    } catch {
      // already closed
    }
    fs.rmSync(temp, { force: true });
    throw error;
  }
}

// ---------------------------------------------------------------------------
// The project as the folder holds it

function loadProject() {
  const root = projectRoot();
  const manifest = readJson(path.join(root, 'project.json'));
  const flows = new Map();
  for (const name of listJson(root, 'flows')) {
    const flow = readJson(path.join(root, 'flows', name));
    if (flow && typeof flow.id === 'string') flows.set(flow.id, flow);
  }
  const templates = listJson(root, 'templates').map((name) => readJson(path.join(root, 'templates', name)));
  const entities = listJson(root, 'entities').map((name) => readJson(path.join(root, 'entities', name)));
  const sets = [];
  const varsDir = path.join(root, 'variables');
  if (fs.existsSync(varsDir)) {
    for (const folder of fs.readdirSync(varsDir, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => e.name).sort()) {
      for (const file of listJson(root, `variables/${folder}`).filter((name) => name.endsWith('.variables.json'))) {
        sets.push({ file: `variables/${folder}/${file}`, record: readJson(path.join(varsDir, folder, file)) });
      }
    }
  }
  return { root, manifest, flows, templates, entities, sets };
}

const makeId = (prefix) => `${prefix}_${crypto.randomUUID()}`;

function flowOf(project, flowId) {
  if (typeof flowId !== 'string' || !ID_PATTERN.test(flowId) || !project.flows.has(flowId)) fail(`Unknown flow: ${String(flowId)}`);
  return project.flows.get(flowId);
}

function nodeOf(flow, nodeId) {
  const node = flow.nodes.find((candidate) => candidate.id === nodeId);
  if (!node) fail(`Unknown card in flow ${flow.id}: ${String(nodeId)}`);
  return node;
}

const saveFlow = (project, flow) => writeAtomically(project.root, `flows/${flow.id}.json`, flow);

/** Runs a writing tool on the loaded project, then stamps the manifest. */
function writing(run) {
  return (args) => {
    checkWritable();
    const project = loadProject();
    const result = run(project, args);
    stampProject(project);
    return result;
  };
}

function checkWritable() {
  if (process.env.QUILLMARK_MCP_WRITE === '0') fail('This MCP server is read-only (QUILLMARK_MCP_WRITE is 0).');
}

function text(value, name, { required = false, max = 10000 } = {}) {
  if (value === undefined && !required) return undefined;
  if (typeof value !== 'string') fail(`${name} must be text.`);
  if (required && value.trim() === '') fail(`${name} must not be empty.`);
  if (value.length > max) fail(`${name} is too long.`);
  return value;
}

// ---------------------------------------------------------------------------
// Cards

const CARD = { width: 260, height: 140 };
const SLOT = { x: 320, y: 200 };

/** The first grid slot, row by row, whose box no card occupies. */
function freeSlot(flow) {
  const taken = (x, y) =>
    flow.nodes.some((node) => {
      const p = node.position || { x: 0, y: 0 };
      return Math.abs(p.x - x) < CARD.width + 20 && Math.abs(p.y - y) < CARD.height + 20;
    });
  for (let row = 0; row < 1000; row += 1) {
    for (let column = 0; column < 8; column += 1) {
      const x = column * SLOT.x;
      const y = row * SLOT.y;
      if (!taken(x, y)) return { x, y };
    }
  }
  return { x: 0, y: 1000 * SLOT.y };
}

const KIND_DEFAULTS = {
  dialogue: () => ({}),
  hub: () => ({}),
  task: () => ({}),
  clue: () => ({}),
  condition: () => ({}),
  instruction: () => ({ instruction: { variableId: null, ref: null, operation: 'set', value: '' } }),
  puzzle: () => ({ puzzle: { puzzleType: 'inventoryItem', requirements: [], description: '', solution: '' } }),
  trigger: () => ({ trigger: { eventName: '', parameters: [] } }),
  inventory: () => ({ inventory: { operation: 'give', entityId: null, quantity: 1 } }),
  timer: () => ({ timer: { duration: 1, unit: 'seconds', timedChoiceSeconds: 0 } }),
  audio: () => ({ audio: { audioType: 'sfx', assetId: null, volume: 100, fadeSeconds: 0 } }),
};

const KIND_REFERENCE = {
  dialogue: { fields: ['label', 'content', 'speakerEntityId'], outputs: ['right (one per connection: the choices)'], purpose: 'A line or scene of dialogue; several outgoing connections are the player\'s choices.' },
  hub: { fields: ['label'], outputs: ['right'], purpose: 'Merges paths.' },
  task: { fields: ['label', 'content', 'taskState'], outputs: ['right'], purpose: 'A quest objective; gets a derived variable in the "Tasks" set.' },
  clue: { fields: ['label', 'content', 'clueDiscovered'], outputs: ['right'], purpose: 'A discoverable clue; gets a derived variable in the "Clues" set.' },
  condition: { fields: ['label', 'condition {variableId, operator, value}'], outputs: ['true', 'false'], purpose: 'Branches on state.' },
  instruction: { fields: ['label', 'instruction {variableId, operation: set|add|subtract, value}'], outputs: ['right'], purpose: 'Changes state.' },
  puzzle: { fields: ['label', 'puzzle {puzzleType: inventoryItem|codePassword|logicMinigame, requirements, description, solution}'], outputs: ['solved', 'failed', 'locked'], purpose: 'A puzzle gate.' },
  trigger: { fields: ['label', 'trigger {eventName, parameters}'], outputs: ['right'], purpose: 'A game event.' },
  inventory: { fields: ['label', 'inventory {operation: give|take, entityId, quantity}'], outputs: ['right'], purpose: 'An inventory change.' },
  timer: { fields: ['label', 'timer {duration, unit: seconds|turns|days, timedChoiceSeconds}'], outputs: ['right'], purpose: 'A delay.' },
  audio: { fields: ['label', 'audio {audioType: sfx|bgm|voice, assetId, volume, fadeSeconds}'], outputs: ['right'], purpose: 'An audio cue.' },
  flow: { fields: ['label', 'childFlowId'], outputs: ['container-out:<output pin id> for each output pin of its nested canvas, else right'], purpose: 'A card with its own nested canvas.' },
  outputPin: { fields: ['label'], outputs: [], purpose: 'An exit of a nested canvas; the parent card gets a matching output.' },
};

const CARD_TOOL_KINDS = ['dialogue', 'task', 'clue', 'puzzle', 'condition', 'instruction', 'hub', 'trigger', 'inventory', 'timer', 'audio'];
const CARD_TOOL_TEXT = {
  dialogue: 'Add a dialogue card.',
  task: 'Add a task card (a quest objective).',
  clue: 'Add a clue card (a discoverable clue).',
  puzzle: 'Add a puzzle card (a puzzle gate).',
  condition: 'Add a condition card (branch on state).',
  instruction: 'Add an instruction card (change state).',
  hub: 'Add a hub card (merge paths).',
  trigger: 'Add a trigger card (a game event).',
  inventory: 'Add an inventory card (an inventory change).',
  timer: 'Add a timer card (a delay).',
  audio: 'Add an audio card (an audio cue).',
};

function positionArg(flow, args) {
  if (args.position === undefined) return freeSlot(flow);
  const p = args.position;
  if (!p || typeof p !== 'object' || !Number.isFinite(p.x) || !Number.isFinite(p.y)) fail('position must be {x, y} numbers.');
  return { x: p.x, y: p.y };
}

function identifierName(value) {
  const result = String(value ?? '')
    .trim()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9_]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return result || 'unnamed';
}

const DERIVED = {
  task: { set: 'Tasks', setDescription: 'Auto-managed task states (linked to Task cards).', prefix: 'task_', type: 'string', link: 'task_link', value: (node) => (typeof node.data.taskState === 'string' ? node.data.taskState : 'notStarted'), description: (d) => `Linked to Task card \u201c${d}\u201d. Updated when the task state changes.` },
  clue: { set: 'Clues', setDescription: 'Auto-managed clue discovery flags (linked to Clue cards).', prefix: 'clue_', type: 'boolean', link: 'clue_link', value: (node) => Boolean(node.data.clueDiscovered), description: (d) => `Linked to Clue card \u201c${d}\u201d. True when the clue is discovered.` },
};

/** The variable a task or clue card keeps in its managed set; returns the set file to write. */
function derivedVariable(project, node) {
  const rule = DERIVED[node.kind];
  if (!rule) return null;
  let entry = project.sets.find((s) => identifierName(s.record.name) === rule.set);
  if (!entry) {
    const record = { id: makeId('varset'), name: rule.set, description: rule.setDescription, variables: [] };
    entry = { file: `variables/${rule.set}/${rule.set.toLowerCase()}.variables.json`, record };
    if (project.sets.some((s) => s.file.toLowerCase() === entry.file.toLowerCase())) fail(`Variable set file already taken: ${entry.file}`);
    project.sets.push(entry);
  }
  const names = new Set(entry.record.variables.map((v) => identifierName(v.name)));
  let base = identifierName(node.data.label);
  if (base === 'unnamed') base = rule.prefix + node.id.slice(-6);
  let name = base;
  for (let counter = 2; names.has(identifierName(name)); counter += 1) name = `${base}_${counter}`;
  const display = node.data.label.trim() || node.id;
  entry.record.variables.push({
    id: makeId('var'),
    setId: entry.record.id,
    name,
    description: rule.description(display),
    type: rule.type,
    defaultValue: rule.value(node),
    source: { kind: rule.link, nodeId: node.id },
  });
  return entry;
}

function addCard(project, kind, args) {
  const flow = flowOf(project, args.flowId);
  const label = text(args.label, 'label', { required: true, max: 500 });
  const content = text(args.content, 'content') ?? '';
  const data = { label, content, ...KIND_DEFAULTS[kind]() };
  if (kind === 'task' && args.taskState !== undefined) {
    if (!['notStarted', 'active', 'completed', 'failed'].includes(args.taskState)) fail('taskState must be notStarted, active, completed or failed.');
    data.taskState = args.taskState;
  }
  if (kind === 'dialogue' && args.speakerEntityId !== undefined) {
    if (!project.entities.some((e) => e.id === args.speakerEntityId)) fail(`Unknown entity: ${String(args.speakerEntityId)}`);
    data.speakerEntityId = args.speakerEntityId;
  }
  const node = { id: makeId('node'), kind, position: positionArg(flow, args), data };
  flow.nodes.push(node);
  const set = derivedVariable(project, node);
  saveFlow(project, flow);
  if (set) writeAtomically(project.root, set.file, set.record);
  return node;
}

// ---------------------------------------------------------------------------
// Connections

const BRANCHES = { condition: ['true', 'false'], puzzle: ['solved', 'failed', 'locked'] };

function connectNodes(project, args) {
  const flow = flowOf(project, args.flowId);
  const source = nodeOf(flow, args.sourceId);
  const target = nodeOf(flow, args.targetId);
  if (source.id === target.id) fail('A card cannot connect to itself.');
  let sourceHandle = text(args.sourceHandle, 'sourceHandle', { max: 300 });
  const targetHandle = text(args.targetHandle, 'targetHandle', { max: 300 }) ?? 'left';
  if (sourceHandle === undefined) {
    if (BRANCHES[source.kind]) sourceHandle = BRANCHES[source.kind][0];
    else {
      const child = source.kind === 'flow' && typeof source.data.childFlowId === 'string' ? project.flows.get(source.data.childFlowId) : undefined;
      const pins = child ? child.nodes.filter((n) => n.kind === 'outputPin') : [];
      if (pins.length > 1) fail('This card has several outputs: name one with sourceHandle ("container-out:<pin id>").');
      sourceHandle = pins.length === 1 ? `container-out:${pins[0].id}` : 'right';
    }
  }
  if (source.kind === 'outputPin') fail('An output pin has no outgoing connections.');
  if (source.kind === 'note' || target.kind === 'note') fail('Notes are not connected by this tool.');
  if (BRANCHES[source.kind] && !BRANCHES[source.kind].includes(sourceHandle)) fail(`A ${source.kind} card's outputs are: ${BRANCHES[source.kind].join(', ')}.`);
  if (!BRANCHES[source.kind] && !['right', 'left', 'top', 'bottom'].includes(sourceHandle) && !sourceHandle.startsWith('container-out:')) fail(`Unknown source handle: ${sourceHandle}`);
  if (sourceHandle.startsWith('container-out:')) {
    const child = source.data.childFlowId ? project.flows.get(source.data.childFlowId) : undefined;
    const pinId = sourceHandle.slice('container-out:'.length);
    if (!child || !child.nodes.some((n) => n.kind === 'outputPin' && n.id === pinId)) fail(`Unknown output of card ${source.id}: ${sourceHandle}`);
  }
  if (!['left', 'right', 'top', 'bottom'].includes(targetHandle)) fail(`Unknown target handle: ${targetHandle}`);
  if (flow.edges.some((e) => e.source === source.id && e.target === target.id && (e.sourceHandle ?? 'right') === sourceHandle)) fail('These cards are already connected that way.');
  const edge = { id: makeId('edge'), source: source.id, target: target.id, sourceHandle, targetHandle };
  const label = text(args.label, 'label', { max: 500 });
  if (label !== undefined) edge.label = label;
  flow.edges.push(edge);
  saveFlow(project, flow);
  return edge;
}

function deleteEdge(project, args) {
  const flow = flowOf(project, args.flowId);
  const index = flow.edges.findIndex((e) => e.id === args.edgeId);
  if (index < 0) fail(`Unknown connection in flow ${flow.id}: ${String(args.edgeId)}`);
  const [removed] = flow.edges.splice(index, 1);
  saveFlow(project, flow);
  return removed;
}

function addFlowContainer(project, args) {
  const flow = flowOf(project, args.flowId);
  const label = text(args.label, 'label', { required: true, max: 500 });
  const child = { id: makeId('flow'), name: label, parentFlowId: flow.id, nodes: [], edges: [] };
  const node = { id: makeId('node'), kind: 'flow', position: positionArg(flow, args), data: { label, content: text(args.content, 'content') ?? '', childFlowId: child.id } };
  flow.nodes.push(node);
  saveFlow(project, child);
  saveFlow(project, flow);
  return { node, flow: child };
}

function addOutputPin(project, args) {
  const flow = flowOf(project, args.flowId);
  if (!flow.parentFlowId) fail('Output pins belong on a nested canvas; this flow has no parent card.');
  const label = text(args.label, 'label', { required: true, max: 500 });
  const node = { id: makeId('node'), kind: 'outputPin', position: positionArg(flow, args), data: { label, content: '' } };
  flow.nodes.push(node);
  saveFlow(project, flow);
  return node;
}

// ---------------------------------------------------------------------------
// Entities and variables

const FIELD_TYPES = ['string', 'name', 'integer', 'float', 'boolean', 'text', 'richText', 'gameplayTagList', 'entityReferenceList', 'enum'];
const VARIABLE_TYPES = ['boolean', 'integer', 'float', 'name', 'string'];
const KEY_PATTERN = /^[A-Za-z][A-Za-z0-9_]{0,63}$/;

function addEntityTemplate(project, args) {
  const name = text(args.name, 'name', { required: true, max: 200 }).trim();
  if (project.templates.some((t) => t.name === name)) fail(`An entity template is already named ${name}.`);
  const fields = args.fields === undefined ? [{ key: 'name', label: 'Name', type: 'string' }] : args.fields;
  if (!Array.isArray(fields)) fail('fields must be a list.');
  const keys = new Set();
  const clean = fields.map((field) => {
    if (!field || typeof field !== 'object') fail('Each field must be an object.');
    if (typeof field.key !== 'string' || !KEY_PATTERN.test(field.key)) fail(`Bad field key: ${String(field.key)}`);
    if (keys.has(field.key)) fail(`Duplicate field key: ${field.key}`);
    keys.add(field.key);
    const type = field.type ?? 'string';
    if (!FIELD_TYPES.includes(type)) fail(`Unknown field type: ${String(type)}`);
    const out = { key: field.key, label: text(field.label, 'label', { max: 200 }) ?? field.key, type };
    if (type === 'enum') {
      if (!Array.isArray(field.options) || field.options.some((o) => typeof o !== 'string')) fail(`Field ${field.key} needs options (a list of text).`);
      out.options = field.options;
    }
    if (type === 'entityReferenceList' && field.targetTemplateId !== undefined) {
      if (!project.templates.some((t) => t.id === field.targetTemplateId)) fail(`Unknown entity template: ${String(field.targetTemplateId)}`);
      out.targetTemplateId = field.targetTemplateId;
    }
    return out;
  });
  const template = { id: makeId('tmpl'), name, fields: clean };
  writeAtomically(project.root, `templates/${template.id}.json`, template);
  return template;
}

function fieldDefault(type) {
  if (type === 'integer' || type === 'float') return 0;
  if (type === 'boolean') return false;
  if (type === 'entityReferenceList') return [];
  return '';
}

function fieldValue(field, value) {
  const ok =
    ((field.type === 'integer') && Number.isInteger(value)) ||
    (field.type === 'float' && Number.isFinite(value)) ||
    (field.type === 'boolean' && typeof value === 'boolean') ||
    (field.type === 'entityReferenceList' && Array.isArray(value) && value.every((v) => typeof v === 'string')) ||
    (field.type === 'enum' && typeof value === 'string' && (field.options ?? []).includes(value)) ||
    (!['integer', 'float', 'boolean', 'entityReferenceList', 'enum'].includes(field.type) && typeof value === 'string');
  if (!ok) fail(`Bad value for field ${field.key} (${field.type}).`);
  return value;
}

function addEntity(project, args) {
  const template = project.templates.find((t) => t.id === args.templateId);
  if (!template) fail(`Unknown entity template: ${String(args.templateId)}`);
  const given = args.data === undefined ? {} : args.data;
  if (!given || typeof given !== 'object' || Array.isArray(given)) fail('data must be an object of field values.');
  const data = {};
  for (const key of Object.keys(given)) {
    const field = template.fields.find((f) => f.key === key);
    if (!field) fail(`Template ${template.name} has no field ${key}.`);
    data[key] = fieldValue(field, given[key]);
  }
  for (const field of template.fields) if (!(field.key in data)) data[field.key] = fieldDefault(field.type);
  const entity = { id: makeId('entity'), templateId: template.id, data };
  writeAtomically(project.root, `entities/${entity.id}.json`, entity);
  return entity;
}

const SET_NAME_PATTERN = /^[A-Za-z][A-Za-z0-9_]{0,63}$/;

function addVariableSet(project, args) {
  const name = text(args.name, 'name', { required: true, max: 64 });
  if (!SET_NAME_PATTERN.test(name)) fail('A variable set name is a letter followed by letters, digits or "_".');
  if (project.sets.some((s) => identifierName(s.record.name).toLowerCase() === name.toLowerCase())) fail(`A variable set is already named ${name}.`);
  const file = `variables/${name}/${name.toLowerCase()}.variables.json`;
  if (project.sets.some((s) => s.file.toLowerCase() === file.toLowerCase()) || fs.existsSync(inside(project.root, `variables/${name}`))) fail(`The folder variables/${name} already exists.`);
  const record = { id: makeId('varset'), name, description: text(args.description, 'description') ?? '', variables: [] };
  writeAtomically(project.root, file, record);
  return { id: record.id, name, description: record.description };
}

function addVariable(project, args) {
  const entry = project.sets.find((s) => s.record.id === args.setId);
  if (!entry) fail(`Unknown variable set: ${String(args.setId)}`);
  if (DERIVED.task.set === entry.record.name || DERIVED.clue.set === entry.record.name) fail(`The ${entry.record.name} set is managed by its cards.`);
  const name = text(args.name, 'name', { required: true, max: 64 });
  if (identifierName(name) !== name) fail('A variable name is letters, digits and "_" only.');
  if (entry.record.variables.some((v) => identifierName(v.name) === name)) fail(`The set already has a variable ${name}.`);
  const type = args.type ?? 'boolean';
  if (!VARIABLE_TYPES.includes(type)) fail(`Unknown variable type: ${String(type)}`);
  let defaultValue = args.defaultValue;
  if (defaultValue === undefined) defaultValue = type === 'boolean' ? false : type === 'integer' || type === 'float' ? 0 : '';
  const ok =
    (type === 'boolean' && typeof defaultValue === 'boolean') ||
    (type === 'integer' && Number.isInteger(defaultValue)) ||
    (type === 'float' && Number.isFinite(defaultValue)) ||
    ((type === 'name' || type === 'string') && typeof defaultValue === 'string');
  if (!ok) fail(`defaultValue does not fit the type ${type}.`);
  const variable = { id: makeId('var'), setId: entry.record.id, name, description: text(args.description, 'description') ?? '', type, defaultValue, source: { kind: 'stored' } };
  entry.record.variables.push(variable);
  writeAtomically(project.root, entry.file, entry.record);
  return variable;
}

// ---------------------------------------------------------------------------
// Reading

function summary() {
  const project = loadProject();
  const countKinds = (flow) => flow.nodes.length;
  return {
    name: project.manifest.meta?.name,
    rootFlowId: project.manifest.rootFlowId,
    flows: [...project.flows.values()].map((f) => ({ id: f.id, name: f.name, parentFlowId: f.parentFlowId, cards: countKinds(f), connections: f.edges.length })),
    entityTemplates: project.templates.map((t) => ({ id: t.id, name: t.name, entities: project.entities.filter((e) => e.templateId === t.id).length })),
    variableSets: project.sets.map((s) => ({ id: s.record.id, name: s.record.name, variables: s.record.variables.length })),
    counts: {
      flows: project.flows.size,
      cards: [...project.flows.values()].reduce((n, f) => n + f.nodes.length, 0),
      entities: project.entities.length,
      variables: project.sets.reduce((n, s) => n + s.record.variables.length, 0),
    },
  };
}

// ---------------------------------------------------------------------------
// Tools

const str = (description) => ({ type: 'string', description });
const POSITION = { type: 'object', description: 'Canvas position; a free slot when left out.', properties: { x: { type: 'number' }, y: { type: 'number' } }, required: ['x', 'y'] };
const cardSchema = (extra = {}) => ({
  type: 'object',
  properties: { flowId: str('The flow to add the card to.'), label: str('The card title.'), content: str('The card text.'), position: POSITION, ...extra },
  required: ['flowId', 'label'],
});

const TOOLS = [
  { name: 'get_project_summary', description: 'Overview of the project: flows, entity templates, variables and counts.', inputSchema: { type: 'object', properties: {} }, run: summary },
  { name: 'list_flows', description: 'List the flows.', inputSchema: { type: 'object', properties: {} }, run: () => [...loadProject().flows.values()].map((f) => ({ id: f.id, name: f.name, parentFlowId: f.parentFlowId })) },
  { name: 'get_flow', description: 'Read one flow with its cards and connections.', inputSchema: { type: 'object', properties: { flowId: str('The flow id.') }, required: ['flowId'] }, run: (a) => flowOf(loadProject(), a.flowId) },
  { name: 'get_node_kind_reference', description: 'The card kinds with their fields and outputs, for building valid cards.', inputSchema: { type: 'object', properties: {} }, run: () => KIND_REFERENCE },
  ...CARD_TOOL_KINDS.map((kind) => ({
    name: `add_${kind}_node`,
    description: CARD_TOOL_TEXT[kind],
    inputSchema: cardSchema(
      kind === 'task'
        ? { taskState: { type: 'string', enum: ['notStarted', 'active', 'completed', 'failed'] } }
        : kind === 'dialogue'
          ? { speakerEntityId: str('The speaking entity.') }
          : {},
    ),
    run: writing((project, a) => addCard(project, kind, a)),
  })),
  { name: 'add_flow_container', description: 'Add a flow card with its own nested canvas.', inputSchema: cardSchema(), run: writing(addFlowContainer) },
  { name: 'add_output_pin_node', description: 'Add an output pin to a nested canvas, so the parent card gets a matching output.', inputSchema: cardSchema(), run: writing(addOutputPin) },
  {
    name: 'connect_nodes',
    description: 'Connect two cards.',
    inputSchema: { type: 'object', properties: { flowId: str('The flow.'), sourceId: str('The card the connection leaves.'), targetId: str('The card it enters.'), sourceHandle: str('The output: true/false of a condition, solved/failed/locked of a puzzle, container-out:<pin id> of a flow card; right otherwise.'), targetHandle: str('left (default), right, top or bottom.'), label: str('Choice text.') }, required: ['flowId', 'sourceId', 'targetId'] },
    run: writing(connectNodes),
  },
  { name: 'delete_edge', description: 'Remove a connection.', inputSchema: { type: 'object', properties: { flowId: str('The flow.'), edgeId: str('The connection id.') }, required: ['flowId', 'edgeId'] }, run: writing(deleteEdge) },
  { name: 'list_entity_templates', description: 'Read the entity templates and their fields.', inputSchema: { type: 'object', properties: {} }, run: () => loadProject().templates },
  {
    name: 'add_entity_template',
    description: 'Create an entity template and its fields.',
    inputSchema: { type: 'object', properties: { name: str('Template name.'), fields: { type: 'array', items: { type: 'object', properties: { key: { type: 'string' }, label: { type: 'string' }, type: { type: 'string', enum: FIELD_TYPES }, options: { type: 'array', items: { type: 'string' } }, targetTemplateId: { type: 'string' } }, required: ['key'] } } }, required: ['name'] },
    run: writing(addEntityTemplate),
  },
  { name: 'list_entities', description: 'Read characters, items and other entities.', inputSchema: { type: 'object', properties: { templateId: str('Only entities of this template.') } }, run: (a) => loadProject().entities.filter((e) => a.templateId === undefined || e.templateId === a.templateId) },
  { name: 'add_entity', description: 'Create a character, item or other entity.', inputSchema: { type: 'object', properties: { templateId: str('The entity template.'), data: { type: 'object', description: 'Field values by field key.' } }, required: ['templateId'] }, run: writing(addEntity) },
  { name: 'get_variables', description: 'Read the variables.', inputSchema: { type: 'object', properties: {} }, run: () => loadProject().sets.map((s) => s.record) },
  { name: 'add_variable_set', description: 'Create a variable set.', inputSchema: { type: 'object', properties: { name: str('Set name: a letter, then letters, digits or "_".'), description: str('What the set holds.') }, required: ['name'] }, run: writing(addVariableSet) },
  {
    name: 'add_variable',
    description: 'Create a variable.',
    inputSchema: { type: 'object', properties: { setId: str('The variable set.'), name: str('Variable name: letters, digits and "_".'), type: { type: 'string', enum: VARIABLE_TYPES }, defaultValue: { description: 'Initial value of the type.' }, description: str('What it tracks.') }, required: ['setId', 'name'] },
    run: writing(addVariable),
  },
];

// ---------------------------------------------------------------------------
// Protocol

function callTool(params) {
  const tool = TOOLS.find((t) => t.name === params?.name);
  if (!tool) return { content: [{ type: 'text', text: `Unknown tool: ${String(params?.name)}` }], isError: true };
  const args = params.arguments && typeof params.arguments === 'object' && !Array.isArray(params.arguments) ? params.arguments : {};
  try {
    const result = tool.run(args);
    return { content: [{ type: 'text', text: JSON.stringify(result, null, 2) }] };
  } catch (error) {
    const message = error instanceof ToolError ? error.message : `Failed: ${error && error.message ? error.message : String(error)}`;
    return { content: [{ type: 'text', text: message }], isError: true };
  }
}

function handle(message) {
  const { id, method, params } = message;
  switch (method) {
    case 'initialize': {
      const asked = params?.protocolVersion;
      return { protocolVersion: PROTOCOLS.includes(asked) ? asked : PROTOCOLS[0], capabilities: { tools: {} }, serverInfo: SERVER_INFO };
    }
    case 'ping':
      return {};
    case 'tools/list':
      return { tools: TOOLS.map(({ name, description, inputSchema }) => ({ name, description, inputSchema })) };
    case 'tools/call':
      return callTool(params);
    default:
      if (id === undefined) return undefined;
      throw Object.assign(new Error(`Method not found: ${method}`), { code: -32601 });
  }
}

function send(value) {
  process.stdout.write(`${JSON.stringify(value)}\n`);
}

if (require.main === module) {
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    if (line.trim() === '') return;
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      send({ jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
      return;
    }
    if (!message || typeof message !== 'object' || typeof message.method !== 'string') {
      if (message && message.id !== undefined && message.method === undefined) return;
      send({ jsonrpc: '2.0', id: message?.id ?? null, error: { code: -32600, message: 'Invalid request' } });
      return;
    }
    try {
      const result = handle(message);
      if (message.id !== undefined && result !== undefined) send({ jsonrpc: '2.0', id: message.id, result });
    } catch (error) {
      if (message.id !== undefined) send({ jsonrpc: '2.0', id: message.id, error: { code: error.code ?? -32603, message: error.message } });
    }
  });
}

module.exports = { TOOLS, callTool, handle, stableJson };
