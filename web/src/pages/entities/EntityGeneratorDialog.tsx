/** A new entity of one template, its fields filled in by the AI from the writer's description. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import { PromptHistoryButton } from '@/components/ai/PromptHistoryButton';
import { hasAiConnection } from '@/lib/ai/catalog';
import { entityGeneratorErrorText } from '@/lib/ai/entityGenerator';
import { addPromptHistory } from '@/lib/ai/promptHistory';
import { useFeatureAiConfig } from '@/components/ai/useModels';
import type { EntityTemplate } from '@/lib/model/types';
import { useSettingsStore } from '@/stores/settingsStore';
import { generateEntityInto } from './entityPageActions';

export const ENTITY_GENERATOR_SCOPE = 'entityGenerator';

export function EntityGeneratorDialog({
  template,
  onClose,
  onCreated,
}: {
  template: EntityTemplate;
  onClose(): void;
  /** Called with the new entity's id, also when the dialog was closed while the answer was on its way. */
  onCreated(entityId: string): void;
}) {
  const { t, i18n } = useTranslation();
  const config = useFeatureAiConfig('chat');
  const usable = useSettingsStore((s) => hasAiConnection(s.settings.ai));
  const [description, setDescription] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const canGenerate = !busy && description.trim() !== '' && config !== null;
  const generate = async () => {
    if (!canGenerate) return;
    addPromptHistory(ENTITY_GENERATOR_SCOPE, description);
    setError(null);
    setBusy(true);
    try {
      const id = await generateEntityInto(config, template.id, description);
      if (id) {
        onCreated(id);
        if (mounted.current) onClose();
      }
    } catch (failure) {
      if (mounted.current) setError(entityGeneratorErrorText(failure, (key) => t(key), (key) => i18n.exists(key)));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <Modal
      title={t('entities.generator.title')}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="qm-button" disabled={busy} onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="qm-button qm-button-primary" disabled={!canGenerate} data-entity-generate onClick={() => void generate()}>
            {busy ? t('common.working') : t('entities.generator.generate')}
          </button>
        </>
      }
    >
      <div className="qm-entity-generator" data-entity-generator-dialog>
        <div className="qm-entity-generator-hint">
          <p>{t('entities.generator.hint', { template: template.name })}</p>
          <PromptHistoryButton scope={ENTITY_GENERATOR_SCOPE} onSelect={setDescription} />
        </div>
        <textarea
          rows={5}
          value={description}
          placeholder={t('entities.generator.promptPlaceholder')}
          aria-label={t('entities.generator.title')}
          data-entity-generator-prompt
          autoFocus
          onChange={(e) => setDescription(e.target.value)}
        />
        {!usable && (
          <p className="qm-entity-generator-note" data-entity-generator-configure>
            {t('entities.generator.configureAi')}
          </p>
        )}
        {error !== null && (
          <p className="qm-entity-generator-error" role="alert" data-entity-generator-error>
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
