import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Asset, Entity, EntityTemplate, FlowGraph, Project } from '@/lib/model/types';
import { demoProject, DEMO_MAIN_FLOW_ID } from '@/lib/simulation/__fixtures__/demoProject';
import { cond, edge, flow, node, project, variable } from '@/lib/simulation/__fixtures__/flows';
import {
  buildChatSystemPrompt, cardDetailText, cardSummaryLine, cardTypeGuide, cardTypeGuides, compactCardLine, describeCardRef,
  describeConditionForAi, describeInstructionForAi, edgeLine, findCardInProject, flowSemanticsText, fullFlowGraphText,
} from './projectContext';

// Golden texts of the demo project. To accept a deliberate change, run with
// QM_UPDATE_GOLDEN=1 and read the diff before committing.
const golden = (name: string, actual: string) => {
  const file = path.join(__dirname, '__golden__', name);
  if (process.env.QM_UPDATE_GOLDEN === '1') writeFileSync(file, `${actual}\n`);
  expect(actual).toBe(readFileSync(file, 'utf8').replace(/\n$/, ''));
};

const PIP_FLOW = 'flow_b9596087-0d25-4201-a2cd-1ee43c7fe7c1';
const RIDDLE = 'node_41f8b847-21b8-4ecb-a55d-ab2176d5fb0e';
const LAMP = 'node_89381eb9-763d-49b7-9d78-ad10a908590e';

describe('the demo project as the chat sees it', () => {
  const demo = demoProject();
  it('the chat prompt with Pip on the Stairs open, two cards pinned and kinds asked', () => {
    const prompt = buildChatSystemPrompt(demo, PIP_FLOW, [RIDDLE, 'node_gone', LAMP], ['condition', 'condition', 'note']);
    golden('chatPrompt.demoPip.txt', prompt);
    expect(prompt.startsWith("You are Quillmark's narrative design assistant.")).toBe(true);
    expect(prompt).toContain('=== Full flow graph: "Pip on the Stairs"');
    // The lamp card of Main is described within Main.
    expect(prompt).toContain('Flow: "Main" (');
    expect(prompt.split('\n--- condition ---\n')).toHaveLength(2);
    expect(prompt.endsWith('\n--- note ---\nnote')).toBe(true);
  });
  it('the full graph text of Main', () => {
    golden('flowGraph.demoMain.txt', fullFlowGraphText(demo, demo.data.flows[DEMO_MAIN_FLOW_ID]));
  });
});

/** A small project with entities, assets and variables to resolve. */
function world(flows: FlowGraph[]): Project {
  const p = project(flows, [variable('trust', 'integer', 0), { ...variable('orphan', 'boolean', false), setId: 'set_gone' }]);
  const template: EntityTemplate = { id: 'tpl_char', name: 'Character', fields: [{ key: 'name', label: 'Name', type: 'string' }] } as unknown as EntityTemplate;
  const entities: Entity[] = [
    { id: 'ent_pip', templateId: 'tpl_char', data: { name: 'Pip' } },
    { id: 'ent_lost', templateId: 'tpl_missing', data: { name: 'Nobody' } },
  ];
  const assets = [{ id: 'snd_rain', folderId: 'f', name: 'rain.ogg', kind: 'audio', mimeType: 'audio/ogg', filePath: '', createdAt: '' }] as Asset[];
  return { ...p, data: { ...p.data, entityTemplates: [template], entities, assets } };
}

