import { describe, expect, it } from 'vitest';
import type { Project } from '@/lib/model';
import type { GitMergeSession } from '@/lib/git/commands';
import { projectFromFiles, projectToSharedFiles } from '@/lib/persistence/projectFiles';
import { baseProject, card, flow, node, side } from './__fixtures__/mergeProjects';
import {
  applyMergeChoice,
  buildMergePlan,
  checkDraftIncluded,
  closeDecision,
  closeSucceeded,
  conflictLocation,
  finalizeMerge,
  initialMergeFlow,
  isProjectDataFile,
  mergeFlowReducer,
  mergeResultFiles,
  orderReferencePaths,
  type MergeChoice,
  type MergePlan,
} from './index';

const code = (fn: () => unknown): string => {
  try {
    fn();
  } catch (error) {
    return (error as Error).message;
  }
  return 'no error';
};

const base = baseProject();
const plan3 = (main: (p: Project) => void, draft: (p: Project) => void) => buildMergePlan(base, side(base, main), side(base, draft));
const ids = (plan: MergePlan) => plan.conflicts.map((c) => c.id);
const none = () => undefined;
const label = (id: string, text: string) => (p: Project) => {
  card(p, id).data.label = text;
};

describe('buildMergePlan: the value merge', () => {
  it.each([
    ['the same change on both sides', label('A', 'Same'), label('A', 'Same'), 0, 'Same'],
    ['only the Draft relabels', none, label('A', 'Draft A'), 1, 'Draft A'],
    ['only Main relabels', label('A', 'Main A'), none, 1, 'Main A'],
  ])('%s', (_name, main, draft, count, expectedLabel) => {
    const plan = plan3(main, draft);
    expect(plan.conflicts).toEqual([]);
    expect(plan.autoMergedCount).toBe(count);
    expect(card(plan.preview, 'A').data.label).toBe(expectedLabel);
  });

  it('takes Main on A and the Draft on B, and both sides of one card in different fields', () => {
    const plan = plan3(label('A', 'Main A'), (p) => {
      card(p, 'B').data.label = 'Draft B';
      card(p, 'A').data.content = 'Draft text';
    });
    expect(plan.conflicts).toEqual([]);
    expect(plan.autoMergedCount).toBe(3);
    expect([card(plan.preview, 'A').data.label, card(plan.preview, 'A').data.content, card(plan.preview, 'B').data.label]).toEqual([
      'Main A',
      'Draft text',
      'Draft B',
    ]);
  });

  it.each([
    ['a card position', (p: Project, v: number) => void (card(p, 'A').position = { x: v, y: 40 }), (p: Project) => card(p, 'A').position],
    ['a card size', (p: Project, v: number) => void (card(p, 'A').data.cardSize = { width: v, height: 9 }), (p: Project) => card(p, 'A').data.cardSize],
    ['a group size', (p: Project, v: number) => void (card(p, 'A').data.groupSize = { width: v, height: 9 }), (p: Project) => card(p, 'A').data.groupSize],
    ['a group fold', (p: Project, v: number) => void (card(p, 'A').data.groupCollapsed = v === 100), (p: Project) => card(p, 'A').data.groupCollapsed],
    ['a board position', (p: Project, v: number) => void (p.data.storyCards[0].boardPosition = { x: v, y: 1 }), (p: Project) => p.data.storyCards[0].boardPosition],
    ['a board size', (p: Project, v: number) => void (p.data.storyCards[0].boardSize = { width: v + 100, height: 200 }), (p: Project) => p.data.storyCards[0].boardSize],
    ['a story card save time', (p: Project, v: number) => void (p.data.storyCards[0].updatedAt = `2026-0${v === 100 ? 2 : 3}-01T00:00:00.000Z`), (p: Project) => p.data.storyCards[0].updatedAt],
    ['the project save time', (p: Project, v: number) => void (p.meta.updatedAt = `2026-0${v === 100 ? 2 : 3}-01T00:00:00.000Z`), (p: Project) => p.meta.updatedAt],
  ])('layout and time never ask: %s follows Main', (_name, set, read) => {
    const main = side(base, (p) => set(p, 100));
    const plan = buildMergePlan(base, main, side(base, (p) => set(p, 300)));
    expect(plan.conflicts).toEqual([]);
    expect(plan.autoMergedCount).toBe(1);
    expect(read(plan.preview)).toEqual(read(main));
  });

  it('gives one field conflict for two labels, with Main in the preview', () => {
    const plan = plan3(label('A', 'Main A'), label('A', 'Draft A'));
    expect(plan.conflicts).toEqual([
      {
        id: 'field:data/flows/f1/nodes/A/data/label',
        kind: 'field',
        path: ['data', 'flows', 'f1', 'nodes', 'A', 'data', 'label'],
        choices: ['main', 'draft', 'custom'],
        baseValue: 'Alpha',
        mainValue: 'Main A',
        draftValue: 'Draft A',
        mainPresent: true,
        draftPresent: true,
      },
    ]);
    expect(card(plan.preview, 'A').data.label).toBe('Main A');
  });

  it('decides a record deleted on one side and edited on the other as one value', () => {
    const plan = plan3(
      (p) => void (p.data.entities = p.data.entities.filter((e) => e.id !== 'L')),
      (p) => void (p.data.entities.find((e) => e.id === 'L')!.data.description = 'damp'),
    );
    expect(plan.conflicts.map((c) => [c.id, c.mainPresent, c.draftPresent])).toEqual([['field:data/entities/L', false, true]]);
    expect(plan.preview.data.entities.map((e) => e.id)).toEqual(['E', 'F']);
    const kept = applyMergeChoice(plan, 'field:data/entities/L', { type: 'draft' });
    expect(kept.preview.data.entities.map((e) => e.id)).toEqual(['E', 'F', 'L']);
    expect(kept.conflicts).toEqual([]);
  });

  it('decides a list of plain values and a group\'s ports as a whole', () => {
    const plan = plan3(
      (p) => {
        card(p, 'A').data.speakerEntityIds = ['E'];
        card(p, 'C').data.groupIo = { inputs: [{ id: 'i1', label: 'in', nodeId: 'A', handle: '' }], outputs: [] } as never;
      },
      (p) => {
        card(p, 'A').data.speakerEntityIds = ['F'];
        card(p, 'C').data.groupIo = { inputs: [{ id: 'i2', label: 'other', nodeId: 'B', handle: '' }], outputs: [] } as never;
      },
    );
    expect(ids(plan)).toEqual(['field:data/flows/f1/nodes/A/data/speakerEntityIds', 'field:data/flows/f1/nodes/C/data/groupIo']);
  });

  it('merges two additions of one new id key by key, and keeps the cards both sides added after the card they follow', () => {
    const entity = { id: 'N', templateId: 'tmpl_char', data: { name: 'Nell' } };
    const plan = plan3(
      (p) => {
        p.data.entities.push(structuredClone(entity));
        flow(p).nodes.push(node('Z', 'Main new'));
      },
      (p) => {
        p.data.entities.push({ ...structuredClone(entity), color: '#ff0000' });
        flow(p).nodes.push(node('D', 'Draft new'));
      },
    );
    expect(plan.conflicts).toEqual([]);
    expect(plan.preview.data.entities.find((e) => e.id === 'N')?.color).toBe('#ff0000');
    expect(flow(plan.preview).nodes.map((n) => n.id)).toEqual(['A', 'B', 'C', 'D', 'Z']);
    expect(plan.autoMergedCount).toBe(3);
  });

  it('refuses a side holding one id twice, naming the side and the path', () => {
    const main = side(base, none);
    main.data.entities.push(structuredClone(main.data.entities[0]));
    expect(code(() => buildMergePlan(base, main, base))).toBe('INVALID_MERGE_INPUT:main:data/entities/E');
    const draft = side(base, none);
    flow(draft).nodes.push(structuredClone(flow(draft).nodes[1]));
    expect(code(() => checkDraftIncluded(base, base, draft))).toBe('INVALID_MERGE_INPUT:draft:data/flows/f1/nodes/B');
  });
});

