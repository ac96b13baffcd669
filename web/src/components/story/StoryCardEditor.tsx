/**
 * The form of one story card: kind, colour, texts, its place on the
 * timeline, threads, flow and sketch links, and its place in the outline.
 * Every change goes through the store; texts are sent when their field
 * loses the focus, choices at once.
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ArrowDown, ArrowUp, ExternalLink, IndentDecrease, IndentIncrease, Trash2, Unlink } from 'lucide-react';
import { CardColorPicker } from '@/components/cards/cardShared';
import '@/components/canvas/canvas.css';
import type { FlowGraph, StoryCard, StoryCardKind } from '@/lib/model/types';
import { hasLiveFlowLink } from '@/lib/story/outline';
import { commitStoryTimeline, type StoryTimelineCopies, type StoryTimelineField } from '@/lib/story/timelineEdit';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { StoryDateInput } from './StoryDateInput';
import './story.css';

export const STORY_KINDS: readonly StoryCardKind[] = ['act', 'chapter', 'scene', 'beat', 'idea'];

export interface StoryCardEditorProps {
  card: StoryCard;
  depth: number;
  flows: readonly FlowGraph[];
  onClose(): void;
  onOpenInScript?: () => void;
}

const copiesOf = (card: StoryCard): StoryTimelineCopies => ({
  startDate: card.timelineStartDate ?? '',
  endDate: card.timelineEndDate ?? '',
  startTime: card.timelineStartTime ?? '',
  endTime: card.timelineEndTime ?? '',
});

/** A text that starts from the stored value each time it changes and is sent on blur. */
function useDraft(stored: string): [string, (v: string) => void] {
  const [value, setValue] = useState(stored);
  useEffect(() => setValue(stored), [stored]);
  return [value, setValue];
}

