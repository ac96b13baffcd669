/**
 * The order of merged lists. Ids are random, so the story's order (choices
 * played in connection order, cards, variables) is kept from the sides: the
 * side that did not reorder a list gives its order, the other side's new
 * elements join it next to the element they followed there, and a list both
 * sides reordered differently is one decision.
 */
import { isIdentified } from './values';

export function idOrder(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const ids: string[] = [];
  for (const element of value) {
    if (isIdentified(element) && !seen.has(element.id)) {
      seen.add(element.id);
      ids.push(element.id);
    }
  }
  return ids;
}

/** The ids both orders hold, in the order of each. */
function common(a: readonly string[], b: readonly string[]): [string[], string[]] {
  const inA = new Set(a);
  const inB = new Set(b);
  return [a.filter((id) => inB.has(id)), b.filter((id) => inA.has(id))];
}

/** Do the elements both orders hold stand in the same order in each? */
export function sameRelativeOrder(a: readonly string[], b: readonly string[]): boolean {
  const [left, right] = common(a, b);
  return left.every((id, i) => id === right[i]);
}

/**
 * `primary` with the ids only `secondary` holds put in: each right after the
 * element it follows in `secondary` (at the front when it leads there).
 */
export function weaveOrder(primary: readonly string[], secondary: readonly string[]): string[] {
  const out = [...primary];
  const placed = new Set(out);
  let anchor: string | null = null;
  for (const id of secondary) {
    if (!placed.has(id)) {
      const at = anchor === null ? 0 : out.indexOf(anchor) + 1;
      out.splice(at, 0, id);
      placed.add(id);
    }
    anchor = id;
  }
  return out;
}

export interface ListOrder {
  /** the ids in their merged order */
  order: string[];
  /** which side's order was taken over from the other (counts as a merged change) */
  taken: 'main' | 'draft' | null;
  /** both sides reordered, differently: the writer decides (Main's order meanwhile) */
  conflict: boolean;
}

export function mergeListOrder(base: unknown, main: unknown, draft: unknown): ListOrder {
  const baseIds = idOrder(base);
  const mainIds = idOrder(main);
  const draftIds = idOrder(draft);
  const mainMoved = !sameRelativeOrder(baseIds, mainIds);
  const draftMoved = !sameRelativeOrder(baseIds, draftIds);
  if (draftMoved && !mainMoved) return { order: weaveOrder(draftIds, mainIds), taken: 'draft', conflict: false };
  const conflict = mainMoved && draftMoved && !sameRelativeOrder(mainIds, draftIds);
  return { order: weaveOrder(mainIds, draftIds), taken: mainMoved && !draftMoved ? 'main' : null, conflict };
}

/** The order a side's choice gives a list: that side's order with the other side's new elements at their places. */
export function sideListOrder(pick: 'main' | 'draft', main: unknown, draft: unknown): string[] {
  return pick === 'main' ? weaveOrder(idOrder(main), idOrder(draft)) : weaveOrder(idOrder(draft), idOrder(main));
}

/** The list's elements arranged by `order`; elements the order does not name keep their turn at the end. */
export function arrangeByOrder<T>(list: T[], order: readonly string[]): T[] {
  const rank = new Map(order.map((id, i) => [id, i]));
  const ranked = list.map((element, index) => ({
    element,
    key: isIdentified(element) && rank.has(element.id) ? (rank.get(element.id) as number) : order.length + index,
  }));
  ranked.sort((a, b) => a.key - b.key);
  return ranked.map((entry) => entry.element);
}

/**
 * Puts the element `id` of `list` next to the element it follows in
 * `sideList` (that side's version of the list); at the front when it leads
 * there, at the end when the side does not hold it.
 */
export function placeLikeSide(list: unknown[], id: string, sideList: unknown): void {
  const index = list.findIndex((element) => isIdentified(element) && element.id === id);
  if (index < 0) return;
  const sideIds = idOrder(sideList);
  const at = sideIds.indexOf(id);
  if (at < 0) return;
  const [element] = list.splice(index, 1);
  const present = new Set(idOrder(list));
  for (let i = at - 1; i >= 0; i -= 1) {
    if (present.has(sideIds[i])) {
      const anchor = list.findIndex((e) => isIdentified(e) && e.id === sideIds[i]);
      list.splice(anchor + 1, 0, element);
      return;
    }
  }
  list.splice(0, 0, element);
}