describe('story conflicts and choices', () => {
  const deletedCardPlan = () =>
    plan3(
      (p) => {
        flow(p).nodes = flow(p).nodes.filter((n) => n.id !== 'C');
      },
      (p) => {
        flow(p).edges.push({ id: 'e2', source: 'A', target: 'C', sourceHandle: 'right', targetHandle: 'left' });
      },
    );

  it('a connection to a card the other side deleted: restore the card or drop the connection', () => {
    const plan = deletedCardPlan();
    expect(plan.conflicts).toMatchObject([
      {
        id: 'deleted_node_new_edge:data/flows/f1/edges/e2:C',
        kind: 'deleted_node_new_edge',
        choices: ['restoreNode', 'dropEdge'],
        targetId: 'C',
        targetLabel: 'Gamma',
        edgeId: 'e2',
        flowId: 'f1',
      },
    ]);
    const restored = applyMergeChoice(plan, plan.conflicts[0].id, { type: 'restoreNode' });
    expect(restored.conflicts).toEqual([]);
    expect(card(restored.preview, 'C')).toEqual(card(base, 'C'));
    expect(flow(restored.preview).edges.map((e) => e.id)).toEqual(['e1', 'e2']);
    const dropped = applyMergeChoice(plan, plan.conflicts[0].id, { type: 'dropEdge' });
    expect(dropped.conflicts).toEqual([]);
    expect(flow(dropped.preview).edges.map((e) => e.id)).toEqual(['e1']);
    // the plan the choices started from is unchanged
    expect(flow(plan.preview).edges.map((e) => e.id)).toEqual(['e1', 'e2']);
    // the writer reads the connection by the cards it joins, never by its id
    const t = (key: string, options?: Record<string, unknown>) => (key === 'git.merge.connectionBetween' ? `${String(options?.from)} → ${String(options?.to)}` : key);
    expect(conflictLocation(plan, plan.conflicts[0], t)).toBe('git.merge.collection.flows › Tavern › git.merge.collection.edges › Alpha → Gamma › Gamma');
  });

  const deletedEntityPlan = (draft: (p: Project) => void, main: (p: Project) => void = (p) => void (p.data.entities = p.data.entities.filter((e) => e.id !== 'E'))) =>
    plan3(main, draft);

  it('a new speaker the other side deleted: restore, replace or remove', () => {
    const plan = deletedEntityPlan((p) => void (card(p, 'A').data.speakerEntityId = 'E'));
    expect(plan.conflicts).toMatchObject([
      {
        id: 'deleted_entity_new_reference:data/flows/f1/nodes/A:E',
        kind: 'deleted_entity_new_reference',
        choices: ['restoreEntity', 'replaceReference', 'removeReference'],
        ownerId: 'A',
        targetId: 'E',
        targetLabel: 'Eve',
        referencePaths: [['data', 'flows', 'f1', 'nodes', 'A', 'data', 'speakerEntityId']],
      },
    ]);
    const id = plan.conflicts[0].id;
    const restored = applyMergeChoice(plan, id, { type: 'restoreEntity' });
    expect(restored.preview.data.entities.map((e) => e.id)).toEqual(['E', 'F', 'L']);
    expect(card(applyMergeChoice(plan, id, { type: 'replaceReference', entityId: 'F' }).preview, 'A').data.speakerEntityId).toBe('F');
    const removed = applyMergeChoice(plan, id, { type: 'removeReference' });
    expect('speakerEntityId' in card(removed.preview, 'A').data).toBe(false);
    expect(removed.conflicts).toEqual([]);
  });

  it('a reference already in base is no new reference: an integrity conflict whose Main choice comes back', () => {
    const withSpeaker = side(base, (p) => void (card(p, 'A').data.speakerEntityId = 'E'));
    const plan = buildMergePlan(
      withSpeaker,
      side(withSpeaker, (p) => void (p.data.entities = p.data.entities.filter((e) => e.id !== 'E'))),
      side(withSpeaker, (p) => void (card(p, 'A').data.content = 'edited')),
    );
    expect(plan.conflicts).toMatchObject([
      {
        id: 'integrity:data/flows/f1/nodes/A:missing_entity_reference%3AE',
        kind: 'integrity',
        choices: ['main', 'draft', 'custom'],
        mainPresent: true,
        draftPresent: true,
      },
    ]);
    const again = applyMergeChoice(plan, plan.conflicts[0].id, { type: 'main' });
    expect(ids(again)).toEqual(ids(plan));
    const custom = applyMergeChoice(plan, plan.conflicts[0].id, {
      type: 'custom',
      value: { ...structuredClone(card(plan.draft, 'A')), data: { label: 'Alpha', content: 'edited' } },
    });
    expect(custom.conflicts).toEqual([]);
  });

  it('removes a speaker listed twice from the later position first', () => {
    const plan = deletedEntityPlan((p) => void (card(p, 'A').data.speakerEntityIds = ['F', 'E', 'L', 'E']));
    expect(plan.conflicts[0].referencePaths?.map((p) => p.at(-1))).toEqual(['1', '3']);
    expect(card(applyMergeChoice(plan, plan.conflicts[0].id, { type: 'removeReference' }).preview, 'A').data.speakerEntityIds).toEqual(['F', 'L']);
    expect(orderReferencePaths([['a', '2'], ['a', '10'], ['b', 'x'], ['a', 'k']]).map((p) => p.join('/'))).toEqual(['b/x', 'a/k', 'a/10', 'a/2']);
  });

  it('addresses a puzzle requirement by id: replaced, or removed with the clue kept', () => {
    const plan = deletedEntityPlan(
      (p) =>
        void (card(p, 'B').data.puzzle = {
          puzzleType: 'inventoryItem',
          requirements: [
            { kind: 'entity', id: 'E' },
            { kind: 'clue', id: 'C' },
          ],
        } as never),
    );
    const conflict = plan.conflicts[0];
    expect(conflict.referencePaths).toEqual([['data', 'flows', 'f1', 'nodes', 'B', 'data', 'puzzle', 'requirements', 'E', 'id']]);
    const replaced = applyMergeChoice(plan, conflict.id, { type: 'replaceReference', entityId: 'F' });
    expect(card(replaced.preview, 'B').data.puzzle?.requirements.map((r) => r.id).sort()).toEqual(['C', 'F']);
    const removed = applyMergeChoice(plan, conflict.id, { type: 'removeReference' });
    expect(card(removed.preview, 'B').data.puzzle?.requirements).toEqual([{ kind: 'clue', id: 'C' }]);
  });

  it('sets an inventory link of a variable to null on remove', () => {
    const plan = deletedEntityPlan((p) => void (p.data.variables[0].source = { kind: 'inventory_link', entityId: 'E' }));
    expect(plan.conflicts[0].path).toEqual(['data', 'variables', 'v1']);
    const removed = applyMergeChoice(plan, plan.conflicts[0].id, { type: 'removeReference' });
    expect(removed.preview.data.variables[0].source).toEqual({ kind: 'inventory_link', entityId: null });
  });

  it('finds a new reference in an entity reference list of the entity template', () => {
    const plan = plan3(
      (p) => void (p.data.entities = p.data.entities.filter((e) => e.id !== 'L')),
      (p) => void p.data.entities.push({ id: 'K', templateId: 'tmpl_item', data: { name: 'Key', spawnLocations: ['L'] } }),
    );
    expect(plan.conflicts).toMatchObject([{ kind: 'deleted_entity_new_reference', referencePaths: [['data', 'entities', 'K', 'data', 'spawnLocations', '0']] }]);
  });

  it('leaves the plan it started from as it was, for every kind of choice', () => {
    const speaker = deletedEntityPlan((p) => void (card(p, 'A').data.speakerEntityIds = ['F', 'E', 'E']));
    const edge = deletedCardPlan();
    const clash = plan3(label('A', 'Main A'), label('A', 'Draft A'));
    const cases: Array<[MergePlan, MergeChoice]> = [
      [speaker, { type: 'restoreEntity' }],
      [speaker, { type: 'replaceReference', entityId: 'F' }],
      [speaker, { type: 'removeReference' }],
      [edge, { type: 'restoreNode' }],
      [edge, { type: 'dropEdge' }],
      [clash, { type: 'main' }],
      [clash, { type: 'draft' }],
      [clash, { type: 'custom', value: 'Both' }],
    ];
    for (const [plan, choice] of cases) {
      const before = JSON.stringify(plan);
      const next = applyMergeChoice(plan, plan.conflicts[0].id, choice);
      expect(JSON.stringify(plan), choice.type).toBe(before);
      expect(next.conflicts, choice.type).toEqual([]);
    }
  });

  it('keeps the old plan when a choice is refused', () => {
    const plan = plan3(label('A', 'Main A'), label('A', 'Draft A'));
    const before = JSON.stringify(plan);
    const id = plan.conflicts[0].id;
    expect(code(() => applyMergeChoice(plan, 'field:nothing', { type: 'main' }))).toBe('INVALID_CONFLICT_CHOICE');
    expect(code(() => applyMergeChoice(plan, id, { type: 'restoreNode' }))).toBe('INVALID_CONFLICT_CHOICE');
    expect(code(() => applyMergeChoice(plan, id, { type: 'custom', value: JSON.parse('{"__proto__": 1}') }))).toBe('UNSAFE_CUSTOM_VALUE');
    expect(code(() => applyMergeChoice(plan, id, { type: 'custom', value: Infinity }))).toBe('UNSAFE_CUSTOM_VALUE');
    expect(JSON.stringify(plan)).toBe(before);
    const custom = applyMergeChoice(plan, id, { type: 'custom', value: 'Both' });
    expect(card(custom.preview, 'A').data.label).toBe('Both');
  });
});

