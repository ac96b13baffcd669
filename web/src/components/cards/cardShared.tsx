/** Pieces every card uses: kind look, drag surface, store bindings, the colour popover. */
import { colorSwatchPalette } from '@/lib/colorSwatchPalette';
import { useContext, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useUpdateNodeInternals } from '@xyflow/react';
import { cardKindStyle, CARD_KIND_STYLES, STORY_CARD_KINDS } from '@/components/sidebar/cardKindStyles';
import { CardDragStartContext, CardServicesContext } from '@/components/canvas/canvasContexts';
import { useProjectStore } from '@/stores/projectStore';
import type { FlowGraph, FlowNode, FlowNodeKind } from '@/lib/model/types';
import type { OutputPinInfo } from './CardHandles';
import { cardIndexOf } from '@/lib/flow/handles';

/** Icon and colours of a kind; kinds without their own look are drawn as hubs. */
export function kindVisual(kind: string) {
  return cardKindStyle(Object.hasOwn(CARD_KIND_STYLES, kind) ? kind : 'hub');
}

const MODIFIER_KEYS: Record<string, 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'> = {
  ctrl: 'ctrlKey',
  alt: 'altKey',
  shift: 'shiftKey',
  meta: 'metaKey',
};

/** Whether a press is the pan modifier's press (middle button, or left button with the key held). */
export function isPanModifierPress(e: { button: number; ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean }, modifier: string): boolean {
  if (modifier === 'middle') return e.button === 1;
  const key = MODIFIER_KEYS[modifier];
  return !!key && e.button === 0 && e[key];
}

/** Pointer handlers of a card's drag surface. */
export function useDragSurface(cardId: string, alsoPlainLeft: boolean) {
  const startCardDrag = useContext(CardDragStartContext);
  const { dragModifier, leftClickMovesNodes } = useContext(CardServicesContext);
  return {
    onPointerDown(e: ReactPointerEvent) {
      const plainLeft = alsoPlainLeft && leftClickMovesNodes && e.button === 0;
      if (!startCardDrag || !(isPanModifierPress(e, dragModifier) || plainLeft)) return;
      e.stopPropagation();
      e.preventDefault();
      startCardDrag(cardId, e.clientX, e.clientY, e.pointerId, e.currentTarget as Element);
    },
    onMouseDown(e: ReactMouseEvent) {
      if (dragModifier === 'middle' && e.button === 1) e.preventDefault();
    },
  };
}

/**
 * A card of a flow by id. The index is built once per card list and carried
 * on by an edit of one card, so every card reading itself after a keystroke
 * costs one lookup, not a scan.
 */
export function cardInFlow(flow: Pick<FlowGraph, 'nodes'> | undefined, cardId: string): FlowNode | undefined {
  return flow ? cardIndexOf(flow.nodes).get(cardId) : undefined;
}

const NOT_IN_FLOW = Symbol('not in the open flow');

/**
 * A text of the card as the store holds it. The canvas's copy of a card is
 * not renewed for a change of its text alone (typing, undo), so the card
 * draws its text from here; `canvasValue` serves while the card is not in
 * the open flow (a flow being switched).
 */
export function useStoredCardText(cardId: string, key: 'label' | 'content', canvasValue: unknown): unknown {
  const stored = useProjectStore((s) => {
    const flowId = s.currentFlowId;
    const flow = flowId && s.currentProject && Object.hasOwn(s.currentProject.data.flows, flowId) ? s.currentProject.data.flows[flowId] : undefined;
    const card = cardInFlow(flow, cardId);
    return card ? card.data[key] : NOT_IN_FLOW;
  });
  return stored === NOT_IN_FLOW ? canvasValue : stored;
}

/**
 * Measures the card's connection points again after `key` changes (pins
 * added, a size stored). Not on mount: the canvas measures a new card
 * itself, and a thousand cards mounting must not ask a thousand times.
 */
