/**
 * The extras of a choice connection: a requirement that must hold for the
 * choice to be usable, an effect applied when it is picked, and its
 * voice-over. The connection label editor places it under the label field for
 * choice connections only; every change is stored at once.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Volume2, X } from 'lucide-react';
import { AssetPickerDialog } from '@/components/assets/AssetPickerDialog';
import { useProjectStore } from '@/stores/projectStore';
import { defaultConditionData, defaultInstructionData } from '@/lib/model/defaults';
import { ConditionEditor, InstructionEditor, NO_DRAG } from './StateRefEditors';
import './editors.css';

const store = () => useProjectStore.getState();

export function EdgeChoiceInspector({ edgeId }: { edgeId: string }) {
  const { t } = useTranslation();
  const [picking, setPicking] = useState(false);
  const edge = useProjectStore((s) => {
    const flow = s.currentFlowId && s.currentProject ? s.currentProject.data.flows[s.currentFlowId] : undefined;
    return flow?.edges.find((e) => e.id === edgeId);
  });
  const voiceName = useProjectStore((s) => {
    const id = edge?.voiceAssetId;
    return id ? s.currentProject?.data.assets.find((a) => a.id === id)?.name : undefined;
  });
  if (!edge) return null;
  const hasVoice = typeof edge.voiceAssetId === 'string' && edge.voiceAssetId !== '';
  return (
    <div className={`flow-edge-inspector ${NO_DRAG}`} data-testid="edge-choice-inspector">
      <section className="flow-edge-inspector-section">
        <div className="flow-editor-heading">
          <span className="flow-editor-label">{t('flow.edge.requirement.title')}</span>
          {edge.condition ? (
            <button
              type="button"
              className="flow-editor-remove"
              title={t('flow.edge.requirement.remove')}
              aria-label={t('flow.edge.requirement.remove')}
              onClick={() => store().updateFlowEdgeCondition(edgeId, null)}
            >
              <X size={12} />
            </button>
          ) : null}
        </div>
        {edge.condition ? (
          <>
            <ConditionEditor value={edge.condition} onChange={(next) => store().updateFlowEdgeCondition(edgeId, next)} />
            <select
              className={NO_DRAG}
              aria-label={t('flow.edge.requirement.title')}
              value={edge.visibilityMode === 'disabled' ? 'disabled' : 'hidden'}
              onChange={(e) => store().updateFlowEdgeVisibilityMode(edgeId, e.target.value)}
            >
              <option value="hidden">{t('flow.edge.requirement.visibilityHidden')}</option>
              <option value="disabled">{t('flow.edge.requirement.visibilityDisabled')}</option>
            </select>
          </>
        ) : (
          <button type="button" className="flow-editor-link" onClick={() => store().updateFlowEdgeCondition(edgeId, defaultConditionData())}>
            {t('flow.edge.requirement.add')}
          </button>
        )}
      </section>
      <hr className="flow-edge-inspector-divider" />
      <section className="flow-edge-inspector-section">
        <div className="flow-editor-heading">
          <span className="flow-editor-label">{t('flow.edge.effect.title')}</span>
          {edge.instruction ? (
            <button
              type="button"
              className="flow-editor-remove"
              title={t('flow.edge.effect.remove')}
              aria-label={t('flow.edge.effect.remove')}
              onClick={() => store().updateFlowEdgeInstruction(edgeId, null)}
            >
              <X size={12} />
            </button>
          ) : null}
        </div>
        {edge.instruction ? (
          <InstructionEditor value={edge.instruction} onChange={(next) => store().updateFlowEdgeInstruction(edgeId, next)} />
        ) : (
          <button type="button" className="flow-editor-link" onClick={() => store().updateFlowEdgeInstruction(edgeId, defaultInstructionData())}>
            {t('flow.edge.effect.add')}
          </button>
        )}
      </section>
      <hr className="flow-edge-inspector-divider" />
      <section className="flow-edge-inspector-section">
        <span className="flow-editor-label">{t('flow.edge.voice.title')}</span>
        <div className="flow-editor-row">
          <Volume2 size={12} />
          <button type="button" className="flow-editor-pick" onClick={() => setPicking(true)}>
            {voiceName ?? t('flow.edge.voice.select')}
          </button>
          {hasVoice ? (
            <button
              type="button"
              className="flow-editor-remove"
              title={t('flow.edge.voice.clear')}
              aria-label={t('flow.edge.voice.clear')}
              onClick={() => store().updateFlowEdgeVoiceAsset(edgeId, null)}
            >
              <X size={12} />
            </button>
          ) : null}
        </div>
      </section>
      {picking ? (
        <AssetPickerDialog
          pickAssetKind="audio"
          title={t('flow.edge.voice.pickerTitle')}
          selectedAssetId={edge.voiceAssetId ?? null}
          onSelect={(asset) => store().updateFlowEdgeVoiceAsset(edgeId, asset.id)}
          onClear={() => store().updateFlowEdgeVoiceAsset(edgeId, null)}
          onClose={() => setPicking(false)}
        />
      ) : null}
    </div>
  );
}
