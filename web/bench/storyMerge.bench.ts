// The story merge against plain git on the same three commits.
//
// First, per mix of concurrent edits (seeded): the true conflicts the
// generator made, the plan's decisions (goal: equal), and what a plain
// `git merge` of the same commits leaves: conflicted files and <<<<<<< hunks.
// Then, two 5,000-card versions with 500 edits a side: the median
// `buildMergePlan` beside `projectFromFiles` of the three sides and a plain
// `git merge` of the same commits (the floor, measured in the same run), and
// one `applyMergeChoice` on that plan.
//
//   npx vitest bench --run bench/storyMerge.bench.ts
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, describe } from 'vitest';
import { applyMergeChoice, buildMergePlan, integrityConflicts } from '@/lib/merge';
import { newProject, setOwn, type FlowGraph, type FlowNode, type Project } from '@/lib/model';
import { projectFromFiles, projectToSharedFiles } from '@/lib/persistence/projectFiles';

function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function story(flows: number, cardsPerFlow: number): Project {
  const project = newProject('Bench', '2026-01-01T00:00:00.000Z');
  const graphs: Record<string, FlowGraph> = {};
  for (let f = 0; f < flows; f += 1) {
    const id = `flow_${String(f).padStart(4, '0')}`;
    const nodes: FlowNode[] = [];
    for (let i = 0; i < cardsPerFlow; i += 1) {
      nodes.push({
        id: `${id}_n${String(i).padStart(3, '0')}`,
        kind: 'dialogue',
        position: { x: i * 300, y: 0 },
        data: { label: `Line ${f}-${i}`, content: `Words spoken on line ${i} of scene ${f}.` },
      } as FlowNode);
    }
    const edges = nodes.slice(1).map((n, i) => ({ id: `${n.id}_e`, source: nodes[i].id, target: n.id, sourceHandle: 'right', targetHandle: 'left' }));
    setOwn(graphs, id, { id, name: `Scene ${f}`, nodes, edges } as FlowGraph);
  }
  project.data.flows = graphs;
  project.data.rootFlowId = 'flow_0000';
  return projectFromFiles(projectToSharedFiles(project));
}

type Mix = 'moves' | 'relabels' | 'new cards' | 'deletions' | 'text, different cards' | 'text, same card, other fields' | 'text, same field' | 'all together';

interface Sides {
  base: Project;
  main: Project;
  draft: Project;
  trueConflicts: number;
}

/** Concurrent edits of one kind; each edit picks a card no other edit touched. */
function concurrent(base: Project, mix: Mix, editsPerSide: number, seed: number): Sides {
  const next = random(seed);
  const main = structuredClone(base);
  const draft = structuredClone(base);
  const ids = Object.values(base.data.flows).flatMap((f) => f.nodes.map((n) => [f.id, n.id] as const));
  for (let i = ids.length - 1; i > 0; i -= 1) {
    const j = Math.floor(next() * (i + 1));
    [ids[i], ids[j]] = [ids[j], ids[i]];
  }
  let cursor = 0;
  const take = () => ids[cursor++ % ids.length];
  const at = (p: Project, [flowId, id]: readonly [string, string]) => p.data.flows[flowId].nodes.find((n) => n.id === id)!;
  const drop = (p: Project, [flowId, id]: readonly [string, string]) => {
    const flow = p.data.flows[flowId];
    flow.nodes = flow.nodes.filter((n) => n.id !== id);
    flow.edges = flow.edges.filter((e) => e.source !== id && e.target !== id);
  };
  let trueConflicts = 0;
  const kinds: Mix[] = mix === 'all together' ? ['moves', 'relabels', 'new cards', 'deletions', 'text, different cards', 'text, same card, other fields', 'text, same field'] : [mix];
  for (let e = 0; e < editsPerSide; e += 1) {
    const kind = kinds[e % kinds.length];
    switch (kind) {
      case 'moves': {
        const card = take();
        at(main, card).position = { x: 11, y: 22 };
        at(draft, card).position = { x: 33, y: 44 };
        break;
      }
      case 'relabels':
        at(main, take()).data.label = `Main label ${e}`;
        at(draft, take()).data.label = `Draft label ${e}`;
        break;
      case 'new cards': {
        const [flowId] = take();
        main.data.flows[flowId].nodes.push({ id: `${flowId}_main_${e}`, kind: 'dialogue', position: { x: 0, y: 400 }, data: { label: 'Main new', content: '' } } as FlowNode);
        draft.data.flows[flowId].nodes.push({ id: `${flowId}_draft_${e}`, kind: 'dialogue', position: { x: 0, y: 600 }, data: { label: 'Draft new', content: '' } } as FlowNode);
        break;
      }
      case 'deletions':
        drop(main, take());
        drop(draft, take());
        break;
      case 'text, different cards':
        at(main, take()).data.content = `Main text ${e}`;
        at(draft, take()).data.content = `Draft text ${e}`;
        break;
      case 'text, same card, other fields': {
        const card = take();
        at(main, card).data.label = `Main label ${e}`;
        at(draft, card).data.content = `Draft text ${e}`;
        break;
      }
      case 'text, same field': {
        const card = take();
        at(main, card).data.content = `Main text ${e}`;
        at(draft, card).data.content = `Draft text ${e}`;
        trueConflicts += 1;
        break;
      }
      default:
        break;
    }
  }
  return { base, main: projectFromFiles(projectToSharedFiles(main)), draft: projectFromFiles(projectToSharedFiles(draft)), trueConflicts };
}

