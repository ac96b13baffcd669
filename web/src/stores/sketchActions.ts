/**
 * Sketch actions. Each checks its arguments first and does nothing at all when
 * a check fails. Drawing, dragging, restyling, ordering, aligning, spacing,
 * scaling and pasting each make an undo step of their own.
 */
import { isPlainObject } from '@/lib/model/records';
import type { Project, Sketch, SketchElement } from '@/lib/model/types';
import { createSketchRecord } from '@/lib/sketch/sketches';
import { isFiniteBox, isLineShape, setLineEndpoint, type SketchBox } from '@/lib/sketch/geometry';
import {
  addReferenceImage,
  alignElements,
  appendElement,
  appendLayer,
  distributeElements,
  duplicateElements,
  moveElements,
  moveLayer,
  orderAbove,
  removeElements,
  removeLayer,
  reorderElements,
  restyleElements,
  scaleElements,
  setTextContent,
  SKETCH_ALIGN_MODES,
  updateLayer,
  type SketchAlignMode,
  type SketchDistributeAxis,
  type SketchLayerChange,
  type SketchStyleChange,
} from '@/lib/sketch/elementOps';
import type { StoreContext } from './projectStoreTypes';

/** Where a sketch reference image is placed. */
export const SKETCH_REFERENCE_FRAME: Readonly<SketchBox> = Object.freeze({ x: 0, y: 0, w: 960, h: 720 });

export interface SketchActions {
  createSketch(name?: string): string | null;
  renameSketch(sketchId: string, name: string): void;
  deleteSketch(sketchId: string): void;
  addSketchElement(sketchId: string, element: SketchElement): void;
  addSketchElements(sketchId: string, elements: SketchElement[]): void;
  moveSketchElements(sketchId: string, ids: string[], dx: number, dy: number): void;
  deleteSketchElements(sketchId: string, ids: string[]): void;
  setSketchShapeEndpoint(sketchId: string, elementId: string, which: 'from' | 'to', point: { x: number; y: number }): void;
  setSketchTextContent(sketchId: string, elementId: string, text: string): void;
  restyleSketchElements(sketchId: string, ids: string[], style: SketchStyleChange): void;
  reorderSketchElements(sketchId: string, ids: string[], where: 'front' | 'back'): void;
  alignSketchElements(sketchId: string, ids: string[], mode: SketchAlignMode): void;
  distributeSketchElements(sketchId: string, ids: string[], axis: SketchDistributeAxis): void;
  scaleSketchElements(sketchId: string, ids: string[], from: SketchBox, to: SketchBox): void;
  pasteSketchElements(sketchId: string, elements: SketchElement[], layerId: string): string[];
  addSketchLayer(sketchId: string, name?: string): string | null;
  updateSketchLayer(sketchId: string, layerId: string, patch: SketchLayerChange): void;
  deleteSketchLayer(sketchId: string, layerId: string): void;
  moveSketchLayer(sketchId: string, layerId: string, direction: 'up' | 'down'): void;
  addSketchReferenceImage(sketchId: string, assetId: string, name?: string): void;
}

const textIds = (ids: unknown): string[] => (Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : []);

