// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import '@/i18n';
import { setInvokeBackend } from '@/platform';
import { setStoreSettings } from '@/lib/settings/accessor';
import { openFreshProject, store } from '@/stores/testing/storeHarness';
import { useProjectStore } from '@/stores/projectStore';
import type { MemoryServices } from '@/stores/testing/memoryServices';
import { ErrorBoundary } from './ErrorBoundary';
import { RemoteUpdateBanner, SyncFolderBanner } from './Banners';
import { handleUndoRedoKey, useRemoteCheck } from './frameHooks';
// The page tree is imported here, once, while the file loads: imported inside
// a test it counted against that test's time limit.
import { useShownView } from './ProjectLayout';
import { resetGitAvailabilityForTests } from '@/lib/git/availability';
import { useUiStore } from '@/stores/uiStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { clampMovablePosition, initialMovableRect } from '@/components/Modal';
import { UnsavedChangesGuard, useUnsavedChangesGuard } from '@/components/UnsavedChangesGuard';
import { CLOSE_REQUESTED_EVENT } from '@/platform/windowClose';

const card = (id: string) => ({ id, kind: 'hub' as const, position: { x: 0, y: 0 }, data: { label: id } });
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

/** Renders the guard with a button that runs `action` through it. */
function renderGuard(action: () => void) {
  function Trigger() {
    const { runProjectAction } = useUnsavedChangesGuard();
    return (
      <button type="button" onClick={() => void runProjectAction(action)}>
        run
      </button>
    );
  }
  return render(
    <UnsavedChangesGuard>
      <Trigger />
    </UnsavedChangesGuard>,
  );
}

let services: MemoryServices;

beforeEach(async () => {
  services = await openFreshProject();
});

afterEach(() => {
  cleanup();
  setInvokeBackend(null);
  delete (globalThis as { __QUILLMARK__?: unknown }).__QUILLMARK__;
  vi.restoreAllMocks();
});

