// What the open dialogue script dialog recomputes on every project edit: the
// script built from the project and rendered as CSV. Projects of 5,000 and
// 10,000 spoken lines in scenes of 50, with 200 characters and one voice asset
// per ten lines. Each time is printed beside a floor measured in the same run,
// one stableJson of the whole project, and the ratio. A ratio that grows with
// the size means a search per line through something that grows too.
//
//   npx vitest bench --run bench/dialogueScript.bench.ts
import { bench, describe } from 'vitest';
import { buildDialogueScript, renderDialogueScript } from '@/lib/dialogue/scriptExport';
import { newProject } from '@/lib/model/defaults';
import { newEntity } from '@/lib/model/entities';
import type { Asset, FlowGraph, FlowNode, Project } from '@/lib/model/types';
import { stableJson } from '@/lib/persistence/stableJson';
import { median } from './timing';

const SCENE_SIZE = 50;

function generated(lineCount: number): Project {
  const project = newProject('Bench', '2026-01-01T00:00:00.000Z');
  const character = project.data.entityTemplates.find((t) => t.name === 'Character')!;
  for (let i = 0; i < 200; i += 1) {
    const entity = newEntity(character);
    entity.data.name = `Speaker ${i}`;
    project.data.entities.push(entity);
  }
  const root = project.data.flows[project.data.rootFlowId];
  const assets: Asset[] = [];
  for (let s = 0; s < lineCount / SCENE_SIZE; s += 1) {
    const flowId = `flow_scene_${s}`;
    root.nodes.push({ id: `node_scene_${s}`, kind: 'dialogue', position: { x: (s % 20) * 300, y: Math.floor(s / 20) * 200 }, data: { label: `Scene ${s}`, childFlowId: flowId } });
    const nodes: FlowNode[] = [];
    const flow: FlowGraph = { id: flowId, name: `Scene ${s}`, parentFlowId: root.id, nodes, edges: [] };
    for (let l = 0; l < SCENE_SIZE; l += 1) {
      const n = s * SCENE_SIZE + l;
      const data: FlowNode['data'] = { label: '', content: `Line ${n}, said "here".`, speakerEntityId: project.data.entities[n % 200].id };
      if (n % 10 === 0) {
        assets.push({ id: `asset_${n}`, folderId: project.data.assetFolders[0].id, name: `take_${n}.wav`, kind: 'audio', mimeType: 'audio/wav', filePath: '', createdAt: '' });
        data.voiceAssetId = `asset_${n}`;
      }
      nodes.push({ id: `node_${n}`, kind: 'dialogue', position: { x: l * 300, y: 0 }, data });
      if (l > 0) flow.edges.push({ id: `edge_${n}`, source: `node_${n - 1}`, target: `node_${n}` });
    }
    project.data.flows[flowId] = flow;
  }
  project.data.assets = assets;
  return project;
}


describe('dialogue script rebuild (build + CSV)', () => {
  const lines: string[] = [];
  for (const size of [5000, 10000]) {
    const project = generated(size);
    const rebuild = () => renderDialogueScript(buildDialogueScript(project), 'csv');
    for (let i = 0; i < 3; i += 1) {
      rebuild();
      stableJson(project);
    }
    const work = median(rebuild, 9);
    const base = median(() => stableJson(project), 9);
    lines.push(`${String(size).padStart(6)} lines: ${work.toFixed(2).padStart(8)} ms  floor ${base.toFixed(2).padStart(8)} ms  ratio ${(work / base).toFixed(2)}`);
    bench(`${size} lines`, rebuild, { iterations: 3, time: 0 });
  }
  console.log(['', 'dialogue script rebuild, scenes of 50, floor: one stableJson of the project', ...lines, ''].join('\n'));
});