export function StoryCardEditor({ card, depth, flows, onClose, onOpenInScript }: StoryCardEditorProps) {
  const { t } = useTranslation();
  const threads = useProjectStore((s) => s.currentProject?.data.storyThreads ?? []);
  const sketchMap = useProjectStore((s) => s.currentProject?.data.sketches);
  const actions = useProjectStore.getState;
  const update = (patch: Record<string, unknown>) => actions().updateStoryCard(card.id, patch);

  const [kind, setKind] = useState<StoryCardKind>(card.kind);
  useEffect(() => setKind(card.kind), [card.kind]);
  const [title, setTitle] = useDraft(card.title);
  const [summary, setSummary] = useDraft(card.summary);
  const [content, setContent] = useDraft(card.content);
  const [label, setLabel] = useDraft(card.timelineLabel ?? '');
  const [copies, setCopies] = useState<StoryTimelineCopies>(() => copiesOf(card));
  useEffect(
    () => setCopies(copiesOf(card)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [card.id, card.timelineStartDate, card.timelineEndDate, card.timelineStartTime, card.timelineEndTime],
  );
  const [startTimeText, setStartTimeText] = useDraft(card.timelineStartTime ?? '');
  const [endTimeText, setEndTimeText] = useDraft(card.timelineEndTime ?? '');

  /** False when refused: every timeline field then shows its stored value again. */
  const commitTimeline = (field: StoryTimelineField, value: string): boolean => {
    const result = commitStoryTimeline(copies, field, value);
    if (!result.patch) {
      setCopies(copiesOf(card));
      setStartTimeText(card.timelineStartTime ?? '');
      setEndTimeText(card.timelineEndTime ?? '');
      return false;
    }
    setCopies(result.next);
    update(result.patch as Record<string, unknown>);
    return true;
  };

  const sketches = Object.values(sketchMap ?? {}).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  const liveFlow = hasLiveFlowLink(card, flows);
  const liveSketch = !!card.linkedSketchId && !!sketchMap && Object.hasOwn(sketchMap, card.linkedSketchId);
  const toggleThread = (threadId: string, on: boolean) => {
    const current = card.threadIds ?? [];
    update({ threadIds: on ? [...current.filter((id) => id !== threadId), threadId] : current.filter((id) => id !== threadId) });
  };

  return (
    <div className="qm-story-editor" style={{ paddingLeft: 40 + 24 * depth }} data-testid="story-card-editor">
      <div className="qm-story-editor-cols">
        <label className="qm-story-field">
          <span>{t('story.type')}</span>
          <select value={kind} onChange={(e) => setKind(e.target.value as StoryCardKind)} onBlur={() => kind !== card.kind && update({ kind })}>
            {STORY_KINDS.map((k) => (
              <option key={k} value={k}>
                {t(`story.kinds.${k}`)}
              </option>
            ))}
          </select>
        </label>
        <div className="qm-story-field">
          <span>{t('story.color')}</span>
          <div className="qm-story-color">
            <CardColorPicker currentColor={card.color} onPick={(color) => update({ color: color ?? '' })} />
          </div>
        </div>
      </div>
      <label className="qm-story-field">
        <span>{t('story.cardTitle')}</span>
        <input type="text" autoFocus value={title} onChange={(e) => setTitle(e.target.value)} onBlur={() => title !== card.title && update({ title })} />
      </label>
      <label className="qm-story-field">
        <span>{t('story.cardSummary')}</span>
        <input type="text" value={summary} onChange={(e) => setSummary(e.target.value)} onBlur={() => summary !== card.summary && update({ summary })} />
      </label>
      <label className="qm-story-field">
        <span>{t('story.content')}</span>
        <textarea rows={5} value={content} onChange={(e) => setContent(e.target.value)} onBlur={() => content !== card.content && update({ content })} />
      </label>
      <div className="qm-story-editor-cols">
        <div className="qm-story-field">
          <span>{t('story.timelineStartDate')}</span>
          <StoryDateInput label={t('story.timelineStartDate')} value={copies.startDate} onCommit={(v) => commitTimeline('startDate', v)} />
        </div>
        <div className="qm-story-field">
          <span>{t('story.timelineEndDate')}</span>
          <StoryDateInput label={t('story.timelineEndDate')} value={copies.endDate} onCommit={(v) => commitTimeline('endDate', v)} />
        </div>
        <label className="qm-story-field">
          <span>{t('story.timelineStartTime')}</span>
          <input
            type="time"
            value={startTimeText}
            onChange={(e) => setStartTimeText(e.target.value)}
            onBlur={() => startTimeText !== (card.timelineStartTime ?? '') && commitTimeline('startTime', startTimeText)}
          />
        </label>
        <label className="qm-story-field">
          <span>{t('story.timelineEndTime')}</span>
          <input
            type="time"
            value={endTimeText}
            onChange={(e) => setEndTimeText(e.target.value)}
            onBlur={() => endTimeText !== (card.timelineEndTime ?? '') && commitTimeline('endTime', endTimeText)}
          />
        </label>
      </div>
      <label className="qm-story-field">
        <span>{t('story.timelineLabel')}</span>
        <input type="text" value={label} onChange={(e) => setLabel(e.target.value)} onBlur={() => label !== (card.timelineLabel ?? '') && update({ timelineLabel: label })} />
      </label>
      <fieldset className="qm-story-field qm-story-threads">
        <legend>{t('story.storyThreads')}</legend>
        {threads.length === 0 ? (
          <p className="qm-story-muted">{t('story.noThreadsAvailable')}</p>
        ) : (
          threads.map((thread) => (
            <label key={thread.id} className="qm-story-thread">
              <input type="checkbox" checked={(card.threadIds ?? []).includes(thread.id)} onChange={(e) => toggleThread(thread.id, e.target.checked)} />
              <span className="qm-story-thread-dot" style={{ background: thread.color }} />
              {thread.name}
            </label>
          ))
        )}
      </fieldset>
      <div className="qm-story-editor-cols">
        <label className="qm-story-field">
          <span>{t('story.flow')}</span>
          <select value={liveFlow ? card.linkedFlowId : ''} onChange={(e) => actions().setStoryCardFlowLink(card.id, e.target.value || null)}>
            <option value="">{t('story.noFlow')}</option>
            {flows.map((flow) => (
              <option key={flow.id} value={flow.id}>
                {flow.name}
              </option>
            ))}
          </select>
        </label>
        <label className="qm-story-field">
          <span>{t('story.linkedSketch')}</span>
          <select value={liveSketch ? card.linkedSketchId : ''} onChange={(e) => actions().setStoryCardSketchLink(card.id, e.target.value || null)}>
            <option value="">{t('story.noSketch')}</option>
            {sketches.map((sketch) => (
              <option key={sketch.id} value={sketch.id}>
                {sketch.name}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="qm-story-editor-actions">
        <button type="button" className="qm-story-icon" title={t('story.moveUp')} aria-label={t('story.moveUp')} onClick={() => actions().moveStoryCard(card.id, 'up')}>
          <ArrowUp size={14} aria-hidden />
        </button>
        <button type="button" className="qm-story-icon" title={t('story.moveDown')} aria-label={t('story.moveDown')} onClick={() => actions().moveStoryCard(card.id, 'down')}>
          <ArrowDown size={14} aria-hidden />
        </button>
        <button type="button" className="qm-story-icon" title={t('story.indent')} aria-label={t('story.indent')} onClick={() => actions().moveStoryCard(card.id, 'indent')}>
          <IndentIncrease size={14} aria-hidden />
        </button>
        <button type="button" className="qm-story-icon" title={t('story.outdent')} aria-label={t('story.outdent')} onClick={() => actions().moveStoryCard(card.id, 'outdent')}>
          <IndentDecrease size={14} aria-hidden />
        </button>
        {onOpenInScript && (
          <button type="button" className="qm-button" onClick={onOpenInScript}>
            {t('story.script.open')}
          </button>
        )}
        {liveFlow && (
          <button
            type="button"
            className="qm-button"
            onClick={() => {
              useUiStore.getState().setActiveView('flows');
              actions().setCurrentFlow(card.linkedFlowId!);
            }}
          >
            <ExternalLink size={14} aria-hidden /> {t('story.openFlow')}
          </button>
        )}
        {card.linkedFlowId && (
          <button type="button" className="qm-button" onClick={() => actions().setStoryCardFlowLink(card.id, null)}>
            <Unlink size={14} aria-hidden /> {t('story.unlinkFlow')}
          </button>
        )}
        {liveSketch && (
          <button
            type="button"
            className="qm-button"
            onClick={() => {
              useUiStore.getState().setSelectedSketchId(card.linkedSketchId!);
              useUiStore.getState().setActiveView('sketches');
            }}
          >
            {t('story.openSketch')}
          </button>
        )}
        <button
          type="button"
          className="qm-button qm-story-delete"
          onClick={() => {
            actions().deleteStoryCard(card.id);
            onClose();
          }}
        >
          <Trash2 size={14} aria-hidden /> {t('story.delete')}
        </button>
      </div>
    </div>
  );
}
