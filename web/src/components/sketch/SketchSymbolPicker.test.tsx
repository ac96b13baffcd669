// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import '@/i18n';
import { changeLanguage } from '@/i18n';
import type { Asset, Project } from '@/lib/model/types';
import { newProject } from '@/lib/model/defaults';
import { useProjectStore } from '@/stores/projectStore';
import { SketchSymbolPicker, importSketchSymbol } from './SketchSymbolPicker';

const ownAsset = (id: string, name: string, paths = ['M0,0L10,10']): Asset =>
  ({ id, folderId: 'f', name, kind: 'image', mimeType: 'image/svg+xml', filePath: `${name}.svg`, createdAt: '', sketchSymbol: { viewBox: [0, 0, 10, 10], paths } }) as Asset;

function withAssets(assets: Asset[]) {
  const p: Project = newProject('Symbols', '2026-01-01T00:00:00.000Z');
  useProjectStore.setState({ currentProject: { ...p, data: { ...p.data, assets } } });
}

afterEach(async () => {
  cleanup();
  useProjectStore.setState({ currentProject: null });
  await changeLanguage('en');
});

const categoryNames = () => [...document.querySelectorAll('.qm-symbol-category[data-category]')].map((section) => ({
  id: section.getAttribute('data-category'),
  kinds: [...section.querySelectorAll('.qm-symbol-name')].map((n) => n.textContent),
}));

describe('SketchSymbolPicker', () => {
  it('opens in the style of the current source with its tile highlighted', () => {
    withAssets([ownAsset('a1', 'Tower')]);
    render(<SketchSymbolPicker current={{ kind: 'icon', id: 'tent' }} onPick={() => {}} onImport={() => {}} onClose={() => {}} />);
    expect(screen.getByRole('button', { name: 'Colour' }).getAttribute('aria-pressed')).toBe('true');
    expect(document.querySelector('.qm-symbol-tile.is-current')?.getAttribute('title')).toBe('Tent');
    cleanup();
    render(<SketchSymbolPicker current={{ kind: 'customSymbol', id: 'a1' }} onPick={() => {}} onImport={() => {}} onClose={() => {}} />);
    expect(screen.getByRole('button', { name: 'Line' }).getAttribute('aria-pressed')).toBe('true');
    const current = [...document.querySelectorAll('.qm-symbol-tile.is-current')];
    expect(current.map((tile) => tile.getAttribute('title'))).toEqual(['Tower']);
  });

  it('searches the shown names in the writer’s language, and says so twice when nothing matches', async () => {
    withAssets([ownAsset('a1', 'Tower')]);
    const pick = vi.fn();
    render(<SketchSymbolPicker current={{ kind: 'symbol', id: 'tree' }} onPick={pick} onImport={() => {}} onClose={() => {}} />);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '  STAIRS ' } });
    expect(categoryNames()).toEqual([
      { id: 'structures', kinds: ['Stairs'] },
      { id: 'interior', kinds: ['Stairs up', 'Stairs down'] },
    ]);
    fireEvent.click(screen.getByTitle('Stairs up'));
    expect(pick).toHaveBeenCalledWith({ kind: 'symbol', id: 'stairsUp' });
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'zzz' } });
    expect(screen.getAllByText('No symbol matches that name.')).toHaveLength(2);
    cleanup();
    await changeLanguage('hu');
    render(<SketchSymbolPicker current={{ kind: 'symbol', id: 'tree' }} onPick={pick} onImport={() => {}} onClose={() => {}} />);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'stairs' } });
    expect(categoryNames()).toEqual([]);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'lépcső' } });
    expect(categoryNames().map((c) => c.id)).toEqual(['structures', 'interior']);
  });

  it('lists own symbols under the asset name and picks them', () => {
    withAssets([ownAsset('a1', 'Tower', ['M0,0L1,1', 'M1,0L0,1', 'M0,0L5,5'])]);
    const pick = vi.fn();
    render(<SketchSymbolPicker current={{ kind: 'symbol', id: 'tree' }} onPick={pick} onImport={() => {}} onClose={() => {}} />);
    const own = document.querySelector('.qm-symbol-own') as HTMLElement;
    const tile = within(own).getByTitle('Tower');
    expect(tile.querySelectorAll('path')).toHaveLength(3);
    fireEvent.click(tile);
    expect(pick).toHaveBeenCalledWith({ kind: 'customSymbol', id: 'a1' });
  });
});

describe('importSketchSymbol', () => {
  const svgOf = (body: string) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">${body}</svg>`;
  it('stores the outlines on the asset, fails on what cannot be read, drops a result for another project', async () => {
    const asset = ownAsset('a1', 'Tower');
    const cases: [string, () => Promise<string>, boolean, string, number][] = [
      ['three paths', async () => svgOf('<path d="M1 1L2 2"/><path d="M3 3L4 4"/><path d="M5 5L6 6"/>'), true, 'done', 3],
      ['rectangles and circles', async () => svgOf('<rect width="4" height="4"/><circle r="3"/>'), true, 'failed', 0],
      ['a PNG', async () => '\u0089PNG\r\n', true, 'failed', 0],
      ['too large', async () => Promise.reject(new Error('TOO_LARGE')), true, 'failed', 0],
      ['project changed meanwhile', async () => svgOf('<path d="M1 1L2 2"/>'), false, 'dropped', 0],
    ];
    for (const [name, readText, open, outcome, stored] of cases) {
      const store = vi.fn();
      expect(await importSketchSymbol(asset, { readText, stillOpen: () => open, store }), name).toBe(outcome);
      expect(store.mock.calls.length ? store.mock.calls[0][1].paths.length : 0, name).toBe(stored);
    }
  });
});
