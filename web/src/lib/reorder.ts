/**
 * Lists shown through a filter: a drag between two shown rows moves the
 * dragged record to the target's place in the whole list, so the records the
 * filter hides keep their order around it.
 */
export function wholeListMove<T>(
  shown: readonly T[],
  whole: readonly T[],
  from: number,
  to: number,
): { from: number; to: number } | null {
  if (!Number.isInteger(from) || !Number.isInteger(to) || from === to) return null;
  const dragged = shown[from];
  const target = shown[to];
  if (dragged === undefined || target === undefined) return null;
  const wholeFrom = whole.indexOf(dragged);
  const wholeTo = whole.indexOf(target);
  if (wholeFrom < 0 || wholeTo < 0 || wholeFrom === wholeTo) return null;
  return { from: wholeFrom, to: wholeTo };
}