describe('finalizeMerge', () => {
  it('stamps one time on the project and every story card', () => {
    const plan = plan3(none, (p) => p.data.storyCards.push({ ...structuredClone(p.data.storyCards[0]), id: 'S2', order: 1 }));
    const project = finalizeMerge(plan, new Date('2026-07-06T12:00:00Z'));
    expect([project.meta.updatedAt, ...project.data.storyCards.map((c) => c.updatedAt)]).toEqual(Array(3).fill('2026-07-06T12:00:00.000Z'));
  });

  it('refuses open conflicts and a result that breaks the schema or a reference', () => {
    const plan = plan3(label('A', 'Main A'), label('A', 'Draft A'));
    expect(code(() => finalizeMerge(plan))).toBe('UNRESOLVED_CONFLICTS');
    const badSchema = applyMergeChoice(plan, plan.conflicts[0].id, { type: 'custom', value: 42 });
    expect(code(() => finalizeMerge(badSchema))).toBe('INVALID_MERGE_RESULT');
    const broken: MergePlan = { ...plan, conflicts: [], preview: side(plan.preview, (p) => void (card(p, 'A').data.speakerEntityId = 'nobody')) };
    expect(code(() => finalizeMerge(broken))).toBe('INVALID_MERGE_RESULT');
  });

  it('keeps a flow id "__proto__" and a data key "constructor" as data through merge, choice and finalize', () => {
    const text = JSON.stringify(base).replace(/"f1"/g, '"__proto__"');
    const polluted = JSON.parse(text) as Project;
    const main = JSON.parse(text) as Project;
    const draft = JSON.parse(text) as Project;
    // JSON.parse makes "__proto__" an own key; reading it through the record is plain data
    const mainFlow = Object.getOwnPropertyDescriptor(main.data.flows, '__proto__')!.value;
    const draftFlow = Object.getOwnPropertyDescriptor(draft.data.flows, '__proto__')!.value;
    mainFlow.nodes[0].data.label = 'Main';
    draftFlow.nodes[0].data.label = 'Draft';
    Object.defineProperty(draftFlow.nodes[1].data, 'constructor', { value: 'kept', enumerable: true, writable: true, configurable: true });
    const plan = buildMergePlan(polluted, main, draft);
    expect(plan.conflicts.map((c) => c.id)).toEqual(['field:data/flows/__proto__/nodes/A/data/label']);
    const decided = applyMergeChoice(plan, plan.conflicts[0].id, { type: 'draft' });
    const merged = finalizeMerge(decided);
    const mergedFlow = Object.getOwnPropertyDescriptor(merged.data.flows, '__proto__')!.value;
    expect(mergedFlow.nodes[0].data.label).toBe('Draft');
    expect(Object.getOwnPropertyDescriptor(mergedFlow.nodes[1].data, 'constructor')?.value).toBe('kept');
    expect(Object.getPrototypeOf(merged.data.flows)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).nodes).toBeUndefined();
  });
});

