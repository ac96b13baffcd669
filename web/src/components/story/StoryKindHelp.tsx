/** The "About <kind>" help of a story card kind: four lines in a hover hint. */
import { useTranslation } from 'react-i18next';
import { CircleHelp } from 'lucide-react';
import type { StoryCardKind } from '@/lib/model/types';
import { HoverTooltip } from '@/components/HoverTooltip';

export function StoryKindHelp({ kind }: { kind: StoryCardKind }) {
  const { t } = useTranslation();
  const base = `story.kindHelp.${kind}`;
  return (
    <HoverTooltip
      side="bottom"
      className="qm-story-kind-help nodrag nopan"
      content={
        <span className="qm-story-kind-help-text">
          <strong>{t(`${base}.title`)}</strong>
          <span><strong>{t('story.kindHelp.whatLabel')}</strong> {t(`${base}.what`)}</span>
          <span><strong>{t('story.kindHelp.useLabel')}</strong> {t(`${base}.use`)}</span>
          <span><strong>{t('story.kindHelp.exampleLabel')}</strong> {t(`${base}.example`)}</span>
        </span>
      }
    >
      {/* Inside canvas cards the press must start neither a card drag nor a pan. */}
      <button
        type="button"
        className="qm-story-kind-help-button nodrag nopan"
        aria-label={t('story.kindHelp.label', { kind: t(`story.kinds.${kind}`) })}
        onPointerDown={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <CircleHelp size={14} aria-hidden />
      </button>
    </HoverTooltip>
  );
}
