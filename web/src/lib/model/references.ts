/**
 * Reference check of a project: dangling references, references to the
 * wrong kind of card and cycles in the project's hierarchies. Refuses
 * nothing; an empty list means the project is referentially whole.
 */
import { compareCodeUnits, hasOwn, isPlainObject } from './records';
import type {
  AssetFolder,
  ConditionData,
  Entity,
  FlowEdge,
  FlowGraph,
  FlowNode,
  InstructionData,
  Project,
  ProjectReferenceIssue,
  ProjectReferenceIssueCode,
  ProjectReferenceOwnerType,
} from './types';

/**
 * The ids that lie on a cycle of the links, walking the ids in the given
 * order; ids that only lead into a cycle are not members. Each id is walked once.
 */
export function cycleMembers(ids: readonly string[], links: ReadonlyMap<string, readonly string[]>): Set<string> {
  const inSet = new Set(ids);
  const done = new Set<string>();
  const members = new Set<string>();
  for (const start of ids) {
    if (done.has(start)) continue;
    // iterative depth-first walk keeping the current path
    const path: string[] = [];
    const onPath = new Map<string, number>();
    const stack: Array<{ id: string; next: number }> = [];
    const enter = (nodeId: string) => {
      onPath.set(nodeId, path.length);
      path.push(nodeId);
      stack.push({ id: nodeId, next: 0 });
    };
    enter(start);
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      const targets = links.get(frame.id) ?? [];
      if (frame.next < targets.length) {
        const target = targets[frame.next];
        frame.next += 1;
        if (!inSet.has(target)) continue;
        const position = onPath.get(target);
        if (position !== undefined) {
          for (let i = position; i < path.length; i += 1) members.add(path[i]);
          continue;
        }
        if (done.has(target)) continue;
        enter(target);
      } else {
        stack.pop();
        path.pop();
        onPath.delete(frame.id);
        done.add(frame.id);
      }
    }
  }
  return members;
}

function trimmedOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

function nonEmptyOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

function entityName(entity: Entity): string {
  return trimmedOr(isPlainObject(entity.data) && hasOwn(entity.data, 'name') ? entity.data.name : undefined, entity.id);
}

function sortedFlowKeys(flows: Record<string, FlowGraph>): string[] {
  return Object.keys(flows).sort(compareCodeUnits);
}

function cardIndex(project: Project | undefined): Map<string, FlowNode> {
  const index = new Map<string, FlowNode>();
  if (!project) return index;
  const flows = project.data.flows;
  for (const key of sortedFlowKeys(flows)) {
    for (const node of flows[key].nodes) if (!index.has(node.id)) index.set(node.id, node);
  }
  return index;
}

function cardLabel(node: FlowNode): string {
  return trimmedOr(node.data?.label, node.id);
}

