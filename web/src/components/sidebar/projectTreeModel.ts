/**
 * The project tree: a pure model of the whole project for the sidebar (one
 * node per section, flow, card, template, entity, variable set, variable and
 * folder), its row flattening, expansion paths and the shared flow lookups.
 */
import {
  entityDisplayName,
  folderChildren,
  qualifiedVariableName,
  type AssetFolder,
  type FlowGraph,
  type FlowNode,
  type Project,
} from '@/lib/model';
import { flowCardOrder } from '@/lib/story/storyGraph';

export type TreeView = 'flows' | 'story' | 'sketches' | 'entities' | 'variables' | 'assets';

export type ProjectTreeAction =
  | { type: 'section'; view: TreeView }
  | { type: 'flows'; flowId: string; nodeId?: string }
  | { type: 'variables'; setId?: string | null; variableId?: string | null }
  | { type: 'assets'; folderId: string }
  | { type: 'entities'; templateId?: string | null; entityId?: string | null };

export type TreeIcon =
  | { kind: 'project' }
  | { kind: 'section'; section: string }
  | { kind: 'card'; cardKind: string }
  | { kind: 'flowchart' }
  | { kind: 'template' }
  | { kind: 'entity' }
  | { kind: 'varset' }
  | { kind: 'variable' }
  | { kind: 'folder' };

export interface ProjectTreeNode {
  id: string;
  label: string;
  icon: TreeIcon;
  action?: ProjectTreeAction;
  count?: number;
  children?: ProjectTreeNode[];
}

export interface TreeLabels {
  flow: string;
  story: string;
  sketches: string;
  entities: string;
  globalVariables: string;
  assets: string;
  documents: string;
  /** A card kind's display name (an unlabelled card is listed by it); the kind id when absent. */
  kindName?: (kind: string) => string;
}

export const SECTION_IDS = [
  'section:flow',
  'section:story',
  'section:sketches',
  'section:entities',
  'section:variables',
  'section:assets',
  'section:documents',
] as const;

/** The label a card shows in the tree. */
export function cardTreeLabel(card: FlowNode, project: Project, kindName: (kind: string) => string = (kind) => kind): string {
  const label = typeof card.data?.label === 'string' ? card.data.label.trim() : '';
  if (label !== '') return label;
  if (card.kind === 'condition') {
    const variableId = card.data?.condition?.variableId;
    const variable = variableId ? project.data.variables.find((v) => v.id === variableId) : undefined;
    if (variable) return qualifiedVariableName(variable, project.data.variableSets);
  }
  return kindName(card.kind);
}

/** Where a tree choice lands: the flow holding the card, with the card selected and focused. */
export function findTreeTarget(
  flows: Record<string, FlowGraph>,
  flowId: string,
  cardId?: string | null,
): { flowId: string; selectedNodeId: string | null; focusNodeId: string | null } {
  if (!cardId) return { flowId, selectedNodeId: null, focusNodeId: null };
  const holds = (flow: FlowGraph | undefined) => !!flow && flow.nodes.some((n) => n.id === cardId);
  if (holds(flows[flowId])) return { flowId, selectedNodeId: cardId, focusNodeId: cardId };
  const other = Object.values(flows).find(holds);
  if (other) return { flowId: other.id, selectedNodeId: cardId, focusNodeId: cardId };
  return { flowId, selectedNodeId: null, focusNodeId: null };
}

/** The flows from the root down to the given one (following parent links, stopping at a repeat). */
export function flowPathFromRoot(flows: Record<string, FlowGraph>, flowId: string): FlowGraph[] {
  const path: FlowGraph[] = [];
  const seen = new Set<string>();
  let current: FlowGraph | undefined = flows[flowId];
  while (current && !seen.has(current.id)) {
    seen.add(current.id);
    path.unshift(current);
    current = current.parentFlowId ? flows[current.parentFlowId] : undefined;
  }
  return path;
}

// ---------------------------------------------------------------------------
// Building the tree

