/**
 * The auto-push watcher, mounted once by the frame: while live sync runs,
 * each change of the open project is pushed 1,200 ms after the last one,
 * never while a merge holds the project. The push runs as a writer of the
 * project folder, so repository operations that wait for the project's
 * writers also wait for it.
 */
import { useEffect } from 'react';
import type { Project } from '@/lib/model';
import { useLiveSyncStore } from '@/stores/liveSyncStore';
import { useProjectStore } from '@/stores/projectStore';
import { storeServices } from '@/stores/projectStoreServices';

export const AUTO_PUSH_DELAY_MS = 1200;

async function pushAsWriter(project: Project, folder: string | null): Promise<void> {
  if (!folder) return;
  const lock = useProjectStore.getState().gitMergeLock;
  const identity = { projectPath: folder, projectId: project.meta.id, generation: 0 };
  const writers = storeServices().writers;
  const writer = writers.begin(identity, identity, !!lock && lock.projectPath === folder);
  // Refused (a merge holds the folder): dropped; the next change schedules anew.
  if (!writer) return;
  try {
    await useLiveSyncStore.getState().push(project, folder);
  } finally {
    writers.finish(writer);
  }
}

/**
 * Watches the store itself instead of reading the project in render: the
 * frame that mounts it must not redraw on every keystroke.
 */
export function useLiveSyncAutoPush(): void {
  const running = useLiveSyncStore((s) => s.status.running);

  useEffect(() => {
    void useLiveSyncStore.getState().refresh();
  }, []);

  useEffect(() => {
    if (!running) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      clearTimeout(timer);
      timer = undefined;
      const { currentProject: project, projectPath: folder, gitMergeLock: lock } = useProjectStore.getState();
      const locked = !!lock && !!folder && lock.projectPath === folder;
      if (!project || locked) return;
      timer = setTimeout(() => void pushAsWriter(project, folder), AUTO_PUSH_DELAY_MS);
    };
    schedule();
    const unsubscribe = useProjectStore.subscribe((s, prev) => {
      if (s.currentProject !== prev.currentProject || s.projectPath !== prev.projectPath || s.gitMergeLock !== prev.gitMergeLock) schedule();
    });
    return () => {
      unsubscribe();
      clearTimeout(timer);
    };
  }, [running]);
}
