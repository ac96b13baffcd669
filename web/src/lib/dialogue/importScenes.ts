/**
 * Turns read script scenes into one chain of dialogue cards in a flow, with
 * speakers matched to characters and file names matched to audio assets.
 */
import { defaultCardSize, findFreeSlot } from '@/lib/flow/placement';
import { entityDisplayName, newEntity, newEntityTemplate, refreshGameplayTag } from '@/lib/model/entities';
import { makeId } from '@/lib/model/ids';
import { normalizeProject } from '@/lib/model/normalize';
import { setOwn } from '@/lib/model/records';
import type { Entity, EntityTemplate, EntityValue, FlowEdge, FlowNode, FlowNodeData, Project } from '@/lib/model/types';
import { validateProject } from '@/lib/model/validate';
import type { DialogueImportLine, DialogueImportScene } from './scriptImport';

export const importColumnGap = 120;
export const importRowStep = 210;

export interface DialogueImportOptions {
  createMissingCharacters?: boolean;
}

export interface DialogueImportResult {
  project: Project;
  sceneCount: number;
  lineCount: number;
  createdCharacterCount: number;
  firstSceneNodeId: string;
}

export class DialogueImportError extends Error {
  constructor(readonly code: 'FLOW_NOT_FOUND' | 'EMPTY_SCRIPT' | 'INVALID_LINE') {
    super(code);
    this.name = 'DialogueImportError';
  }
}

const trimmedText = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

function templateOf(templates: EntityTemplate[], entity: Entity): EntityTemplate | undefined {
  return templates.find((t) => t.id === entity.templateId);
}

export function findSpeakerEntity(entities: Entity[], templates: EntityTemplate[], name: string): Entity | undefined {
  const wanted = name.trim().toLowerCase();
  if (wanted === '') return undefined;
  const names = entities.map((e) => [e, entityDisplayName(e, templateOf(templates, e)).toLowerCase()] as const);
  return (
    names.find(([, n]) => n === wanted)?.[0] ?? names.find(([, n]) => n.includes(wanted) || wanted.includes(n))?.[0]
  );
}

export function resolveVoiceReference(project: Project, fileName: unknown): Pick<FlowNodeData, 'voiceAssetId' | 'voiceFileName'> {
  const name = trimmedText(fileName);
  if (name === '') return {};
  const wanted = name.toLowerCase();
  const asset = project.data.assets.find((a) => a.kind === 'audio' && a.name.toLowerCase() === wanted);
  return asset ? { voiceAssetId: asset.id } : { voiceFileName: name };
}

function characterTemplate(templates: EntityTemplate[]): EntityTemplate {
  const found =
    templates.find((t) => ['character', 'karakter'].includes(t.name.trim().toLowerCase())) ??
    templates.find((t) => t.fields.some((f) => f.key === 'name')) ??
    templates[0];
  if (found) return found;
  const created = newEntityTemplate('Character');
  templates.push(created);
  return created;
}

function newCharacter(template: EntityTemplate, name: string): Entity {
  const entity = newEntity(template);
  const field = template.fields.find((f) => f.key === 'name') ?? template.fields[0];
  if (field) {
    const data: Record<string, EntityValue> = { ...entity.data };
    setOwn(data, field.key, name);
    // The default tag was made before the name was known.
    entity.data = refreshGameplayTag(template, data, entity.id, entity.data) as Record<string, EntityValue>;
  }
  return entity;
}

/**
 * Builds the project with the imported cards appended to a flow; changes
 * nothing itself. Cards keep the ids they had when exported unless those are
 * taken, so an export brought into a fresh project links up with its ids again.
 */
export function importDialogueScenes(
  project: Project,
  flowId: string,
  scenes: DialogueImportScene[],
  options: DialogueImportOptions = {},
): DialogueImportResult {
  const flows = project.data.flows;
  if (!Object.hasOwn(flows, flowId)) throw new DialogueImportError('FLOW_NOT_FOUND');
  for (const scene of scenes)
    for (const line of scene?.lines ?? []) if (typeof line?.text !== 'string') throw new DialogueImportError('INVALID_LINE');
  const kept = scenes
    .map((scene) => (scene?.lines ?? []).filter((line: DialogueImportLine) => line.text.trim() !== ''))
    .filter((lines) => lines.length > 0);
  if (kept.length === 0) throw new DialogueImportError('EMPTY_SCRIPT');

  const flow = flows[flowId];
  const nodes = [...flow.nodes];
  const edges = [...flow.edges];
  const entities = [...project.data.entities];
  const templates = [...project.data.entityTemplates];
  const takenIds = new Set<string>();
  for (const id of Object.keys(flows)) for (const node of flows[id].nodes) takenIds.add(node.id);
  const claimCardId = (sourceId: unknown): string => {
    const wanted = trimmedText(sourceId);
    const id = wanted !== '' && !takenIds.has(wanted) ? wanted : makeId('node');
    takenIds.add(id);
    return id;
  };
  const entityById = (id: string) => entities.find((e) => e.id === id);

  const slot = findFreeSlot(flow.nodes, { x: 80, y: 80 });
  const rightX = slot.x + defaultCardSize.width + importColumnGap;
  const created = new Map<string, Entity>();
  let template: EntityTemplate | undefined;
  let previous: FlowNode | undefined;
  let firstId = '';
  let k = 0;
  for (const line of kept.flat()) {
    const speakerName = trimmedText(line.speakerName);
    let speaker = trimmedText(line.speakerEntityId) ? entityById(trimmedText(line.speakerEntityId)) : undefined;
    if (!speaker && speakerName !== '') {
      if (options.createMissingCharacters) {
        const key = speakerName.toLowerCase();
        speaker = created.get(key);
        if (!speaker) {
          template ??= characterTemplate(templates);
          speaker = newCharacter(template, speakerName);
          entities.push(speaker);
          created.set(key, speaker);
        }
      } else speaker = findSpeakerEntity(entities, templates, speakerName);
    }
    const right = k % 2 === 1;
    const data: FlowNodeData = {
      label: speakerName || (speaker ? entityDisplayName(speaker, templateOf(templates, speaker)) : ''),
      content: line.text.trim(),
    };
    if (speaker) {
      data.speakerEntityId = speaker.id;
      if (speaker.color) data.color = speaker.color;
    }
    if (typeof line.direction === 'string' && line.direction !== '') data.voiceDirection = line.direction;
    Object.assign(data, resolveVoiceReference(project, line.audioFileName));
    const node: FlowNode = { id: claimCardId(line.sourceNodeId), kind: 'dialogue', position: { x: right ? rightX : slot.x, y: slot.y + k * importRowStep }, data };
    nodes.push(node);
    if (previous)
      edges.push({
        id: makeId('edge'),
        source: previous.id,
        target: node.id,
        sourceHandle: right ? 'right' : 'left',
        targetHandle: right ? 'left' : 'right',
      } satisfies FlowEdge);
    else firstId = node.id;
    previous = node;
    k++;
  }

  const nextFlows = { ...flows };
  setOwn(nextFlows, flowId, { ...flow, nodes, edges });
  const next: Project = { ...project, data: { ...project.data, flows: nextFlows, entities, entityTemplates: templates } };
  // Scripts come from elsewhere: the result must be a project this program could have saved.
  return {
    project: validateProject(normalizeProject(next)),
    sceneCount: kept.length,
    lineCount: k,
    createdCharacterCount: created.size,
    firstSceneNodeId: firstId,
  };
}
