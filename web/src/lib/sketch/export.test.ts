// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { Sketch, SketchElement, SketchLayer, SketchSymbol } from '@/lib/model/types';
import {
  escapeXmlText,
  roundExportNumber,
  sketchElementToSvg,
  sketchExportBounds,
  sketchExportFileName,
  sketchToSvg,
  sketchWithLayers,
  type SketchSvgOptions,
} from './export';

const layer = (id: string, order: number, extra: Partial<SketchLayer> = {}): SketchLayer => ({
  id,
  name: id,
  order,
  visible: true,
  locked: false,
  opacity: 1,
  ...extra,
});

const rect = (id: string, layerId: string, extra: Record<string, unknown> = {}): SketchElement =>
  ({ id, layerId, order: 0, kind: 'shape', shape: 'rect', color: '#000000', strokeWidth: 2, x: 0, y: 0, w: 100, h: 50, ...extra }) as SketchElement;

const sketchOf = (layers: SketchLayer[], elements: SketchElement[]): Sketch => ({ id: 's', name: 'Map', layers, elements });

const symbol: SketchSymbol = { viewBox: [0, 0, 10, 20], paths: ['M0,0L10,20'] };
const options: SketchSvgOptions = {
  pictures: new Map([
    ['pic', 'data:image/png;base64,AAAA'],
    ['face', 'data:image/png;base64,BBBB'],
  ]),
  entityPortrait: (id) => (id === 'mara' ? 'face' : undefined),
  symbolOf: (id) => (id === 'own' ? symbol : undefined),
};

