/** The question before a deletion that includes groups: keep their cards, or delete them too. */
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import './structure.css';

export function GroupDeleteDialog({
  groupCount,
  onChoose,
  onClose,
}: {
  groupCount: number;
  onChoose(mode: 'frameOnly' | 'withChildren'): void;
  onClose(): void;
}) {
  const { t } = useTranslation();
  return (
    <Modal
      title={t('flow.groupDelete.title')}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="qm-button" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="qm-button" onClick={() => onChoose('frameOnly')}>
            {t('flow.groupDelete.frameOnly')}
          </button>
          <button type="button" className="qm-button qm-button-danger" onClick={() => onChoose('withChildren')}>
            {t('flow.groupDelete.withChildren')}
          </button>
        </>
      }
    >
      <p>{t('flow.groupDelete.message', { count: groupCount })}</p>
    </Modal>
  );
}