describe('mergeResultFiles', () => {
  const session = (draft: Project, extra: Record<string, string> = {}, blobConflicts: GitMergeSession['blobConflicts'] = []): GitMergeSession => {
    const files = Object.fromEntries(projectToSharedFiles(draft));
    return {
      base: { refName: 'base', commit: 'b0', files: {}, blobIds: {} },
      main: { refName: 'origin/main', commit: 'm1', files: {}, blobIds: {} },
      draft: { refName: 'HEAD', commit: 'd1', files: { ...files, ...extra }, blobIds: {} },
      baseBranch: 'main',
      draftBranch: 'quillmark/x',
      mergeInProgress: false,
      blobConflicts,
    };
  };

  it('lists a renamed variable set in both lists, and a flow Main deleted; never a document or an editor file', () => {
    const withCellar = side(base, (p) =>
      Object.defineProperty(p.data.flows, 'f2', { value: { id: 'f2', name: 'Cellar', nodes: [node('X', 'x')], edges: [] }, enumerable: true, writable: true, configurable: true }),
    );
    const main = side(withCellar, (p) => {
      p.data.variableSets[0].name = 'Quest';
      delete (p.data.flows as Record<string, unknown>).f2;
    });
    const draft = side(withCellar, label('A', 'Draft A'));
    const plan = buildMergePlan(withCellar, main, draft);
    const extra = { 'documents/notes.json': '{}', '.vscode/mcp.json': '{}', 'assets/sheet.json': '{}' };
    const result = mergeResultFiles(session(draft, extra), plan, {});
    const written = result.files.map((f) => f.relativePath);
    const oldSet = Object.keys(Object.fromEntries(projectToSharedFiles(draft))).find((p) => p.startsWith('variables/'))!;
    const newSet = written.find((p) => p.startsWith('variables/'))!;
    expect([oldSet, newSet]).toEqual(['variables/Gameplay/gameplay.variables.json', 'variables/Quest/quest.variables.json']);
    expect(result.deletedPaths).toEqual(['flows/f2.json', oldSet]);
    expect(written).toEqual([...written].sort((a, b) => a.localeCompare(b)));
    for (const path of Object.keys(extra)) {
      expect(written).not.toContain(path);
      expect(result.deletedPaths).not.toContain(path);
    }
    expect(written).not.toContain('.quillmark/private-notes.json');
    const merged = projectFromFiles(Object.fromEntries(result.files.map((f) => [f.relativePath, f.contents])));
    expect([merged.data.variableSets[0].name, card(merged, 'A').data.label, Object.keys(merged.data.flows)]).toEqual(['Quest', 'Draft A', ['f1']]);
  });

  it('needs a side for every whole-file conflict, in the session order', () => {
    const plan = plan3(none, none);
    const blobs = [{ relativePath: 'assets/b.png' }, { relativePath: 'assets/a.png' }];
    expect(code(() => mergeResultFiles(session(base, {}, blobs), plan, { 'assets/b.png': 'main' }))).toBe('UNRESOLVED_CONFLICTS');
    expect(mergeResultFiles(session(base, {}, blobs), plan, { 'assets/b.png': 'main', 'assets/a.png': 'draft' }).blobResolutions).toEqual([
      { relativePath: 'assets/b.png', side: 'main' },
      { relativePath: 'assets/a.png', side: 'draft' },
    ]);
  });

  it.each([
    ['project.json', true],
    ['variables/set/set.variables.json', true],
    ['variables/set/deeper/x.variables.json', false],
    ['variables/variables.json', true],
    ['variables.json', true],
    ['assets.json', true],
    ['asset-folders.json', true],
    ['document-folders.json', true],
    ['assets/assets.json', true],
    ['assets/asset-folders.json', true],
    ['documents/document-folders.json', true],
    ['story/story-cards.json', true],
    ['flows/f.json', true],
    ['flows/sub/f.json', false],
    ['templates/t.json', true],
    ['entities/e.json', true],
    ['sketches/s.json', true],
    ['documents/notes.json', false],
    ['assets/data.json', false],
    ['.vscode/mcp.json', false],
    ['.quillmark/private-notes.json', false],
  ])('project data file %s: %s', (path, expected) => {
    expect(isProjectDataFile(path)).toBe(expected);
  });
});