const groupOf = (card: FlowNode) => (typeof card.data?.parentGroupId === 'string' && card.data.parentGroupId !== '' ? card.data.parentGroupId : null);

/** The last grouping built for each flow, with the card list it was built from. */
const lastGrouping = new Map<string, { nodes: readonly FlowNode[]; byGroup: Map<string | null, FlowNode[]> }>();
let lastGroupingProject: string | null = null;

/**
 * The grouping of the list before, when `nodes` holds the same cards in the
 * same places and groups (only their texts changed): the changed cards are
 * swapped in and nothing is sorted again. Null otherwise.
 */
function carriedGrouping(before: readonly FlowNode[], byGroup: Map<string | null, FlowNode[]>, nodes: readonly FlowNode[]): Map<string | null, FlowNode[]> | null {
  if (before.length !== nodes.length) return null;
  const swap = new Map<FlowNode, FlowNode>();
  for (let i = 0; i < nodes.length; i += 1) {
    const a = before[i];
    const b = nodes[i];
    if (a === b) continue;
    if (a.id !== b.id || a.kind !== b.kind || a.position?.x !== b.position?.x || a.position?.y !== b.position?.y || groupOf(a) !== groupOf(b)) return null;
    swap.set(a, b);
  }
  if (swap.size === 0) return byGroup;
  const next = new Map<string | null, FlowNode[]>();
  for (const [group, list] of byGroup) next.set(group, list.map((card) => swap.get(card) ?? card));
  return next;
}

/** The cards of a flow by the group holding them (null: outside every group), each list in card order. */
function cardsByGroup(flow: FlowGraph): Map<string | null, FlowNode[]> {
  const last = lastGrouping.get(flow.id);
  if (last?.nodes === flow.nodes) return last.byGroup;
  const carried = last ? carriedGrouping(last.nodes, last.byGroup, flow.nodes) : null;
  const byGroup = carried ?? sortedGrouping(flow);
  lastGrouping.set(flow.id, { nodes: flow.nodes, byGroup });
  return byGroup;
}

function sortedGrouping(flow: FlowGraph): Map<string | null, FlowNode[]> {
  const byGroup = new Map<string | null, FlowNode[]>();
  for (const card of flow.nodes) {
    const parent = groupOf(card);
    let list = byGroup.get(parent);
    if (!list) byGroup.set(parent, (list = []));
    list.push(card);
  }
  for (const list of byGroup.values()) list.sort(flowCardOrder);
  return byGroup;
}

interface CachedCardRow {
  flowId: string;
  kindName: ((kind: string) => string) | undefined;
  /** What an unlabelled condition is named after. */
  variables: Project['data']['variables'];
  variableSets: Project['data']['variableSets'];
  row: ProjectTreeNode;
}

/**
 * The row of a card as last built, kept with the card object: typing in one
 * card of a large flow builds that card's row again, not every row.
 */
const cardRows = new WeakMap<FlowNode, CachedCardRow>();

function cardRow(card: FlowNode, flowId: string, project: Project, kindName: ((kind: string) => string) | undefined): ProjectTreeNode {
  const { variables, variableSets } = project.data;
  const cached = cardRows.get(card);
  if (cached && cached.flowId === flowId && cached.kindName === kindName && cached.variables === variables && cached.variableSets === variableSets) return cached.row;
  const row: ProjectTreeNode = {
    id: `flownode:${flowId}:${card.id}`,
    label: cardTreeLabel(card, project, kindName),
    icon: { kind: 'card', cardKind: card.kind },
    action: { type: 'flows', flowId, nodeId: card.id },
  };
  cardRows.set(card, { flowId, kindName, variables, variableSets, row });
  return row;
}

