/** Story threads: coloured strands that story cards belong to. */
import { colorSwatchPalette } from '@/lib/colorSwatchPalette';
import { compareCodeUnits } from '@/lib/model/records';
import type { StoryThread } from '@/lib/model/types';

/** act, chapter, scene, beat, idea colours, then one more; the fifth is the default thread colour. */
export const storyColorPalette = colorSwatchPalette;

export const DEFAULT_THREAD_COLOR = '#3b82f6';
export const UNTITLED_THREAD_NAME = 'Untitled thread';

function orderOf(thread: { order?: unknown }): number {
  return typeof thread.order === 'number' && Number.isFinite(thread.order) ? thread.order : 0;
}

/** Sorted by order, ties by id; renumbered from 0; names trimmed; blank names and empty colours replaced. */
export function normalizeStoryThreads(threads: readonly StoryThread[]): StoryThread[] {
  return [...threads]
    .sort((a, b) => orderOf(a) - orderOf(b) || compareCodeUnits(a.id, b.id))
    .map((thread, index) => {
      const name = typeof thread.name === 'string' ? thread.name.trim() : '';
      const color = typeof thread.color === 'string' && thread.color !== '' ? thread.color : DEFAULT_THREAD_COLOR;
      return { ...thread, name: name || UNTITLED_THREAD_NAME, color, order: index };
    });
}

/** The ids that name an existing thread, each once, in their order; an empty result is absent. */
export function filterThreadIds(
  threadIds: readonly string[] | undefined,
  threads: readonly StoryThread[],
): string[] | undefined {
  if (threadIds === undefined) return undefined;
  const known = new Set(threads.map((thread) => thread.id));
  const seen = new Set<string>();
  const result: string[] = [];
  for (const id of Array.isArray(threadIds) ? threadIds : []) {
    if (typeof id === 'string' && known.has(id) && !seen.has(id)) {
      seen.add(id);
      result.push(id);
    }
  }
  return result.length > 0 ? result : undefined;
}
