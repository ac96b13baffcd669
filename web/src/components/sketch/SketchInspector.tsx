/** Position, size and rotation of the selection as a whole, and the align and distribute commands. */
import { useEffect, useMemo, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  AlignCenterHorizontal,
  AlignCenterVertical,
  AlignEndHorizontal,
  AlignEndVertical,
  AlignHorizontalSpaceAround,
  AlignStartHorizontal,
  AlignStartVertical,
  AlignVerticalSpaceAround,
  RotateCw,
} from 'lucide-react';
import type { Sketch } from '@/lib/model/types';
import { selectionBounds } from '@/lib/sketch/elements';
import type { SketchAlignMode, SketchDistributeAxis } from '@/lib/sketch/elementOps';
import { sortedElements } from '@/lib/sketch/sketches';
import { useProjectStore } from '@/stores/projectStore';

type Field = 'x' | 'y' | 'w' | 'h' | 'rotation';

const shown = (value: number) => {
  const rounded = Math.round(value * 100) / 100;
  return String(rounded === 0 ? 0 : rounded);
};

/** An empty field reads as 0; anything else that is not a finite number is refused. */
export function readInspectorValue(text: string): number | undefined {
  if (text.trim() === '') return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : undefined;
}

const ALIGN: { mode: SketchAlignMode; icon: ReactNode }[] = [
  { mode: 'left', icon: <AlignStartVertical size={14} /> },
  { mode: 'hcenter', icon: <AlignCenterVertical size={14} /> },
  { mode: 'right', icon: <AlignEndVertical size={14} /> },
  { mode: 'top', icon: <AlignStartHorizontal size={14} /> },
  { mode: 'vcenter', icon: <AlignCenterHorizontal size={14} /> },
  { mode: 'bottom', icon: <AlignEndHorizontal size={14} /> },
];
const DISTRIBUTE: { axis: SketchDistributeAxis; icon: ReactNode }[] = [
  { axis: 'horizontal', icon: <AlignHorizontalSpaceAround size={14} /> },
  { axis: 'vertical', icon: <AlignVerticalSpaceAround size={14} /> },
];

const ROTATABLE = new Set(['shape', 'image', 'entity', 'icon']);

export function SketchInspector({ sketch, selection }: { sketch: Sketch; selection: string[] }) {
  const { t } = useTranslation();
  const box = useMemo(() => (selection.length > 0 ? selectionBounds(sketch, selection) : undefined), [sketch, selection]);
  const rotatable = useMemo(() => {
    const ids = new Set(selection);
    return sortedElements(sketch.elements.filter((e) => ids.has(e.id) && ROTATABLE.has(e.kind)));
  }, [sketch, selection]);
  const rotation = rotatable.length > 0 ? (rotatable[0] as { rotation?: number }).rotation ?? 0 : 0;
  const [typed, setTyped] = useState<Partial<Record<Field, string>>>({});
  const resetKey = `${selection.join(',')}|${box?.x}|${box?.y}|${box?.w}|${box?.h}|${rotation}`;
  useEffect(() => setTyped({}), [resetKey]);

  if (!box) return null;
  const store = () => useProjectStore.getState();
  const values: Record<Field, number> = { x: box.x, y: box.y, w: box.w, h: box.h, rotation };

  const apply = (field: Field) => {
    const text = typed[field];
    if (text === undefined) return;
    const v = readInspectorValue(text);
    if (v === undefined) return;
    if (field === 'x') store().moveSketchElements(sketch.id, selection, v - box.x, 0);
    else if (field === 'y') store().moveSketchElements(sketch.id, selection, 0, v - box.y);
    else if (field === 'w') {
      if (v > 0) store().scaleSketchElements(sketch.id, selection, box, { ...box, w: v });
    } else if (field === 'h') {
      if (v > 0) store().scaleSketchElements(sketch.id, selection, box, { ...box, h: v });
    } else store().restyleSketchElements(sketch.id, selection, { rotation: v });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === 'Enter') event.currentTarget.blur();
  };

  const field = (name: Field, label: string, extra?: { step?: number; title?: string }) => (
    <input
      type="number"
      className="qm-sketch-number"
      aria-label={extra?.title ?? label}
      title={extra?.title}
      step={extra?.step ?? 'any'}
      value={typed[name] ?? shown(values[name])}
      onChange={(event) => setTyped((current) => ({ ...current, [name]: event.target.value }))}
      onBlur={() => apply(name)}
      onKeyDown={onKeyDown}
    />
  );

  const count = selection.length;
  return (
    <section className="qm-sketch-inspector" aria-label={t('sketches.inspector.title', { count })}>
      <header>{t('sketches.inspector.title', { count })}</header>
      <div className="qm-sketch-inspector-grid">
        {(['x', 'y', 'w', 'h'] as const).map((name) => (
          <label key={name}>
            <span>{name.toUpperCase()}</span>
            {field(name, name.toUpperCase())}
          </label>
        ))}
      </div>
      {rotatable.length > 0 ? (
        <label className="qm-sketch-rotation">
          <RotateCw size={14} aria-hidden />
          {field('rotation', t('sketches.rotation'), { step: 5, title: t('sketches.rotation') })}
          <span>°</span>
        </label>
      ) : null}
      <div className="qm-sketch-align">
        {ALIGN.map(({ mode, icon }) => (
          <button
            key={mode}
            type="button"
            className="qm-sketch-icon-button"
            title={t(`sketches.align.${mode}`)}
            aria-label={t(`sketches.align.${mode}`)}
            disabled={count < 2}
            onClick={() => store().alignSketchElements(sketch.id, selection, mode)}
          >
            {icon}
          </button>
        ))}
        {DISTRIBUTE.map(({ axis, icon }) => (
          <button
            key={axis}
            type="button"
            className="qm-sketch-icon-button"
            title={t(`sketches.distribute.${axis}`)}
            aria-label={t(`sketches.distribute.${axis}`)}
            disabled={count < 3}
            onClick={() => store().distributeSketchElements(sketch.id, selection, axis)}
          >
            {icon}
          </button>
        ))}
      </div>
    </section>
  );
}
