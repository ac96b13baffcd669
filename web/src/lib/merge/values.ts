/**
 * The value layer of the story merge: canonical copies, equality that
 * ignores the order of id lists, paths into a project and the writes at a
 * path. Keys come from files and from the writer, so every record is read
 * and written through own properties only: a flow id "__proto__" or a card
 * data key "constructor" stays data and never reaches a prototype.
 */
import { compareCodeUnits, hasOwn, isPlainObject, setOwn } from '@/lib/model/records';

/** A key or element a side does not have (distinct from null). */
export const MISSING: unique symbol = Symbol('missing');
export type Missing = typeof MISSING;

export type MergeValue = unknown;
export type MergePath = string[];

export function mergeError(code: string): Error {
  return new Error(code);
}

const FORBIDDEN_KEYS = new Set(['__proto__', 'prototype', 'constructor']);

function isPlainRecordObject(value: object): boolean {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export function sortedKeys(record: Record<string, unknown>): string[] {
  return Object.keys(record).sort(compareCodeUnits);
}

/** The value under an own key, else MISSING. */
export function own(record: Record<string, unknown>, key: string): unknown {
  return hasOwn(record, key) ? record[key] : MISSING;
}

/**
 * A deep copy with sorted keys at every level. Strict mode is for values the
 * writer typed: only plain JSON data and no key that names a prototype.
 */
export function canonicalCopy<T = unknown>(value: T, strict = false): T {
  return copyValue(value, strict, new Set()) as T;
}

function copyValue(value: unknown, strict: boolean, open: Set<object>): unknown {
  if (value === null) return null;
  if (typeof value !== 'object') {
    if (strict) {
      const ok = typeof value === 'string' || typeof value === 'boolean' || (typeof value === 'number' && Number.isFinite(value));
      if (!ok) throw mergeError('UNSAFE_CUSTOM_VALUE');
    }
    return value;
  }
  if (open.has(value)) throw mergeError(strict ? 'UNSAFE_CUSTOM_VALUE' : 'CYCLIC_MERGE_VALUE');
  if (strict && !Array.isArray(value) && !isPlainRecordObject(value)) throw mergeError('UNSAFE_CUSTOM_VALUE');
  open.add(value);
  try {
    if (Array.isArray(value)) {
      const out: unknown[] = new Array(value.length);
      for (let i = 0; i < value.length; i += 1) out[i] = copyValue(value[i], strict, open);
      return out;
    }
    const record = value as Record<string, unknown>;
    const out: Record<string, unknown> = {};
    for (const key of sortedKeys(record)) {
      if (strict && FORBIDDEN_KEYS.has(key)) throw mergeError('UNSAFE_CUSTOM_VALUE');
      setOwn(out, key, copyValue(record[key], strict, open));
    }
    return out;
  } finally {
    open.delete(value);
  }
}

/** A record whose `id` is a non-empty text. */
export function isIdentified(value: unknown): value is Record<string, unknown> & { id: string } {
  if (!isPlainObject(value) || !hasOwn(value, 'id')) return false;
  const id = value.id;
  return typeof id === 'string' && id !== '';
}

/** The values that are lists hold at least one element together, all of them identified. */
export function formsIdList(...values: unknown[]): boolean {
  let count = 0;
  for (const value of values) {
    if (!Array.isArray(value)) continue;
    for (const element of value) {
      if (!isIdentified(element)) return false;
      count += 1;
    }
  }
  return count > 0;
}

function idMap(value: unknown): Map<string, Record<string, unknown>> {
  const map = new Map<string, Record<string, unknown>>();
  if (!Array.isArray(value)) return map;
  for (const element of value) if (isIdentified(element) && !map.has(element.id)) map.set(element.id, element);
  return map;
}

export function idsOf(...values: unknown[]): string[] {
  const ids = new Set<string>();
  for (const value of values) if (Array.isArray(value)) for (const element of value) if (isIdentified(element)) ids.add(element.id);
  return [...ids].sort(compareCodeUnits);
}

export function elementById(value: unknown, id: string): unknown {
  if (!Array.isArray(value)) return MISSING;
  for (const element of value) if (isIdentified(element) && element.id === id) return element;
  return MISSING;
}

/** Refuses a list of identified elements that holds one id twice. */
export function checkUniqueIds(value: unknown, side: string, path: MergePath = []): void {
  if (Array.isArray(value)) {
    if (formsIdList(value)) {
      const seen = new Set<string>();
      for (const element of value as Array<{ id: string }>) {
        if (seen.has(element.id)) throw mergeError(`INVALID_MERGE_INPUT:${side}:${[...path, element.id].join('/')}`);
        seen.add(element.id);
      }
    }
    value.forEach((element, index) => {
      checkUniqueIds(element, side, [...path, isIdentified(element) ? element.id : String(index)]);
    });
    return;
  }
  if (isPlainObject(value)) {
    for (const key of sortedKeys(value)) checkUniqueIds(value[key], side, [...path, key]);
  }
}

export function semanticallyEqual(a: unknown, b: unknown): boolean {
  if (a === MISSING || b === MISSING) return a === b;
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) {
    if (formsIdList(a, b)) {
      const left = idMap(a);
      const right = idMap(b);
      if (left.size !== right.size) return false;
      for (const [id, element] of left) {
        const other = right.get(id);
        if (other === undefined || !semanticallyEqual(element, other)) return false;
      }
      return true;
    }
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!semanticallyEqual(a[i], b[i])) return false;
    return true;
  }
  if (isPlainObject(a) && isPlainObject(b)) {
    for (const key of Object.keys(a)) if (!semanticallyEqual(a[key], own(b, key))) return false;
    for (const key of Object.keys(b)) if (!hasOwn(a, key)) return false;
    return true;
  }
  return false;
}