describe('checkDraftIncluded', () => {
  const move = (x: number) => (p: Project) => void (card(p, 'A').position = { x, y: 0 });
  it.each([
    ['only save times changed', (p: Project) => void (p.meta.updatedAt = '2026-05-05T00:00:00.000Z'), none, true, 0],
    ['a label Main has too', label('A', 'New'), label('A', 'New'), true, 1],
    ['a move Main does not have', move(50), none, false, 1],
    ['a move Main overrode', move(50), move(80), true, 1],
    ['a move of a card Main deleted', move(50), (p: Project) => void (flow(p).nodes = flow(p).nodes.filter((n) => n.id !== 'A')), false, 1],
    ['a card added and held unchanged by Main', (p: Project) => void flow(p).nodes.push(node('D', 'New')), (p: Project) => void flow(p).nodes.push(node('D', 'New')), true, 5],
  ])('%s', (_name, draftEdit, mainEdit, complete, total) => {
    const report = checkDraftIncluded(base, side(base, mainEdit), side(base, draftEdit));
    expect([report.complete, report.totalChanges]).toEqual([complete, total]);
    expect(report.presentChanges).toBe(total - report.missingChanges.length);
  });

  it('reports an entity the Draft deleted and Main kept with Main\'s value only', () => {
    const report = checkDraftIncluded(base, base, side(base, (p) => void (p.data.entities = p.data.entities.filter((e) => e.id !== 'F'))));
    expect(report.missingChanges).toEqual([{ path: ['data', 'entities', 'F'], mainValue: base.data.entities[1] }]);
  });

  it('reports each leaf of a card Main lacks', () => {
    const report = checkDraftIncluded(base, base, side(base, (p) => void flow(p).nodes.push(node('D', 'New'))));
    expect(report.missingChanges.map((c) => c.path.slice(5).join('/'))).toEqual(['data/content', 'data/label', 'id', 'kind', 'position']);
  });
});

