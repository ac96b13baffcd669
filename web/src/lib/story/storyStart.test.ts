import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowGraph, FlowNode } from '@/lib/model';
import { storyStartNode } from './storyGraph';

const card = (id: string, kind: string, x = 0, y = 0): FlowNode =>
  ({ id, kind, position: { x, y }, data: {} }) as unknown as FlowNode;
const link = (source: string, target: string, kind?: string): FlowEdge =>
  ({ id: `${source}-${target}`, source, target, ...(kind ? { kind } : {}) }) as unknown as FlowEdge;
const flow = (nodes: FlowNode[], edges: FlowEdge[] = []) => ({ nodes, edges }) as Pick<FlowGraph, 'nodes' | 'edges'>;

describe('storyStartNode', () => {
  it.each([
    ['no cards', flow([]), null],
    ['only group and note cards', flow([card('g', 'group'), card('n', 'note')]), null],
    ['the one card nothing leads into', flow([card('a', 'hub', 500), card('b', 'dialogue')], [link('a', 'b')]), 'a'],
    ['several free cards: kind rank before x', flow([card('h', 'hub', 0), card('d', 'dialogue', 500)]), 'd'],
    ['several free cards of one rank: smaller x, then y', flow([card('a', 'task', 10, 5), card('b', 'task', 10, 1)]), 'b'],
    ['a loop: the first candidate in card order', flow([card('a', 'hub', 0), card('b', 'dialogue', 900)], [link('a', 'b'), link('b', 'a')]), 'b'],
    ['a link from a group still counts', flow([card('g', 'group'), card('a', 'dialogue'), card('b', 'dialogue', 50)], [link('g', 'a')]), 'b'],
    ['an annotation link does not count', flow([card('n', 'note'), card('a', 'dialogue', 50), card('b', 'hub')], [link('n', 'a', 'annotation'), link('a', 'b')]), 'a'],
  ])('%s', (_name, graph, expected) => {
    expect(storyStartNode(graph)).toBe(expected);
  });
});