const gitEnv = { ...process.env, GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null', GIT_AUTHOR_NAME: 'B', GIT_AUTHOR_EMAIL: 'b@x', GIT_COMMITTER_NAME: 'B', GIT_COMMITTER_EMAIL: 'b@x' };
const git = (cwd: string, args: string[]) => execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8', maxBuffer: 1 << 28 });

function writeVersion(dir: string, project: Project): void {
  for (const entry of ['project.json', 'flows', 'variables', 'assets', 'documents', 'story', 'templates', 'entities', 'sketches']) {
    rmSync(path.join(dir, entry), { recursive: true, force: true });
  }
  for (const [file, text] of projectToSharedFiles(project)) {
    mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    writeFileSync(path.join(dir, file), text);
  }
}

/** Three commits (base, main, draft) in a fresh repository; the draft branch is checked out. */
function repository(sides: Sides): string {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qm-merge-bench-'));
  git(dir, ['init', '-q', '-b', 'main']);
  writeVersion(dir, sides.base);
  git(dir, ['add', '-A']);
  git(dir, ['commit', '-qm', 'base']);
  git(dir, ['checkout', '-qb', 'draft']);
  writeVersion(dir, sides.draft);
  git(dir, ['add', '-A']);
  git(dir, ['commit', '-qm', 'draft']);
  git(dir, ['checkout', '-q', 'main']);
  writeVersion(dir, sides.main);
  git(dir, ['add', '-A']);
  git(dir, ['commit', '-qm', 'main']);
  git(dir, ['checkout', '-q', 'draft']);
  return dir;
}

function plainMerge(dir: string): { files: number; hunks: number; ms: number } {
  const tip = git(dir, ['rev-parse', 'HEAD']).trim();
  const start = performance.now();
  try {
    git(dir, ['merge', '-q', '--no-edit', 'main']);
  } catch {
    // conflicts are what we count
  }
  const ms = performance.now() - start;
  const conflicted = git(dir, ['diff', '--name-only', '--diff-filter=U']).split('\n').filter(Boolean);
  let hunks = 0;
  for (const file of conflicted) hunks += (readFileSync(path.join(dir, file), 'utf8').match(/^<<<<<<< /gm) ?? []).length;
  git(dir, ['reset', '-q', '--hard', tip]);
  return { files: conflicted.length, hunks, ms };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function time<T>(fn: () => T): [T, number] {
  const start = performance.now();
  const value = fn();
  return [value, performance.now() - start];
}

let reported = false;

describe('story merge', () => {
  bench(
    'report',
    () => {
      // tinybench calls this more than once; the report is made once
      if (reported) return;
      reported = true;
      const mixes: Mix[] = ['moves', 'relabels', 'new cards', 'deletions', 'text, different cards', 'text, same card, other fields', 'text, same field', 'all together'];
      const small = story(20, 25);
      console.log('\nmix                              true  decisions  git files  git hunks');
      mixes.forEach((mix, index) => {
        const sides = concurrent(small, mix, 40, 1000 + index);
        const plan = buildMergePlan(sides.base, sides.main, sides.draft);
        const dir = repository(sides);
        const plain = plainMerge(dir);
        rmSync(dir, { recursive: true, force: true });
        console.log(
          `${mix.padEnd(32)} ${String(sides.trueConflicts).padStart(5)} ${String(plan.conflicts.length).padStart(10)} ${String(plain.files).padStart(10)} ${String(plain.hunks).padStart(10)}`,
        );
      });

      const large = story(500, 10);
      const sides = concurrent(large, 'all together', 500, 7);
      const files = [sides.base, sides.main, sides.draft].map((p) => Object.fromEntries(projectToSharedFiles(p)));
      const reads: number[] = [];
      const plans: number[] = [];
      let plan = buildMergePlan(sides.base, sides.main, sides.draft);
      for (let round = 0; round < 5; round += 1) {
        reads.push(time(() => files.map((f) => projectFromFiles(f)))[1]);
        const [built, ms] = time(() => buildMergePlan(sides.base, sides.main, sides.draft));
        plan = built;
        plans.push(ms);
      }
      const dir = repository(sides);
      const merges: number[] = [];
      for (let round = 0; round < 3; round += 1) merges.push(plainMerge(dir).ms);
      rmSync(dir, { recursive: true, force: true });
      const choices: number[] = [];
      for (let round = 0; round < 5; round += 1) choices.push(time(() => applyMergeChoice(plan, plan.conflicts[round].id, { type: 'draft' }))[1]);
      const [, checkMs] = time(() => integrityConflicts(plan));
      const choiceMs = median(choices);
      const planMs = median(plans);
      const readMs = median(reads);
      const mergeMs = median(merges);
      console.log(`\n5,000 cards in 500 flows, 500 edits a side, ${plan.conflicts.length} decisions (median of 5; git merge of 3)`);
      console.log(`  buildMergePlan:                 ${planMs.toFixed(1)} ms`);
      console.log(`  projectFromFiles x3 (floor):    ${readMs.toFixed(1)} ms   ratio ${(planMs / readMs).toFixed(2)}`);
      console.log(`  git merge (floor):              ${mergeMs.toFixed(1)} ms   ratio ${(planMs / mergeMs).toFixed(2)}`);
      console.log(`  applyMergeChoice (one):         ${choiceMs.toFixed(1)} ms   of which the story check of the whole preview ${checkMs.toFixed(1)} ms`);
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
});
