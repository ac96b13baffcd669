/** The project's story threads: name, colour and order of each, new and delete. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ArrowDown, ArrowUp, Plus, Trash2 } from 'lucide-react';
import { CardColorPicker } from '@/components/cards/cardShared';
import type { StoryThread } from '@/lib/model/types';
import { useProjectStore } from '@/stores/projectStore';
import './story.css';

function ThreadName({ thread }: { thread: StoryThread }) {
  const { t } = useTranslation();
  const [name, setName] = useState(thread.name);
  useEffect(() => setName(thread.name), [thread.name]);
  return (
    <input
      type="text"
      aria-label={t('story.threadName')}
      placeholder={t('story.threadName')}
      value={name}
      onChange={(e) => setName(e.target.value)}
      onBlur={() => name !== thread.name && useProjectStore.getState().updateStoryThread(thread.id, { name })}
    />
  );
}

export function StoryThreadManager() {
  const { t } = useTranslation();
  const threads = useProjectStore((s) => s.currentProject?.data.storyThreads ?? []);
  const store = useProjectStore.getState;
  return (
    <section className="qm-story-threads-box" data-testid="story-thread-manager">
      <div className="qm-story-threads-head">
        <h2>{t('story.storyThreads')}</h2>
        <button type="button" className="qm-button" onClick={() => store().createStoryThread(t('story.newThread'))}>
          <Plus size={14} aria-hidden /> {t('story.newThread')}
        </button>
      </div>
      {threads.length === 0 ? (
        <p className="qm-story-muted">{t('story.noThreadsAvailable')}</p>
      ) : (
        threads.map((thread, index) => (
          <div key={thread.id} className="qm-story-thread-row">
            <span className="qm-story-thread-dot" style={{ background: thread.color }} />
            <ThreadName thread={thread} />
            <div className="qm-story-color">
              <CardColorPicker currentColor={thread.color} onPick={(color) => store().updateStoryThread(thread.id, { color: color ?? undefined })} />
            </div>
            <button type="button" className="qm-story-icon" title={t('story.moveUp')} aria-label={t('story.moveUp')} disabled={index === 0} onClick={() => store().reorderStoryThreads(index, index - 1)}>
              <ArrowUp size={14} aria-hidden />
            </button>
            <button type="button" className="qm-story-icon" title={t('story.moveDown')} aria-label={t('story.moveDown')} disabled={index === threads.length - 1} onClick={() => store().reorderStoryThreads(index, index + 1)}>
              <ArrowDown size={14} aria-hidden />
            </button>
            <button type="button" className="qm-story-icon qm-story-delete-icon" title={t('story.delete')} aria-label={t('story.delete')} onClick={() => store().deleteStoryThread(thread.id)}>
              <Trash2 size={14} aria-hidden />
            </button>
          </div>
        ))
      )}
    </section>
  );
}
