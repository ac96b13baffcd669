/** "Used by": the flow cards and story cards that link to the open sketch, each opening its card. */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { FileText, Workflow } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { flowCardTarget, sketchReferences, type SketchReference } from './sketchReferences';

export function SketchUsagePanel({ sketchId }: { sketchId: string }) {
  const { t } = useTranslation();
  const data = useProjectStore((s) => s.currentProject?.data);
  const entries = useMemo(() => sketchReferences(data, sketchId), [data, sketchId]);

  const open = (entry: SketchReference) => {
    const ui = useUiStore.getState();
    if (entry.kind === 'storyCard') {
      ui.setSelectedStoryCardId(entry.id);
      ui.setActiveView('story');
      return;
    }
    const project = useProjectStore.getState().currentProject;
    if (!project) return;
    const target = flowCardTarget(project.data, entry);
    if (!target) return;
    ui.setActiveView('flows');
    useProjectStore.getState().setCurrentFlow(target.flowId);
    if (target.nodeId) ui.queueFlowNodeSelection(target.nodeId);
    ui.setFocusFlowNodeId(target.nodeId);
  };

  return (
    <section className="qm-sketch-usage" aria-label={t('sketches.usage.title')}>
      <header>
        <span>{t('sketches.usage.title')}</span>
        <span className="qm-sketch-count">{entries.length}</span>
      </header>
      {entries.length === 0 ? (
        <p className="qm-sketch-usage-empty">{t('sketches.usage.empty')}</p>
      ) : (
        <ul>
          {entries.map((entry) => {
            const name = entry.label.trim() || t('sketches.usage.untitled');
            return (
              <li key={`${entry.kind}:${entry.flowId ?? ''}:${entry.id}`}>
                <button
                  type="button"
                  data-usage-kind={entry.kind}
                  title={t(`sketches.usage.open.${entry.kind}`, { name })}
                  onClick={() => open(entry)}
                >
                  {entry.kind === 'flowNode' ? <Workflow size={14} aria-hidden /> : <FileText size={14} aria-hidden />}
                  <span className="qm-sketch-usage-text">
                    <span className="qm-sketch-usage-label">{name}</span>
                    <span className="qm-sketch-usage-where">{entry.kind === 'flowNode' ? entry.flowName : t('sketches.usage.storyCard')}</span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
