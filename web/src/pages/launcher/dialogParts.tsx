/** Pieces the launcher's dialogs share: the error line and the Cancel + action footer. */
import { useTranslation } from 'react-i18next';
import type { LauncherMessage } from '@/lib/launcher';

export function LauncherError({ error }: { error: LauncherMessage | null }) {
  const { t } = useTranslation();
  if (!error) return null;
  return (
    <p className="qm-launcher-error" role="alert">
      {t(error.key, error.values)}
    </p>
  );
}

interface FooterProps {
  /** The dialog's name in `data-launcher-submit`, for tests. */
  submitId: string;
  submitLabel: string;
  running: boolean;
  canSubmit: boolean;
  onCancel: () => void;
  onSubmit: () => void;
}

export function CancelAndSubmit({ submitId, submitLabel, running, canSubmit, onCancel, onSubmit }: FooterProps) {
  const { t } = useTranslation();
  return (
    <>
      <button type="button" className="qm-button" disabled={running} onClick={onCancel}>
        {t('common.cancel')}
      </button>
      <button type="button" className="qm-button qm-button-primary" data-launcher-submit={submitId} disabled={!canSubmit} onClick={onSubmit}>
        {running ? t('common.working') : submitLabel}
      </button>
    </>
  );
}
