// "Save to Cloud" on a 5,000-card project of about 500 files with one card
// changed, through the panel's guard (lock, drain of the writers, flush of
// the pending save, git_save_draft, reload of the project, status refresh),
// beside git_save_draft alone on the same change in the same run. The ratio
// is what the guard costs on top of the command; a ratio that grows with the
// project means the reload or the flush does work for unchanged files.
//
//   QM_CMD=… npx vitest bench --run bench/cloudSave.bench.ts
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, describe } from 'vitest';
import type { FlowGraph, Project } from '@/lib/model/types';
import { makeId } from '@/lib/model/ids';
import { newProject } from '@/lib/model/defaults';
import { gitSaveDraft } from '@/lib/git/commands';
import { FileProjectStorage, memoryStorage } from '@/lib/persistence';
import { card, link } from '@/lib/persistence/testProject';
import { resetStoreSettings } from '@/lib/settings/accessor';
import { setInvokeBackend } from '@/platform';
import { QM_CMD_MISSING, qmCmdAvailable, startQmCmdBackend, type QmCmdBackend } from '@/platform/testing/qmCmdBackend';
import { CloudPanelController, type PanelEnvironment } from '@/pages/cloud/cloudPanelController';
import { bindProjectStoreServices } from '@/stores/projectStoreServices';
import { createProjectStoreServices } from '@/stores/projectStoreBindings';
import { projectGeneration, resetProjectStoreForTests, useProjectStore } from '@/stores/projectStore';

const FLOWS = 500;
const CARDS_PER_FLOW = 10;
const ROUNDS = 5;
const available = qmCmdAvailable();
if (!available) console.warn(QM_CMD_MISSING);
const store = () => useProjectStore.getState();

function manyFlows(base: Project): Project {
  const flows: Record<string, FlowGraph> = {};
  const root = base.data.flows[base.data.rootFlowId]!;
  for (let f = 0; f < FLOWS; f += 1) {
    const nodes = Array.from({ length: CARDS_PER_FLOW }, (_, i) =>
      card('dialogue', `Line ${f}-${i}`, i * 300, 0, { content: `Words spoken on line ${i} of scene ${f}.` }),
    );
    const edges = nodes.slice(1).map((node, i) => link(nodes[i]!, node));
    const flow: FlowGraph = f === 0 ? { ...root, nodes, edges } : { id: makeId('flow'), name: `Scene ${f}`, parentFlowId: root.id, nodes, edges };
    flows[flow.id] = flow;
  }
  return { ...base, data: { ...base.data, flows } };
}

interface World {
  tempDir: string;
  backend: QmCmdBackend;
  panel: CloudPanelController;
  folder: string;
  cardIds: string[];
}

let world: World | null = null;
const times = { guarded: [] as number[], alone: [] as number[] };
/** Where the guard's time goes, summed over the guarded rounds. */
const parts: Record<string, number> = {};
let timing = false;
function timed<A extends unknown[], R>(name: string, fn: (...args: A) => Promise<R>): (...args: A) => Promise<R> {
  return async (...args: A) => {
    const t0 = performance.now();
    try {
      return await fn(...args);
    } finally {
      if (timing) parts[name] = (parts[name] ?? 0) + performance.now() - t0;
    }
  };
}
let edits = 0;