export function validateProjectReferences(project: Project, base?: Project): ProjectReferenceIssue[] {
  const issues: ProjectReferenceIssue[] = [];
  const data = project.data;
  const flows = data.flows;
  const flowKeys = sortedFlowKeys(flows);
  const entityIds = new Set(data.entities.map((entity) => entity.id));
  const assetIds = new Set(data.assets.map((asset) => asset.id));
  const variableIds = new Set(data.variables.map((variable) => variable.id));
  const setIds = new Set(data.variableSets.map((set) => set.id));
  const templateIds = new Set(data.entityTemplates.map((template) => template.id));
  const storyIds = new Set(data.storyCards.map((card) => card.id));
  const cards = cardIndex(project);
  const baseCards = cardIndex(base);

  // names of targets come from the base project
  const baseNames = new Map<string, string>();
  if (base) {
    const b = base.data;
    const put = (key: string, name: string) => {
      if (!baseNames.has(key)) baseNames.set(key, name);
    };
    for (const entity of b.entities) put(`entity:${entity.id}`, entityName(entity));
    for (const asset of b.assets) put(`asset:${asset.id}`, asset.name);
    for (const key of Object.keys(b.flows)) put(`flow:${key}`, b.flows[key].name);
    for (const card of b.storyCards) put(`story:${card.id}`, card.title);
    for (const variable of b.variables) put(`variable:${variable.id}`, variable.name);
    for (const set of b.variableSets) put(`set:${set.id}`, set.name);
    for (const template of b.entityTemplates) put(`template:${template.id}`, template.name);
    for (const folder of [...b.assetFolders, ...b.documentFolders]) put(`folder:${folder.id}`, folder.name);
  }
  const nameFromBase = (kind: string, targetId: string) => baseNames.get(`${kind}:${targetId}`) ?? targetId;
  const baseCardName = (nodeId: string) => {
    const card = baseCards.get(nodeId);
    return card ? cardLabel(card) : nodeId;
  };

  interface Owner {
    type: ProjectReferenceOwnerType;
    id: string;
    label: string;
    flowId?: string;
  }

  const push = (code: ProjectReferenceIssueCode, message: string, owner: Owner, targetId?: string, targetLabel?: string) => {
    const issue: ProjectReferenceIssue = {
      code,
      message,
      ownerType: owner.type,
      ownerId: owner.id,
      ownerLabel: owner.label,
    };
    if (targetId !== undefined) issue.targetId = targetId;
    if (targetLabel !== undefined) issue.targetLabel = targetLabel;
    if (owner.flowId !== undefined) issue.flowId = owner.flowId;
    issues.push(issue);
  };

  const missing = (code: ProjectReferenceIssueCode, owner: Owner, targetId: string, kind: string) =>
    push(code, `${owner.label} references missing target ${targetId}.`, owner, targetId, nameFromBase(kind, targetId));

  const cardReference = (owner: Owner, nodeId: string, kind: string) => {
    const card = cards.get(nodeId);
    if (!card) {
      push('missing_node_reference', `${owner.label} references a missing card ${nodeId}.`, owner, nodeId, baseCardName(nodeId));
    } else if (card.kind !== kind) {
      push('invalid_node_reference', `${owner.label} references the wrong card kind ${nodeId}.`, owner, nodeId, cardLabel(card));
    }
  };

  const checkLogic = (owner: Owner, logic: ConditionData | InstructionData | undefined) => {
    if (!isPlainObject(logic)) return;
    if (isPlainObject(logic.ref)) {
      const nodeId = logic.ref.nodeId;
      if (typeof nodeId === 'string' && nodeId !== '') cardReference(owner, nodeId, String(logic.ref.kind));
    } else if (typeof logic.variableId === 'string' && logic.variableId !== '' && !variableIds.has(logic.variableId)) {
      missing('missing_variable_reference', owner, logic.variableId, 'variable');
    }
  };

  const isText = (value: unknown): value is string => typeof value === 'string';

  // 1. root flow
  const projectOwner: Owner = { type: 'project', id: project.meta.id, label: nonEmptyOr(project.meta.name, project.meta.id) };
  if (!hasOwn(flows, data.rootFlowId)) missing('missing_flow_reference', projectOwner, data.rootFlowId, 'flow');

  // 2. flows
  const childLinks = new Map<string, string[]>();
  for (const key of flowKeys) {
    const flow = flows[key];
    const flowOwner: Owner = { type: 'flow', id: flow.id, label: nonEmptyOr(flow.name, flow.id), flowId: key };
    if (isText(flow.parentFlowId) && !hasOwn(flows, flow.parentFlowId)) {
      missing('missing_flow_reference', flowOwner, flow.parentFlowId, 'flow');
    }
    const local = new Map<string, FlowNode>();
    for (const node of flow.nodes) if (!local.has(node.id)) local.set(node.id, node);

    for (const node of flow.nodes) {
      const d = node.data;
      const owner: Owner = { type: 'node', id: node.id, label: cardLabel(node), flowId: key };
      if (isText(d.childFlowId)) {
        if (!hasOwn(flows, d.childFlowId)) missing('missing_flow_reference', owner, d.childFlowId, 'flow');
        else childLinks.set(key, [...(childLinks.get(key) ?? []), d.childFlowId]);
      }
      if (isText(d.parentGroupId)) {
        const group = local.get(d.parentGroupId);
        if (!group || group.kind !== 'group') {
          push(
            group ? 'invalid_group_reference' : 'missing_group_reference',
            `${owner.label} references a missing or invalid group ${d.parentGroupId}.`,
            owner,
            d.parentGroupId,
            group ? cardLabel(group) : baseCardName(d.parentGroupId),
          );
        }
      }
      const audio = isPlainObject(d.audio) ? d.audio : undefined;
      for (const assetId of [d.imageAssetId, d.voiceAssetId, audio?.assetId]) {
        if (isText(assetId) && !assetIds.has(assetId)) missing('missing_asset_reference', owner, assetId, 'asset');
      }
      const inventory = isPlainObject(d.inventory) ? d.inventory : undefined;
      const entityRefs = [d.speakerEntityId, ...(Array.isArray(d.speakerEntityIds) ? d.speakerEntityIds : []), inventory?.entityId];
      for (const entityId of entityRefs) {
        if (isText(entityId) && !entityIds.has(entityId)) missing('missing_entity_reference', owner, entityId, 'entity');
      }
      checkLogic(owner, d.condition);
      checkLogic(owner, d.instruction);
      const puzzle = isPlainObject(d.puzzle) ? d.puzzle : undefined;
      for (const requirement of Array.isArray(puzzle?.requirements) ? puzzle.requirements : []) {
        if (!isPlainObject(requirement) || !isText(requirement.id) || requirement.id === '') continue;
        if (requirement.kind === 'clue') cardReference(owner, requirement.id, 'clue');
        else if (!entityIds.has(requirement.id)) missing('missing_entity_reference', owner, requirement.id, 'entity');
      }
    }

    // group cycles
    const groupLinks = new Map<string, string[]>();
    for (const node of flow.nodes) {
      if (isText(node.data.parentGroupId)) groupLinks.set(node.id, [node.data.parentGroupId]);
    }
    const inGroupCycle = cycleMembers(
      flow.nodes.map((node) => node.id),
      groupLinks,
    );
    for (const node of flow.nodes) {
      if (!inGroupCycle.has(node.id)) continue;
      const label = nonEmptyOr(node.data.label, node.id);
      push('hierarchy_cycle', `Group hierarchy cycle at ${label}.`, { type: 'node', id: node.id, label: cardLabel(node), flowId: key });
    }

    // edges
    for (const edge of flow.edges as FlowEdge[]) {
      const owner: Owner = { type: 'edge', id: edge.id, label: trimmedOr(edge.label, edge.id), flowId: key };
      for (const end of [edge.source, edge.target]) {
        if (!local.has(end)) {
          push('dangling_edge', `Edge ${edge.id} references missing node ${end}.`, owner, end, baseCardName(end));
        }
      }
      if (isText(edge.voiceAssetId) && !assetIds.has(edge.voiceAssetId)) {
        missing('missing_asset_reference', owner, edge.voiceAssetId, 'asset');
      }
      checkLogic(owner, edge.condition);
      checkLogic(owner, edge.instruction);
    }
  }

  // 3. flow cycles, by parent links and by card-to-nested-flow links
  const parentLinks = new Map<string, string[]>();
  for (const key of flowKeys) {
    const parent = flows[key].parentFlowId;
    if (isText(parent)) parentLinks.set(key, [parent]);
  }
  const inFlowCycle = cycleMembers(flowKeys, parentLinks);
  for (const member of cycleMembers(flowKeys, childLinks)) inFlowCycle.add(member);
  for (const key of flowKeys) {
    if (!inFlowCycle.has(key)) continue;
    const label = nonEmptyOr(flows[key].name, key);
    push('hierarchy_cycle', `Flow hierarchy cycle at ${label}.`, { type: 'flow', id: flows[key].id, label, flowId: key });
  }

  // 4. story cards
  const storyOwner = (card: { id: string; title: string }): Owner => ({
    type: 'story',
    id: card.id,
    label: trimmedOr(card.title, card.id),
  });
  for (const card of data.storyCards) {
    const owner = storyOwner(card);
    if (isText(card.parentId) && !storyIds.has(card.parentId)) missing('missing_story_reference', owner, card.parentId, 'story');
    if (isText(card.linkedFlowId) && !hasOwn(flows, card.linkedFlowId)) {
      missing('missing_flow_reference', owner, card.linkedFlowId, 'flow');
    }
  }

  // 5. story cycles
  const storyLinks = new Map<string, string[]>();
  for (const card of data.storyCards) if (isText(card.parentId)) storyLinks.set(card.id, [card.parentId]);
  const inStoryCycle = cycleMembers(
    data.storyCards.map((card) => card.id),
    storyLinks,
  );
  for (const card of data.storyCards) {
    if (!inStoryCycle.has(card.id)) continue;
    push('hierarchy_cycle', `Story hierarchy cycle at ${nonEmptyOr(card.title, card.id)}.`, storyOwner(card));
  }

  // 6. story-board connections
  for (const connection of data.storyBoardConnections) {
    const owner: Owner = { type: 'story', id: connection.id, label: connection.id };
    for (const end of [connection.sourceCardId, connection.targetCardId]) {
      if (!storyIds.has(end)) missing('missing_story_reference', owner, end, 'story');
    }
  }

  // 7. variables
  for (const variable of data.variables) {
    const owner: Owner = { type: 'variable', id: variable.id, label: nonEmptyOr(variable.name, variable.id) };
    if (!setIds.has(variable.setId)) {
      push(
        'missing_variable_set',
        `${owner.label} references missing variable set ${variable.setId}.`,
        owner,
        variable.setId,
        nameFromBase('set', variable.setId),
      );
    }
    const source = variable.source;
    if (source?.kind === 'inventory_link') {
      if (isText(source.entityId) && source.entityId !== '' && !entityIds.has(source.entityId)) {
        missing('missing_entity_reference', owner, source.entityId, 'entity');
      }
    } else if (source?.kind === 'task_link' || source?.kind === 'clue_link') {
      cardReference(owner, source.nodeId, source.kind === 'task_link' ? 'task' : 'clue');
    }
  }

  // 8. templates
  for (const template of data.entityTemplates) {
    const owner: Owner = { type: 'project', id: template.id, label: nonEmptyOr(template.name, template.id) };
    for (const f of template.fields) {
      if (f.type === 'entityReferenceList' && isText(f.targetTemplateId) && !templateIds.has(f.targetTemplateId)) {
        missing('missing_template_reference', owner, f.targetTemplateId, 'template');
      }
    }
  }

  // 9. entities
  const templatesById = new Map(data.entityTemplates.map((template) => [template.id, template] as const));
  const entitiesById = new Map<string, Entity>();
  for (const entity of data.entities) if (!entitiesById.has(entity.id)) entitiesById.set(entity.id, entity);
  for (const entity of data.entities) {
    const owner: Owner = { type: 'entity', id: entity.id, label: entityName(entity) };
    if (!templateIds.has(entity.templateId)) missing('missing_template_reference', owner, entity.templateId, 'template');
    if (isText(entity.imageAssetId) && !assetIds.has(entity.imageAssetId)) {
      missing('missing_asset_reference', owner, entity.imageAssetId, 'asset');
    }
    const template = templatesById.get(entity.templateId);
    if (!template) continue;
    for (const f of template.fields) {
      if (f.type !== 'entityReferenceList') continue;
      const value = hasOwn(entity.data, f.key) ? entity.data[f.key] : undefined;
      if (!Array.isArray(value)) continue;
      for (const ref of value) {
        if (!isText(ref) || ref === '') continue;
        const target = entitiesById.get(ref);
        if (!target) missing('missing_entity_reference', owner, ref, 'entity');
        else if (f.targetTemplateId !== undefined && target.templateId !== f.targetTemplateId) {
          push('invalid_entity_reference', `${owner.label} references entity ${ref} from the wrong template.`, owner, ref, entityName(target));
        }
      }
    }
  }

  // 10. folders of both trees
  const checkFolders = (folders: readonly AssetFolder[]) => {
    const ids = new Set(folders.map((folder) => folder.id));
    const owner = (folder: AssetFolder): Owner => ({ type: 'project', id: folder.id, label: nonEmptyOr(folder.name, folder.id) });
    for (const folder of folders) {
      if (isText(folder.parentId) && !ids.has(folder.parentId)) {
        missing('missing_folder_reference', owner(folder), folder.parentId, 'folder');
      }
    }
    const links = new Map<string, string[]>();
    for (const folder of folders) if (isText(folder.parentId)) links.set(folder.id, [folder.parentId]);
    const inCycle = cycleMembers(
      folders.map((folder) => folder.id),
      links,
    );
    for (const folder of folders) {
      if (inCycle.has(folder.id)) {
        push('hierarchy_cycle', `Folder hierarchy cycle at ${nonEmptyOr(folder.name, folder.id)}.`, owner(folder));
      }
    }
  };
  checkFolders(data.assetFolders);
  checkFolders(data.documentFolders);

  // 11. assets in the tree of their kind
  const assetFolderIds = new Set(data.assetFolders.map((folder) => folder.id));
  const documentFolderIds = new Set(data.documentFolders.map((folder) => folder.id));
  for (const asset of data.assets) {
    const tree = asset.kind === 'document' ? documentFolderIds : assetFolderIds;
    if (!tree.has(asset.folderId)) {
      missing('missing_folder_reference', { type: 'project', id: asset.id, label: nonEmptyOr(asset.name, asset.id) }, asset.folderId, 'folder');
    }
  }

  return issues;
}