function buildFlowCards(project: Project, flow: FlowGraph, seenFlows: Set<string>, kindName?: (kind: string) => string): ProjectTreeNode[] {
  const flows = project.data.flows;
  const seenGroups = new Set<string>();
  const byGroup = cardsByGroup(flow);
  const cardNodes = (groupId: string | null): ProjectTreeNode[] =>
    (byGroup.get(groupId) ?? []).map((card) => {
      const base = cardRow(card, flow.id, project, kindName);
      if (card.kind === 'note') return base;
      if (card.kind === 'group') {
        if (seenGroups.has(card.id)) return base;
        seenGroups.add(card.id);
        const children = cardNodes(card.id);
        return children.length > 0 ? { ...base, children } : base;
      }
      const childId = typeof card.data?.childFlowId === 'string' ? card.data.childFlowId : '';
      const inner = childId ? flows[childId] : undefined;
      // A flow met a second time (a cycle of child links in a file) is not entered again.
      if (!inner || seenFlows.has(inner.id)) return base;
      seenFlows.add(inner.id);
      const children = buildFlowCards(project, inner, seenFlows, kindName);
      if (card.kind === 'flow') {
        return {
          id: `flowchart:${inner.id}`,
          label: inner.name.trim() !== '' ? inner.name : base.label,
          icon: { kind: 'flowchart' },
          action: { type: 'flows', flowId: inner.id },
          children,
        };
      }
      return children.length > 0 ? { ...base, children } : base;
    });
  return cardNodes(null);
}

function folderTree(
  folders: readonly AssetFolder[],
  parentId: string | null,
  counts: Map<string, number>,
  seen: Set<string>,
): { nodes: ProjectTreeNode[]; total: number } {
  let total = 0;
  const nodes: ProjectTreeNode[] = [];
  for (const folder of folderChildren(folders, parentId)) {
    if (seen.has(folder.id)) continue;
    seen.add(folder.id);
    const sub = folderTree(folders, folder.id, counts, seen);
    const count = (counts.get(folder.id) ?? 0) + sub.total;
    total += count;
    const node: ProjectTreeNode = {
      id: `folder:${folder.id}`,
      label: folder.name,
      icon: { kind: 'folder' },
      action: { type: 'assets', folderId: folder.id },
      count,
    };
    if (sub.nodes.length > 0) node.children = sub.nodes;
    nodes.push(node);
  }
  return { nodes, total };
}

export function buildProjectTree(project: Project, labels: TreeLabels): ProjectTreeNode {
  const { data } = project;
  if (lastGroupingProject !== project.meta.id) {
    lastGroupingProject = project.meta.id;
    lastGrouping.clear();
  }
  const rootFlow = data.flows[data.rootFlowId];
  let flowChildren: ProjectTreeNode[] = [];
  if (rootFlow) {
    flowChildren = buildFlowCards(project, rootFlow, new Set([rootFlow.id]), labels.kindName);
    if (flowChildren.length === 0) {
      flowChildren = [
        { id: `flowchart:${rootFlow.id}`, label: rootFlow.name, icon: { kind: 'flowchart' }, action: { type: 'flows', flowId: rootFlow.id } },
      ];
    }
  }

  const entityChildren: ProjectTreeNode[] = data.entityTemplates.map((template) => {
    const entities = data.entities.filter((e) => e.templateId === template.id);
    return {
      id: `entitytmpl:${template.id}`,
      label: template.name,
      icon: { kind: 'template' },
      action: { type: 'entities', templateId: template.id, entityId: null },
      count: entities.length,
      children: entities.map((entity) => ({
        id: `entity:${entity.id}`,
        label: entityDisplayName(entity, template),
        icon: { kind: 'entity' },
        action: { type: 'entities', templateId: template.id, entityId: entity.id },
      })),
    };
  });

  const variableChildren: ProjectTreeNode[] = data.variableSets.map((set) => {
    const variables = data.variables
      .filter((v) => v.setId === set.id)
      .map((v) => ({ v, label: v.name !== '' ? v.name : qualifiedVariableName(v, data.variableSets) }))
      .sort((a, b) => a.label.localeCompare(b.label));
    return {
      id: `varset:${set.id}`,
      label: set.name,
      icon: { kind: 'varset' },
      action: { type: 'variables', setId: set.id, variableId: null },
      count: variables.length,
      children: variables.map(({ v, label }) => ({
        id: `variable:${v.id}`,
        label,
        icon: { kind: 'variable' },
        action: { type: 'variables', setId: set.id, variableId: v.id },
      })),
    };
  });

  const assetCounts = new Map<string, number>();
  for (const asset of data.assets) assetCounts.set(asset.folderId, (assetCounts.get(asset.folderId) ?? 0) + 1);
  const assets = folderTree(data.assetFolders, null, assetCounts, new Set());
  const documents = folderTree(data.documentFolders, null, assetCounts, new Set());

  const section = (
    key: string,
    label: string,
    view: TreeView,
    extra: Partial<ProjectTreeNode> = {},
  ): ProjectTreeNode => ({ id: `section:${key}`, label, icon: { kind: 'section', section: key }, action: { type: 'section', view }, ...extra });

  return {
    id: 'project-root',
    label: project.meta.name,
    icon: { kind: 'project' },
    children: [
      section('flow', labels.flow, 'flows', { children: flowChildren }),
      section('story', labels.story, 'story', { count: data.storyCards.length }),
      section('sketches', labels.sketches, 'sketches', { count: Object.keys(data.sketches).length }),
      section('entities', labels.entities, 'entities', { count: data.entities.length, children: entityChildren }),
      section('variables', labels.globalVariables, 'variables', { count: data.variables.length, children: variableChildren }),
      section('assets', labels.assets, 'assets', { count: assets.total, children: assets.nodes }),
      section('documents', labels.documents, 'assets', { count: documents.total, children: documents.nodes }),
    ],
  };
}