async function setUp(): Promise<World> {
  const tempDir = mkdtempSync(path.join(os.tmpdir(), 'qm-cloud-bench-'));
  writeFileSync(path.join(tempDir, 'gitconfig'), '[init]\n\tdefaultBranch = main\n');
  const env = { GIT_CONFIG_GLOBAL: path.join(tempDir, 'gitconfig'), GIT_CONFIG_NOSYSTEM: '1' };
  Object.assign(process.env, env);
  const backend = startQmCmdBackend({ ...env, QUILLMARK_DATA_DIR: path.join(tempDir, 'data') });
  setInvokeBackend(backend);
  resetStoreSettings();
  const storage = new FileProjectStorage(memoryStorage());
  bindProjectStoreServices(createProjectStoreServices(storage));
  resetProjectStoreForTests();
  const folder = path.join(tempDir, 'Big');
  const created = await storage.create('Big', folder);
  await storage.save({ ...manyFlows(newProject('Big')), meta: created.meta });
  await store().openProjectPath(folder);
  const lock = store().gitMergeLock;
  if (lock) store().clearGitMergeLock(lock.projectPath, lock.owner);
  const git = (args: string[]) => execFileSync('git', args, { env: { ...process.env, ...env } });
  const remote = path.join(tempDir, 'remote.git');
  git(['init', '-q', '--bare', '-b', 'main', remote]);
  git(['init', '-q', '-b', 'main', folder]);
  git(['-C', folder, 'config', 'user.name', 'Bench']);
  git(['-C', folder, 'config', 'user.email', 'bench@example.com']);
  const identity = store().getProjectWriterIdentity()!;
  const panelEnv: PanelEnvironment = {
    store: {
      getState: () => store(),
      getProjectWriterIdentity: () => store().getProjectWriterIdentity(),
      setGitMergeLock: (f, p, o) => store().setGitMergeLock(f, p, o),
      clearGitMergeLock: (f, o) => store().clearGitMergeLock(f, o),
      waitForProjectWriters: timed('drain', (f: string) => store().waitForProjectWriters(f)),
      flushPendingSave: timed('flush', (o?: { trustedProjectPath?: string }) => store().flushPendingSave(o)),
      reloadCurrentProject: timed('reload', () => store().reloadCurrentProject()),
    },
    t: (key) => key,
    language: 'en',
    gitAvailable: true,
    shown: { path: identity.projectPath, id: identity.projectId, generation: projectGeneration() },
    setActiveView: () => undefined,
    confirm: () => true,
  };
  const panel = new CloudPanelController(panelEnv);
  panel.reset(panelEnv);
  await panel.refreshStatus();
  if (!(await panel.publishProject(remote))) throw new Error(`publish failed: ${panel.getState().errorDetails}`);
  await panel.createDraft('Bench');
  if (panel.getState().errorMessage) throw new Error(`draft failed: ${panel.getState().errorDetails}`);
  const root = store().currentProject!.data.rootFlowId;
  const cardIds = store().currentProject!.data.flows[root]!.nodes.map((n) => n.id);
  return { tempDir, backend, panel, folder, cardIds };
}

function editOneCard(w: World) {
  edits += 1;
  store().updateFlowNodeLabel(w.cardIds[edits % w.cardIds.length]!, `Edited ${edits}`);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function report(w: World) {
  const guarded = median(times.guarded);
  const alone = median(times.alone);
  process.stdout.write(
    `${[
      '',
      `Save to Cloud, ${FLOWS * CARDS_PER_FLOW} cards in ${FLOWS} flow files, one card changed (${ROUNDS} rounds, median)`,
      `  through the guard:        ${guarded.toFixed(1)} ms`,
      `  git_save_draft alone:     ${alone.toFixed(1)} ms`,
      `  ratio guard / alone:      ${(guarded / alone).toFixed(2)}`,
      `  ratio without the store's save (guard − flush) / alone: ${((guarded - (parts.flush ?? 0) / ROUNDS) / alone).toFixed(2)}`,
      `  guard parts (mean): ${Object.entries(parts)
        .map(([name, ms]) => `${name} ${(ms / ROUNDS).toFixed(1)} ms`)
        .join(', ')}`,
    ].join('\n')}\n`,
  );
  setInvokeBackend(null);
  await w.backend.close();
  rmSync(w.tempDir, { recursive: true, force: true });
}

describe.skipIf(!available)('cloud save', () => {
  bench(
    'Save to Cloud through the guard, then git_save_draft alone',
    async () => {
      world ??= await setUp();
      const w = world;
      editOneCard(w);
      let t0 = performance.now();
      timing = true;
      await w.panel.saveDraft();
      timing = false;
      times.guarded.push(performance.now() - t0);
      if (w.panel.getState().errorMessage) throw new Error(`save failed: ${w.panel.getState().errorDetails}`);
      // The same change without the guard: saved to disk first, then the command alone.
      editOneCard(w);
      t0 = performance.now();
      await store().flushPendingSave();
      parts['plain save before the command alone'] = (parts['plain save before the command alone'] ?? 0) + performance.now() - t0;
      t0 = performance.now();
      const result = await gitSaveDraft(w.folder, 'bench');
      times.alone.push(performance.now() - t0);
      if (!result.success) throw new Error(result.stderr);
      if (times.alone.length === ROUNDS) await report(w);
    },
    { iterations: ROUNDS, warmupIterations: 0, warmupTime: 0, time: 0, throws: true },
  );
});
