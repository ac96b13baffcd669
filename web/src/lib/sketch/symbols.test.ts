import { describe, expect, it } from 'vitest';
import en from '@/i18n/locales/en/sketches.json';
import {
  customSymbolTransform,
  iconCategories,
  isSymbolKind,
  OUTLINE_COMMAND_ARITY,
  parseSvgSymbol,
  sketchIconDataUrl,
  sketchIconDocuments,
  symbolCategories,
  symbolKinds,
  symbolOutlineItems,
  symbolOutlinePath,
} from './symbols';
import { SYMBOL_OUTLINE_SOURCE } from './symbolOutlines';

describe('symbol tables', () => {
  it('ten categories, 120 kinds, each with a label', () => {
    expect(symbolCategories.map((c) => `${c.id}:${c.kinds.length}`)).toEqual([
      'vegetation:8', 'terrain:8', 'water:6', 'settlement:10', 'structures:12', 'interior:24', 'gameplay:20', 'modern:12', 'scifi:12', 'markers:8',
    ]);
    expect(new Set(symbolKinds).size).toBe(120);
    expect(symbolKinds[0]).toBe('tree');
    const labels = (en as { symbols: { kinds: Record<string, string>; categories: Record<string, string> } }).symbols;
    for (const kind of symbolKinds) expect(labels.kinds[kind], kind).toBeTruthy();
    for (const c of symbolCategories) expect(labels.categories[c.id], c.id).toBeTruthy();
    expect([isSymbolKind('water'), isSymbolKind('rect'), isSymbolKind('__proto__'), isSymbolKind(3)]).toEqual([true, false, false, false]);
  });

  it('every kind has a well-formed outline: arity per letter, numbers 0–1 with at most three decimals, starting with M', () => {
    expect(Object.keys(SYMBOL_OUTLINE_SOURCE).sort()).toEqual([...symbolKinds].sort());
    for (const kind of symbolKinds) {
      const items = symbolOutlineItems(kind);
      expect(items[0], kind).toBe('M');
      let i = 0;
      while (i < items.length) {
        const letter = items[i];
        expect(typeof letter === 'string' && letter in OUTLINE_COMMAND_ARITY, `${kind}: item ${i} is a command`).toBe(true);
        const arity = OUTLINE_COMMAND_ARITY[letter as string];
        for (let k = 1; k <= arity; k += 1) {
          const v = items[i + k];
          expect(typeof v === 'number' && v >= 0 && v <= 1 && Math.round(v * 1000) === v * 1000, `${kind}: ${String(v)} after ${String(letter)}`).toBe(true);
        }
        i += arity + 1;
      }
    }
  });

  it('every kind has one colour icon: a 64 × 64 SVG, one outlined group, palette fills, allowed shapes only', () => {
    const palette = new Set(['#8C93A1', '#C3C8D2', '#8A5A3B', '#A9803F', '#D9B37C', '#C25B4E', '#E8A33D', '#4C90C4', '#A8D0E6', '#F6F1E6', '#4C9A5A', '#35714A', '#2F3037', 'none']);
    expect(Object.keys(sketchIconDocuments).sort()).toEqual([...symbolKinds].sort());
    expect(iconCategories).toEqual(symbolCategories);
    for (const kind of symbolKinds) {
      const svg = sketchIconDocuments[kind].trim();
      expect(svg.match(/<svg\b/g), kind).toHaveLength(1);
      expect(svg, kind).toMatch(/^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 64 64">/);
      expect(svg.match(/<g\b/g), kind).toHaveLength(1);
      expect(svg, kind).toMatch(/<g stroke="#2F3037" stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round"( fill="none")?>/);
      const tags = [...svg.matchAll(/<([a-z]+)\b/g)].map((m) => m[1]);
      for (const tag of tags) expect(['svg', 'g', 'path', 'rect', 'circle', 'ellipse'], `${kind}: <${tag}>`).toContain(tag);
      for (const [, colour] of svg.matchAll(/fill="([^"]*)"/g)) expect(palette.has(colour), `${kind}: fill ${colour}`).toBe(true);
      expect(svg.length, kind).toBeGreaterThan(150);
      expect(svg.length, kind).toBeLessThan(2200);
    }
  });

  it('gameplay colours carry their meaning', () => {
    const has = (kind: string, colour: string) => sketchIconDocuments[kind].includes(`fill="${colour}"`);
    for (const kind of ['spawnPoint', 'checkpoint']) expect(has(kind, '#4C9A5A'), kind).toBe(true);
    for (const kind of ['objective', 'waypoint', 'questGiver', 'key']) expect(has(kind, '#E8A33D'), kind).toBe(true);
    for (const kind of ['enemy', 'boss', 'trap', 'hazard', 'noEntry']) expect(has(kind, '#C25B4E'), kind).toBe(true);
    for (const kind of ['triggerZone', 'interact', 'timer', 'npc', 'oneWay', 'dialogue', 'cutscene']) expect(has(kind, '#4C90C4'), kind).toBe(true);
  });

  it('icon addresses are percent-encoded, cached, and absent for other values', () => {
    const url = sketchIconDataUrl('star')!;
    expect(url.startsWith('data:image/svg+xml,%3Csvg%20xmlns%3D%22http')).toBe(true);
    expect(decodeURIComponent(url.slice('data:image/svg+xml,'.length))).toBe(sketchIconDocuments.star.trim());
    expect(sketchIconDataUrl('star')).toBe(url);
    expect([sketchIconDataUrl('rect'), sketchIconDataUrl('__proto__'), sketchIconDataUrl(undefined)]).toEqual([undefined, undefined, undefined]);
  });
});

describe('symbolOutlinePath', () => {
  it.each([
    ['crossMark', { x: 10, y: 20, w: 50, h: 50 }, 'M16,26L54,64M54,26L16,64'],
    ['crossMark', { x: 0, y: 0, w: 100, h: 100 }, 'M12,12L88,88M88,12L12,88'],
    ['tent', { x: 0, y: 0, w: 100, h: 100 }, 'M6,90L50,12L94,90ZM50,12L36,90M50,12L64,90'],
    ['crossMark', { x: -12, y: 0, w: 100, h: 0.001 }, 'M0,0L76,0M76,0L0,0'],
    ['crossMark', { x: 0, y: 0, w: 1 / 3, h: Number.NaN }, 'M0.04,0L0.29,0M0.29,0L0.04,0'],
  ])('%s in %j', (kind, box, expected) => {
    expect(symbolOutlinePath(kind, box)).toBe(expected);
  });

  it('writes curve pairs with a space between them', () => {
    expect(symbolOutlinePath('dunes', { x: 0, y: 0, w: 100, h: 100 }).startsWith('M2,60Q26,30 50,60')).toBe(true);
  });
});

describe('parseSvgSymbol', () => {
  const path = (dValue: string) => `<path fill="red" d="${dValue}"/>`;
  it.each([
    ['three paths', `<svg viewBox="0 0 24 24">${path('M1 1L2 2')}${path('M3,3 h4')}<path d='m0 0z'/></svg>`, { viewBox: [0, 0, 24, 24], paths: ['M1 1L2 2', 'M3,3 h4', 'm0 0z'] }],
    ['rect and circle only', '<svg viewBox="0 0 24 24"><rect width="4" height="4"/><circle r="2"/></svg>', undefined],
    ['size without view box', `<svg width="48px" height='32'>${path('M0 0L1 1')}</svg>`, { viewBox: [0, 0, 48, 32], paths: ['M0 0L1 1'] }],
    ['neither view box nor both sizes', `<svg width="48">${path('M0 0L1 1')}</svg>`, undefined],
    ['a bad view box falls back to the sizes', `<svg VIEWBOX="0 0 0 10" width="5" height="6">${path('M0 0')}</svg>`, { viewBox: [0, 0, 5, 6], paths: ['M0 0'] }],
    ['"X" is skipped, the next is read', `<svg viewBox="0,0,10,10">${path('M0 0X1')}${path(' M1 1 ')}</svg>`, { viewBox: [0, 0, 10, 10], paths: ['M1 1'] }],
    ['numbers only is skipped', `<svg viewBox="0 0 10 10">${path('1 2 3')}</svg>`, undefined],
    ['not an SVG', `<html>${path('M0 0')}</html>`, undefined],
  ])('%s', (_name, text, expected) => {
    expect(parseSvgSymbol(text)).toEqual(expected);
  });

  it('keeps 60 paths and ignores the 61st; refuses data longer than 20,000 characters', () => {
    const many = Array.from({ length: 61 }, (_, i) => path(`M${i} 0`)).join('');
    const parsed = parseSvgSymbol(`<svg viewBox="0 0 9 9">${path(`M${'1 '.repeat(10001)}`)}${many}</svg>`)!;
    expect(parsed.paths).toHaveLength(60);
    expect(parsed.paths[0]).toBe('M0 0');
    expect(parsed.paths[59]).toBe('M59 0');
    expect(parseSvgSymbol(null)).toBeUndefined();
  });
});

describe('customSymbolTransform', () => {
  it.each([
    [[0, 0, 24, 24], { x: 100, y: 100, w: 48, h: 96 }, 'translate(100,100) scale(2,4) translate(0,0)'],
    [[-2, 3, 0, 3], { x: 0, y: 0, w: 10, h: 1 }, 'translate(0,0) scale(0,0.3333) translate(2,-3)'],
  ] as const)('%j in %j', (viewBox, box, expected) => {
    expect(customSymbolTransform({ viewBox: [...viewBox], paths: [] }, box)).toBe(expected);
  });
});
