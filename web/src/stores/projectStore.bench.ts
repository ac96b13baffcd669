/**
 * The edit path on a 10,000-card project: the median time of one edit over
 * 1,000 consecutive edits (typing must never lag: goal under 5 ms), then the
 * memory the undo history holds when filled to its limit of 50 steps.
 *
 *   NODE_OPTIONS=--expose-gc npx vitest bench --run src/stores/projectStore.bench.ts
 */
import { bench, describe, vi } from 'vitest';
import { largeProject } from '@/lib/persistence/testProject';
import { resetStoreSettings } from '@/lib/settings/accessor';
import { bindProjectStoreServices } from './projectStoreServices';
import { projectUndoHistory, resetProjectStoreForTests, useProjectStore } from './projectStore';
import { memoryServices } from './testing/memoryServices';
import { setUndoSnapshotFreezing } from './undoHistory';

setUndoSnapshotFreezing(false);

const CARDS = 10_000;
const EDITS = 1_000;
const store = () => useProjectStore.getState();

const heapMb = () => {
  (globalThis as { gc?: () => void }).gc?.();
  return process.memoryUsage().heapUsed / 1e6;
};

async function openLarge() {
  resetStoreSettings();
  const services = memoryServices();
  bindProjectStoreServices(services);
  resetProjectStoreForTests();
  const project = largeProject(CARDS);
  services.storage.projects.set(project.meta.id, project);
  await store().openProject(project.meta.id);
  const lock = store().gitMergeLock!;
  store().clearGitMergeLock(lock.projectPath, lock.owner);
}

function medianOf(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function run() {
  await openLarge();
  const flowId = store().currentFlowId!;
  const cards = store().currentProject!.data.flows[flowId].nodes;
  const times: number[] = [];
  for (let i = 0; i < EDITS; i++) {
    const card = cards[i % cards.length];
    const t0 = performance.now();
    store().updateFlowNodeLabel(card.id, `Typed ${i}`);
    times.push(performance.now() - t0);
  }
  const sorted = [...times].sort((a, b) => a - b);
  const recorded = projectUndoHistory().past.length;

  // Fill the history to its limit: one recorded step per edit, 700 ms apart.
  await openLarge();
  const fresh = store().currentProject!.data.flows[store().currentFlowId!].nodes;
  const before = heapMb();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
  const stepTimes: number[] = [];
  for (let i = 0; i < 50; i++) {
    const t0 = performance.now();
    store().updateFlowNodeLabel(fresh[i].id, `Step ${i}`);
    stepTimes.push(performance.now() - t0);
    vi.advanceTimersByTime(700);
  }
  vi.useRealTimers();
  const after = heapMb();
  const steps = projectUndoHistory().past.length;
  const snapshotChars = JSON.stringify(projectUndoHistory().past[0].project).length;

  process.stdout.write(
    `${[
      '',
      `edit path on a ${CARDS}-card project (${EDITS} consecutive label edits)`,
      `  median per edit: ${medianOf(times).toFixed(3)} ms (goal < 5 ms)`,
      `  p90: ${sorted[Math.floor(sorted.length * 0.9)].toFixed(3)} ms, max: ${sorted[sorted.length - 1].toFixed(1)} ms`,
      `  undo steps recorded during the run: ${recorded} (edits within 700 ms share one step)`,
      `undo history filled to its limit (${steps} steps, 700 ms apart)`,
      `  median per recorded edit: ${medianOf(stepTimes).toFixed(1)} ms`,
      `  heap held by the history: ${(after - before).toFixed(1)} MB${(globalThis as { gc?: unknown }).gc ? '' : ' (run with --expose-gc for an exact figure)'}`,
      `  one snapshot as JSON text: ${(snapshotChars / 1e6).toFixed(2)} MB, ${steps} steps ≈ ${((snapshotChars * steps) / 1e6).toFixed(0)} MB of text`,
    ].join('\n')}\n`,
  );
  resetProjectStoreForTests();
}

describe('project store edits', () => {
  bench(`1,000 edits on a ${CARDS}-card project, then a full history`, run, {
    iterations: 1,
    warmupIterations: 0,
    warmupTime: 0,
    time: 0,
    throws: true,
  });
});
