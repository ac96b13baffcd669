// Importing a canvas package: applyCanvasPackage of a 2,000-card flow (every
// fifth card tests a variable, every card names a speaker) into projects of
// 5,000 and 10,000 spoken lines in scenes of 50, and of a 4,000-card flow into
// the larger one. The floor, measured in the same run, is pasteFlowClipboard
// of the same cards and connections into the same project: the import is that
// paste plus the merge of variables and entities, so the ratio should stay
// flat as the project and the package double. A growing ratio means a search
// per card through something that grows with the project.
//
//   npx vitest bench --run bench/canvasPackage.bench.ts
import { bench, describe } from 'vitest';
import { applyCanvasPackage, buildCanvasPackage } from '@/lib/flow/canvasPackage';
import { pasteFlowClipboard, type FlowClipboard } from '@/lib/flow/selectionTransfer';
import { newProject } from '@/lib/model/defaults';
import { newEntity } from '@/lib/model/entities';
import type { FlowGraph, FlowNode, Project, Variable } from '@/lib/model/types';
import { median } from './timing';

const SCENE_SIZE = 50;
const PACKAGED_FLOW = 'flow_chapter';

function generated(lineCount: number, packagedCards: number): Project {
  const project = newProject('Bench', '2026-01-01T00:00:00.000Z');
  const character = project.data.entityTemplates.find((t) => t.name === 'Character')!;
  for (let i = 0; i < 200; i += 1) {
    const entity = newEntity(character);
    entity.data.name = `Speaker ${i}`;
    project.data.entities.push(entity);
  }
  const setId = project.data.variableSets[0].id;
  const variables: Variable[] = [];
  for (let i = 0; i < 100; i += 1) variables.push({ id: `var_${i}`, setId, name: `flag_${i}`, description: '', type: 'boolean', defaultValue: false });
  project.data.variables = [...project.data.variables, ...variables];
  const root = project.data.flows[project.data.rootFlowId];
  for (let s = 0; s < lineCount / SCENE_SIZE; s += 1) {
    const flowId = `flow_scene_${s}`;
    root.nodes.push({ id: `node_scene_${s}`, kind: 'dialogue', position: { x: (s % 20) * 300, y: Math.floor(s / 20) * 200 }, data: { label: `Scene ${s}`, childFlowId: flowId } });
    const nodes: FlowNode[] = [];
    const flow: FlowGraph = { id: flowId, name: `Scene ${s}`, parentFlowId: root.id, nodes, edges: [] };
    for (let l = 0; l < SCENE_SIZE; l += 1) {
      const n = s * SCENE_SIZE + l;
      nodes.push({ id: `node_${n}`, kind: 'dialogue', position: { x: l * 300, y: 0 }, data: { label: '', content: `Line ${n}.`, speakerEntityId: project.data.entities[n % 200].id } });
      if (l > 0) flow.edges.push({ id: `edge_${n}`, source: `node_${n - 1}`, target: `node_${n}` });
    }
    project.data.flows[flowId] = flow;
  }
  // The flow that travels: a chapter of dialogue lines and conditions.
  root.nodes.push({ id: 'node_chapter', kind: 'flow', position: { x: 0, y: -400 }, data: { label: 'Chapter', childFlowId: PACKAGED_FLOW } });
  const chapter: FlowGraph = { id: PACKAGED_FLOW, name: 'Chapter', parentFlowId: root.id, nodes: [], edges: [] };
  for (let i = 0; i < packagedCards; i += 1) {
    const data: FlowNode['data'] =
      i % 5 === 0
        ? { label: `Check ${i}`, content: '', condition: { variableId: `var_${i % 100}`, operator: '==', value: true } }
        : { label: '', content: `Chapter line ${i}.`, speakerEntityId: project.data.entities[i % 200].id };
    chapter.nodes.push({ id: `node_ch_${i}`, kind: i % 5 === 0 ? 'condition' : 'dialogue', position: { x: (i % 40) * 320, y: Math.floor(i / 40) * 220 }, data });
    if (i > 0) chapter.edges.push({ id: `edge_ch_${i}`, source: `node_ch_${i - 1}`, target: `node_ch_${i}` });
  }
  project.data.flows[PACKAGED_FLOW] = chapter;
  return project;
}


describe('canvas package import', () => {
  const lines: string[] = [];
  for (const [size, cards] of [
    [5000, 2000],
    [10000, 2000],
    [10000, 4000],
  ]) {
    const project = generated(size, cards);
    const target = project.data.rootFlowId;
    const pkg = buildCanvasPackage(project, PACKAGED_FLOW);
    const chapter = project.data.flows[PACKAGED_FLOW];
    const clipboard: FlowClipboard = { sourceFlowId: PACKAGED_FLOW, mode: 'copy', nodes: chapter.nodes, edges: chapter.edges, nestedFlows: {} };
    const apply = () => applyCanvasPackage(project, target, pkg, { x: 120, y: 120 });
    const paste = () => pasteFlowClipboard(project, target, clipboard, { x: 120, y: 120 }, 0);
    const check = apply();
    if (check.summary.variables.created !== 0 || check.summary.entities.created !== 0) throw new Error('the source project should match everything');
    for (let i = 0; i < 5; i += 1) {
      apply();
      paste();
    }
    // Interleaved, so a collection or a busy core weighs on both alike.
    let work = Infinity;
    let base = Infinity;
    for (let round = 0; round < 3; round += 1) {
      work = Math.min(work, median(apply, 7));
      base = Math.min(base, median(paste, 7));
    }
    lines.push(
      `${String(size).padStart(6)} lines, ${String(cards).padStart(4)} cards: apply ${work.toFixed(2).padStart(8)} ms  floor (paste) ${base.toFixed(2).padStart(8)} ms  ratio ${(work / base).toFixed(2)}`,
    );
    bench(`${size} lines, ${cards} cards`, apply, { iterations: 3, time: 0 });
  }
  console.log(['', 'canvas package import into its source project (all matched), floor: pasteFlowClipboard of the same cards', ...lines, ''].join('\n'));
});
