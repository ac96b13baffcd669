/** The toolbar's "Group" button, shown while two or more story cards are selected. */
import { useTranslation } from 'react-i18next';
import { Layers } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';

export function GroupToolbarButton({ onGroup }: { onGroup(): void }) {
  const { t } = useTranslation();
  const selected = useUiStore((s) => s.selectedFlowNodeIds);
  const storyCount = useProjectStore((s) => {
    const flow = s.currentProject && s.currentFlowId ? s.currentProject.data.flows[s.currentFlowId] : undefined;
    if (!flow || selected.length < 2) return 0;
    const ids = new Set(selected);
    let count = 0;
    for (const n of flow.nodes) if (ids.has(n.id) && n.kind !== 'group') count += 1;
    return count;
  });
  if (storyCount < 2) return null;
  return (
    <button type="button" className="flow-palette-item flow-group-button" title={t('flow.contextMenu.group')} onClick={onGroup}>
      <Layers size={14} />
      <span>{t('flow.contextMenu.group')}</span>
    </button>
  );
}