export function createSketchActions(ctx: StoreContext): SketchActions {
  const project = () => ctx.getState().currentProject;
  const findSketch = (id: unknown): Sketch | undefined => {
    const p = project();
    return p && typeof id === 'string' && Object.hasOwn(p.data.sketches, id) ? p.data.sketches[id] : undefined;
  };
  const withSketch = (p: Project, sketch: Sketch): Project => ({
    ...p,
    data: { ...p.data, sketches: { ...p.data.sketches, [sketch.id]: sketch } },
  });
  /** One edit of one sketch through a sketch function; a new undo step unless `coalesce`. */
  const edit = (sketchId: string, op: (sketch: Sketch) => Sketch, coalesce = false) =>
    ctx.commit(
      (current) => {
        const sketch = current.data.sketches[sketchId];
        if (!sketch) return current;
        const next = op(sketch);
        return next === sketch ? current : withSketch(current, next);
      },
      coalesce ? {} : { historyBatch: false },
    );

  return {
    createSketch(name) {
      if (!project()) return null;
      const trimmed = typeof name === 'string' ? name.trim() : '';
      const sketch = createSketchRecord(trimmed || 'Sketch');
      return ctx.commit((current) => withSketch(current, sketch), { historyBatch: false }) ? sketch.id : null;
    },

    renameSketch(sketchId, name) {
      const sketch = findSketch(sketchId);
      if (!sketch || typeof name !== 'string' || name.trim() === '' || name.trim() === sketch.name) return;
      edit(sketchId, (s) => ({ ...s, name: name.trim() }), true);
    },

    deleteSketch(sketchId) {
      if (!findSketch(sketchId)) return;
      ctx.commit((current) => {
        const sketches = { ...current.data.sketches };
        delete sketches[sketchId];
        return { ...current, data: { ...current.data, sketches } };
      }, { historyBatch: false });
    },

    addSketchElement(sketchId, element) {
      if (!findSketch(sketchId) || !isPlainObject(element) || typeof element.id !== 'string') return;
      edit(sketchId, (s) => appendElement(s, element));
    },

    addSketchElements(sketchId, elements) {
      if (!findSketch(sketchId) || !Array.isArray(elements)) return;
      const kept = elements.filter((e) => isPlainObject(e) && typeof e.id === 'string' && e.id !== '');
      if (kept.length === 0) return;
      edit(sketchId, (s) => ({ ...s, elements: [...s.elements, ...kept] }));
    },

    moveSketchElements(sketchId, ids, dx, dy) {
      const chosen = textIds(ids);
      if (!findSketch(sketchId) || chosen.length === 0) return;
      if (typeof dx !== 'number' || typeof dy !== 'number' || !Number.isFinite(dx) || !Number.isFinite(dy)) return;
      edit(sketchId, (s) => moveElements(s, chosen, dx, dy));
    },

    deleteSketchElements(sketchId, ids) {
      const chosen = textIds(ids);
      if (!findSketch(sketchId) || chosen.length === 0) return;
      edit(sketchId, (s) => removeElements(s, chosen));
    },

    setSketchShapeEndpoint(sketchId, elementId, which, point) {
      const sketch = findSketch(sketchId);
      if (!sketch || (which !== 'from' && which !== 'to')) return;
      if (!isPlainObject(point) || !Number.isFinite(point.x) || !Number.isFinite(point.y)) return;
      if (typeof point.x !== 'number' || typeof point.y !== 'number') return;
      const element = sketch.elements.find((e) => e.id === elementId);
      if (!element || element.kind !== 'shape' || !isLineShape(element.shape)) return;
      const layer = sketch.layers.find((l) => l.id === element.layerId);
      if (!layer || layer.locked) return;
      edit(sketchId, (s) => ({
        ...s,
        elements: s.elements.map((e) => (e.id === elementId && e.kind === 'shape' ? setLineEndpoint(e, which, { x: point.x, y: point.y }) : e)),
      }));
    },

    setSketchTextContent(sketchId, elementId, text) {
      const sketch = findSketch(sketchId);
      // Only a text is a label's content; anything else would otherwise read as empty and delete it.
      if (!sketch || typeof elementId !== 'string' || typeof text !== 'string') return;
      const element = sketch.elements.find((e) => e.id === elementId);
      if (!element || element.kind !== 'text') return;
      edit(sketchId, (s) => setTextContent(s, elementId, text), true);
    },

    restyleSketchElements(sketchId, ids, style) {
      const chosen = textIds(ids);
      if (!findSketch(sketchId) || chosen.length === 0 || !isPlainObject(style)) return;
      edit(sketchId, (s) => restyleElements(s, chosen, style));
    },

    reorderSketchElements(sketchId, ids, where) {
      const chosen = textIds(ids);
      if (!findSketch(sketchId) || chosen.length === 0 || (where !== 'front' && where !== 'back')) return;
      edit(sketchId, (s) => reorderElements(s, chosen, where));
    },

    alignSketchElements(sketchId, ids, mode) {
      const chosen = textIds(ids);
      if (!findSketch(sketchId) || chosen.length === 0 || !SKETCH_ALIGN_MODES.includes(mode)) return;
      edit(sketchId, (s) => alignElements(s, chosen, mode));
    },

    distributeSketchElements(sketchId, ids, axis) {
      const chosen = textIds(ids);
      if (!findSketch(sketchId) || chosen.length === 0 || (axis !== 'horizontal' && axis !== 'vertical')) return;
      edit(sketchId, (s) => distributeElements(s, chosen, axis));
    },

    scaleSketchElements(sketchId, ids, from, to) {
      const chosen = textIds(ids);
      if (!findSketch(sketchId) || chosen.length === 0 || !isFiniteBox(from) || !isFiniteBox(to)) return;
      edit(sketchId, (s) => scaleElements(s, chosen, from, to));
    },

    pasteSketchElements(sketchId, elements, layerId) {
      const sketch = findSketch(sketchId);
      if (!sketch || !sketch.layers.some((l) => l.id === layerId)) return [];
      const source = Array.isArray(elements) ? elements.filter((e) => isPlainObject(e) && typeof e.kind === 'string') : [];
      if (source.length === 0) return [];
      const copies = duplicateElements(source, { layerId, startOrder: orderAbove(sketch.elements) });
      const ok = edit(sketchId, (s) => ({ ...s, elements: [...s.elements, ...copies] }));
      return ok ? copies.map((e) => e.id) : [];
    },

    addSketchLayer(sketchId, name) {
      const sketch = findSketch(sketchId);
      if (!sketch) return null;
      const trimmed = typeof name === 'string' ? name.trim() : '';
      const next = appendLayer(sketch, trimmed || 'Layer');
      const layer = next.layers[next.layers.length - 1];
      return edit(sketchId, () => next, true) ? layer.id : null;
    },

    updateSketchLayer(sketchId, layerId, patch) {
      const sketch = findSketch(sketchId);
      if (!sketch || !sketch.layers.some((l) => l.id === layerId) || !isPlainObject(patch)) return;
      edit(sketchId, (s) => updateLayer(s, layerId, patch), true);
    },

    deleteSketchLayer(sketchId, layerId) {
      const sketch = findSketch(sketchId);
      if (!sketch || sketch.layers.length <= 1 || !sketch.layers.some((l) => l.id === layerId)) return;
      edit(sketchId, (s) => removeLayer(s, layerId), true);
    },

    moveSketchLayer(sketchId, layerId, direction) {
      const sketch = findSketch(sketchId);
      if (!sketch || !sketch.layers.some((l) => l.id === layerId) || (direction !== 'up' && direction !== 'down')) return;
      edit(sketchId, (s) => moveLayer(s, layerId, direction), true);
    },

    addSketchReferenceImage(sketchId, assetId, name) {
      const p = project();
      if (!p || !findSketch(sketchId) || typeof assetId !== 'string') return;
      if (!p.data.assets.some((a) => a.id === assetId)) return;
      const trimmed = typeof name === 'string' ? name.trim() : '';
      edit(sketchId, (s) => addReferenceImage(s, assetId, { ...SKETCH_REFERENCE_FRAME }, trimmed || 'Reference'), true);
    },
  };
}
