import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowNode } from '@/lib/model/types';
import { audioFileSlug, dialogueLineOrder, suggestedAudioFileName } from './dialogueScript';

describe('audio file names', () => {
  it.each([
    ['Lobby', 'Dániel', 1, 'lobby_daniel_001.wav'],
    ['Lobby', 'Dániel', 1000, 'lobby_daniel_1000.wav'],
    ['  The Ünder-Ground! ', undefined, 12, 'the_under_ground_unknown_012.wav'],
    ['???', '', 7, 'line_line_007.wav'],
  ])('%s / %s / %i → %s', (scene, speaker, n, name) => {
    expect(suggestedAudioFileName(scene, speaker, n)).toBe(name);
  });

  it('cuts a slug to 48 characters after removing the edges', () => {
    expect(audioFileSlug(`__${'a'.repeat(60)}`)).toBe('a'.repeat(48));
    expect(audioFileSlug('Crème brûlée')).toBe('creme_brulee');
  });
});

describe('dialogueLineOrder', () => {
  const card = (id: string, x: number, y = 0, kind: FlowNode['kind'] = 'dialogue'): FlowNode => ({ id, kind, position: { x, y }, data: { label: id } });
  const edge = (source: string, target: string): FlowEdge => ({ id: `${source}${target}`, source, target });
  it.each([
    ['a chain plays in connection order, not position', [card('a', 500), card('b', 0), card('c', 250)], [edge('a', 'b'), edge('b', 'c')], 'abc'],
    ['a fork follows the right branch; the other comes after, by position', [card('a', 0), card('b', 300, 100), card('c', 600, 0), card('d', 900)], [edge('a', 'b'), edge('a', 'c'), edge('c', 'd')], 'acdb'],
    ['a hub between lines breaks the chain', [card('a', 0), card('h', 100, 0, 'hub'), card('b', 200)], [edge('a', 'h'), edge('h', 'b')], 'ab'],
    ['a loop without a start is appended by position', [card('a', 300), card('b', 0)], [edge('a', 'b'), edge('b', 'a')], 'ba'],
    ['two starts: left one first', [card('a', 300), card('b', 0), card('c', 0, 100)], [], 'bca'],
  ])('%s', (_name, nodes, edges, ids) => {
    expect(dialogueLineOrder({ nodes, edges }).map((n) => n.id).join('')).toBe(ids);
  });
});
