// The "@" list's work on a large project: an open flow of 5,000 cards, 2,000
// variables, 1,000 entities and 2,000 text documents. Candidates are built
// once per project change (printed once); a keystroke only filters them.
// The keystroke is printed beside a floor measured in the same run — slicing
// the first 20 candidates, the least any list of 20 must touch — and the ratio.
// The painted list in a browser is measured by bench/mentionTextarea.bench.mjs.
//
//   npx vitest bench --run bench/mentions.bench.ts
import { bench, describe } from 'vitest';
import { newProject } from '@/lib/model/defaults';
import type { FlowNode } from '@/lib/model/types';
import { buildMentionCandidates, filterMentionCandidates } from '@/lib/ai/mentions';
import { median } from './timing';

function project() {
  const p = newProject('Bench');
  const d = p.data;
  const flow = Object.values(d.flows)[0];
  flow.nodes = Array.from({ length: 5000 }, (_, i) => ({
    id: `n${i}`, kind: 'dialogue', position: { x: i, y: 0 }, data: { label: `Card ${i} ${i % 7 === 0 ? 'guard post' : 'road'}` },
  }) as FlowNode);
  d.variables = Array.from({ length: 2000 }, (_, i) => ({
    id: `v${i}`, setId: d.variableSets[0].id, name: `flag_${i}`, description: '', type: 'boolean', defaultValue: false,
  }) as never);
  const template = d.entityTemplates[0];
  d.entities = Array.from({ length: 1000 }, (_, i) => ({ id: `e${i}`, templateId: template.id, data: { name: `Person ${i}` } }));
  const folder = d.documentFolders[0].id;
  d.assets = Array.from({ length: 2000 }, (_, i) => ({
    id: `a${i}`, folderId: folder, name: `note${i}.md`, kind: 'document', mimeType: 'text/markdown', filePath: `documents/Documents/note${i}.md`, createdAt: '',
  }));
  return { p, flow };
}


describe('mention candidates', () => {
  const { p, flow } = project();
  const build = () => buildMentionCandidates(p, flow);
  const candidates = build();
  const keystrokes = ['g', 'gu', 'gua'];
  const work = () => { for (const q of keystrokes) filterMentionCandidates(candidates, q); };
  const floor = () => { for (let k = 0; k < keystrokes.length; k += 1) candidates.slice(0, 20).map((m) => m.handle.toLowerCase()); };
  for (let i = 0; i < 20; i += 1) { work(); floor(); }
  const b = median(build, 11);
  const w = median(work, 101) / keystrokes.length;
  const f = median(floor, 101) / keystrokes.length;
  bench('filter "@gu"', () => { filterMentionCandidates(candidates, 'gu'); }, { iterations: 5, time: 0 });
  console.log([
    '',
    `buildMentionCandidates (${candidates.length} candidates): ${b.toFixed(2)} ms, once per project change`,
    `keystroke filter: ${w.toFixed(4)} ms  floor ${f.toFixed(4)} ms  ratio ${(w / f).toFixed(2)}`,
    '',
  ].join('\n'));
});
