// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { card } from '@/lib/model/__fixtures__/projects';
import { resetLiveSyncFingerprint } from '@/lib/export/unrealNativeExport';
import { setInvokeBackend, type InvokeArgs } from '@/platform';
import { initialLiveSyncState, useLiveSyncStore } from '@/stores/liveSyncStore';
import { useProjectStore } from '@/stores/projectStore';
import { openFreshProject, store } from '@/stores/testing/storeHarness';
import type { MemoryServices } from '@/stores/testing/memoryServices';
import { AUTO_PUSH_DELAY_MS, useLiveSyncAutoPush } from './useLiveSyncAutoPush';

const RUNNING = { running: true, port: 38765, clientCount: 1 };

/** A native side that answers the live-sync commands and records them. */
function fakeNative() {
  const calls: string[] = [];
  setInvokeBackend({
    invoke: async (cmd: string, args?: InvokeArgs) => {
      calls.push(cmd);
      if (cmd === 'sanitize_flow_graphs') return { flows: args?.flows, removedDuplicateEdges: 0, removedOrphanEdges: 0 };
      return RUNNING;
    },
  });
  return calls;
}

function Watcher() {
  useLiveSyncAutoPush();
  return null;
}

let services: MemoryServices;
let calls: string[];

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  services = await openFreshProject();
  calls = fakeNative();
  resetLiveSyncFingerprint();
  useLiveSyncStore.setState({ ...initialLiveSyncState, status: RUNNING });
});

afterEach(() => {
  cleanup();
  setInvokeBackend(null);
  vi.useRealTimers();
});

const edit = (label: string) => act(() => store().addFlowNode({ ...card(`c_${label}`, 'dialogue'), data: { label } }));
const pushes = () => calls.filter((c) => c === 'push_unreal_story_update').length;
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe('auto-push watcher', () => {
  it('refreshes once when mounted, then three quick edits make one push 1,200 ms after the last', async () => {
    render(<Watcher />);
    await advance(0);
    expect(calls).toEqual(['unreal_sync_status']);
    edit('a');
    await advance(400);
    edit('b');
    await advance(400);
    edit('c');
    await advance(AUTO_PUSH_DELAY_MS - 1);
    expect(pushes()).toBe(0);
    await advance(1);
    expect(pushes()).toBe(1);
    await advance(5000);
    expect(pushes()).toBe(1);
  });

  it('an unchanged story makes only a status call', async () => {
    render(<Watcher />);
    edit('a');
    await advance(AUTO_PUSH_DELAY_MS);
    expect(pushes()).toBe(1);
    calls.length = 0;
    // A new project object with the same story (only a save's time moves).
    act(() => touchProject());
    await advance(AUTO_PUSH_DELAY_MS);
    expect(calls).toEqual(['sanitize_flow_graphs', 'unreal_sync_status']);
    expect(useLiveSyncStore.getState().lastPushedAt).not.toBeNull();
  });

  it('pushes nothing while a merge holds the project or the writer queue refuses', async () => {
    render(<Watcher />);
    act(() => store().setGitMergeLock('/projects/demo', 'checking', 'merge'));
    edit('a');
    await advance(AUTO_PUSH_DELAY_MS * 2);
    expect(pushes()).toBe(0);
    act(() => store().clearGitMergeLock('/projects/demo', 'merge'));

    // The lock arrives after the timer started: the writer queue refuses.
    const begin = vi.spyOn(services.writers, 'begin');
    edit('b');
    lockWithoutTellingTheWatcher();
    await advance(AUTO_PUSH_DELAY_MS);
    expect(begin).toHaveBeenCalledWith(
      { projectPath: '/projects/demo', projectId: store().currentProject!.meta.id, generation: 0 },
      { projectPath: '/projects/demo', projectId: store().currentProject!.meta.id, generation: 0 },
      true,
    );
    expect(pushes()).toBe(0);
  });

  it('holds a writer for the push, so waiting for the project writers waits for it', async () => {
    let release!: () => void;
    setInvokeBackend({
      invoke: async (cmd: string, args?: InvokeArgs) => {
        calls.push(cmd);
        if (cmd === 'sanitize_flow_graphs') return { flows: args?.flows, removedDuplicateEdges: 0, removedOrphanEdges: 0 };
        if (cmd === 'push_unreal_story_update') await new Promise<void>((r) => (release = r));
        return RUNNING;
      },
    });
    render(<Watcher />);
    edit('a');
    await advance(AUTO_PUSH_DELAY_MS);
    let drained = false;
    void store().waitForProjectWriters('/projects/demo').then(() => (drained = true));
    await advance(10);
    expect(drained).toBe(false);
    release();
    await advance(10);
    expect(drained).toBe(true);
  });

  it('stopped live sync schedules nothing', async () => {
    useLiveSyncStore.setState({ status: { running: false, port: 0, clientCount: 0 } });
    setInvokeBackend({ invoke: async (cmd: string) => (calls.push(cmd), { running: false, port: 0, clientCount: 0 }) });
    render(<Watcher />);
    edit('a');
    await advance(AUTO_PUSH_DELAY_MS * 2);
    expect(calls).toEqual(['unreal_sync_status']);
  });
});

/** Replaces the project object without changing its story. */
function touchProject() {
  const current = store().currentProject!;
  storeSet({ currentProject: { ...current, meta: { ...current.meta } } });
}

/** The merge lock as another part of the page would take it, without re-rendering the watcher first. */
function lockWithoutTellingTheWatcher() {
  const folder = store().projectPath!;
  storeSet({ gitMergeLock: { projectPath: folder, phase: 'checking', owner: 'x' } }, true);
}

function storeSet(partial: Partial<ReturnType<typeof useProjectStore.getState>>, silent = false) {
  if (!silent) return useProjectStore.setState(partial);
  // Mutate in place so subscribers are not told: the timer already runs.
  Object.assign(useProjectStore.getState(), partial);
}
