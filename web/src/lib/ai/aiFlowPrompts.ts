/**
 * The system prompts and user messages of AI flow building and AI branch
 * building, with the JSON plan contract they state. Pure text builders over
 * a project snapshot; English whatever the interface language.
 */
import type { FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { entityDisplayName } from '@/lib/model/entities';
import { qualifiedVariableNames } from '@/lib/model/variables';
import { cardLabel } from '@/lib/simulation/structureChecks';
import { cardSummaryLine, cardTypeGuide, flowSemanticsText, fullFlowGraphText } from './projectContext';
import { buildMentionAppendix } from './mentions';
import { aiPlanKindsForFlow } from './aiFlowPlan';

const lines = (...parts: string[]) => parts.join('\n');

export const flowDesignRules = lines(
  '',
  '=== Design rules (follow strictly) ===',
  '1. A condition card always has a complete "condition" object, never just a label. Test a variable with "variableQualifiedName", "operator" and "value", using a qualified name exactly as the project list spells it. Edges leaving a condition use sourceHandle "true" or "false" and nothing else.',
  '2. An instruction card always has a complete, non-empty "instruction" object. Payments, costs and counters subtract (or add) a number on the instruction card itself — a bribe of 5 gold is an instruction on "Economy.gold" with operation "subtract" and value 5.',
  '3. Player choices (pay, bribe, refuse …) are dialogue cards whose "content" is the in-world text the player reads or picks. Branch with edges; an edge "label" may carry the choice text. A hub is not a choice menu: it shows the player nothing.',
  '4. Keep separate payment paths separate: full price and bribe are different branches, each with its own condition (for example gold >= 10 versus gold >= 5) and its own subtract instruction with the right amount. Never merge the two instructions into one card.',
  '5. Hub cards only merge paths or route silently after branches meet again; give each one a label for the reviewer (for example "After gate payment").',
  '6. The usual shape: dialogue (setup) → dialogue or hub (the choices) → condition (can the player afford it?) → instruction (apply the cost on TRUE) → dialogue (the outcome).',
  '7. Dialogue cards hold real scene or line text in "content", and "speakerEntityName" when a listed entity speaks. A conversation is a chain of dialogue cards joined by ordinary edges, one line per card, in plan order. The editor itself gathers every chain of two or more connected dialogue cards into one nested scene card, so do not build that nesting yourself and do not pack a whole conversation into one card. Every dialogue card has non-empty content that someone actually says or reads — never a title or topic card with empty content.',
  '8. Puzzle cards are for switchboard puzzles, passwords and logic challenges; use one where a puzzle gate fits instead of a chain of dialogue and conditions. Edges leaving a puzzle use "solved", "failed" or "locked" only. The "puzzle" object has "puzzleType", "description" (what the player sees) and "solution" (for the designer); an inventoryItem puzzle lists the items it needs in "requirements" by "entityName", using exact item display names.',
  '9. Task cards track a quest objective with "taskState" on the card (notStarted, active, completed, failed). Conditions and instructions name a task by its exact card label in "taskLabel". To complete a quest, preferably add a task card to the plan and then an instruction with that "taskLabel" and "taskState" "completed".',
  '10. Clue cards are hints the player can discover, with the player-facing text in "content"; conditions and instructions name them by label in "clueLabel", and so do puzzle requirements.',
  '11. Trigger cards are engine hooks: "trigger" { "eventName", "parameters": [{ "key", "value" }] }; they continue on the right handle.',
  '12. Inventory cards give or take items: "inventory" { "operation": "give" or "take", "entityName", "quantity" }, with exact entity display names.',
  '13. Timer cards are delays or timed choices: "timer" { "duration", "unit": "seconds", "turns" or "days", "timedChoiceSeconds" }. A "timedChoiceSeconds" above 0 adds the timeout handle; the timeout branch leaves with sourceHandle "timeout".',
  '14. Audio cards play a sound: "audio" { "audioType": "sfx", "bgm" or "voice", optional "assetName" from the asset list, "volume" from 0 to 100, "fadeSeconds" }.',
  '15. Flow cards are nested chapter containers and need only a label; their inner canvas opens when the user enters the card.',
  '16. outputPin cards exist only on nested canvases (inside a flow, dialogue or task card). Each is a named exit of the inner graph and needs a label; inner paths connect into the pin, and the parent card shows a matching output.',
  '17. Keep the graph coherent — usually 2 to 12 new cards — with unique "ref" strings (a, b, c or short names).',
  '18. Connectivity: name every new card in "edges". The graph must be reachable, with at least one edge fewer than there are new cards among the new refs (or an anchor to a pinned id). Orphan cards break the canvas.',
  '19. When pinned card ids are listed, include an "anchor" with "existingNodeId" = the pinned id and "newNodeRef" = the first new ref, or add an edge from that id to the entry ref.',
  '',
);

export const branchDesignRules = lines(
  '',
  '=== Branch design rules (follow strictly) ===',
  '1. You fill the gap between two existing cards: create only new intermediate cards, and never recreate the source or the target card.',
  '2. CRITICAL id rules: new cards carry short unique "ref" strings only (for example "a", "b", "chk", "pay"), never ids that begin with "node_". Name the two existing endpoints by the exact sourceId and targetId from the user message, copied character for character. Invented, shortened or placeholder card ids are forbidden.',
  '3. Connect the whole way through: from the source to the first new card(s) with an "anchor" whose "existingNodeId" is the sourceId, plus an edge from the sourceId to the first ref; and from the last new card(s) to the target with edges whose "target" is the targetId, for every path that should continue.',
  '4. A condition card always has a complete "condition" object; its outgoing edges use sourceHandle "true" or "false" only.',
  '5. An instruction card always has a complete "instruction" object ("variableQualifiedName", "operation" and "value", or "taskLabel" / "clueLabel"). Never an instruction card with only a label — when unsure, use a dialogue card instead.',
  '6. Puzzle cards are for switchboard puzzles, passwords and logic gates between the source and the target. Their outgoing edges use "solved", "failed" or "locked" only, and they carry a complete "puzzle" object ("puzzleType", "description", "solution", optional "requirements").',
  '7. Player choices are dialogue cards with edges — or a puzzle, where a challenge fits better than a chain of conditions.',
  '8. Keep separate payment paths separate: when the costs differ, each branch gets its own condition and its own instruction.',
  '9. Hub cards only merge paths before the target.',
  '10. Keep the graph coherent — usually 2 to 10 new cards. Every path should reach the target, merging through a hub where needed.',
  '11. Task, clue, trigger, inventory, timer, audio, flow and outputPin cards follow the same field rules as in flow building (see the card type reference).',
  '',
);

const flowBuildResourcesAllowed = lines(
  '',
  '=== Creating missing variables and items (ENABLED) ===',
  'When the plan needs variables or inventory items that do not exist yet, you may add a top-level "newResources" object.',
  'Create only what this flow needs, and prefer existing resources whenever one fits.',
  '{',
  '  "newResources": {',
  '    "variables": [',
  '      { "setName": "Gameplay", "name": "fuses_collected", "type": "integer", "defaultValue": 0 }',
  '    ],',
  '    "entities": [',
  '      { "templateName": "Item", "displayName": "Main fuse", "description": "A heavy ceramic fuse." }',
  '    ]',
  '  }',
  '}',
  'Refer to a created item by its exact "displayName" in puzzle requirements and inventory cards.',
  '',
);

const flowBuildResourcesStrict = lines(
  '',
  '=== Variables and items (strict) ===',
  'Use only the variables and entity display names listed above.',
  'Do not add "newResources": the user has not allowed creating new variables or items.',
  '',
);

const branchResourcesAllowed = lines(
  '',
  '=== Creating missing variables and items (ENABLED) ===',
  'You may add a "newResources" object for the variables and items this bridge needs; refer to created items by their exact "displayName".',
  '',
);

const branchResourcesStrict = lines(
  '',
  '=== Variables and items (strict) ===',
  'Use only existing project variables and entity names, and do not add "newResources".',
  '',
);

export const flowOutputContract = lines(
  '',
  '=== JSON output (return ONLY this object — no markdown fences, no prose before or after) ===',
  '{',
  '  "nodes": [',
  '    {',
  '      "ref": "a",',
  '      "kind": "flow" | "task" | "clue" | "puzzle" | "dialogue" | "trigger" | "inventory" | "timer" | "audio" | "condition" | "instruction" | "hub" | "outputPin",',
  '      "label": "short card title",',
  '      "content": "dialogue/clue/scene text",',
  '      "speakerEntityName": "dialogue only — exact entity display name",',
  '      "taskState": "task only — notStarted | active | completed | failed",',
  '      "condition": { ... },',
  '      "instruction": { ... },',
  '      "puzzle": { ... },',
  '      "trigger": { "eventName": "...", "parameters": [{ "key": "...", "value": "..." }] },',
  '      "inventory": { "operation": "give" | "take", "entityName": "...", "quantity": 1 },',
  '      "timer": { "duration": 5, "unit": "seconds" | "turns" | "days", "timedChoiceSeconds": 0 },',
  '      "audio": { "audioType": "sfx" | "bgm" | "voice", "assetName": "optional", "volume": 100, "fadeSeconds": 0 }',
  '    }',
  '  ],',
  '  "edges": [',
  '    {',
  '      "source": "ref or existing card id",',
  '      "target": "ref or existing card id",',
  '      "sourceHandle": "right" | "true" | "false" | "solved" | "failed" | "locked" | ...,',
  '      "targetHandle": "left" | "right" | ...,',
  '      "label": "optional edge label (e.g. choice text)"',
  '    }',
  '  ],',
  '  "anchor": { ... },',
  '  "newResources": { "variables": [...], "entities": [...] }  // only when creation is allowed',
  '}',
  '',
  'Task/clue variants (use instead of variable fields when testing tasks or clues):',
  '- condition: { "taskLabel": "Task card label", "operator": "==", "value": "active|completed|notStarted|failed" }',
  '- condition: { "clueLabel": "Clue card label", "clueCollected": true|false }',
  '- instruction: { "taskLabel": "...", "taskState": "completed|active|..." }',
  '- instruction: { "clueLabel": "...", "clueCollected": true|false }',
  '',
  'Mini example (gatekeeper payment — adapt variable names to the project list):',
  '{',
  '  "nodes": [',
  '    { "ref": "intro", "kind": "dialogue", "label": "Gatekeeper", "content": "Ten gold to pass. Or five if you know the password.", "speakerEntityName": "Gatekeeper" },',
  '    { "ref": "choice", "kind": "dialogue", "label": "Your options", "content": "Pay ten, bribe five, or walk away." },',
  '    { "ref": "chk10", "kind": "condition", "label": "Has 10 gold?", "condition": { "variableQualifiedName": "Economy.gold", "operator": ">=", "value": 10 } },',
  '    { "ref": "pay10", "kind": "instruction", "label": "Pay toll", "instruction": { "variableQualifiedName": "Economy.gold", "operation": "subtract", "value": 10 } },',
  '    { "ref": "chk5", "kind": "condition", "label": "Has 5 gold?", "condition": { "variableQualifiedName": "Economy.gold", "operator": ">=", "value": 5 } },',
  '    { "ref": "pay5", "kind": "instruction", "label": "Bribe", "instruction": { "variableQualifiedName": "Economy.gold", "operation": "subtract", "value": 5 } },',
  '    { "ref": "pass", "kind": "dialogue", "label": "Allowed", "content": "Go on, then." },',
  '    { "ref": "fail", "kind": "dialogue", "label": "Refused", "content": "Come back with coin." }',
  '  ],',
  '  "edges": [',
  '    { "source": "intro", "target": "choice", "sourceHandle": "right", "targetHandle": "left" },',
  '    { "source": "choice", "target": "chk10", "sourceHandle": "right", "targetHandle": "left", "label": "Pay 10" },',
  '    { "source": "chk10", "target": "pay10", "sourceHandle": "true", "targetHandle": "left" },',
  '    { "source": "pay10", "target": "pass", "sourceHandle": "right", "targetHandle": "left" },',
  '    { "source": "chk10", "target": "chk5", "sourceHandle": "false", "targetHandle": "left", "label": "Try bribe" },',
  '    { "source": "chk5", "target": "pay5", "sourceHandle": "true", "targetHandle": "left" },',
  '    { "source": "pay5", "target": "pass", "sourceHandle": "right", "targetHandle": "left" },',
  '    { "source": "chk5", "target": "fail", "sourceHandle": "false", "targetHandle": "left" }',
  '  ]',
  '}',
  '',
);

export const branchOutputContract = lines(
  '',
  '=== JSON output (return ONLY this object — no markdown fences, no prose) ===',
  '{',
  '  "nodes": [ /* new cards only — same shape as flow build */ ],',
  '  "edges": [',
  '    {',
  '      "source": "ref OR exact sourceId/targetId from user message",',
  '      "target": "ref OR exact sourceId/targetId from user message",',
  '      "sourceHandle": "right" | "true" | "false" | "solved" | "failed" | "locked" | ...,',
  '      "targetHandle": "left" | ...,',
  '      "label": "optional choice label"',
  '    }',
  '  ],',
  '  "anchor": {',
  '    "existingNodeId": "<exact sourceId>",',
  '    "newNodeRef": "ref of first new card from source",',
  '    "existingHandle": "right",',
  '    "newHandle": "left"',
  '  }',
  '}',
  '',
  'Mini example (adapt ids and names to the user message):',
  'User gives sourceId=node_aaa111, targetId=node_zzz999.',
  '{',
  '  "nodes": [',
  '    { "ref": "setup", "kind": "dialogue", "label": "Before gate", "content": "The guard blocks the way." },',
  '    { "ref": "chk", "kind": "condition", "label": "Has key?", "condition": { "variableQualifiedName": "Inventory.has_key", "operator": "==", "value": true } },',
  '    { "ref": "use", "kind": "instruction", "label": "Use key", "instruction": { "variableQualifiedName": "Inventory.has_key", "operation": "set", "value": false } },',
  '    { "ref": "ok", "kind": "dialogue", "label": "Pass", "content": "The gate opens." },',
  '    { "ref": "no", "kind": "dialogue", "label": "Blocked", "content": "You cannot pass yet." },',
  '    { "ref": "merge", "kind": "hub", "label": "After check" }',
  '  ],',
  '  "edges": [',
  '    { "source": "node_aaa111", "target": "setup", "sourceHandle": "right", "targetHandle": "left" },',
  '    { "source": "setup", "target": "chk", "sourceHandle": "right", "targetHandle": "left" },',
  '    { "source": "chk", "target": "use", "sourceHandle": "true", "targetHandle": "left" },',
  '    { "source": "use", "target": "ok", "sourceHandle": "right", "targetHandle": "left" },',
  '    { "source": "ok", "target": "merge", "sourceHandle": "right", "targetHandle": "left" },',
  '    { "source": "chk", "target": "no", "sourceHandle": "false", "targetHandle": "left" },',
  '    { "source": "no", "target": "merge", "sourceHandle": "right", "targetHandle": "left" },',
  '    { "source": "merge", "target": "node_zzz999", "sourceHandle": "right", "targetHandle": "left" }',
  '  ],',
  '  "anchor": {',
  '    "existingNodeId": "node_aaa111",',
  '    "newNodeRef": "setup",',
  '    "existingHandle": "right",',
  '    "newHandle": "left"',
  '  }',
  '}',
  '',
);

// ---------------------------------------------------------------------------
// Blocks

export function cardTypeReference(flow: FlowGraph, heading: string, closingNote: boolean): string {
  const out = [heading];
  for (const kind of aiPlanKindsForFlow(flow)) out.push('', `--- ${kind} ---`, cardTypeGuide(kind));
  if (closingNote) out.push('', 'Editor-only group frames are NOT generated — organize visually in the editor if needed.');
  return out.join('\n');
}

export function projectNameLists(project: Project): string {
  const names = qualifiedVariableNames(project.data.variables, project.data.variableSets);
  const out = ['=== Variables (qualified names) ==='];
  if (project.data.variables.length === 0) out.push('(none)');
  else for (const v of project.data.variables) out.push(names.get(v.id) as string);
  out.push('', '=== Entities (display names) ===');
  const templates = new Map(project.data.entityTemplates.map((t) => [t.id, t]));
  if (project.data.entities.length === 0) out.push('(none)');
  for (const entity of project.data.entities) {
    const template = templates.get(entity.templateId);
    out.push(`${entityDisplayName(entity, template)} (${template ? template.name : 'entity'})`);
  }
  return out.join('\n');
}

export function assetNameList(project: Project): string {
  if (project.data.assets.length === 0) return '';
  return ['', '=== Assets (names for audio cards) ===', ...project.data.assets.map((a) => `${a.name} (${a.kind})`)].join('\n');
}

function findCardAnywhere(project: Project, id: string): FlowNode | undefined {
  for (const flow of Object.values(project.data.flows)) {
    const card = flow.nodes.find((n) => n.id === id);
    if (card) return card;
  }
  return undefined;
}

export function pinnedCardsBlock(project: Project, flow: FlowGraph, pinnedCardIds: readonly string[]): string {
  if (pinnedCardIds.length === 0) return '';
  const out = ['=== Pinned context cards (ids for anchoring) ==='];
  for (const id of pinnedCardIds) {
    const here = flow.nodes.find((n) => n.id === id);
    if (here) {
      out.push(`id=${id} kind=${here.kind} label="${cardLabel(here)}"`);
      continue;
    }
    const elsewhere = findCardAnywhere(project, id);
    if (elsewhere) out.push(`id=${id} kind=${elsewhere.kind} label="${typeof elsewhere.data.label === 'string' ? elsewhere.data.label : ''}"`);
  }
  return out.join('\n');
}

export function branchEndpointBlock(project: Project, flow: FlowGraph, card: FlowNode, role: 'SOURCE' | 'TARGET'): string {
  const out = [`=== ${role} card ===`, `id=${card.id}`, `kind=${card.kind}`, `label="${cardLabel(card)}"`];
  const summary = cardSummaryLine(project, flow, card);
  if (summary) out.push(summary);
  const content = typeof card.data.content === 'string' ? card.data.content : '';
  if (content.trim() !== '') out.push(`content: ${content.length <= 200 ? content : `${content.slice(0, 200)}…`}`);
  return out.join('\n');
}

// ---------------------------------------------------------------------------
// Prompts

export function buildFlowBuildSystemPrompt(
  project: Project,
  flow: FlowGraph,
  pinnedCardIds: readonly string[],
  allowCreateResources: boolean,
): string {
  const out = [
    "You are Quillmark's flow graph builder.",
    'The user wants NEW cards created on the current flow canvas.',
    'You must output a single valid JSON object — not prose, not markdown fences.',
    'Every condition, instruction, puzzle, trigger, inventory, timer, and audio card must include its configuration fields.',
    'Use the card type guides to pick the right kinds, handles, and fields.',
    '',
    flowSemanticsText,
    '',
    cardTypeReference(flow, '=== Card type reference (all story card types available) ===', true),
    '',
    // The asset list starts with its own empty line.
    [projectNameLists(project), assetNameList(project)].filter((part) => part !== '').join('\n'),
    '',
    `Project: ${project.meta.name}`,
    '',
    fullFlowGraphText(project, flow),
    '',
    pinnedCardsBlock(project, flow, pinnedCardIds),
    '',
    flowDesignRules,
    '',
    allowCreateResources === true ? flowBuildResourcesAllowed : flowBuildResourcesStrict,
    '',
    flowOutputContract,
  ];
  return out.join('\n');
}

export function buildFlowBuildUserMessage(request: string, project?: Project | null, flow?: FlowGraph | null, projectPath?: string | null): string {
  const trimmed = String(request ?? '').trim();
  const out = ['Create a flow graph plan for this request:', '', trimmed];
  if (project) {
    const { appendix } = buildMentionAppendix(project, flow ?? null, trimmed, undefined, { projectPath });
    if (appendix !== '') out.push('', appendix);
  }
  return out.join('\n');
}

export function buildBranchSystemPrompt(
  project: Project,
  flow: FlowGraph,
  sourceId: string,
  targetId: string,
  allowCreateResources: boolean,
): string {
  const source = flow.nodes.find((n) => n.id === sourceId);
  const target = flow.nodes.find((n) => n.id === targetId);
  if (!source || !target) throw new Error('AI_BRANCH_ENDPOINTS_MISSING');
  const out = [
    "You are Quillmark's flow branch builder.",
    'The user selected two existing cards on the canvas. Your job is to propose NEW intermediate cards and edges that connect source → new path(s) → target.',
    'Output a single valid JSON object — not prose, not markdown fences.',
    'Every configured card type must include its fields (condition, instruction, puzzle, trigger, inventory, timer, audio).',
    '',
    flowSemanticsText,
    '',
    cardTypeReference(flow, '=== Card type reference ===', false),
    '',
    projectNameLists(project),
    '',
    `Project: ${project.meta.name}`,
    '',
    fullFlowGraphText(project, flow),
    '',
    branchEndpointBlock(project, flow, source, 'SOURCE'),
    '',
    branchEndpointBlock(project, flow, target, 'TARGET'),
    '',
    '=== Endpoint ids (copy exactly in edges and anchor) ===',
    `sourceId: ${sourceId}`,
    `targetId: ${targetId}`,
    '',
    branchDesignRules,
    '',
    allowCreateResources === true ? branchResourcesAllowed : branchResourcesStrict,
    '',
    branchOutputContract,
  ];
  return out.join('\n');
}

export function buildBranchUserMessage(
  sourceId: string,
  targetId: string,
  request?: string | null,
  project?: Project | null,
  projectPath?: string | null,
): string {
  const trimmed = String(request ?? '').trim();
  const out = ['Build intermediate flow cards connecting:', `- sourceId: ${sourceId}`, `- targetId: ${targetId}`, ''];
  if (trimmed === '') {
    out.push('Create logical transition path(s) between these two cards (e.g. payment choices, persuasion, stealth).');
    return out.join('\n');
  }
  out.push('User request:', trimmed);
  if (project) {
    const flow = Object.values(project.data.flows).find((f) => f.nodes.some((n) => n.id === sourceId || n.id === targetId));
    const { appendix } = buildMentionAppendix(project, flow ?? null, trimmed, undefined, { projectPath });
    if (appendix !== '') out.push('', appendix);
  }
  return out.join('\n');
}
