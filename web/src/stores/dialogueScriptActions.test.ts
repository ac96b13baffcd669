import { beforeEach, describe, expect, it } from 'vitest';
import { parseDialogueScript, type DialogueImportScene } from '@/lib/dialogue/scriptImport';
import { useProjectStore } from './projectStore';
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
