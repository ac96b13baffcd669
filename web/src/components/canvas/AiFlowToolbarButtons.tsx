/** The toolbar's "AI build" (nested flows only) and "AI branch" (exactly two story cards selected) buttons. */
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { GitFork, Sparkles } from 'lucide-react';
import type { FlowGraph } from '@/lib/model/types';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';

/** The selected cards other than groups, in the flow's card order. */
export function storySelection(flow: FlowGraph | undefined, selected: readonly string[]): string[] {
  if (!flow || selected.length === 0) return [];
  const ids = new Set(selected);
  const out: string[] = [];
  for (const n of flow.nodes) if (ids.has(n.id) && n.kind !== 'group') out.push(n.id);
  return out;
}

export const isNestedFlow = (flow: FlowGraph | undefined) => !!flow && typeof flow.parentFlowId === 'string' && flow.parentFlowId !== '';

export function AiFlowToolbarButtons() {
  const { t } = useTranslation();
  const selected = useUiStore((s) => s.selectedFlowNodeIds);
  const { nested, pair } = useProjectStore(
    useShallow((s) => {
      const flow = s.currentProject && s.currentFlowId && Object.hasOwn(s.currentProject.data.flows, s.currentFlowId) ? s.currentProject.data.flows[s.currentFlowId] : undefined;
      const story = selected.length >= 2 ? storySelection(flow, selected) : [];
      return { nested: isNestedFlow(flow), pair: story.length === 2 ? `${story[0]}\n${story[1]}` : '' };
    }),
  );
  const buildTitle = nested ? t('ai.flowBuild.toolbar') : t('ai.flowBuild.rootCanvasDisabled');
  return (
    <>
      <span className="flow-toolbar-tip" title={buildTitle}>
        <button
          type="button"
          className="flow-palette-item flow-ai-build-button"
          data-testid="ai-build-button"
          disabled={!nested}
          title={buildTitle}
          aria-label={t('ai.flowBuild.toolbar')}
          onClick={() => useUiStore.getState().openAiFlowBuildModal()}
        >
          <Sparkles size={14} />
          <span>{t('ai.flowBuild.toolbar')}</span>
        </button>
      </span>
      {pair !== '' ? (
        <button
          type="button"
          className="flow-palette-item flow-ai-branch-button"
          data-testid="ai-branch-button"
          title={t('flow.contextMenu.aiBranchHint')}
          onClick={() => {
            const [source, target] = pair.split('\n');
            useUiStore.getState().openAiFlowBranchModal(source, target);
          }}
        >
          <GitFork size={14} />
          <span>{t('ai.flowBranch.toolbar')}</span>
        </button>
      ) : null}
    </>
  );
}
