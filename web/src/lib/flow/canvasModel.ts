/** What the canvas frame derives from the open flow: breadcrumbs, new cards, file names. */
import {
  defaultAudioData,
  defaultInstructionData,
  defaultInventoryChangeData,
  defaultPuzzleData,
  defaultTimerData,
  defaultTriggerData,
} from '@/lib/model/defaults';
import { makeId } from '@/lib/model/ids';
import type { FlowGraph, FlowNode, FlowNodeData, FlowNodeKind, FlowPosition, Project } from '@/lib/model/types';

export const NODE_KIND_DRAG_TYPE = 'application/x-quillmark-node-kind';

/** The flows from the root down to this one, following parent links (cycles and missing parents stop). */
export function breadcrumbPath(project: Project | null | undefined, flowId: string | null | undefined): FlowGraph[] {
  if (!project || !flowId || !Object.hasOwn(project.data.flows, flowId)) return [];
  const path: FlowGraph[] = [];
  const seen = new Set<string>();
  let id: string | undefined = flowId;
  while (id && Object.hasOwn(project.data.flows, id) && !seen.has(id)) {
    seen.add(id);
    const flow: FlowGraph = project.data.flows[id];
    path.unshift(flow);
    id = flow.parentFlowId;
  }
  return path;
}

/** A new card of that kind with its default data. */
export function newCardRecord(kind: FlowNodeKind, position: FlowPosition, noteVisibility: string): FlowNode {
  const data: FlowNodeData = { label: '', content: '' };
  switch (kind) {
    case 'note':
      data.noteVisibility = noteVisibility === 'public' ? 'public' : 'private';
      data.cardSize = { width: 220, height: 160 };
      break;
    case 'puzzle':
      data.puzzle = defaultPuzzleData();
      break;
    case 'trigger':
      data.trigger = defaultTriggerData();
      break;
    case 'inventory':
      data.inventory = defaultInventoryChangeData();
      break;
    case 'timer':
      data.timer = defaultTimerData();
      break;
    case 'audio':
      data.audio = defaultAudioData();
      break;
    case 'instruction':
      data.instruction = defaultInstructionData();
      break;
    default:
      break;
  }
  return { id: makeId('node'), kind, position: { x: position.x, y: position.y }, data };
}

export function canvasPackageFileName(name: unknown): string {
  const cleaned = (typeof name === 'string' ? name : '').replace(/[^A-Za-z0-9_-]+/g, '_');
  return `${cleaned === '' ? 'canvas' : cleaned}.qmcanvas.json`;
}