describe('unsaved-changes guard', () => {
  it('runs the action at once when nothing is unsaved', async () => {
    const action = vi.fn();
    renderGuard(action);
    fireEvent.click(screen.getByText('run'));
    await flush();
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('with autosave on, saves first and drops the action when the save fails', async () => {
    const action = vi.fn();
    renderGuard(action);
    store().addFlowNode(card('a'));
    services.storage.failNextSave = true;
    fireEvent.click(screen.getByText('run'));
    await flush();
    expect(action).not.toHaveBeenCalled();
    expect(store().saveStatus).toBe('unsaved');
    expect(screen.queryByText('Unsaved changes')).toBeNull();

    fireEvent.click(screen.getByText('run'));
    await flush();
    expect(action).toHaveBeenCalledTimes(1);
    expect(store().saveStatus).toBe('saved');
  });

  it('with autosave off, asks; Cancel forgets, Discard reloads then runs, Save saves then runs', async () => {
    setStoreSettings({ autosaveEnabled: false });
    const action = vi.fn();
    renderGuard(action);

    store().addFlowNode(card('a'));
    fireEvent.click(screen.getByText('run'));
    await flush();
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    expect(screen.getByText('Autosave is off. Save your changes before continuing, or discard them.')).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel'));
    await flush();
    expect(screen.queryByText('Unsaved changes')).toBeNull();
    expect(action).not.toHaveBeenCalled();

    fireEvent.click(screen.getByText('run'));
    await flush();
    fireEvent.click(screen.getByText('Discard'));
    await waitFor(() => expect(action).toHaveBeenCalledTimes(1));
    const flow = store().currentProject!.data.flows[store().currentFlowId!];
    expect(flow.nodes.map((n) => n.id)).toEqual([]);

    store().addFlowNode(card('b'));
    fireEvent.click(screen.getByText('run'));
    await flush();
    fireEvent.click(screen.getByText('Save'));
    await waitFor(() => expect(action).toHaveBeenCalledTimes(2));
    expect(store().saveStatus).toBe('saved');
    expect(services.storage.saved.at(-1)!.data.flows[store().currentFlowId!].nodes.map((n) => n.id)).toEqual(['b']);
  });

  it('keeps the dialog when the save fails', async () => {
    setStoreSettings({ autosaveEnabled: false });
    const action = vi.fn();
    renderGuard(action);
    store().addFlowNode(card('a'));
    fireEvent.click(screen.getByText('run'));
    await flush();
    services.storage.failNextSave = true;
    fireEvent.click(screen.getByText('Save'));
    await flush();
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    expect((screen.getByText('Save') as HTMLButtonElement).disabled).toBe(false);
    expect(action).not.toHaveBeenCalled();
  });

  it('fails outside the guard', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Outside() {
      useUnsavedChangesGuard();
      return null;
    }
    expect(() => render(<Outside />)).toThrow('useUnsavedChangesGuard must be used within UnsavedChangesGuard');
  });
});

describe('window close request', () => {
  /** A shell bridge whose close event the test fires; records commands. */
  function fakeShell(options: { listenDelay?: Promise<void> } = {}) {
    const commands: string[] = [];
    const handlers = new Map<number, () => void>();
    const removed: number[] = [];
    let next = 1;
    setInvokeBackend({
      async invoke(cmd) {
        commands.push(cmd);
        return null;
      },
    });
    (globalThis as { __QUILLMARK__?: unknown }).__QUILLMARK__ = {
      async listen(event: string, handler: () => void) {
        // The guard also listens for the session's end; these tests are about the close request.
        if (event !== CLOSE_REQUESTED_EVENT) return () => {};
        await options.listenDelay;
        const id = next++;
        handlers.set(id, handler);
        return () => {
          handlers.delete(id);
          removed.push(id);
        };
      },
    };
    return {
      commands,
      removed,
      listeners: () => handlers.size,
      requestClose: () => act(async () => [...handlers.values()].forEach((h) => h())),
    };
  }

  it('closes at once with nothing unsaved', async () => {
    const shell = fakeShell();
    renderGuard(() => {});
    await waitFor(() => expect(shell.listeners()).toBe(1));
    await shell.requestClose();
    await flush();
    expect(shell.commands).toContain('plugin:window|destroy');
  });

  it('asks with autosave off: Cancel keeps the window, Discard closes it', async () => {
    setStoreSettings({ autosaveEnabled: false });
    const shell = fakeShell();
    renderGuard(() => {});
    await waitFor(() => expect(shell.listeners()).toBe(1));
    store().addFlowNode(card('a'));
    await shell.requestClose();
    await flush();
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel'));
    await flush();
    expect(shell.commands).not.toContain('plugin:window|destroy');

    await shell.requestClose();
    await flush();
    fireEvent.click(screen.getByText('Discard'));
    await waitFor(() => expect(shell.commands).toContain('plugin:window|destroy'));
  });

  it('removes the listener at unmount, also when registering finished only afterwards', async () => {
    let release!: () => void;
    const shell = fakeShell({ listenDelay: new Promise<void>((r) => (release = r)) });
    const view = renderGuard(() => {});
    await flush();
    view.unmount();
    release();
    await flush();
    await flush();
    expect(shell.listeners()).toBe(0);
    expect(shell.removed).toHaveLength(1);
  });

  it('registers nothing without the desktop shell', async () => {
    const listen = vi.fn();
    (globalThis as { __QUILLMARK__?: unknown }).__QUILLMARK__ = { listen };
    renderGuard(() => {});
    await flush();
    expect(listen).not.toHaveBeenCalled();
  });
});

describe('undo and redo keys', () => {
  const key = (k: string, mods: Partial<KeyboardEventInit> = {}) => {
    const event = new KeyboardEvent('keydown', { key: k, cancelable: true, ...mods });
    handleUndoRedoKey(event);
    return event.defaultPrevented;
  };
  const cards = () => store().currentProject!.data.flows[store().currentFlowId!].nodes.map((n) => n.id);

  it('undoes with Ctrl+Z and redoes with Ctrl+Shift+Z and Ctrl+Y; plain keys and the merge lock do nothing', () => {
    store().addFlowNode(card('a'));
    expect(key('z')).toBe(false);
    expect(cards()).toEqual(['a']);
    expect(key('z', { ctrlKey: true })).toBe(true);
    expect(cards()).toEqual([]);
    expect(key('Z', { ctrlKey: true, shiftKey: true })).toBe(true);
    expect(cards()).toEqual(['a']);
    expect(key('z', { metaKey: true })).toBe(true);
    expect(key('y', { ctrlKey: true })).toBe(true);
    expect(cards()).toEqual(['a']);
    expect(key('y', { ctrlKey: true })).toBe(false);

    const folder = store().projectPath!;
    store().setGitMergeLock(folder, 'genuine', 'owner');
    expect(key('z', { ctrlKey: true })).toBe(false);
    expect(cards()).toEqual(['a']);
  });
});

describe('error boundary', () => {
  it('replaces the window with the error and a reload button', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Broken(): null {
      throw new Error('card renderer exploded');
    }
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Something went wrong')).toBeTruthy();
    expect(screen.getByText('card renderer exploded')).toBeTruthy();
    expect(screen.getByText('Reload app')).toBeTruthy();
    expect(logged.mock.calls.some((c) => c[0] === 'Quillmark render error:')).toBe(true);
  });
});

