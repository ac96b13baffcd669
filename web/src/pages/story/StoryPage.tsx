/**
 * The story board: the header with the card count and "Add card", the view
 * switcher and the outline. Its state (view, expanded cards, open editor)
 * lives only while the page is shown; every visit starts afresh.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BookOpen, Plus } from 'lucide-react';
import { EmptyStatePanel } from '@/components/EmptyStatePanel';
import type { FlowGraph } from '@/lib/model/types';
import { storyCardAncestors } from '@/lib/story/outline';
import { scriptSelectionFor, type StoryScriptSelection } from '@/lib/story/script';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import '@/components/story/story.css';
import { StoryOutline } from './StoryOutline';
import { StoryScriptView } from './StoryScriptView';
import { StoryCorkboard } from './StoryCorkboard';
import { StoryTimelineView } from './StoryTimelineView';
import { StoryThreadManager } from '@/components/story/StoryThreadManager';

type StoryView = 'outline' | 'corkboard' | 'script' | 'timeline';
const VIEWS: readonly StoryView[] = ['outline', 'corkboard', 'script', 'timeline'];
/** The views this build draws; the others stay in the switcher, unavailable. */
const BUILT_VIEWS: ReadonlySet<StoryView> = new Set(['outline', 'corkboard', 'script', 'timeline']);

const byNameThenId = (a: FlowGraph, b: FlowGraph) =>
  a.name < b.name ? -1 : a.name > b.name ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;

export function StoryPage() {
  const { t } = useTranslation();
  const project = useProjectStore((s) => s.currentProject);
  const jump = useUiStore((s) => s.selectedStoryCardId);
  const [view, setView] = useState<StoryView>('outline');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [openCardId, setOpenCardId] = useState<string | null>(null);
  const [pendingScript, setPendingScript] = useState<StoryScriptSelection | null>(null);
  const pendingUsed = useCallback(() => setPendingScript(null), []);
  const [showThreads, setShowThreads] = useState(false);

  const cards = useMemo(() => project?.data.storyCards ?? [], [project]);
  const flows = useMemo(() => Object.values(project?.data.flows ?? {}).sort(byNameThenId), [project]);

  const expandAll = (ids: readonly string[]) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      for (const id of ids) next.add(id);
      return next;
    });

  const showCard = (cardId: string) => {
    expandAll(storyCardAncestors(cards, cardId));
    setView('outline');
    setOpenCardId(cardId);
  };
  // The corkboard's requests: stable, since its nodes carry them.
  const cardsRef = useRef(cards);
  cardsRef.current = cards;
  const editFromBoard = useCallback((cardId: string) => {
    const ancestors = storyCardAncestors(cardsRef.current, cardId);
    setExpanded((prev) => new Set([...prev, ...ancestors]));
    setView('outline');
    setOpenCardId(cardId);
  }, []);
  const deleteFromBoard = useCallback((cardId: string) => {
    useProjectStore.getState().deleteStoryCard(cardId);
    setOpenCardId((open) => (open === cardId ? null : open));
  }, []);

  // Another page asked for a card: open it in the outline, then clear the request.
  useEffect(() => {
    if (!jump) return;
    if (cards.some((c) => c.id === jump)) showCard(jump);
    useUiStore.getState().setSelectedStoryCardId(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [jump, cards]);

  // An editor whose card is gone closes.
  const openCard = openCardId ? cards.find((c) => c.id === openCardId) : undefined;
  useEffect(() => {
    if (openCardId && !openCard) setOpenCardId(null);
  }, [openCardId, openCard]);

  if (!project) return null;

  const addCard = () => {
    const parent = openCard ? openCard.id : null;
    const created = useProjectStore.getState().createStoryCard(parent);
    if (!created) return;
    if (parent) expandAll([parent, ...storyCardAncestors(cards, parent)]);
    setView('outline');
    setOpenCardId(created);
  };

  const openInScript = (cardId: string) => {
    const selection = scriptSelectionFor(cards, cardId);
    if (!selection) return;
    setPendingScript(selection);
    setView('script');
  };

  const narrow = view === 'outline' || view === 'script';
  return (
    <main className={`qm-story-page${narrow ? ' is-narrow' : ''}`} data-testid="story-page">
      <header className="qm-story-header">
        <div>
          <h1>{t('story.title')}</h1>
          <p>{t('story.summary', { count: cards.length })}</p>
        </div>
        <div className="qm-story-header-actions">
          {view === 'timeline' && (
            <button type="button" className="qm-button" aria-pressed={showThreads} onClick={() => setShowThreads(!showThreads)}>
              {t('story.manageThreads')}
            </button>
          )}
          <button type="button" className="qm-button qm-button-primary" onClick={addCard}>
            <Plus size={16} aria-hidden /> {t('story.add')}
          </button>
        </div>
      </header>
      {view === 'timeline' && showThreads && <StoryThreadManager />}
      <div>
        <div className="qm-story-switcher" role="group">
          {VIEWS.map((v) => (
            <button key={v} type="button" aria-pressed={view === v} disabled={!BUILT_VIEWS.has(v)} onClick={() => setView(v)}>
              {t(`story.views.${v}`)}
            </button>
          ))}
        </div>
      </div>
      {view === 'corkboard' ? (
        <StoryCorkboard onEdit={editFromBoard} onDelete={deleteFromBoard} />
      ) : view === 'timeline' ? (
        <StoryTimelineView cards={cards} flows={flows} threads={project.data.storyThreads} />
      ) : view === 'script' ? (
        <StoryScriptView cards={cards} flows={flows} pending={pendingScript} onPendingUsed={pendingUsed} />
      ) : cards.length === 0 ? (
        <EmptyStatePanel
          icon={<BookOpen size={32} />}
          title={t('story.empty.title')}
          description={t('story.empty.description')}
          action={
            <button type="button" className="qm-button qm-button-primary" onClick={addCard}>
              <Plus size={16} aria-hidden /> {t('story.add')}
            </button>
          }
        />
      ) : (
        <StoryOutline
          cards={cards}
          flows={flows}
          expanded={expanded}
          onToggle={(id) =>
            setExpanded((prev) => {
              const next = new Set(prev);
              if (next.has(id)) next.delete(id);
              else next.add(id);
              return next;
            })
          }
          onExpand={(id) => expandAll([id])}
          openCardId={openCard ? openCard.id : null}
          onOpen={setOpenCardId}
          onOpenInScript={openInScript}
        />
      )}
    </main>
  );
}
