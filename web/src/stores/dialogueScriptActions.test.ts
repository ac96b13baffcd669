import { beforeEach, describe, expect, it } from 'vitest';
import { parseDialogueScript, type DialogueImportScene } from '@/lib/dialogue/scriptImport';
import type { CanvasPackage } from '@/lib/flow/canvasPackage';
import { useProjectStore } from './projectStore';
import { useUiStore } from './uiStore';
import { expectRefused, openFreshProject, project, store, undoDepth } from './testing/storeHarness';

const script = parseDialogueScript('## Lobby\n\nANNA\n„Hello.”\n\nBOB\n„Hi.”\n\n## Hall\n\nANNA\n„Bye.”\n', 'markdown');
const rootCards = () => project().data.flows[store().currentFlowId!].nodes;

describe('importDialogueScript', () => {
  beforeEach(async () => {
    await openFreshProject();
  });

  it('adds the scenes to the open flow as one undo step, which undo takes back whole', () => {
    const before = project();
    const depth = undoDepth();
    const result = store().importDialogueScript(script, { createMissingCharacters: true })!;
    expect(result).toMatchObject({ sceneCount: 2, lineCount: 3, createdCharacterCount: 2 });
    expect(project()).toBe(result.project);
    expect(rootCards().map((n) => n.id)).toContain(result.firstSceneNodeId);
    expect(project().data.entities.length).toBe(before.data.entities.length + 2);
    expect(undoDepth()).toBe(depth + 1);
    store().undo();
    expect(rootCards()).toEqual(before.data.flows[before.data.rootFlowId].nodes);
    expect(project().data.entities).toEqual(before.data.entities);
  });

  it.each<[string, () => void, DialogueImportScene[]]>([
    ['an empty script', () => {}, [{ name: 'S', lines: [{ text: '  ' }] }]],
    ['a line whose text is not text', () => {}, [{ name: 'S', lines: [{ text: 42 as unknown as string }] }]],
    ['a flow that is gone', () => useProjectStore.setState({ currentFlowId: 'flow_gone' }), script],
    ['the merge lock', () => store().setGitMergeLock('/projects/demo', 'checking', 'other'), script],
  ])('%s gives null and changes nothing', (_name, arrange, scenes) => {
    arrange();
    let out: unknown = 'unset';
    expectRefused(() => {
      out = store().importDialogueScript(scenes);
    });
    expect(out).toBeNull();
  });
});

describe('canvas package actions', () => {
  beforeEach(async () => {
    await openFreshProject();
  });

  it('export, then import into the same project: one undo step, the new flow card selected, nothing created', () => {
    store().addFlowNode({ id: 'node_a', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'A', content: 'Hi' } });
    const pkg = store().exportCanvasPackage()!;
    expect(pkg.flow.nodes.map((n) => n.id)).toEqual(['node_a']);
    const depth = undoDepth();
    const result = store().importCanvasPackage(pkg, { x: 120, y: 120 })!;
    expect(undoDepth()).toBe(depth + 1);
    expect(result.summary).toMatchObject({ nodes: 1, variables: { created: 0 }, entities: { created: 0 } });
    expect(useUiStore.getState().selectedFlowNodeIds).toEqual(result.pastedNodeIds);
    expect(rootCards().find((n) => n.id === result.pastedNodeIds[0])?.kind).toBe('flow');
  });

  it.each<[string, (pkg: CanvasPackage) => void]>([
    ['a card of unknown kind', (pkg) => pkg.flow.nodes.push({ id: 'node_x', kind: 'spaceship' as never, position: { x: 0, y: 0 }, data: { label: '' } })],
    ['entity data that is not an object', (pkg) => pkg.entities.push({ id: 'ent_x', templateId: 'tmpl_x', data: 7 as never })],
  ])('%s is refused with the project unchanged', (_name, spoil) => {
    const pkg = store().exportCanvasPackage()!;
    spoil(pkg);
    expectRefused(() => expect(() => store().importCanvasPackage(pkg, { x: 0, y: 0 })).toThrow());
  });
});
