import { describe, expect, it } from 'vitest';
import type { SketchElement } from '@/lib/model/types';
import { validateProject } from '@/lib/model/validate';
import { openFreshProject, project, store } from './testing/storeHarness';

const line = (id: string, layerId: string): SketchElement => ({ id, layerId, order: 0, kind: 'shape', shape: 'line', color: '#000', strokeWidth: 2, x: 10, y: 10, w: 20, h: 0 });

describe('sketch action corrections', () => {
  it('a line end is named "from" or "to"', async () => {
    await openFreshProject();
    const sk = store().createSketch()!;
    const layer = project().data.sketches[sk].layers[0].id;
    store().addSketchElement(sk, line('skel_l', layer));
    store().setSketchShapeEndpoint(sk, 'skel_l', 'from', { x: 0, y: 0 });
    expect(project().data.sketches[sk].elements[0]).toMatchObject({ x: 0, y: 0, w: 30, h: 10 });
    store().setSketchShapeEndpoint(sk, 'skel_l', 'to', { x: 50, y: 50 });
    expect(project().data.sketches[sk].elements[0]).toMatchObject({ x: 0, y: 0, w: 50, h: 50 });
    const before = project();
    store().setSketchShapeEndpoint(sk, 'skel_l', 'end' as never, { x: 1, y: 1 });
    expect(project()).toBe(before);
  });

  it('a label keeps its text when given anything but a text', async () => {
    await openFreshProject();
    const sk = store().createSketch()!;
    const layer = project().data.sketches[sk].layers[0].id;
    store().addSketchElement(sk, { id: 'skel_t', layerId: layer, order: 0, kind: 'text', color: '#000', fontSize: 16, x: 0, y: 0, text: 'Hi' });
    for (const value of [42, null, undefined, { text: 'x' }]) store().setSketchTextContent(sk, 'skel_t', value as never);
    expect(project().data.sketches[sk].elements).toMatchObject([{ text: 'Hi' }]);
  });

  it('the schema accepts the six shapes and the symbol kinds only', async () => {
    await openFreshProject();
    const sk = store().createSketch()!;
    const layer = project().data.sketches[sk].layers[0].id;
    for (const shape of ['rect', 'custom', 'tree', 'skull']) store().addSketchElement(sk, { ...line(`skel_${shape}`, layer), shape } as SketchElement);
    expect(() => validateProject(project())).not.toThrow();
    store().addSketchElement(sk, { ...line('skel_blob', layer), shape: 'blob' } as SketchElement);
    expect(() => validateProject(project())).toThrow();
  });

  it('creating and deleting a sketch are undo steps of their own, never merged with a rename just before', async () => {
    await openFreshProject();
    const sk = store().createSketch('Sketch')!;
    store().renameSketch(sk, 'Level 1');
    store().deleteSketch(sk);
    store().undo();
    expect(project().data.sketches[sk]?.name).toBe('Level 1');
    store().renameSketch(sk, 'Level 2');
    const second = store().createSketch('Other')!;
    store().undo();
    expect(project().data.sketches[second]).toBeUndefined();
    expect(project().data.sketches[sk]?.name).toBe('Level 2');
  });
});
