// The benchmark page: a large project, the "@" text area with its candidates
// built once per project change (as a host does), and a plain text area of
// the same page as the floor. The runner types into both.
import { StrictMode, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { newProject } from '@/lib/model/defaults';
import type { FlowNode } from '@/lib/model/types';
import { buildMentionCandidates } from '@/lib/ai/mentions';
import { MentionTextarea } from '@/components/ai/MentionTextarea';
import '@/styles/app.css';

function largeProject() {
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
  d.entities = Array.from({ length: 1000 }, (_, i) => ({ id: `e${i}`, templateId: template.id, data: { name: `${i % 3 === 0 ? 'Guard' : 'Person'} ${i}` } }));
  const folder = d.documentFolders[0].id;
  d.assets = Array.from({ length: 2000 }, (_, i) => ({
    id: `a${i}`, folderId: folder, name: `note${i}.md`, kind: 'document', mimeType: 'text/markdown', filePath: `documents/Documents/note${i}.md`, createdAt: '',
  }));
  return { project: p, flow };
}

const bench = { buildMs: 0, builds: 0, candidates: 0, warmBuildMs: 0 };
(window as unknown as { __bench: typeof bench }).__bench = bench;

function Page() {
  const [{ project, flow }] = useState(largeProject);
  (window as unknown as { __rebuild: () => number }).__rebuild = () => {
    const times = Array.from({ length: 7 }, () => {
      const t0 = performance.now();
      buildMentionCandidates(project, flow);
      return performance.now() - t0;
    }).sort((a, b) => a - b);
    return (bench.warmBuildMs = times[3]);
  };
  const mentions = useMemo(() => {
    const t0 = performance.now();
    const list = buildMentionCandidates(project, flow);
    bench.buildMs = performance.now() - t0;
    bench.builds += 1;
    bench.candidates = list.length;
    return list;
  }, [project, flow]);
  const [prompt, setPrompt] = useState('');
  const [plain, setPlain] = useState('');
  return (
    <div style={{ padding: '260px 24px 24px', display: 'grid', gap: 24, width: 640 }}>
      <MentionTextarea value={prompt} onChange={setPrompt} mentions={mentions} rows={5} className="bench-mention" />
      <textarea className="bench-plain" rows={5} value={plain} onChange={(e) => setPlain(e.target.value)} />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<StrictMode><Page /></StrictMode>);
