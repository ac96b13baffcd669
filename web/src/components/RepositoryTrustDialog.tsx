/** Asks whether git may run the programs a project's repository names. Closing it means "Don't trust". */
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import { describeTrustFindings } from '@/lib/git/repositoryTrust';
import { useRepositoryTrustStore } from '@/stores/repositoryTrustStore';

export function RepositoryTrustDialog() {
  const { t } = useTranslation();
  const question = useRepositoryTrustStore((s) => s.question);
  const answer = useRepositoryTrustStore((s) => s.answer);
  if (!question) return null;
  const decline = () => answer(false);
  return (
    <Modal
      title={t('repositoryTrust.title')}
      onClose={decline}
      footer={
        <>
          <button type="button" className="qm-button" data-testid="repository-trust-decline" onClick={decline}>
            {t('repositoryTrust.dontTrust')}
          </button>
          <button type="button" className="qm-button qm-button-primary" data-testid="repository-trust-accept" onClick={() => answer(true)}>
            {t('repositoryTrust.trust')}
          </button>
        </>
      }
    >
      <p data-testid="repository-trust-question">
        {t('repositoryTrust.question', { names: describeTrustFindings(question.report.findings) })}
      </p>
      <p className="qm-settings-hint">{t('repositoryTrust.repository', { path: question.report.repository })}</p>
      <p className="qm-settings-hint">{t('repositoryTrust.explanation')}</p>
    </Modal>
  );
}