describe('card lines and details', () => {
  const timer = (seconds: number) => node('t', 'timer', { label: 'Wait', timer: { duration: 3, unit: 'turns', timedChoiceSeconds: seconds } });
  it.each([
    ['timer with a timed choice', timer(5), 'wait 3 turns, timedChoice=5s', ['Timed choice: enabled (5s limit before TIMEOUT branch)', 'Outputs: right (normal path), timeout (lower right, fires after 5s choice limit).']],
    ['plain timer', timer(0), 'wait 3 turns', ['Timed choice: disabled (simple delay only)', 'Outputs: right (after delay completes).']],
    ['dialogue with only speakerEntityId', node('d', 'dialogue', { speakerEntityId: 'ent_pip' }), 'speaker=Pip', ['Scene cast: Pip']],
    ['dialogue whose speaker template is gone: the id', node('d', 'dialogue', { speakerEntityId: 'ent_lost', voiceAssetId: 'snd_rain' }), 'speaker=ent_lost vo=rain.ogg', ['Scene cast: ent_lost', 'Voice-over file: rain.ogg']],
    ['dialogue resolving nothing', node('d', 'dialogue', { speakerEntityId: 'ent_none' }), null, []],
    ['inventory', node('i', 'inventory', { inventory: { operation: 'give', entityId: 'ent_none', quantity: 2 } }), 'give 2× ?', ['Operation: give 2× (no item selected)']],
    ['audio', node('a', 'audio', { audio: { audioType: 'bgm', assetId: 'snd_rain', volume: 70, fadeSeconds: 2 } }), 'bgm rain.ogg vol=70', ['Type: bgm, asset: rain.ogg, volume: 70, fade: 2s']],
    ['audio without asset', node('a', 'audio', { audio: { audioType: 'sfx', assetId: null, volume: 5, fadeSeconds: 0 } }), 'sfx no asset vol=5', ['Type: sfx, asset: (none), volume: 5, fade: 0s']],
    ['trigger blank', node('g', 'trigger', { trigger: { eventName: '  ', parameters: [{ key: '', value: '' }, { key: 'wave', value: '3' }] } }), 'event=(empty)', ['Event: (empty)', 'Parameters: wave=3']],
    ['trigger without data', node('g', 'trigger'), 'event=(empty)', []],
    ['puzzle without data', node('p', 'puzzle'), null, []],
    ['task default state', node('k', 'task'), 'state=notStarted', ['Task state (editor default): notStarted']],
    ['unlinked flow', node('f', 'flow'), 'nested=(unlinked)', ['Nested flow: not linked yet.']],
    ['condition on a variable of a missing set', node('c', 'condition', cond('orphan', '==', true)), 'if Global.orphan (boolean) == true', ['Condition: Global.orphan (boolean) == true', 'Outputs: true (upper right), false (lower right).']],
    ['condition without data', node('c', 'condition'), 'if not configured', ['Condition: not configured']],
    ['note', node('n', 'note', { content: 'Remember the rain.' }), null, ['Content: Remember the rain.']],
  ])('%s', (_name, card, summary, details) => {
    const f = flow([card]);
    const p = world([f]);
    expect(cardSummaryLine(p, f, card)).toBe(summary);
    const text = cardDetailText(p, f, card);
    for (const line of details) expect(text.split('\n')).toContain(line);
    expect(text).toContain('Connections: none in this flow.');
    expect(text.endsWith(`Card type guide:\n${cardTypeGuide(card.kind)}`)).toBe(true);
  });

  it('state texts: task and clue references, instructions by operation, unknown cards', () => {
    const f = flow([node('quest', 'task', { label: 'Find the key' }), node('hint', 'clue', { label: ' ' })]);
    const other = { ...flow([node('far', 'hub', { label: 'Far' })], [], 'flow_2'), name: 'Side' };
    const p = world([f, other]);
    expect(describeConditionForAi(p, cond(null, '==', 'completed', { kind: 'task', nodeId: 'quest' }).condition)).toBe('task "Find the key" (task in flow "Main") state == completed');
    expect(describeConditionForAi(p, cond('trust', '>=', 2).condition)).toBe('Game.trust (integer) >= 2');
    expect(describeConditionForAi(p, cond('nope', '>=', 2).condition)).toBe('variable not set');
    const ins = (operation: string, value: unknown, ref: unknown = null, variableId: string | null = 'trust') => ({ variableId, ref, operation, value }) as never;
    expect(describeInstructionForAi(p, ins('add', 1))).toBe('add Game.trust += 1');
    expect(describeInstructionForAi(p, ins('subtract', 2))).toBe('subtract Game.trust -= 2');
    expect(describeInstructionForAi(p, ins('set', 'x'))).toBe('set Game.trust = "x"');
    expect(describeInstructionForAi(p, ins('set', true, { kind: 'clue', nodeId: 'hint' }))).toBe('mark collected clue "Untitled" (clue in flow "Main")');
    expect(describeInstructionForAi(p, ins('set', false, { kind: 'clue', nodeId: 'gone' }))).toBe('mark not collected clue unknown node gone');
    expect(describeInstructionForAi(p, undefined)).toBe('not configured');
    expect(describeCardRef(p, 'far', f)).toBe('"Far" (hub in flow "Side")');
    expect(describeCardRef(p, 'quest', f)).toBe('"Find the key" (task)');
    expect(findCardInProject(p, 'far')?.flowName).toBe('Side');
    expect(findCardInProject(p, 'gone')).toBeNull();
  });

  it('connections in details, compact lines and edge lines', () => {
    const f = flow(
      [node('a', 'condition', { label: 'Gate', ...cond('trust', '>', 1), content: 'x'.repeat(130) }), node('b', 'hub', { label: 'Yes' }), node('c', 'hub', { label: 'No' })],
      [edge('a', 'b', { sourceHandle: 'true', label: 'Trusted' }), edge('a', 'c', { sourceHandle: 'false' }), edge('c', 'ghost')],
    );
    const p = world([f]);
    const detail = cardDetailText(p, f, f.nodes[0]).split('\n');
    expect(detail).toEqual(expect.arrayContaining(['Outgoing connections:', '  → via "true" to "Yes" (hub) label="Trusted"', '  → via "false" to "No" (hub)']));
    expect(detail).not.toContain('Incoming connections:');
    expect(cardDetailText(p, f, f.nodes[2]).split('\n')).toEqual(
      expect.arrayContaining(['  ← from "Gate" (condition) (target handle "left")', '  → via "right" to unknown node ghost']),
    );
    expect(compactCardLine(p, f, f.nodes[0])).toBe(`[a] condition "Gate" | if Game.trust (integer) > 1 | text: ${'x'.repeat(120)}… | out: true→[b] "Yes", false→[c] "No"`);
    expect(compactCardLine(p, f, f.nodes[1])).toBe('[b] hub "Yes" | out: (none)');
    expect(compactCardLine(p, f, f.nodes[2])).toBe('[c] hub "No" | out: right→[ghost] "ghost"');
    expect(edgeLine(f, f.edges[0])).toBe('[a] "Gate" --true--> [b] "Yes" "Trusted"');
    expect(edgeLine(f, f.edges[2])).toBe('[c] "No" --right--> [ghost] "ghost"');
  });

  it('a detail text past 2,000 characters is cut there with "…"', () => {
    const card = node('n', 'puzzle', { content: 'c'.repeat(900), puzzle: { puzzleType: 'codePassword', requirements: [], description: 'd'.repeat(500), solution: 's'.repeat(300) } });
    const f = flow([card]);
    const text = cardDetailText(world([f]), f, card);
    expect(text).toHaveLength(2001);
    expect(text.endsWith('…')).toBe(true);
    expect(text).toContain(`Content: ${'c'.repeat(800)}…`);
    expect(text).toContain(`Player-facing description: ${'d'.repeat(400)}…`);
  });
});

