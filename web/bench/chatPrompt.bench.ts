// The AI chat's system prompt with Main holding 500, 2,000 and 5,000 cards
// (200 branch points, 10 pinned cards, 1,000 variables, 500 entities). Each
// time is printed beside a floor measured in the same run — JSON.stringify of
// the same flow — with the ratio and the prompt's length. Every run works on
// fresh copies, so the card and connection indexes are built anew as after a
// real edit. A ratio that grows with the flow means a line or a detail that
// scans every connection per card.
//
//   npx vitest bench --run bench/chatPrompt.bench.ts
import { bench, describe } from 'vitest';
import type { Entity, EntityTemplate, FlowEdge, FlowGraph, FlowNode, Project, Variable } from '@/lib/model/types';
import { newProject } from '@/lib/model/defaults';
import { buildChatSystemPrompt } from '@/lib/ai/projectContext';
import { median } from './timing';

const VARIABLES = 1000;
const ENTITIES = 500;
const BRANCH_POINTS = 200;
const PINNED = 10;
const LIMIT = 16000 + PINNED * 2001;

function generated(cards: number): { project: Project; flow: FlowGraph; pinned: string[] } {
  const variables: Variable[] = Array.from({ length: VARIABLES }, (_, i) => ({ id: `var_${i}`, setId: 'set_0', name: `v${i}`, description: '', type: 'integer', defaultValue: 0 }));
  const template = { id: 'tpl_char', name: 'Character', fields: [{ key: 'name', label: 'Name', type: 'string' }] } as unknown as EntityTemplate;
  const entities: Entity[] = Array.from({ length: ENTITIES }, (_, i) => ({ id: `ent_${i}`, templateId: 'tpl_char', data: { name: `Person ${i}` } }));
  const nodes: FlowNode[] = [];
  const edges: FlowEdge[] = [];
  let branch = 0;
  for (let i = 0; i < cards; i += 1) {
    const id = `node_${i}`;
    const position = { x: i * 300, y: 0 };
    const isBranch = i % 2 === 1 && branch < BRANCH_POINTS;
    if (isBranch && branch % 2 === 1) {
      nodes.push({ id, kind: 'condition', position, data: { label: `Check ${i}`, condition: { variableId: `var_${branch % VARIABLES}`, ref: null, operator: '>=', value: 1 } } });
    } else if (isBranch) {
      nodes.push({ id, kind: 'dialogue', position, data: { label: `Choice ${i}`, content: 'Which way do we go from here, keeper?', speakerEntityId: `ent_${i % ENTITIES}` } });
    } else {
      nodes.push({ id, kind: i % 7 === 0 ? 'instruction' : 'dialogue', position, data: { label: `Card ${i}`, content: 'A line of the story.', speakerEntityId: `ent_${i % ENTITIES}`, instruction: { variableId: `var_${i % VARIABLES}`, ref: null, operation: 'add', value: 1 } } });
    }
    if (i + 1 < cards) {
      const next = `node_${i + 1}`;
      if (isBranch) {
        edges.push({ id: `e_${i}_a`, source: id, target: next, sourceHandle: branch % 2 === 1 ? 'true' : undefined, label: 'One way' });
        edges.push({ id: `e_${i}_b`, source: id, target: next, sourceHandle: branch % 2 === 1 ? 'false' : undefined });
      } else {
        edges.push({ id: `e_${i}`, source: id, target: next });
      }
    }
    if (isBranch) branch += 1;
  }
  const flow: FlowGraph = { id: 'flow_main', name: 'Main', nodes, edges };
  const base = newProject('Bench', '2026-01-01T00:00:00.000Z');
  const project: Project = {
    ...base,
    data: { ...base.data, variableSets: [{ id: 'set_0', name: 'Game', description: '' }], variables, entityTemplates: [template], entities, flows: { flow_main: flow }, rootFlowId: 'flow_main' },
  };
  const pinned = Array.from({ length: PINNED }, (_, k) => `node_${Math.floor(((k + 0.5) * cards) / PINNED)}`);
  return { project, flow, pinned };
}

/** Fresh objects, as the store makes after an edit: no index survives. */
const fresh = (project: Project, flow: FlowGraph): Project => {
  const copy = { ...flow };
  return { ...project, data: { ...project.data, flows: { flow_main: copy } } };
};


describe('AI chat system prompt', () => {
  const runs = [500, 2000, 5000].map((size) => ({ size, ...generated(size) }));
  for (let i = 0; i < 5; i += 1) {
    for (const r of runs) {
      buildChatSystemPrompt(fresh(r.project, r.flow), 'flow_main', r.pinned);
      JSON.stringify(r.flow);
    }
  }
  const lines = runs.map((r) => {
    const length = buildChatSystemPrompt(r.project, 'flow_main', r.pinned).length;
    const work = median(() => buildChatSystemPrompt(fresh(r.project, r.flow), 'flow_main', r.pinned), 15);
    const floor = median(() => JSON.stringify(r.flow), 15);
    return `${String(r.size).padStart(5)} cards: ${work.toFixed(2).padStart(8)} ms  floor ${floor.toFixed(2).padStart(8)} ms  ratio ${(work / floor).toFixed(2).padStart(6)}  length ${length} (${length <= LIMIT ? 'within' : 'OVER'} ${LIMIT})`;
  });
  for (const r of runs) bench(`${r.size} cards`, () => { buildChatSystemPrompt(fresh(r.project, r.flow), 'flow_main', r.pinned); }, { iterations: 5, time: 0 });
  console.log(['', 'buildChatSystemPrompt, 10 pinned cards, 1,000 variables, 500 entities, 200 branch points', ...lines, ''].join('\n'));
});
