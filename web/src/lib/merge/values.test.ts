import { describe, expect, it } from 'vitest';
import {
  MISSING,
  canonicalCopy,
  checkUniqueIds,
  conflictId,
  isLayoutPath,
  isTimestampPath,
  semanticallyEqual,
  setAtPath,
  valueAtPath,
} from './values';

const code = (fn: () => unknown): string => {
  try {
    fn();
  } catch (error) {
    return (error as Error).message;
  }
  return 'no error';
};

describe('canonicalCopy', () => {
  it('sorts keys at every level and copies a shared object twice', () => {
    const shared = { b: 1, a: 2 };
    const copy = canonicalCopy({ z: shared, y: [shared, { d: 1, c: 2 }] });
    expect(JSON.stringify(copy)).toBe('{"y":[{"a":2,"b":1},{"c":2,"d":1}],"z":{"a":2,"b":1}}');
    expect(copy.z).not.toBe(shared);
  });

  it.each([
    ['a cycle', () => { const a: Record<string, unknown> = {}; a.self = a; return a; }, false, 'CYCLIC_MERGE_VALUE'],
    ['a cycle, strict', () => { const a: unknown[] = []; a.push(a); return a; }, true, 'UNSAFE_CUSTOM_VALUE'],
    ['a constructor key', () => ({ constructor: 1 }), true, 'UNSAFE_CUSTOM_VALUE'],
    ['a prototype key', () => ({ inner: { prototype: 1 } }), true, 'UNSAFE_CUSTOM_VALUE'],
    ['a "__proto__" key', () => JSON.parse('{"__proto__": {"polluted": true}}'), true, 'UNSAFE_CUSTOM_VALUE'],
    ['Infinity', () => [1, Infinity], true, 'UNSAFE_CUSTOM_VALUE'],
    ['NaN', () => NaN, true, 'UNSAFE_CUSTOM_VALUE'],
    ['undefined', () => ({ a: undefined }), true, 'UNSAFE_CUSTOM_VALUE'],
    ['a Date', () => new Date(0), true, 'UNSAFE_CUSTOM_VALUE'],
    ['a Map', () => ({ m: new Map() }), true, 'UNSAFE_CUSTOM_VALUE'],
    ['a function', () => ({ f: () => 1 }), true, 'UNSAFE_CUSTOM_VALUE'],
  ])('refuses %s', (_name, make, strict, expected) => {
    expect(code(() => canonicalCopy(make(), strict))).toBe(expected);
  });

  it('keeps plain data in strict mode, including a null-prototype record', () => {
    const bare = Object.create(null);
    bare.k = 'v';
    expect(canonicalCopy({ a: [1, 'x', true, null], b: bare }, true)).toEqual({ a: [1, 'x', true, null], b: { k: 'v' } });
  });

  it('copies a "__proto__" key from a file as data without touching a prototype', () => {
    const value = JSON.parse('{"flows": {"__proto__": {"id": "__proto__", "constructor": "x"}}}');
    const copy = canonicalCopy(value) as { flows: Record<string, unknown> };
    expect(Object.getPrototypeOf(copy.flows)).toBe(Object.prototype);
    expect(Object.keys(copy.flows)).toEqual(['__proto__']);
    expect(JSON.stringify(copy)).toBe('{"flows":{"__proto__":{"constructor":"x","id":"__proto__"}}}');
    expect(({} as Record<string, unknown>).id).toBeUndefined();
  });
});

describe('checkUniqueIds', () => {
  it.each([
    [{ data: { entities: [{ id: 'E' }, { id: 'F' }, { id: 'E' }] } }, 'INVALID_MERGE_INPUT:main:data/entities/E'],
    [{ data: { flows: { f: { nodes: [{ id: 'n', data: { requirements: [{ id: 'r' }, { id: 'r' }] } }] } } } }, 'INVALID_MERGE_INPUT:main:data/flows/f/nodes/n/data/requirements/r'],
    // a list with one unidentified element is no id list; its ids may repeat
    [{ data: { list: [{ id: 'x' }, { id: 'x' }, 'plain'] } }, 'no error'],
    [{ data: { list: [[{ id: 'x' }], [{ id: 'x' }]] } }, 'no error'],
  ])('%j', (value, expected) => {
    expect(code(() => checkUniqueIds(value, 'main'))).toBe(expected);
  });
});

