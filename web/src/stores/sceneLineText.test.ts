import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FlowGraph, FlowNode, Project } from '@/lib/model';
import { normalizeProject } from '@/lib/model/normalize';
import { parseDialogueScript } from '@/lib/dialogue/scriptImport';
import { projectFromFiles, projectToSharedFiles } from '@/lib/persistence/projectFiles';
import { parseProjectJsonExport } from '@/lib/persistence/projectJsonExport';
import { openFreshProject, project, store } from './testing/storeHarness';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
});
afterEach(() => vi.useRealTimers());

const flowOf = (p: Project, id: string): FlowGraph => p.data.flows[id];
const cardIn = (p: Project, flowId: string, id: string): FlowNode => flowOf(p, flowId).nodes.find((c) => c.id === id)!;

/**
 * A scene with one line for Mara whose branches were opened while the line
 * was still empty; the line is typed afterwards, then renamed.
 */
async function lineWithBranches() {
  await openFreshProject();
  const root = store().currentFlowId!;
  const mara = store().addEntity(project().data.entityTemplates[0].id);
  store().updateEntityField(mara, 'name', 'Mara');
  store().addFlowNode({ id: 'node_scene', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Stairs', speakerEntityIds: [mara] } });
  store().enterContainer('node_scene');
  const sceneFlow = store().currentFlowId!;
  const lineId = flowOf(project(), sceneFlow).nodes[0].id;
  store().enterContainer(lineId);
  const branches = store().currentFlowId!;
  expect(branches).not.toBe(sceneFlow);
  // The branch flow starts with one empty card for the speaker: the shape older projects used for a one-line scene.
  expect(flowOf(project(), branches).nodes).toHaveLength(1);
  store().setCurrentFlow(sceneFlow);
  vi.advanceTimersByTime(1000);
  store().updateFlowNodeContent(lineId, 'Mind the loose step.');
  vi.advanceTimersByTime(1000);
  store().updateFlowNodeLabel(lineId, 'Mara, softly');
  vi.advanceTimersByTime(1000);
  return { root, sceneFlow, lineId, branches };
}

describe("a line's text stays on its line", () => {
  it.each<[string, (at: Awaited<ReturnType<typeof lineWithBranches>>) => Project]>([
    ['undo of a later edit', () => (store().undo(), project())],
    ['undo, then redo', () => (store().undo(), store().redo(), project())],
    [
      'a script import',
      () => {
        store().importDialogueScript(parseDialogueScript('## Hall\n\nANNA\n„Bye.”\n', 'markdown'));
        return project();
      },
    ],
    [
      'a canvas import',
      ({ root }) => {
        store().setCurrentFlow(root);
        const pkg = store().exportCanvasPackage()!;
        expect(store().importCanvasPackage(pkg, { x: 400, y: 0 })).not.toBeNull();
        return project();
      },
    ],
    ['reopening the folder', () => projectFromFiles(projectToSharedFiles(project()))],
    ['importing a project file', () => parseProjectJsonExport(JSON.parse(JSON.stringify(project())))],
    [
      'opening its branches again',
      ({ lineId }) => {
        store().enterContainer(lineId);
        return project();
      },
    ],
  ])('through %s', async (_name, run) => {
    const at = await lineWithBranches();
    const after = run(at);
    expect(cardIn(after, at.sceneFlow, at.lineId).data.content).toBe('Mind the loose step.');
    expect(flowOf(after, at.branches).nodes.map((c) => c.data.content ?? '')).toEqual(['']);
  });

  it('opening the branches of a line that has text keeps the text on the line', async () => {
    await openFreshProject();
    store().addFlowNode({ id: 'node_scene', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Stairs' } });
    store().enterContainer('node_scene');
    const sceneFlow = store().currentFlowId!;
    store().addFlowNode({ id: 'node_line', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: '', content: 'Who is there?', voiceFileName: 'who.ogg' } });
    store().enterContainer('node_line');
    const branches = store().currentFlowId!;
    expect(cardIn(project(), sceneFlow, 'node_line').data).toMatchObject({ content: 'Who is there?', voiceFileName: 'who.ogg', childFlowId: branches });
    expect(flowOf(project(), branches).nodes).toEqual([]);
  });

  it('a scene card that is not a line still hands its text to its new first line', async () => {
    await openFreshProject();
    const root = store().currentFlowId!;
    store().addFlowNode({ id: 'node_scene', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Gate', content: 'Open up!' } });
    store().enterContainer('node_scene');
    expect(cardIn(project(), root, 'node_scene').data.content).toBeUndefined();
    expect(flowOf(project(), store().currentFlowId!).nodes.map((c) => c.data.content)).toEqual(['Open up!']);
  });
});

describe('older one-line scenes', () => {
  /** As older versions wrote it: the scene's one line kept on the scene card, an empty line card inside. */
  function olderProject(): Project {
    const base = normalizeProject({ schemaVersion: 1, meta: { id: 'proj_old', name: 'Old', version: '0.1.0', authors: [], createdAt: '', updatedAt: '' }, data: {} } as unknown as Project);
    const root = base.data.rootFlowId;
    const flows = {
      ...base.data.flows,
      [root]: { ...flowOf(base, root), nodes: [{ id: 'node_scene', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Gate', content: 'Open up!', childFlowId: 'flow_inner' } }] },
      flow_inner: { id: 'flow_inner', name: 'Gate', parentFlowId: root, nodes: [{ id: 'node_line', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: '' } }], edges: [] },
    } as Record<string, FlowGraph>;
    return { ...base, data: { ...base.data, flows } };
  }

  it.each<[string, (p: Project) => Project]>([
    ['read from its folder', (p) => projectFromFiles(projectToSharedFiles(p))],
    ['imported from a project file', (p) => parseProjectJsonExport(JSON.parse(JSON.stringify(p)))],
  ])('are moved onto their line once, when %s', (_name, load) => {
    const older = olderProject();
    const root = older.data.rootFlowId;
    const loaded = load(older);
    expect(cardIn(loaded, root, 'node_scene').data.content).toBeUndefined();
    expect(cardIn(loaded, 'flow_inner', 'node_line').data.content).toBe('Open up!');
    // Loading the migrated project again changes nothing more.
    expect(load(loaded).data.flows).toEqual(loaded.data.flows);
  });

  it('are left as they are by an in-session repair', () => {
    const older = olderProject();
    expect(cardIn(normalizeProject(older), older.data.rootFlowId, 'node_scene').data.content).toBe('Open up!');
  });
});
