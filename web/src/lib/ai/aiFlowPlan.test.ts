// Reading AI flow plans and resolving their names and values.
import { describe, expect, it } from 'vitest';
import {
  buildPlanCardData,
  collectImplicitVariables,
  createPlanResources,
  parseAiFlowPlan,
  resolveEdgeEndpoint,
  resolvePlanVariable,
  type AiPlanWarning,
} from './aiFlowPlan';
import { aiFlowProject } from './__fixtures__/aiFlowProject';

const { project, cellar } = aiFlowProject();
const plan = (nodes: unknown[], extra: Record<string, unknown> = {}) => ({ nodes, ...extra });

describe('reading a plan', () => {
  it.each([
    ['an array', [{ ref: 'a', kind: 'hub' }], 'INVALID_PLAN'],
    ['null', null, 'INVALID_PLAN'],
    ['no nodes', {}, 'EMPTY_PLAN'],
    ['an empty node list', plan([]), 'EMPTY_PLAN'],
    ['only a note', plan([{ ref: 'a', kind: 'note' }]), 'EMPTY_PLAN'],
    ['only a group and a numeric ref', plan([{ ref: 'g', kind: 'group' }, { ref: 7, kind: 'hub' }]), 'EMPTY_PLAN'],
  ])('refuses %s', (_name, value, code) => {
    expect(() => parseAiFlowPlan(value)).toThrow(code);
  });

  it('keeps usable entries, reads wrong types as absent and ignores unknown keys', () => {
    const read = parseAiFlowPlan(
      plan(
        [
          { ref: 7, kind: 'hub' },
          'not a card',
          { ref: ' a ', kind: 'dialogue', label: 5, content: '  Hi  ', extra: true },
          { ref: '__proto__', kind: 'hub', label: 'Proto' },
        ],
        {
          edges: [{ source: 'a', target: '' }, { source: 'a', target: '__proto__', sourceHandle: 3, label: ' go ' }, 4],
          anchor: { existingNodeId: 'node_start', newNodeRef: '' },
          newResources: { variables: [{ name: ' ' }, { name: 'x', defaultValue: null }], entities: 'no' },
        },
      ),
    );
    expect(read.nodes).toEqual([
      { ref: 'a', kind: 'dialogue', content: 'Hi' },
      { ref: '__proto__', kind: 'hub', label: 'Proto' },
    ]);
    expect(read.edges).toEqual([{ source: 'a', target: '__proto__', label: 'go' }]);
    expect(read.anchor).toBeUndefined();
    expect(read.newResources).toEqual({ variables: [{ name: 'x', defaultValue: null }] });
  });

  it('reads a node whose JSON carries a "__proto__" key as data, not as a prototype', () => {
    const read = parseAiFlowPlan(JSON.parse('{"nodes":[{"ref":"a","kind":"condition","condition":{"__proto__":{"taskLabel":"Find the key"}}}]}'));
    const warnings: AiPlanWarning[] = [];
    const data = buildPlanCardData(project, cellar, read.nodes[0], read.nodes, warnings);
    expect(data.condition).toBeUndefined();
    expect(warnings.map((w) => w.kind)).toEqual(['condition_no_test_configured']);
  });
});