describe('semanticallyEqual', () => {
  it.each([
    [MISSING, MISSING, true],
    [MISSING, null, false],
    [null, null, true],
    [1, '1', false],
    [{ a: null }, {}, false],
    [{ a: 1, b: [1, 2] }, { b: [1, 2], a: 1 }, true],
    [[1, 2], [2, 1], false],
    [[{ id: 'a', v: 1 }, { id: 'b' }], [{ id: 'b' }, { id: 'a', v: 1 }], true],
    [[{ id: 'a', v: 1 }], [{ id: 'a', v: 2 }], false],
    [[{ id: 'a' }], [{ id: 'a' }, { id: 'b' }], false],
    [[], [{ id: 'a' }], false],
    [[], {}, false],
  ])('%j = %j → %s', (a, b, expected) => {
    expect(semanticallyEqual(a, b)).toBe(expected);
  });
});

describe('paths', () => {
  it('builds conflict ids with percent-encoded components', () => {
    expect(conflictId('field', ['data', 'flows', 'F', 'nodes', 'N', 'data', 'label'])).toBe('field:data/flows/F/nodes/N/data/label');
    expect(conflictId('integrity', ['data', 'a b/ü', "x-_.!~*'()"], 'missing_entity_reference:E')).toBe(
      "integrity:data/a%20b%2F%C3%BC/x-_.!~*'():missing_entity_reference%3AE",
    );
  });

  it.each([
    [['data', 'storyCards', 'S', 'boardPosition'], true, false],
    [['data', 'storyCards', 'S', 'boardSize'], true, false],
    [['data', 'flows', 'f', 'nodes', 'n', 'position'], true, false],
    [['data', 'flows', 'f', 'nodes', 'n', 'data', 'cardSize'], true, false],
    [['data', 'flows', 'f', 'nodes', 'n', 'data', 'groupSize'], true, false],
    [['data', 'flows', 'f', 'nodes', 'n', 'data', 'groupCollapsed'], true, false],
    [['data', 'flows', 'f', 'nodes', 'n', 'position', 'x'], false, false],
    [['data', 'flows', 'f', 'edges', 'n', 'position'], false, false],
    [['meta', 'updatedAt'], false, true],
    [['data', 'storyCards', 'S', 'updatedAt'], false, true],
    [['data', 'storyCards', 'S', 'createdAt'], false, false],
  ])('%j layout %s timestamp %s', (path, layout, timestamp) => {
    expect(isLayoutPath(path)).toBe(layout);
    expect(isTimestampPath(path)).toBe(timestamp);
  });

  it('reads by id in id lists, by position elsewhere, own keys only', () => {
    const root = { list: [{ id: 'b', v: 2 }, { id: 'a', v: 1 }], plain: ['x', 'y'], rec: {} };
    expect(valueAtPath(root, ['list', 'a', 'v'])).toBe(1);
    expect(valueAtPath(root, ['plain', '1'])).toBe('y');
    expect(valueAtPath(root, ['plain', '01'])).toBe(MISSING);
    expect(valueAtPath(root, ['rec', 'toString'])).toBe(MISSING);
    expect(valueAtPath(root, ['list', 'zz', 'v'])).toBe(MISSING);
  });

  it('writes: id lists keep their order (a new element joins at the end), plain lists by position, records by own key', () => {
    const root: Record<string, unknown> = { list: [{ id: 'b' }, { id: 'a' }], plain: ['x', 'y', 'z'], rec: { k: 1 } };
    setAtPath(root, ['list', 'c'], { id: 'c' });
    setAtPath(root, ['list', 'a'], MISSING);
    setAtPath(root, ['plain', '1'], MISSING);
    setAtPath(root, ['rec', 'k'], MISSING);
    setAtPath(root, ['rec', '__proto__'], { polluted: true });
    expect(JSON.stringify(root)).toBe('{"list":[{"id":"b"},{"id":"c"}],"plain":["x","z"],"rec":{"__proto__":{"polluted":true}}}');
    expect(Object.getPrototypeOf(root.rec)).toBe(Object.prototype);
    // an empty list takes an identified element by its id
    const empty: Record<string, unknown> = { requirements: [] };
    setAtPath(empty, ['requirements', 'E'], { id: 'E', kind: 'entity' });
    expect(empty.requirements).toEqual([{ id: 'E', kind: 'entity' }]);
  });

  it.each([[[]], [['nope', 'x']], [['rec', 'k', 'deeper']], [['plain', 'x']]])('refuses an unreachable path %j', (path) => {
    const root = { rec: { k: 1 }, plain: ['a'] };
    expect(code(() => setAtPath(root, path, 1))).toBe('INVALID_CONFLICT_PATH');
  });
});
