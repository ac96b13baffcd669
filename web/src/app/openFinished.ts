/** Clears the project-opening mark once the open project has been drawn. */
import { useEffect } from 'react';
import { markProjectOpenFinished } from '@/lib/persistence/openingMarker';
import { useProjectStore } from '@/stores/projectStore';

const OPEN_SETTLE_MS = 1500;

export function useOpenFinishedMark(): void {
  const projectId = useProjectStore((s) => s.currentProject?.meta.id ?? null);
  const path = useProjectStore((s) => s.projectPath);
  useEffect(() => {
    if (!projectId) return;
    // A moment after the first paint, so that parts drawn later (the flow
    // canvas loads on its own) are drawn too; a page that froze meanwhile
    // never gets here.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => markProjectOpenFinished(), OPEN_SETTLE_MS);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [projectId, path]);
}
