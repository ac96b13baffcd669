/**
 * The outline of the story board: the visible rows of the card tree, each
 * with its expand toggle, drag grip, kind, title and time, and the card
 * editor under the open row. Rows move by native drag and drop from the grip.
 */
import { useMemo, useState, type DragEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { AlertTriangle, ChevronDown, ChevronRight, GripVertical, Pencil } from 'lucide-react';
import type { FlowGraph, StoryCard } from '@/lib/model/types';
import { flattenStoryOutline, hasLiveFlowLink, isStoryRowVisible, storyDropPlacement, storyTimeLabel } from '@/lib/story/outline';
import type { StoryPlacement } from '@/lib/story/storyTree';
import { StoryCardEditor } from '@/components/story/StoryCardEditor';
import { StoryKindHelp } from '@/components/story/StoryKindHelp';
import { useProjectStore } from '@/stores/projectStore';

export interface StoryOutlineProps {
  cards: readonly StoryCard[];
  flows: readonly FlowGraph[];
  expanded: ReadonlySet<string>;
  onToggle(cardId: string): void;
  onExpand(cardId: string): void;
  openCardId: string | null;
  onOpen(cardId: string | null): void;
  onOpenInScript(cardId: string): void;
}

export function StoryOutline({ cards, flows, expanded, onToggle, onExpand, openCardId, onOpen, onOpenInScript }: StoryOutlineProps) {
  const { t } = useTranslation();
  const [dragged, setDragged] = useState<string | null>(null);
  const [target, setTarget] = useState<{ id: string; placement: StoryPlacement } | null>(null);
  const rows = useMemo(() => flattenStoryOutline(cards), [cards]);
  const parents = useMemo(() => new Set(cards.map((c) => c.parentId).filter((p): p is string => p !== null)), [cards]);
  const visible = rows.filter((row) => isStoryRowVisible(cards, row.card.id, expanded));

  const clearDrag = () => {
    setDragged(null);
    setTarget(null);
  };
  const placementAt = (e: DragEvent<HTMLElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    return storyDropPlacement(box.height > 0 ? (e.clientY - box.top) / box.height : 0.5);
  };

  return (
    <div className="qm-story-outline" role="list" data-testid="story-outline">
      {visible.map(({ card, depth }) => {
        const isOpen = card.id === openCardId;
        const hasChildren = parents.has(card.id);
        const isExpanded = expanded.has(card.id);
        const time = storyTimeLabel(card);
        const dropClass = target?.id === card.id ? ` drop-${target.placement}` : '';
        return (
          <div key={card.id} role="listitem">
            <div
              className={`qm-story-row${dropClass}`}
              data-card-id={card.id}
              style={{ borderLeftColor: card.color || undefined, paddingLeft: 12 + 24 * depth }}
              onDragOver={(e) => {
                if (!dragged || dragged === card.id) return;
                e.preventDefault();
                e.dataTransfer.dropEffect = 'move';
                const placement = placementAt(e);
                if (target?.id !== card.id || target.placement !== placement) setTarget({ id: card.id, placement });
              }}
              onDragLeave={(e) => {
                if (target?.id === card.id && !e.currentTarget.contains(e.relatedTarget as Node | null)) setTarget(null);
              }}
              onDrop={(e) => {
                if (!dragged || dragged === card.id) return;
                e.preventDefault();
                const placement = placementAt(e);
                useProjectStore.getState().moveStoryCardTo(dragged, card.id, placement);
                if (placement === 'inside') onExpand(card.id);
                clearDrag();
              }}
            >
              <button
                type="button"
                className="qm-story-toggle"
                disabled={!hasChildren}
                aria-label={t(isExpanded ? 'story.collapse' : 'story.expand')}
                aria-expanded={hasChildren ? isExpanded : undefined}
                onClick={() => onToggle(card.id)}
              >
                {isExpanded ? <ChevronDown size={16} aria-hidden /> : <ChevronRight size={16} aria-hidden />}
              </button>
              <span
                className="qm-story-grip"
                draggable
                role="button"
                tabIndex={-1}
                aria-label={t('common.reorderRow')}
                title={t('common.reorderRow')}
                onDragStart={(e) => {
                  e.dataTransfer.setData('text/plain', card.id);
                  e.dataTransfer.effectAllowed = 'move';
                  setDragged(card.id);
                }}
                onDragEnd={clearDrag}
              >
                <GripVertical size={16} aria-hidden />
              </span>
              <span className="qm-story-badge">{t(`story.kinds.${card.kind}`)}</span>
              <StoryKindHelp kind={card.kind} />
              <div className="qm-story-row-main">
                <div className="qm-story-row-title">
                  <button type="button" onClick={() => onOpen(card.id)}>
                    {card.title}
                  </button>
                  {time && <span className="qm-story-time">{time}</span>}
                </div>
                {card.summary && <p className="qm-story-summary">{card.summary}</p>}
              </div>
              {card.linkedFlowId && !hasLiveFlowLink(card, flows) && (
                <span className="qm-story-stale" title={t('story.staleFlow')}>
                  <AlertTriangle size={14} aria-hidden /> {t('story.staleFlow')}
                </span>
              )}
              <button
                type="button"
                className="qm-story-icon"
                title={t('story.edit')}
                aria-label={t('story.edit')}
                aria-pressed={isOpen}
                onClick={() => onOpen(isOpen ? null : card.id)}
              >
                <Pencil size={14} aria-hidden />
              </button>
            </div>
            {isOpen && (
              <StoryCardEditor card={card} depth={depth} flows={flows} onClose={() => onOpen(null)} onOpenInScript={() => onOpenInScript(card.id)} />
            )}
          </div>
        );
      })}
    </div>
  );
}