describe('the full flow graph text', () => {
  it('an empty flow: zero counts, no entry, no edge list, the empty-flow warning', () => {
    const f = flow([]);
    const text = fullFlowGraphText(world([f]), f);
    const lines = text.split('\n');
    expect(lines.slice(0, 4)).toEqual(['=== Full flow graph: "Main" (id: flow_main) ===', 'Cards: 0, edges: 0', '', 'Cards (compact):']);
    expect(text).not.toContain('Heuristic entry');
    expect(text).not.toContain('Edge list:');
    const checks = lines.slice(lines.indexOf('Automated structure checks:') + 1);
    expect(checks[0].startsWith('- [WARNING] ')).toBe(true);
    expect(checks[1]).toBe('');
  });

  it('names the parent flow and the entry card', () => {
    const parent = { ...flow([], [], 'flow_p'), name: 'Act I' };
    const f = { ...flow([node('s', 'hub', { label: 'Start' }), node('e', 'hub', { label: 'End' })], [edge('s', 'e')], 'flow_c'), parentFlowId: 'flow_p' };
    const text = fullFlowGraphText(world([parent, f]), f);
    expect(text.split('\n').slice(1, 4)).toEqual(['Cards: 2, edges: 1', 'Parent flow: "Act I"', 'Heuristic entry: [s] "Start" (hub)']);
    expect(text).toContain('Edge list:\n- [s] "Start" --right--> [e] "End"');
  });

  it('a flow past 16,000 characters keeps its header and as many card lines as fit', () => {
    const cards = Array.from({ length: 400 }, (_, i) => node(`card_${i}`, 'hub', { label: `Card number ${i}`, content: 'A long line of story text. '.repeat(3) }));
    const f = flow(cards, cards.slice(1).map((c, i) => edge(cards[i].id, c.id)));
    const text = fullFlowGraphText(world([f]), f);
    expect(text.length).toBeLessThanOrEqual(16000);
    expect(text.startsWith('=== Full flow graph: "Main" (id: flow_main) ===\nCards: 400, edges: 399\nHeuristic entry: [card_0] "Card number 0" (hub)\n\nCards (compact):\n- [card_0] hub')).toBe(true);
    expect(text.endsWith('\n… (flow truncated — 400 cards total)')).toBe(true);
    expect(text).not.toContain('Edge list:');
  });
});

describe('the chat system prompt', () => {
  it('without a flow it ends after the project lines; unknown pinned ids are skipped', () => {
    const f = flow([node('a', 'hub', { label: 'A' })]);
    const p = world([f]);
    const prompt = buildChatSystemPrompt(p, null, ['nope']);
    expect(prompt.endsWith('Project: Test\nEntities: 2\nVariables: 2\nVariable sets: Game')).toBe(true);
    expect(buildChatSystemPrompt(p, 'flow_deleted', [])).toBe(prompt);
    expect(prompt).toContain(`\n\n${flowSemanticsText}\n\n`);
    const withCard = buildChatSystemPrompt(p, null, ['a'], ['hub']);
    expect(withCard).toContain('=== Context cards attached to this chat (full detail) ===\n\n---\nCard id: a\n');
    expect(withCard.endsWith(`=== Card type guides (user asked about these types) ===\n\n--- hub ---\n${cardTypeGuides.hub}`)).toBe(true);
  });

  it('every guide opens with its fixed title line; the semantics text covers twelve kinds', () => {
    expect(Object.keys(cardTypeGuides)).toHaveLength(14);
    expect(cardTypeGuide('group').split('\n')[0]).toBe('GROUP (editor organization)');
    expect(cardTypeGuide('outputPin').split('\n')[0]).toBe('OUTPUT PIN (nested flow exit)');
    expect(flowSemanticsText.split('\n').filter((l) => l.startsWith('- '))).toHaveLength(12);
  });
});
