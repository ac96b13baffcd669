import { describe, expect, it } from 'vitest';
import { stableJson } from './stableJson';

describe('stableJson', () => {
  it('writes sorted keys, two-space indent and one final line feed', () => {
    const value = { b: 1, a: [3, { d: null, c: undefined }] };
    expect(stableJson(value)).toBe(
      ['{', '  "a": [', '    3,', '    {', '      "d": null', '    }', '  ],', '  "b": 1', '}', ''].join('\n'),
    );
  });

  it('puts array-index keys first in numeric order', () => {
    expect(stableJson({ a: 1, 10: 2, 9: 3 })).toBe('{\n  "9": 3,\n  "10": 2,\n  "a": 1\n}\n');
  });

  it('sorts by UTF-16 code units, not by locale', () => {
    expect(Object.keys(JSON.parse(stableJson({ b: 1, B: 2, é: 3, '\u{1F600}': 4, '\uFFFF': 5 })))).toEqual([
      'B',
      'b',
      'é',
      '\u{1F600}',
      '\uFFFF',
    ]);
  });

  it('writes a "__proto__" key of card data like any other key', () => {
    const data = JSON.parse('{"label":"x","__proto__":{"polluted":true}}');
    const edge = JSON.parse('{"id":"edge_1","__proto__":"kept"}');
    const text = stableJson({ data, edge });
    expect(text).toBe(
      [
        '{',
        '  "data": {',
        '    "__proto__": {',
        '      "polluted": true',
        '    },',
        '    "label": "x"',
        '  },',
        '  "edge": {',
        '    "__proto__": "kept",',
        '    "id": "edge_1"',
        '  }',
        '}',
        '',
      ].join('\n'),
    );
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('writes numbers, texts and empty containers by the fixed rules', () => {
    const cases: [unknown, string][] = [
      [1e21, '1e+21'],
      [1.5e-7, '1.5e-7'],
      [0.000001, '0.000001'],
      [-0, '0'],
      [Number.NaN, 'null'],
      [Number.POSITIVE_INFINITY, 'null'],
      [0.1 + 0.2, '0.30000000000000004'],
      ['a"b\\c/d', '"a\\"b\\\\c/d"'],
      ['\b\f\n\r\t\u0001', '"\\b\\f\\n\\r\\t\\u0001"'],
      ['\ud800x', '"\\ud800x"'],
      ['é\u{1F600}', '"é\u{1F600}"'],
      [{}, '{}'],
      [[], '[]'],
      [[undefined, , 1], '[\n  null,\n  null,\n  1\n]'], // eslint-disable-line no-sparse-arrays
    ];
    for (const [value, text] of cases) expect(stableJson(value)).toBe(`${text}\n`);
  });

  it('gives the same bytes for the same record whatever its key order', () => {
    expect(stableJson({ x: { b: 1, a: 2 }, y: [1] })).toBe(stableJson({ y: [1], x: { a: 2, b: 1 } }));
  });
});