/**
 * Equal, and every id list inside holds its elements in the same order:
 * what the merge asks before it takes one side's value whole, so that the
 * other side's reordering is never dropped with it.
 */
export function equalInOrder(a: unknown, b: unknown): boolean {
  if (a === MISSING || b === MISSING) return a === b;
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) return false;
    if (formsIdList(a, b)) {
      for (let i = 0; i < a.length; i += 1) {
        if ((a[i] as { id: string }).id !== (b[i] as { id: string }).id || !equalInOrder(a[i], b[i])) return false;
      }
      return true;
    }
    for (let i = 0; i < a.length; i += 1) if (!equalInOrder(a[i], b[i])) return false;
    return true;
  }
  if (isPlainObject(a) && isPlainObject(b)) {
    for (const key of Object.keys(a)) if (!equalInOrder(a[key], own(b, key))) return false;
    for (const key of Object.keys(b)) if (!hasOwn(a, key)) return false;
    return true;
  }
  return false;
}

function percentEncode(text: string): string {
  try {
    return encodeURIComponent(text);
  } catch {
    // a lone surrogate: encode the replacement character in its place
    return encodeURIComponent(text.replace(/[\uD800-\uDFFF]/g, (ch, i: number, all: string) => {
      const code = ch.charCodeAt(0);
      const next = all.charCodeAt(i + 1);
      const prev = all.charCodeAt(i - 1);
      if (code <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) return ch;
      if (code >= 0xdc00 && prev >= 0xd800 && prev <= 0xdbff) return ch;
      return '\uFFFD';
    }));
  }
}

export function conflictId(kind: string, path: readonly string[], suffix?: string): string {
  const head = `${kind}:${path.map(percentEncode).join('/')}`;
  return suffix === undefined ? head : `${head}:${percentEncode(suffix)}`;
}

const CARD_LAYOUT_DATA_KEYS = new Set(['cardSize', 'groupSize', 'groupCollapsed']);

export function isLayoutPath(path: readonly string[]): boolean {
  if (path[0] !== 'data') return false;
  if (path.length === 4) return path[1] === 'storyCards' && (path[3] === 'boardPosition' || path[3] === 'boardSize');
  if (path[1] !== 'flows' || path[3] !== 'nodes') return false;
  if (path.length === 6) return path[5] === 'position';
  return path.length === 7 && path[5] === 'data' && CARD_LAYOUT_DATA_KEYS.has(path[6]);
}

