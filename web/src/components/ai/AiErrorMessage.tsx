/** A failed AI request in words, with the provider's raw answer folded away under "Details". */
import { useTranslation } from 'react-i18next';
import type { AiErrorView } from '@/lib/ai/simulationAnalysis';
import './aiError.css';

export function AiErrorMessage({ error }: { error: AiErrorView }) {
  const { t } = useTranslation();
  return (
    <span className="qm-ai-error-text">
      <span data-testid="ai-error-message">{error.text}</span>
      {error.details ? (
        <details className="qm-ai-error-details">
          <summary>{t('ai.chat.errorDetails')}</summary>
          <pre data-testid="ai-error-details">{error.details}</pre>
        </details>
      ) : null}
    </span>
  );
}
