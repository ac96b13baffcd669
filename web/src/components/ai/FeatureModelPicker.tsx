/** The connection and model one AI feature uses, as a field drop-down. */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { ModelDropdown } from './ModelDropdown';
import { useSettingsStore } from '@/stores/settingsStore';
import type { AiFeature } from '@/lib/settings/types';
import { connectionKey, effectiveFeatureModel, featureConnection, listAiConnections, modelDisplayName } from '@/lib/ai/catalog';
import { featureModelOptions, fetchedModelIds, modelOptionValue, parseModelOptionValue } from '@/lib/ai/pickers';
import { useAiModelCatalog, useModelsByConnection } from '@/components/ai/useModels';

export function FeatureModelPicker({ feature, disabled, className }: { feature: AiFeature; disabled?: boolean; className?: string }) {
  const { t } = useTranslation();
  const ai = useSettingsStore((s) => s.settings.ai);
  const catalog = useAiModelCatalog();
  const connections = useMemo(() => listAiConnections(ai), [ai]);
  const { fetchedByConnection, loadingModels } = useModelsByConnection(connections);
  const ref = featureConnection(ai, feature);
  const model = ref ? effectiveFeatureModel(ai, feature, ref, fetchedModelIds(fetchedByConnection[connectionKey(ref)])) : '';
  // The catalogue is read inside; it is a dependency so a newly loaded file redraws the list.
  const options = useMemo(
    () => featureModelOptions(ai, feature, connections, fetchedByConnection, ref, model),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [ai, feature, connections, fetchedByConnection, ref?.type, ref?.profileId, model, catalog],
  );
  if (connections.length === 0) return <p className={`qm-settings-hint ${className ?? ''}`}>{t('ai.settings.featureModelsNone')}</p>;
  if (options.length === 0 && !loadingModels) return <p className={`qm-settings-hint ${className ?? ''}`}>{t('ai.settings.featureModelsEmpty')}</p>;
  return (
    <div className={className}>
      <ModelDropdown
        variant="field"
        title={t('ai.chat.model')}
        options={options}
        selectedValue={ref && model ? modelOptionValue(ref, model) : ''}
        displayLabel={model ? modelDisplayName(catalog, ai, ref, model) : '—'}
        loading={loadingModels}
        loadingLabel={t('ai.chat.loadingModels')}
        disabled={disabled}
        onSelect={(value) => {
          const parsed = parseModelOptionValue(value);
          if (parsed) useSettingsStore.getState().setFeatureAi(feature, parsed.connection, parsed.model);
        }}
      />
    </div>
  );
}