describe('sketch SVG export', () => {
  it('writes each element kind as the canvas draws it', () => {
    const cases: [string, SketchElement, string][] = [
      [
        'own symbol with its transform',
        rect('c', 'l', { shape: 'custom', symbolAssetId: 'own', x: 10, y: 20, w: 30, h: 40 }),
        '<g><g transform="translate(10,20) scale(3,2) translate(0,0)"><path d="M0,0L10,20" fill="none" stroke="#000000" stroke-width="2" vector-effect="non-scaling-stroke" stroke-linecap="round" stroke-linejoin="round"/></g></g>',
      ],
      ['own symbol whose asset lost its outlines', rect('c', 'l', { shape: 'custom', symbolAssetId: 'gone' }), ''],
      [
        'rotated picture in its group',
        { id: 'i', layerId: 'l', order: 0, kind: 'image', assetId: 'pic', x: 0, y: 0, w: 40, h: 20, rotation: 90 },
        '<g transform="rotate(90 20 10)"><image href="data:image/png;base64,AAAA" x="0" y="0" width="40" height="20" preserveAspectRatio="xMidYMid meet"/></g>',
      ],
      [
        'unrotated picture, no group',
        { id: 'i', layerId: 'l', order: 0, kind: 'image', assetId: 'pic', x: 5, y: 5, w: 40, h: 20 },
        '<image href="data:image/png;base64,AAAA" x="5" y="5" width="40" height="20" preserveAspectRatio="xMidYMid meet"/>',
      ],
      ['unreadable picture left out', { id: 'i', layerId: 'l', order: 0, kind: 'image', assetId: 'missing', x: 0, y: 0, w: 4, h: 4 }, ''],
      [
        'entity portrait',
        { id: 'e', layerId: 'l', order: 0, kind: 'entity', entityId: 'mara', x: 0, y: 0, w: 4, h: 3, opacity: 0.5 },
        '<image href="data:image/png;base64,BBBB" x="0" y="0" width="4" height="3" preserveAspectRatio="xMidYMid meet" opacity="0.5"/>',
      ],
      ['entity without a portrait', { id: 'e', layerId: 'l', order: 0, kind: 'entity', entityId: 'nobody', x: 0, y: 0, w: 4, h: 3 }, ''],
      [
        'arrow of width 2 with a 10-unit head',
        rect('a', 'l', { shape: 'arrow', x: 0, y: 0, w: 100, h: 0 }),
        '<g><path d="M0,0L100,0" fill="none" stroke="#000000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M100,0L90.99,4.34L90.99,-4.34Z" fill="#000000"/></g>',
      ],
      [
        'opacity 0.5 and a rotation on a filled shape',
        rect('r', 'l', { opacity: 0.5, rotation: 45, fill: '#ff0000', w: -100 }),
        '<g opacity="0.5" transform="rotate(45 -50 25)"><path d="M-100,0H0V50H-100Z" fill="#ff0000" stroke="#000000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></g>',
      ],
      [
        'label with & and <',
        { id: 't', layerId: 'l', order: 0, kind: 'text', color: '#111111', fontSize: 16, x: 1, y: 2, text: 'Fish & <Chips>' },
        '<text x="1" y="2" fill="#111111" font-size="16" font-family="system-ui, sans-serif">Fish &amp; &lt;Chips&gt;</text>',
      ],
    ];
    for (const [name, element, expected] of cases) expect(sketchElementToSvg(element, options), name).toBe(expected);
    const icon = sketchElementToSvg({ id: 'k', layerId: 'l', order: 0, kind: 'icon', icon: 'tree', x: 0, y: 0, w: 8, h: 8 });
    expect(icon).toMatch(/^<image href="data:image\/svg\+xml,[^"]+" x="0" y="0" width="8" height="8"/);
    expect(sketchElementToSvg({ id: 'k', layerId: 'l', order: 0, kind: 'icon', icon: 'nothing', x: 0, y: 0, w: 8, h: 8 })).toBe('');
  });

  it('frames a 100 × 50 rectangle with a 24-unit margin; layers in order, a plain g at opacity 1', () => {
    const sketch = sketchOf([layer('top', 2, { opacity: 0.25 }), layer('base', 1)], [rect('r', 'base'), rect('s', 'top', { shape: 'line', w: 10, h: 10 })]);
    expect(sketchToSvg(sketch)).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" width="148" height="98" viewBox="-24 -24 148 98">' +
        '<g><g><path d="M0,0H100V50H0Z" fill="none" stroke="#000000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></g></g>' +
        '<g opacity="0.25"><g><path d="M0,0L10,10" fill="none" stroke="#000000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></g></g>' +
        '</svg>',
    );
    expect(sketchToSvg(sketchOf([layer('base', 1)], [rect('r', 'base')]), { background: '#ffffff' })).toContain(
      'viewBox="-24 -24 148 98"><rect x="-24" y="-24" width="148" height="98" fill="#ffffff"/><g>',
    );
  });

  it('keeps hidden layers out, locked ones in, and falls back to 100 × 100', () => {
    const sketch = sketchOf(
      [layer('a', 1), layer('hidden', 2, { visible: false }), layer('locked', 3, { locked: true })],
      [rect('r1', 'a', { x: 0 }), rect('r2', 'hidden', { x: 1000 }), rect('r3', 'locked', { x: 200 })],
    );
    expect(sketchExportBounds(sketch)).toEqual({ x: -24, y: -24, w: 348, h: 98 });
    const svg = sketchToSvg(sketch);
    expect(svg).toContain('M200,0H300V50H200Z');
    expect(svg).not.toContain('M1000');
    const noneChosen = sketchWithLayers(sketch, ['a', 'hidden', 'locked']);
    expect(noneChosen.elements).toEqual([]);
    for (const empty of [noneChosen, sketchOf([layer('a', 1)], [])]) {
      expect(sketchToSvg(empty)).toBe('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100"></svg>');
    }
    expect(sketchWithLayers(sketch, [])).toBe(sketch);
    expect(sketchWithLayers(sketch, ['a']).layers.map((l) => l.id)).toEqual(['hidden', 'locked']);
  });

  it('lets no project text add an element or an attribute', () => {
    const hostile = ['"/><script>alert(1)</script>', "' onload='x", '&amp;<', '</svg>'];
    for (const value of hostile) {
      const own: SketchSymbol = { viewBox: [0, 0, 1, 1], paths: [value] };
      const sketch = sketchOf(
        [layer('l', 1)],
        [
          rect('r', 'l', { color: value, fill: value }),
          rect('c', 'l', { shape: 'custom', symbolAssetId: 'own', color: value, fill: value }),
          { id: 't', layerId: 'l', order: 0, kind: 'text', color: value, fontSize: 12, x: 0, y: 0, text: value },
          { id: 'i', layerId: 'l', order: 0, kind: 'image', assetId: 'pic', x: 0, y: 0, w: 4, h: 4 },
          { id: 'p', layerId: 'l', order: 0, kind: 'stroke', color: value, size: 4, points: '0,0 10,10' },
        ],
      );
      const svg = sketchToSvg(sketch, { pictures: new Map([['pic', value]]), symbolOf: () => own });
      const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
      expect(doc.getElementsByTagName('parsererror')).toHaveLength(0);
      expect(doc.getElementsByTagName('script')).toHaveLength(0);
      const names = [...doc.getElementsByTagName('*')].map((el) => el.tagName);
      expect(new Set(names)).toEqual(new Set(['svg', 'g', 'path', 'text', 'image']));
      for (const el of doc.getElementsByTagName('*')) {
        for (const attr of el.getAttributeNames()) expect(attr, value).not.toMatch(/^on|^'/);
      }
      expect(doc.getElementsByTagName('text')[0].textContent).toBe(value);
      expect(doc.getElementsByTagName('image')[0].getAttribute('href')).toBe(value);
    }
    expect(escapeXmlText(`&<>"'`)).toBe('&amp;&lt;&gt;&quot;&apos;');
  });

  it('suggests a safe file name', () => {
    const cases: [string, 'svg' | 'png', string][] = [
      ['Level 1: "Cave"', 'svg', 'Level 1_ _Cave_.svg'],
      ['   ', 'png', 'sketch.png'],
      ['a/b\\c|d?e*f<g>h\u0001', 'png', 'a_b_c_d_e_f_g_h_.png'],
      ['x'.repeat(80), 'svg', `${'x'.repeat(60)}.svg`],
      ['  Map  ', 'png', 'Map.png'],
    ];
    for (const [name, format, expected] of cases) expect(sketchExportFileName({ name }, format)).toBe(expected);
  });

  it('rounds numbers to two decimals, halves towards +∞, no negative zero', () => {
    const cases: [number, string][] = [
      [12, '12'],
      [12.5, '12.5'],
      [0.25, '0.25'],
      [0.125, '0.13'],
      [-0.125, '-0.12'],
      [-0.001, '0'],
      [-0, '0'],
      [1 / 3, '0.33'],
      [Number.NaN, '0'],
    ];
    for (const [value, expected] of cases) expect(String(roundExportNumber(value)), String(value)).toBe(expected);
  });
});