export function useRemeasureHandlesOn(cardId: string, key: string) {
  const update = useUpdateNodeInternals();
  const last = useRef(key);
  useLayoutEffect(() => {
    if (last.current === key) return undefined;
    last.current = key;
    const frame = requestAnimationFrame(() => update(cardId));
    return () => cancelAnimationFrame(frame);
  }, [cardId, key, update]);
}

/** The card as stored in the open flow (the canvas copy may run ahead during an edit). */
export function useStoredCard(cardId: string) {
  return useProjectStore((s) => {
    const flowId = s.currentFlowId;
    const flow = flowId && s.currentProject ? s.currentProject.data.flows[flowId] : undefined;
    return cardInFlow(flow, cardId);
  });
}

/** Output pins of the card's nested flow, re-read only when their ids, labels or colours change. */
export function useOutputPins(childFlowId: unknown, enterable: boolean): OutputPinInfo[] {
  const key = useProjectStore((s) => {
    if (!enterable || typeof childFlowId !== 'string' || !s.currentProject) return '';
    const flow = s.currentProject.data.flows[childFlowId];
    if (!flow) return '';
    return flow.nodes
      .filter((n) => n.kind === 'outputPin')
      .map((n) => [n.id, n.data.label ?? '', typeof n.data.color === 'string' && n.data.color ? n.data.color : '#10b981'].join('\u0001'))
      .join('\u0002');
  });
  const cache = useRef<{ key: string; pins: OutputPinInfo[] }>({ key: '', pins: [] });
  if (cache.current.key !== key) {
    cache.current = {
      key,
      pins: key === '' ? [] : key.split('\u0002').map((row) => {
        const [id, label, color] = row.split('\u0001');
        return { id, label, color };
      }),
    };
  }
  return cache.current.pins;
}

export function useNestedCardCount(childFlowId: unknown): number {
  return useProjectStore((s) =>
    typeof childFlowId === 'string' && s.currentProject ? (s.currentProject.data.flows[childFlowId]?.nodes.length ?? 0) : 0,
  );
}

/** The image asset an id names; null for a missing asset or one of another kind. */
export function useImageAsset(assetId: unknown) {
  return useProjectStore((s) => {
    const asset = typeof assetId === 'string' && assetId ? s.currentProject?.data.assets.find((a) => a.id === assetId) : undefined;
    return asset && asset.kind === 'image' ? asset : null;
  });
}

/** A text field's typed value, replaced whenever the stored value changes. */
export function useTypedText(stored: unknown): [string, (v: string) => void] {
  const text = typeof stored === 'string' ? stored : '';
  const [value, setValue] = useState(text);
  useEffect(() => setValue(text), [text]);
  return [value, setValue];
}

const COLOURS = colorSwatchPalette;

export function CardColorPicker({ currentColor, onPick }: { currentColor?: string; onPick(color: string | null, closeAfter: boolean): void }) {
  const { t } = useTranslation();
  return (
    <div className="flow-card-popover flow-color-picker nodrag nopan" onPointerDown={(e) => e.stopPropagation()}>
      {COLOURS.map((c) => (
        <button key={c} type="button" className="flow-swatch" style={{ background: c }} aria-label={c} title={c} onClick={() => onPick(c, true)} />
      ))}
      <label className="flow-swatch flow-swatch-custom" title={t('flow.toolbar.customColor')}>
        <input
          type="color"
          aria-label={t('flow.toolbar.customColor')}
          value={currentColor && /^#[0-9a-f]{6}$/i.test(currentColor) ? currentColor : '#3b82f6'}
          onChange={(e) => onPick(e.target.value, false)}
        />
      </label>
      <span className="flow-popover-divider" />
      <button type="button" className="flow-popover-text" onClick={() => onPick(null, true)}>
        {t('flow.toolbar.resetColor')}
      </button>
    </div>
  );
}

export const KIND_CHANGE_TARGETS: readonly FlowNodeKind[] = STORY_CARD_KINDS;
