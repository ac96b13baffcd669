import { describe, expect, it } from 'vitest';
import { newProject } from '@/lib/model/defaults';
import { newEntity } from '@/lib/model/entities';
import type { Project } from '@/lib/model/types';
import { stableJson } from '@/lib/persistence/stableJson';
import { importDialogueScenes, type DialogueImportOptions } from './importScenes';
import { buildDialogueScript, renderDialogueScript } from './scriptExport';
import { FIXTURE_NOW, fixtureProject } from './scriptFixture';
import { parseDialogueScript, type DialogueImportScene } from './scriptImport';

const exportedJson = () => parseDialogueScript(renderDialogueScript(buildDialogueScript(fixtureProject(), FIXTURE_NOW), 'json'));

function projectWithAnna(): Project {
  const project = newProject('Target');
  const character = project.data.entityTemplates.find((t) => t.name === 'Character')!;
  const anna = newEntity(character);
  anna.data.name = 'Anna';
  anna.color = '#aa3355';
  project.data.entities.push(anna);
  return project;
}

const run = (project: Project, scenes: DialogueImportScene[], options?: DialogueImportOptions) =>
  importDialogueScenes(project, project.data.rootFlowId, scenes, options);
const added = (before: Project, after: Project) => {
  const oldIds = new Set(before.data.flows[before.data.rootFlowId].nodes.map((n) => n.id));
  return after.data.flows[after.data.rootFlowId].nodes.filter((n) => !oldIds.has(n.id));
};

describe('importDialogueScenes', () => {
  it('lays one chain out in two columns, keeping old ids in a fresh project', () => {
    const project = newProject('Fresh');
    const result = run(project, exportedJson());
    const cards = added(project, result.project);
    expect(cards.map((c) => c.id)).toEqual(['node_line01', 'node_line03', 'node_line04', 'node_errand']);
    expect([result.sceneCount, result.lineCount, result.firstSceneNodeId]).toEqual([2, 4, 'node_line01']);
    const [a, b, c] = cards.map((card) => card.position);
    expect([b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y]).toEqual([360, 210, 0, 420]);
    const edges = result.project.data.flows[project.data.rootFlowId].edges.slice(-3);
    expect(edges.map((e) => `${e.source}>${e.target}:${e.sourceHandle}/${e.targetHandle}`)).toEqual([
      'node_line01>node_line03:right/left',
      'node_line03>node_line04:left/right',
      'node_line04>node_errand:right/left',
    ]);
    expect(cards[0].data).toMatchObject({ label: 'Dániel', content: 'Well, she said "no"\nand left.', voiceDirection: 'whispering', voiceFileName: 'take.wav' });
  });

  it('gives new ids when the old ones are taken', () => {
    const once = run(newProject('Fresh'), exportedJson()).project;
    const twice = run(once, exportedJson());
    expect(added(once, twice.project).map((c) => c.id)).not.toContain('node_line01');
    expect(added(once, twice.project)).toHaveLength(4);
  });

  it.each<[string, string[], DialogueImportOptions, string[], number]>([
    ['a partial name matches by containment', ['Ann'], {}, ['Anna'], 0],
    ['an unknown name stays a label', ['Bob'], {}, ['-'], 0],
    ['new characters: Anna and ANNA become one, the existing Anna is not reused', ['Anna', 'ANNA'], { createMissingCharacters: true }, ['new', 'new'], 1],
  ])('%s', (_name, speakers, options, expected, createdCount) => {
    const project = projectWithAnna();
    const anna = project.data.entities.at(-1)!;
    const result = run(project, [{ name: 'S', lines: speakers.map((speakerName) => ({ text: 'Hi', speakerName })) }], options);
    const cards = added(project, result.project);
    const speakerOf = (id: string | undefined) => (id === undefined ? '-' : id === anna.id ? 'Anna' : 'new');
    expect(cards.map((c) => speakerOf(c.data.speakerEntityId))).toEqual(expected);
    expect(result.createdCharacterCount).toBe(createdCount);
    if (expected[0] === 'Anna') expect(cards[0].data.color).toBe('#aa3355');
    if (createdCount) expect(new Set(cards.map((c) => c.data.speakerEntityId)).size).toBe(1);
  });

  it('matches an audio asset by name in any case', () => {
    const project = newProject('Sounds');
    project.data.assets.push({ id: 'asset_take', folderId: project.data.assetFolders[0].id, name: 'Take.wav', kind: 'audio', mimeType: 'audio/wav', filePath: 'a/Take.wav', createdAt: '' });
    const cards = added(project, run(project, [{ name: 'S', lines: [{ text: 'a', audioFileName: ' take.WAV ' }, { text: 'b', audioFileName: 'other.wav' }] }]).project);
    expect(cards.map((c) => [c.data.voiceAssetId, c.data.voiceFileName])).toEqual([['asset_take', undefined], [undefined, 'other.wav']]);
  });

  it.each<[string, (p: Project) => unknown]>([
    ['FLOW_NOT_FOUND', (p) => importDialogueScenes(p, 'flow_missing', exportedJson())],
    ['EMPTY_SCRIPT', (p) => run(p, [{ name: 'S', lines: [{ text: '  ' }] }, { name: 'T', lines: [] }])],
    ['INVALID_LINE', (p) => run(p, [{ name: 'S', lines: [{ text: 42 as unknown as string }] }])],
  ])('%s refuses and changes nothing', (code, attempt) => {
    const project = projectWithAnna();
    const before = stableJson(project);
    expect(() => attempt(project)).toThrow(code);
    expect(stableJson(project)).toBe(before);
  });
});
