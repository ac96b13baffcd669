/** The chat feature's connection and model, as a compact drop-down in the chat or a labelled field. */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { ModelDropdown } from './ModelDropdown';
import { useSettingsStore } from '@/stores/settingsStore';
import { connectionKey, connectionsForFeature, effectiveFeatureModel, featureConnection, listAiConnections, modelDisplayName } from '@/lib/ai/catalog';
import { featureModelOptions, fetchedModelIds, modelOptionValue, parseModelOptionValue } from '@/lib/ai/pickers';
import { useAiModelCatalog, useModelsByConnection } from '@/components/ai/useModels';

export function ChatModelPicker({ variant = 'inline', disabled }: { variant?: 'inline' | 'field'; disabled?: boolean }) {
  const { t } = useTranslation();
  const ai = useSettingsStore((s) => s.settings.ai);
  const catalog = useAiModelCatalog();
  const connections = useMemo(() => listAiConnections(ai), [ai]);
  const { fetchedByConnection, loadingModels } = useModelsByConnection(connections);
  const idsByKey = useMemo(() => {
    const out: Record<string, string[]> = {};
    for (const [key, list] of Object.entries(fetchedByConnection)) out[key] = fetchedModelIds(list);
    return out;
  }, [fetchedByConnection]);
  const ref = featureConnection(ai, 'chat');
  const model = ref ? effectiveFeatureModel(ai, 'chat', ref, idsByKey[connectionKey(ref)]) : '';
  const options = useMemo(
    () => featureModelOptions(ai, 'chat', connections, fetchedByConnection, ref, model),
    // The catalogue is read inside; it is a dependency so a newly loaded file redraws the list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [ai, connections, fetchedByConnection, ref?.type, ref?.profileId, model, catalog],
  );
  const usable = useMemo(() => connectionsForFeature(catalog, ai, connections, 'chat', idsByKey), [catalog, ai, connections, idsByKey]);
  if (connections.length === 0 || usable.length === 0) return null;
  const dropdown = (
    <ModelDropdown
      variant={variant}
      title={t('ai.chat.model')}
      options={options}
      selectedValue={ref && model ? modelOptionValue(ref, model) : ''}
      displayLabel={model ? modelDisplayName(catalog, ai, ref, model) : '—'}
      loading={loadingModels}
      loadingLabel={t('ai.chat.loadingModels')}
      disabled={disabled}
      onSelect={(value) => {
        const parsed = parseModelOptionValue(value);
        if (parsed) useSettingsStore.getState().setFeatureAi('chat', parsed.connection, parsed.model);
      }}
    />
  );
  if (variant === 'inline') return <div className="qm-chat-model">{dropdown}</div>;
  return (
    <label className="qm-chat-model qm-chat-model-field">
      <span>{t('ai.chat.model')}</span>
      {dropdown}
    </label>
  );
}