describe('card data by kind', () => {
  const build = (node: Record<string, unknown>) => {
    const read = parseAiFlowPlan(plan([node]));
    const warnings: AiPlanWarning[] = [];
    return { data: buildPlanCardData(project, cellar, read.nodes[0], read.nodes, warnings), warnings: warnings.map((w) => w.message) };
  };

  it.each([
    ['quantity 2.5', { kind: 'inventory', inventory: { entityName: 'lantern', quantity: 2.5 } }, 'inventory', { operation: 'give', entityId: 'entity_lantern', quantity: 3 }],
    ['quantity -4, take', { kind: 'inventory', inventory: { operation: 'take', entityName: 'Lantern', quantity: -4 } }, 'inventory', { operation: 'take', entityId: 'entity_lantern', quantity: 1 }],
    ['volume 140', { kind: 'audio', audio: { assetName: 'drip', volume: 140 } }, 'audio', { audioType: 'sfx', assetId: 'asset_drip', volume: 100, fadeSeconds: 0 }],
    ['volume null', { kind: 'audio', audio: { audioType: 'bgm', volume: null, fadeSeconds: 2.4 } }, 'audio', { audioType: 'bgm', assetId: null, volume: 0, fadeSeconds: 2 }],
    ['volume missing', { kind: 'audio', audio: {} }, 'audio', { audioType: 'sfx', assetId: null, volume: 100, fadeSeconds: 0 }],
    ['duration 0', { kind: 'timer', timer: { duration: 0, unit: 'Turns' } }, 'timer', { duration: 1, unit: 'seconds', timedChoiceSeconds: 0 }],
    ['duration 2.5', { kind: 'timer', timer: { duration: 2.5, unit: 'days', timedChoiceSeconds: '4.6' } }, 'timer', { duration: 2.5, unit: 'days', timedChoiceSeconds: 5 }],
    ['a timed choice too large to store', { kind: 'timer', timer: { duration: '1e400', timedChoiceSeconds: '1e400' } }, 'timer', { duration: 1, unit: 'seconds', timedChoiceSeconds: 0 }],
    ['puzzle without a type', { kind: 'puzzle', content: 'Wires', puzzle: { puzzleType: 'maze' } }, 'puzzle', { puzzleType: 'logicMinigame', requirements: [], description: 'Wires', solution: '' }],
    ['a numeric trigger value', { kind: 'trigger', trigger: { eventName: 'ring', parameters: [{ key: 'n', value: 3 }, { value: 'x' }] } }, 'trigger', { eventName: 'ring', parameters: [{ key: 'n', value: '' }] }],
  ])('%s', (_name, node, key, expected) => {
    expect(build({ ref: 'a', label: 'Card', ...node }).data[key]).toEqual(expected);
  });

  it('an inventory card without its object gives one of no item and names the item "?"', () => {
    const { data, warnings } = build({ ref: 'inv', kind: 'inventory' });
    expect(data.inventory).toEqual({ operation: 'give', entityId: null, quantity: 1 });
    expect(warnings).toEqual(['Inventory "inv": item "?" not found']);
  });

  it('reports the findings of each kind in the order met', () => {
    expect(build({ ref: 'd', kind: 'dialogue', speakerEntityName: 'Nobody' }).warnings).toEqual([
      'Dialogue "": speaker "Nobody" not found',
      'Dialogue "d" has no spoken line (empty content) — check before applying',
    ]);
    expect(build({ ref: 'c', kind: 'condition' }).warnings).toEqual([
      'Condition "c": missing condition object in AI plan',
      'Condition "c" has no test configured',
    ]);
    expect(build({ ref: 'i', kind: 'instruction', instruction: { taskLabel: 'Nowhere', taskState: 'completed' } }).warnings).toEqual([
      'Instruction: task "Nowhere" not found yet',
      'Instruction "i" has no operation configured',
    ]);
    expect(build({ ref: 't', kind: 'task', taskState: 'done' }).data.taskState).toBe('notStarted');
    expect(build({ ref: 't', kind: 'task' }).data.taskState).toBe('active');
    expect(build({ ref: 'a', kind: 'audio', label: 'Rain', audio: { assetName: 'Thunder' } }).warnings).toEqual(['Audio "Rain": asset "Thunder" not found']);
  });

  it('a task test differing only in case and spaces references the card with "==" whatever the operator', () => {
    const { data } = build({ ref: 'c', kind: 'condition', condition: { taskLabel: 'FIND THE KEY  ', operator: '>', value: 'completed' } });
    expect(data.condition).toEqual({ variableId: null, ref: { kind: 'task', nodeId: 'node_task' }, operator: '==', value: 'completed' });
  });

  it('a variable test reads its value as the variable type', () => {
    expect(build({ ref: 'c', kind: 'condition', condition: { variableQualifiedName: 'Economy.gold', operator: '>=', value: '9.5' } }).data.condition).toEqual(
      { variableId: 'var_gold', ref: null, operator: '>=', value: 10 },
    );
    expect(build({ ref: 'i', kind: 'instruction', instruction: { variableQualifiedName: 'Gameplay.has_key', operation: 'toggle', value: 'true' } }).data.instruction).toEqual(
      { variableId: 'var_key', ref: null, operation: 'set', value: true },
    );
  });
});

describe('variable names', () => {
  it.each([
    ['the exact qualified name', 'Economy.gold', 'var_gold'],
    ['a space in place of the dot', 'Economy gold', 'var_gold'],
    ['an underscore in place of the dot', 'Economy_gold', 'var_gold'],
    ['another set, one variable of that name', 'Wallet.gold', 'var_gold'],
    ['no such set, one variable of that name', 'Nowhere.met_pip', 'var_met'],
    ['a difference in case in the set only (rule 3 ignores the set)', 'economy.gold', 'var_gold'],
    ['a difference in case', 'Economy.Gold', undefined],
    ['a difference in case in the name', 'Gameplay.mood', undefined],
    ['a bare name', 'gold', undefined],
    ['empty text', '  ', undefined],
  ])('%s', (_name, text, id) => {
    expect(resolvePlanVariable(project, text)?.id).toBe(id);
  });
});

