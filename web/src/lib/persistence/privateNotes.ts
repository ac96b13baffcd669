/**
 * Private notes: note cards that are not marked "public", and the annotation
 * edges that touch them, stay on the writer's machine in
 * ".quillmark/private-notes.json" and never enter "flows/".
 */
import type { FlowEdge, FlowGraph, FlowNode, Project } from '@/lib/model';
import { setOwn } from '@/lib/model/records';

export interface PrivateNotesSlice {
  nodes: FlowNode[];
  edges: FlowEdge[];
}

export interface PrivateNotesFile {
  schemaVersion: 1;
  flows: Record<string, PrivateNotesSlice>;
}

export function isPrivateNote(node: FlowNode): boolean {
  return node.kind === 'note' && node.data?.noteVisibility !== 'public';
}

/** Every edge that touches a note card becomes an annotation edge. */
export function normalizeAnnotationEdges(flow: FlowGraph): FlowGraph {
  const notes = new Set(flow.nodes.filter((node) => node.kind === 'note').map((node) => node.id));
  if (notes.size === 0) return flow;
  let changed = false;
  const edges = flow.edges.map((edge) => {
    const fromNote = notes.has(edge.source);
    const toNote = notes.has(edge.target);
    if (!fromNote && !toNote) return edge;
    const next: FlowEdge = { ...edge, kind: 'annotation', autoRoute: false };
    if (fromNote) next.sourceHandle = 'annotation-out';
    else if (next.sourceHandle === null) delete next.sourceHandle;
    if (toNote) next.targetHandle = 'annotation-in';
    else if (next.targetHandle === null) delete next.targetHandle;
    if (
      edge.kind === next.kind &&
      edge.autoRoute === next.autoRoute &&
      edge.sourceHandle === next.sourceHandle &&
      edge.targetHandle === next.targetHandle &&
      'sourceHandle' in edge === 'sourceHandle' in next &&
      'targetHandle' in edge === 'targetHandle' in next
    ) {
      return edge;
    }
    changed = true;
    return next;
  });
  return changed ? { ...flow, edges } : flow;
}

export function splitPrivateNotes(flow: FlowGraph): { diskFlow: FlowGraph; privateSlice: PrivateNotesSlice } {
  const normalized = normalizeAnnotationEdges(flow);
  const privateIds = new Set(normalized.nodes.filter(isPrivateNote).map((node) => node.id));
  if (privateIds.size === 0) return { diskFlow: normalized, privateSlice: { nodes: [], edges: [] } };
  const isPrivateEdge = (edge: FlowEdge) =>
    edge.kind === 'annotation' && (privateIds.has(edge.source) || privateIds.has(edge.target));
  return {
    diskFlow: {
      ...normalized,
      nodes: normalized.nodes.filter((node) => !privateIds.has(node.id)),
      edges: normalized.edges.filter((edge) => !isPrivateEdge(edge)),
    },
    privateSlice: {
      nodes: normalized.nodes.filter((node) => privateIds.has(node.id)),
      edges: normalized.edges.filter(isPrivateEdge),
    },
  };
}

export function collectPrivateNotes(project: Project): PrivateNotesFile {
  const flows: Record<string, PrivateNotesSlice> = {};
  for (const [id, flow] of Object.entries(project.data.flows)) {
    const { privateSlice } = splitPrivateNotes(flow);
    if (privateSlice.nodes.length > 0 || privateSlice.edges.length > 0) {
      Object.defineProperty(flows, id, { value: privateSlice, enumerable: true, writable: true, configurable: true });
    }
  }
  return { schemaVersion: 1, flows };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const isId = (value: unknown): value is string => typeof value === 'string' && value !== '';
const isCoordinate = (value: unknown) => typeof value === 'number' && Number.isFinite(value);

/** A note card the canvas can show: an id, a finite position and a data record with a text label. */
function isNoteCard(node: unknown): node is FlowNode {
  return (
    isObject(node) &&
    node.kind === 'note' &&
    isId(node.id) &&
    isObject(node.position) &&
    isCoordinate(node.position.x) &&
    isCoordinate(node.position.y) &&
    isObject(node.data) &&
    (node.data.label === undefined || typeof node.data.label === 'string')
  );
}

function isAnnotationEdge(edge: unknown): edge is FlowEdge {
  return isObject(edge) && edge.kind === 'annotation' && isId(edge.id) && isId(edge.source) && isId(edge.target);
}

export function parsePrivateNotes(value: unknown): PrivateNotesFile {
  const result: PrivateNotesFile = { schemaVersion: 1, flows: {} };
  if (!isObject(value) || !isObject(value.flows)) return result;
  for (const [id, entry] of Object.entries(value.flows)) {
    if (!isObject(entry)) continue;
    const nodes = Array.isArray(entry.nodes)
      ? (entry.nodes.filter((node) => isObject(node) && node.kind === 'note') as FlowNode[])
      : [];
    const edges = Array.isArray(entry.edges)
      ? (entry.edges.filter((edge) => isObject(edge) && edge.kind === 'annotation') as FlowEdge[])
      : [];
    if (nodes.length > 0 || edges.length > 0) {
      Object.defineProperty(result.flows, id, { value: { nodes, edges }, enumerable: true, writable: true, configurable: true });
    }
  }
  return result;
}

/**
 * Appends each flow's stored slice; a node or edge already in the flow wins,
 * and only entries that pass the card and connection checks are taken (the
 * file is the writer's own and may have been damaged by hand).
 */
export function mergePrivateNotes(project: Project, notes: PrivateNotesFile): Project {
  let changed = false;
  const flows: Record<string, FlowGraph> = {};
  for (const [id, flow] of Object.entries(project.data.flows)) {
    const slice = Object.prototype.hasOwnProperty.call(notes.flows, id) ? notes.flows[id] : undefined;
    if (!slice) {
      setOwn(flows, id, flow);
      continue;
    }
    const nodeIds = new Set(flow.nodes.map((node) => node.id));
    const edgeIds = new Set(flow.edges.map((edge) => edge.id));
    const addNodes = slice.nodes.filter((node) => isNoteCard(node) && !nodeIds.has(node.id) && (nodeIds.add(node.id), true));
    const addEdges = slice.edges.filter(
      (edge) => isAnnotationEdge(edge) && !edgeIds.has(edge.id) && (edgeIds.add(edge.id), true),
    );
    if (addNodes.length === 0 && addEdges.length === 0) {
      setOwn(flows, id, flow);
      continue;
    }
    changed = true;
    setOwn(flows, id, { ...flow, nodes: [...flow.nodes, ...addNodes], edges: [...flow.edges, ...addEdges] });
  }
  return changed ? { ...project, data: { ...project.data, flows } } : project;
}

/** Every flow replaced by its disk form (the single-file export). */
export function stripPrivateNotes(project: Project): Project {
  const flows: Record<string, FlowGraph> = {};
  for (const [id, flow] of Object.entries(project.data.flows)) setOwn(flows, id, splitPrivateNotes(flow).diskFlow);
  return { ...project, data: { ...project.data, flows } };
}
