/** Clears the project-opening mark once the open project has been drawn. */
import { useEffect } from 'react';
import { markProjectOpenFinished } from '@/lib/persistence/openingMarker';
import { useProjectStore } from '@/stores/projectStore';

export function useOpenFinishedMark(): void {
  const projectId = useProjectStore((s) => s.currentProject?.meta.id ?? null);
  const path = useProjectStore((s) => s.projectPath);
  useEffect(() => {
    if (!projectId) return;
    // Two frames after the commit: the project has been drawn and its cards
    // measured; a page that froze meanwhile never gets here.
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => markProjectOpenFinished(), 0);
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [projectId, path]);
}