describe('close decision and merge flow', () => {
  const report = (paths: string[][]) => ({ complete: paths.length === 0, totalChanges: 9, presentChanges: 9 - paths.length, missingChanges: paths.map((path) => ({ path })) });
  it.each([
    [true, false, null, { kind: 'proven' }],
    [false, true, null, { kind: 'proven' }],
    [false, false, report([]), { kind: 'semantic' }],
    [
      false,
      false,
      report([['data', 'flows', 'f', 'nodes'], ['data', 'storyCards'], ['data', 'flows', 'g'], ['data', 'entities'], ['data', 'variableSets'], ['data', 'assetFolders'], ['meta', 'name'], ['schemaVersion']]),
      { kind: 'confirmDiscard', domains: ['flows', 'story', 'entities', 'variables', 'assets', 'project'] },
    ],
  ])('normal %s, tree %s', (normal, tree, inclusion, expected) => {
    expect(closeDecision(normal, tree, inclusion)).toEqual(expected);
  });

  it('counts a local-only close as closed', () => {
    expect(closeSucceeded({ success: false, stdout: 'DRAFT_CLOSED_LOCALLY', stderr: 'x' })).toBe(true);
    expect(closeSucceeded({ success: false, stdout: 'DRAFT_CLOSED_LOCALLY\n', stderr: '' })).toBe(false);
  });

  it('applies only when nothing remains', () => {
    const resolving = mergeFlowReducer(initialMergeFlow, { type: 'resolve', semanticRemaining: 1, blobRemaining: 0 });
    expect(code(() => mergeFlowReducer(resolving, { type: 'apply' }))).toBe('UNRESOLVED_CONFLICTS');
    const ready = mergeFlowReducer(resolving, { type: 'resolved', semanticRemaining: 0, blobRemaining: 0 });
    expect(mergeFlowReducer(ready, { type: 'apply' })).toMatchObject({ phase: 'applying', canApply: false });
    expect(mergeFlowReducer(ready, { type: 'mergeInProgress' })).toMatchObject({ phase: 'recovery', canContinue: true, canAbort: true });
  });
});