export function isTimestampPath(path: readonly string[]): boolean {
  if (path.length === 2) return path[0] === 'meta' && path[1] === 'updatedAt';
  return path.length === 4 && path[0] === 'data' && path[1] === 'storyCards' && path[3] === 'updatedAt';
}

const POSITION = /^(0|[1-9][0-9]*)$/;

function step(container: unknown, component: string): unknown {
  if (Array.isArray(container)) {
    if (formsIdList(container)) return elementById(container, component);
    if (!POSITION.test(component)) return MISSING;
    const index = Number(component);
    return index < container.length ? container[index] : MISSING;
  }
  if (isPlainObject(container)) return own(container, component);
  return MISSING;
}

export function valueAtPath(root: unknown, path: readonly string[]): unknown {
  let current = root;
  for (const component of path) {
    if (current === MISSING) return MISSING;
    current = step(current, component);
  }
  return current;
}

/** Writes (or with MISSING removes) the value at a path, in place. */
export function setAtPath(root: unknown, path: readonly string[], value: unknown): void {
  if (path.length === 0) throw mergeError('INVALID_CONFLICT_PATH');
  let parent = root;
  for (const component of path.slice(0, -1)) {
    parent = step(parent, component);
    if (parent === MISSING) throw mergeError('INVALID_CONFLICT_PATH');
  }
  const last = path[path.length - 1];
  if (Array.isArray(parent)) {
    const byId = formsIdList(parent) || (isIdentified(value) && value.id === last);
    if (byId) {
      const index = parent.findIndex((element) => isIdentified(element) && element.id === last);
      if (value === MISSING) {
        if (index >= 0) parent.splice(index, 1);
      } else if (index >= 0) {
        parent[index] = canonicalCopy(value);
      } else {
        // a new element joins at the end; the caller places it where its side had it
        parent.push(canonicalCopy(value));
      }
      return;
    }
    if (!POSITION.test(last)) throw mergeError('INVALID_CONFLICT_PATH');
    const index = Number(last);
    if (value === MISSING) {
      if (index < parent.length) parent.splice(index, 1);
    } else {
      if (index > parent.length) throw mergeError('INVALID_CONFLICT_PATH');
      parent[index] = canonicalCopy(value);
    }
    return;
  }
  if (isPlainObject(parent)) {
    if (value === MISSING) delete parent[last];
    else setOwn(parent, last, canonicalCopy(value));
    return;
  }
  throw mergeError('INVALID_CONFLICT_PATH');
}

export function sortConflicts<T extends { id: string }>(conflicts: T[]): T[] {
  return conflicts.sort((a, b) => compareCodeUnits(a.id, b.id));
}

function shallowCopy(value: unknown): unknown {
  if (Array.isArray(value)) return value.slice();
  if (isPlainObject(value)) {
    const copy: Record<string, unknown> = {};
    for (const key of Object.keys(value)) setOwn(copy, key, value[key]);
    return copy;
  }
  return value;
}

/**
 * A new root that shares everything with the old one except the containers
 * on the way to the parent of `path`, which are fresh shallow copies: a
 * write there through `setAtPath` leaves the old root as it was, and costs
 * the depth of the path instead of a copy of the whole project.
 */
export function copyAlongPath<T>(root: T, path: readonly string[]): T {
  const next = shallowCopy(root);
  let current = next;
  for (const component of path.slice(0, -1)) {
    if (Array.isArray(current)) {
      const index = formsIdList(current)
        ? current.findIndex((element) => isIdentified(element) && element.id === component)
        : POSITION.test(component)
          ? Number(component)
          : -1;
      if (index < 0 || index >= current.length) break;
      const child = shallowCopy(current[index]);
      current[index] = child;
      current = child;
    } else if (isPlainObject(current) && hasOwn(current, component)) {
      const child = shallowCopy(current[component]);
      setOwn(current, component, child);
      current = child;
    } else {
      break;
    }
  }
  return next as T;
}
