/**
 * The story read as a script: one branch of the card tree (a root, or one of
 * its direct children) as continuous text, stepped through with Previous and
 * Next, each card editable in a dialog.
 */
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronLeft, ChevronRight, Eye, EyeOff, Pencil } from 'lucide-react';
import { Modal } from '@/components/Modal';
import { StoryCardEditor } from '@/components/story/StoryCardEditor';
import { StoryKindHelp } from '@/components/story/StoryKindHelp';
import type { FlowGraph, StoryCard } from '@/lib/model/types';
import {
  stepScriptSelection,
  storyReadingBranch,
  storyReadingChildren,
  storyReadingRoots,
  validateScriptSelection,
  type StoryScriptSelection,
} from '@/lib/story/script';

export interface StoryScriptViewProps {
  cards: readonly StoryCard[];
  flows: readonly FlowGraph[];
  pending: StoryScriptSelection | null;
  onPendingUsed(): void;
}

function resolveSelection(
  cards: readonly StoryCard[],
  pending: StoryScriptSelection | null,
  current: StoryScriptSelection | null,
): StoryScriptSelection | null {
  const first = storyReadingRoots(cards)[0];
  return (
    validateScriptSelection(cards, pending) ??
    validateScriptSelection(cards, current) ??
    (first ? { rootId: first.id, childId: null } : null)
  );
}

export function StoryScriptView({ cards, flows, pending, onPendingUsed }: StoryScriptViewProps) {
  const { t } = useTranslation();
  const [selection, setSelection] = useState<StoryScriptSelection | null>(() => resolveSelection(cards, pending, null));
  const [details, setDetails] = useState(true);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [flashId, setFlashId] = useState<string | null>(null);
  const blocks = useRef(new Map<string, HTMLElement>());
  const box = useRef<HTMLDivElement>(null);

  // A pending selection wins until it has been used.
  useEffect(() => {
    setSelection((current) => {
      const next = resolveSelection(cards, pending, current);
      return JSON.stringify(next) === JSON.stringify(current) ? current : next;
    });
  }, [cards, pending]);

  const roots = useMemo(() => storyReadingRoots(cards), [cards]);
  const children = useMemo(() => (selection ? storyReadingChildren(cards, selection.rootId) : []), [cards, selection]);
  const shown = useMemo(
    () => (selection ? storyReadingBranch(cards, selection.childId ?? selection.rootId) : []),
    [cards, selection],
  );

  // Another branch starts at its top (a focused card scrolls to itself below).
  const branchKey = selection ? `${selection.rootId}/${selection.childId ?? ''}` : '';
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = 0;
  }, [branchKey]);

  useLayoutEffect(() => {
    const focusId = selection?.focusId;
    if (!focusId || !shown.some((c) => c.id === focusId)) return;
    blocks.current.get(focusId)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
    // Restart the animation even when the same card flashes again.
    setFlashId(null);
    requestAnimationFrame(() => setFlashId(focusId));
    setSelection({ rootId: selection.rootId, childId: selection.childId });
    onPendingUsed();
  }, [selection, shown, onPendingUsed]);

  if (!selection) return <p className="qm-story-muted">{t('story.script.empty')}</p>;
  const root = cards.find((c) => c.id === selection.rootId);
  const editing = editingId ? cards.find((c) => c.id === editingId) : undefined;

  return (
    <div className="qm-story-script" data-testid="story-script" ref={box}>
      <div className="qm-story-script-head">
        <select
          className="qm-story-script-root"
          value={selection.rootId}
          onChange={(e) => setSelection({ rootId: e.target.value, childId: null })}
        >
          {roots.map((r) => (
            <option key={r.id} value={r.id}>
              {r.title}
            </option>
          ))}
        </select>
        <span aria-hidden>/</span>
        <select
          className="qm-story-script-section"
          value={selection.childId ?? ''}
          onChange={(e) => setSelection({ rootId: selection.rootId, childId: e.target.value || null })}
        >
          <option value="">{t('story.script.whole', { title: root?.title ?? '' })}</option>
          {children.map((child) => (
            <option key={child.id} value={child.id}>
              {child.title}
            </option>
          ))}
        </select>
        <span className="qm-story-script-spacer" />
        <button type="button" className="qm-story-icon" title={t('story.script.previous')} aria-label={t('story.script.previous')} onClick={() => setSelection(stepScriptSelection(cards, selection, -1))}>
          <ChevronLeft size={16} aria-hidden />
        </button>
        <button type="button" className="qm-story-icon" title={t('story.script.next')} aria-label={t('story.script.next')} onClick={() => setSelection(stepScriptSelection(cards, selection, 1))}>
          <ChevronRight size={16} aria-hidden />
        </button>
        <button type="button" className="qm-button qm-story-script-details" onClick={() => setDetails(!details)}>
          {details ? <EyeOff size={14} aria-hidden /> : <Eye size={14} aria-hidden />}{' '}
          {t(details ? 'story.script.hideDetails' : 'story.script.showDetails')}
        </button>
      </div>
      <div className="qm-story-script-column">
        {shown.map((card) => (
          <article
            key={card.id}
            data-card-id={card.id}
            ref={(el) => {
              if (el) blocks.current.set(card.id, el);
              else blocks.current.delete(card.id);
            }}
            className={`qm-story-script-block${flashId === card.id ? ' story-script-flash' : ''}`}
            onAnimationEnd={() => setFlashId((id) => (id === card.id ? null : id))}
          >
            <button type="button" className="qm-story-icon qm-story-script-edit" title={t('story.script.quickEdit')} aria-label={t('story.script.quickEdit')} onClick={() => setEditingId(card.id)}>
              <Pencil size={14} aria-hidden />
            </button>
            <div className="qm-story-script-kind">
              <span>{t(`story.kinds.${card.kind}`)}</span>
              <StoryKindHelp kind={card.kind} />
            </div>
            <h2>{card.title}</h2>
            {card.summary && <p className="qm-story-script-summary">{card.summary}</p>}
            {details && card.content && <p className="qm-story-script-content">{card.content}</p>}
          </article>
        ))}
      </div>
      {editing && (
        <Modal title={t('story.edit')} wide onClose={() => setEditingId(null)}>
          <StoryCardEditor card={editing} depth={0} flows={flows} onClose={() => setEditingId(null)} />
        </Modal>
      )}
    </div>
  );
}