describe('new variables and items', () => {
  it('creates a variable in the named set, else the first, as its identifier form and a known type', () => {
    const warnings: AiPlanWarning[] = [];
    const out = createPlanResources(
      project,
      {
        variables: [
          { setName: 'flags', name: 'Lamp lit', type: 'Boolean', defaultValue: '7' },
          { setName: 'Missing', name: 'coins' },
          { setName: 'Economy', name: 'GOLD' },
        ],
      },
      true,
      warnings,
    );
    expect(out.newVariables.map((v) => [v.setId, v.name, v.type, v.defaultValue])).toEqual([
      ['varset_f', 'Lamp_lit', 'integer', 7],
      ['varset_g', 'coins', 'integer', 0],
    ]);
    expect(out.previews).toEqual([
      { kind: 'variable', label: 'Flags.Lamp_lit', detail: 'integer = 7' },
      { kind: 'variable', label: 'Gameplay.coins', detail: 'integer = 0' },
    ]);
    expect(warnings.map((w) => w.message)).toEqual(['Variable "Economy.GOLD" already exists — skipped create']);
    expect(out.project.data.variables).toHaveLength(6);
    expect(project.data.variables).toHaveLength(4);
  });

  it('creates one item of two whose names differ only in case, and none of an unknown template', () => {
    const warnings: AiPlanWarning[] = [];
    const out = createPlanResources(
      project,
      {
        entities: [
          { templateName: 'Item', displayName: 'Main fuse', description: 'Heavy.' },
          { templateName: 'item', displayName: 'MAIN FUSE' },
          { templateName: 'Vehicle', displayName: 'Cart' },
        ],
      },
      true,
      warnings,
    );
    expect(out.newEntities.map((e) => e.data.name)).toEqual(['Main fuse']);
    expect(out.newEntities[0].data.description).toBe('Heavy.');
    expect(warnings.map((w) => w.kind)).toEqual(['entity_already_exists', 'entity_template_not_found']);
  });

  it('with creation off creates nothing and says so once', () => {
    const warnings: AiPlanWarning[] = [];
    const out = createPlanResources(project, { variables: [{ name: 'a' }], entities: [{ templateName: 'Item', displayName: 'b' }] }, false, warnings);
    expect(out.project).toBe(project);
    expect(warnings.map((w) => w.kind)).toEqual(['resource_create_disabled']);
  });

  it('collects the unknown variables the cards test or change, once each', () => {
    const read = parseAiFlowPlan(
      plan([
        { ref: 'c', kind: 'condition', condition: { variableQualifiedName: 'Economy.toll', operator: '>=', value: 10 } },
        { ref: 'i', kind: 'instruction', instruction: { variableQualifiedName: 'Other.toll', operation: 'subtract', value: 2.5 } },
        { ref: 'j', kind: 'instruction', instruction: { variableQualifiedName: 'lamp on', value: true } },
        { ref: 'k', kind: 'instruction', instruction: { variableQualifiedName: 'Economy.gold', value: 1 } },
      ]),
    );
    expect(collectImplicitVariables(project, undefined, read.nodes, false)).toBeUndefined();
    const resources = collectImplicitVariables(project, undefined, read.nodes, true);
    expect(resources).toEqual({
      variables: [
        { setName: 'Economy', name: 'toll', type: 'integer', defaultValue: 10 },
        { name: 'lamp_on', type: 'boolean', defaultValue: true },
      ],
    });
    const out = createPlanResources(project, resources, true, []);
    expect(out.previews.map((p) => p.label)).toEqual(['Economy.toll', 'Gameplay.lamp_on']);
  });
});

describe('connection ends', () => {
  const ids = cellar.nodes.map((n) => n.id);
  const refs = new Map([['a', 'node_new1'], ['__proto__', 'node_new2']]);
  const branch = { sourceId: 'node_answer', targetId: 'node_matches' };
  it.each([
    ['a card id', 'node_task', undefined, 'node_task'],
    ['a plan ref', 'a', undefined, 'node_new1'],
    ['the ref "__proto__"', '__proto__', undefined, 'node_new2'],
    ['an id cut short with "…"', 'node_ans…', undefined, 'node_answer'],
    ['an id cut short with "..."', 'node_mat...', undefined, 'node_matches'],
    ['an id with extra characters', 'node_task_2', undefined, 'node_task'],
    ['"source" in branch mode', 'source', branch, 'node_answer'],
    ['"targetId" in branch mode', 'targetId', branch, 'node_matches'],
    ['"source" in build mode', 'source', undefined, undefined],
    ['an unknown text', 'b', undefined, undefined],
    ['"constructor"', 'constructor', undefined, undefined],
  ])('%s', (_name, text, endpoints, expected) => {
    expect(resolveEdgeEndpoint(text, refs, ids, endpoints)).toBe(expected);
  });
});
