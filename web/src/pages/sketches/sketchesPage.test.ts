import { describe, expect, it } from 'vitest';
import { emptyProjectData } from '@/lib/model/defaults';
import type { ProjectData, Sketch } from '@/lib/model/types';
import { toolForKey, toolShape } from '@/components/sketch/sketchTools';
import { readInspectorValue } from '@/components/sketch/SketchInspector';
import { effectiveActiveLayerId } from './SketchesPage';
import { flowCardTarget, sketchReferences } from './sketchReferences';

const node = (id: string, label: string, sketchId?: string) => ({ id, kind: 'dialogue', position: { x: 0, y: 0 }, data: { label, ...(sketchId ? { sketchId } : {}) } });

function fixture(): ProjectData {
  const data = emptyProjectData();
  return {
    ...data,
    flows: {
      f1: { id: 'f1', name: 'Town', nodes: [node('n_gate', 'Gate', 'sk_1'), node('n_other', 'Other')], edges: [] },
      f2: { id: 'f2', name: 'Docks', nodes: [node('n_alley', 'Alley', 'sk_1'), node('n_blank', '  ', 'sk_1')], edges: [] },
    },
    storyCards: [
      { id: 'story_b', parentId: null, kind: 'scene', title: 'Night', summary: '', content: '', order: 0, linkedSketchId: 'sk_1' },
      { id: 'story_a', parentId: null, kind: 'scene', title: 'Arrival', summary: '', content: '', order: 1, linkedSketchId: 'sk_2' },
    ],
  } as unknown as ProjectData;
}

describe('sketchReferences', () => {
  it('lists flow cards by label with their flow, then story cards', () => {
    const refs = sketchReferences(fixture(), 'sk_1');
    expect(refs.map((r) => [r.kind, r.label.trim(), r.flowName ?? null])).toEqual([
      ['flowNode', '', 'Docks'],
      ['flowNode', 'Alley', 'Docks'],
      ['flowNode', 'Gate', 'Town'],
      ['storyCard', 'Night', null],
    ]);
    expect(sketchReferences(fixture(), null)).toEqual([]);
    expect(sketchReferences(null, 'sk_1')).toEqual([]);
  });

  it('finds a moved card in another flow, and shows the flow alone when no flow holds it', () => {
    const data = fixture();
    expect(flowCardTarget(data, { kind: 'flowNode', id: 'n_gate', label: 'Gate', flowId: 'f1' })).toEqual({ flowId: 'f1', nodeId: 'n_gate' });
    expect(flowCardTarget(data, { kind: 'flowNode', id: 'n_alley', label: 'Alley', flowId: 'f1' })).toEqual({ flowId: 'f2', nodeId: 'n_alley' });
    expect(flowCardTarget(data, { kind: 'flowNode', id: 'n_gone', label: '', flowId: 'f1' })).toEqual({ flowId: 'f1', nodeId: null });
    expect(flowCardTarget(data, { kind: 'flowNode', id: 'n_gate', label: '' })).toBeNull();
  });
});

describe('effective active layer', () => {
  const layer = (id: string, order: number, visible = true, locked = false) => ({ id, name: id, order, visible, locked, opacity: 1 });
  const sketch = (layers: ReturnType<typeof layer>[]): Sketch => ({ id: 'sk', name: 'S', layers, elements: [] });

  it.each([
    ['a chosen layer stays, even hidden', [layer('a', 0), layer('b', 1, false)], 'b', 'b'],
    ['no choice: top visible unlocked', [layer('a', 0), layer('b', 1, false)], null, 'a'],
    ['a stale choice falls back', [layer('a', 0), layer('b', 1, true, true)], 'gone', 'a'],
    ['all hidden or locked: the top one', [layer('a', 0, false), layer('b', 1, true, true)], null, 'b'],
    ['no layer at all', [], null, ''],
  ])('%s', (_name, layers, chosen, expected) => {
    expect(effectiveActiveLayerId(sketch(layers), chosen)).toBe(expected);
  });
});

describe('tool letters and inspector values', () => {
  it('maps letters in any case, and only the shape tools to shapes', () => {
    expect(['v', 'P', 'e', 'r', 'o', 'l', 'a', 'g', 't', 's', 'B'].map(toolForKey)).toEqual([
      'select', 'pen', 'eraser', 'rect', 'ellipse', 'line', 'arrow', 'polygon', 'text', 'stamp', 'scatter',
    ]);
    expect(toolForKey('x')).toBeUndefined();
    expect(toolShape('rect')).toBe('rect');
    expect(toolShape('pen')).toBeUndefined();
  });

  it('reads an empty field as 0 and refuses what is not a finite number', () => {
    expect(readInspectorValue('')).toBe(0);
    expect(readInspectorValue(' -90 ')).toBe(-90);
    expect(readInspectorValue('abc')).toBeUndefined();
    expect(readInspectorValue('Infinity')).toBeUndefined();
  });
});