describe('banners', () => {
  it('names the sync service of the folder; a folder named Boxes shows none', () => {
    useProjectStore.setState({ projectPath: '/home/ann/Dropbox (Personal)/Game' });
    const { unmount } = render(<SyncFolderBanner />);
    expect(screen.getByText('This project is in Dropbox')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Hide for now'));
    expect(screen.queryByText('This project is in Dropbox')).toBeNull();
    unmount();
    useProjectStore.setState({ projectPath: '/home/ann/Boxes/Game' });
    const { container } = render(<SyncFolderBanner />);
    expect(container.textContent).toBe('');
  });

  it('uses the singular text for one update and the plural for more', () => {
    const { rerender } = render(<RemoteUpdateBanner behind={1} />);
    expect(screen.getByText('1 update is available from cloud backup.')).toBeTruthy();
    rerender(<RemoteUpdateBanner behind={3} />);
    expect(screen.getByText('3 updates are available from cloud backup.')).toBeTruthy();
    rerender(<RemoteUpdateBanner behind={0} />);
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('movable modal frame', () => {
  it.each([
    [1280, 800, false, { x: 380, y: 40, width: 520, height: 720 }],
    [1280, 800, true, { x: 80, y: 24, width: 1120, height: 752 }],
    [300, 300, false, { x: 24, y: 24, width: 360, height: 360 }],
  ])('window %ix%i wide=%s', (w, h, wide, rect) => {
    expect(initialMovableRect(w, h, wide)).toEqual(rect);
  });

  it('keeps a dragged frame within reach', () => {
    expect(clampMovablePosition(-50, 5000, 1000, 700)).toEqual({ x: 8, y: 652 });
    expect(clampMovablePosition(5000, -3, 1000, 700)).toEqual({ x: 920, y: 8 });
  });
});


describe('shown view', () => {
  it('is the cloud-save panel while the merge lock holds the open folder and git is available', async () => {
    resetGitAvailabilityForTests();
    let shown = '';
    function Probe() {
      shown = useShownView();
      return null;
    }
    useUiStore.getState().setActiveView('story');
    const folder = store().projectPath!;
    store().setGitMergeLock(folder, 'checking', 'owner');
    const view = render(<Probe />);
    expect(shown).toBe('story'); // no desktop shell: git is unavailable
    view.unmount();
    setInvokeBackend({ invoke: async () => null });
    render(<Probe />);
    expect(shown).toBe('git');
    act(() => store().clearGitMergeLock(folder, 'owner'));
    expect(shown).toBe('story');
    resetGitAvailabilityForTests();
  });
});

describe('remote check in the frame', () => {
  it('runs only once settings are loaded and git is available, and reports the updates behind', async () => {
    resetGitAvailabilityForTests();
    const calls: string[] = [];
    setInvokeBackend({
      async invoke(cmd) {
        calls.push(cmd);
        if (cmd === 'git_status') return { isRepo: true, remoteUrl: 'https://h/r.git', upstream: 'origin/main', behind: calls.length > 2 ? 2 : 0 };
        return { success: true, stdout: '', stderr: '' };
      },
    });
    let behind = -1;
    function Probe() {
      behind = useRemoteCheck();
      return <RemoteUpdateBanner behind={behind} />;
    }
    useSettingsStore.setState({ loaded: false });
    render(<Probe />);
    await flush();
    expect(calls).toEqual([]);
    act(() => useSettingsStore.setState({ loaded: true }));
    await waitFor(() => expect(behind).toBe(2));
    expect(calls).toEqual(['git_status', 'git_fetch', 'git_status']);
    expect(screen.getByText('2 updates are available from cloud backup.')).toBeTruthy();
    resetGitAvailabilityForTests();
  });
});
