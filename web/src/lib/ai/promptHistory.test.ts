import { beforeEach, describe, expect, it, vi } from 'vitest';
import { PROMPT_HISTORY_KEY, addPromptHistory, listPromptHistory, promptHistoryPreview, removePromptHistory } from './promptHistory';

const store = new Map<string, string>();
vi.stubGlobal('localStorage', {
  getItem: (k: string) => store.get(k) ?? null,
  setItem: (k: string, v: string) => { if (v.length > 100_000) throw new Error('full'); store.set(k, v); },
});
beforeEach(() => store.clear());

describe('prompt history', () => {
  it('adds trimmed, newest first, moves a repeat to the top, keeps 20 per scope, ignores blanks', () => {
    for (let i = 0; i < 22; i += 1) addPromptHistory('flowBuild', ` p${i} `);
    addPromptHistory('flowBuild', 'p10');
    addPromptHistory('flowBuild', '   ');
    const list = listPromptHistory('flowBuild');
    expect(list).toHaveLength(20);
    expect(list.slice(0, 3).map((e) => e.text)).toEqual(['p10', 'p21', 'p20']);
    expect(list.filter((e) => e.text === 'p10')).toHaveLength(1);
    expect(listPromptHistory('flowBranch')).toEqual([]);
    expect(removePromptHistory('flowBuild', list[0].id).map((e) => e.text)[0]).toBe('p21');
  });

  it.each([
    ['not JSON', '{', {}],
    ['a list', '[1]', {}],
    ['bad scopes and entries dropped', JSON.stringify({ a: 'x', b: [{ id: '1', text: 't', updatedAt: 'u' }, { id: 2, text: 't', updatedAt: 'u' }, null] }), { b: [{ id: '1', text: 't', updatedAt: 'u' }] }],
  ])('reading %s', (_name, raw, expected) => {
    store.set(PROMPT_HISTORY_KEY, raw);
    expect(Object.fromEntries(['a', 'b'].map((s) => [s, listPromptHistory(s)]).filter(([, l]) => (l as unknown[]).length))).toEqual(expected);
  });

  it('a failed write keeps working', () => {
    expect(addPromptHistory('x', 'y'.repeat(200_000))).toHaveLength(1);
    expect(listPromptHistory('x')).toEqual([]);
  });

  it.each([
    ['a\n\n b\t c ', 'a b c'],
    [`${'w '.repeat(49)}xyz`, `${'w '.repeat(49)}xy…`],
    [`${'w '.repeat(50)}xyz`, `${'w '.repeat(50).trimEnd()}…`],
  ])('preview of %j', (text, preview) => {
    expect(promptHistoryPreview(text)).toBe(preview);
  });
});