// ---------------------------------------------------------------------------
// Rows and expansion

export interface TreeRow {
  node: ProjectTreeNode;
  depth: number;
  expandable: boolean;
  expanded: boolean;
}

export function visibleRows(root: ProjectTreeNode, expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (node: ProjectTreeNode, depth: number) => {
    const expandable = !!node.children && node.children.length > 0;
    const isOpen = expandable && expanded.has(node.id);
    rows.push({ node, depth, expandable, expanded: isOpen });
    if (isOpen) for (const child of node.children!) walk(child, depth + 1);
  };
  walk(root, 0);
  return rows;
}

/** Root, sections and every variable set. */
export function initialExpansion(root: ProjectTreeNode): Set<string> {
  const ids = new Set<string>(['project-root', ...SECTION_IDS]);
  const variables = root.children?.find((c) => c.id === 'section:variables');
  for (const set of variables?.children ?? []) ids.add(set.id);
  return ids;
}

/** Ids of the first node matching `match` and of all its ancestors (empty when none matches). */
export function pathTo(root: ProjectTreeNode, match: (node: ProjectTreeNode) => boolean): string[] {
  const stack: string[] = [];
  const walk = (node: ProjectTreeNode): boolean => {
    stack.push(node.id);
    if (match(node)) return true;
    for (const child of node.children ?? []) if (walk(child)) return true;
    stack.pop();
    return false;
  };
  return walk(root) ? stack : [];
}

/**
 * The ids to open so that the current flow (and the selected card, with its
 * groups and inner flow) is visible.
 */
export function expansionForCurrentFlow(
  root: ProjectTreeNode,
  currentFlowId: string | null,
  selectedNodeId: string | null,
): string[] {
  if (!currentFlowId) return [];
  const ids = new Set<string>(['project-root', 'section:flow']);
  const flowPath = pathTo(root, (n) => n.id === `flowchart:${currentFlowId}`);
  for (const id of flowPath) ids.add(id);
  if (flowPath.length === 0) {
    // A flow opened by a dialogue or task card: open the path to its cards.
    const anyCard = pathTo(root, (n) => n.action?.type === 'flows' && n.action.flowId === currentFlowId && !!n.action.nodeId);
    for (const id of anyCard.slice(0, -1)) ids.add(id);
  }
  if (selectedNodeId) {
    for (const id of pathTo(root, (n) => n.id === `flownode:${currentFlowId}:${selectedNodeId}`)) ids.add(id);
  }
  return [...ids];
}
