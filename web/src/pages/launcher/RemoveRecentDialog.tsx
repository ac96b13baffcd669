/**
 * Takes a project off the list, or deletes it after a second confirmation,
 * which names what the delete leaves: the folder stays while it holds
 * anything that is not the project's.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { TriangleAlert } from 'lucide-react';
import { Modal } from '@/components/Modal';
import { deleteProjectErrorMessage, type LauncherMessage } from '@/lib/launcher';
import { errorText } from '@/platform';
import { useProjectStore } from '@/stores/projectStore';
import { LauncherError } from './dialogParts';
import type { ProjectListEntry } from '@/lib/persistence/storageTypes';

export interface RemoveRecentDialogProps {
  entry: ProjectListEntry;
  onClose: () => void;
}

export function RemoveRecentDialog({ entry, onClose }: RemoveRecentDialogProps) {
  const { t } = useTranslation();
  const deleteProject = useProjectStore((s) => s.deleteProject);
  const deleteProjectPermanently = useProjectStore((s) => s.deleteProjectPermanently);
  const entriesKeptOnDelete = useProjectStore((s) => s.projectEntriesKeptOnDelete);
  const [confirming, setConfirming] = useState(false);
  // null while the folder is being looked at: the delete waits for the answer.
  const [kept, setKept] = useState<string[] | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<LauncherMessage | null>(null);

  const removeFromRecent = () => {
    deleteProject(entry.id, entry.path);
    onClose();
  };

  const askToDelete = async () => {
    setError(null);
    setKept(null);
    setConfirming(true);
    try {
      setKept(await entriesKeptOnDelete(entry.id, entry.path));
    } catch (failure) {
      setConfirming(false);
      setError(deleteProjectErrorMessage(errorText(failure)));
    }
  };

  const deletePermanently = async () => {
    if (running || kept === null) return;
    setError(null);
    setRunning(true);
    try {
      await deleteProjectPermanently(entry.id, entry.path);
      onClose();
    } catch (failure) {
      setError(deleteProjectErrorMessage(errorText(failure)));
    } finally {
      setRunning(false);
    }
  };

  const footer = confirming ? (
    <>
      <button type="button" className="qm-button" disabled={running} onClick={() => setConfirming(false)}>
        {t('common.back')}
      </button>
      <button type="button" className="qm-button qm-button-primary qm-launcher-danger" data-launcher-remove="confirm" disabled={running || kept === null} onClick={() => void deletePermanently()}>
        {running ? t('common.working') : t('launcher.removeRecent.confirmDelete')}
      </button>
    </>
  ) : (
    <>
      <button type="button" className="qm-button" onClick={onClose}>
        {t('common.cancel')}
      </button>
      <button type="button" className="qm-button" data-launcher-remove="recent" onClick={removeFromRecent}>
        {t('launcher.removeRecent.removeFromRecent')}
      </button>
      <button type="button" className="qm-button qm-launcher-danger" data-launcher-remove="delete" onClick={() => void askToDelete()}>
        {t('launcher.removeRecent.deleteProject')}
      </button>
    </>
  );

  return (
    <Modal title={t('launcher.removeRecent.title')} onClose={onClose} footer={footer}>
      <div className="qm-launcher-form" data-launcher-dialog="remove">
        <p>{t('launcher.removeRecent.body', { name: entry.name })}</p>
        {entry.path ? <p className="qm-launcher-path-line">{entry.path}</p> : null}
        {confirming ? (
          <div className="qm-launcher-warning" role="alert">
            <TriangleAlert size={18} aria-hidden="true" />
            <span data-launcher-remove-kept={kept?.length ?? ''}>
              {kept && kept.length > 0
                ? t('launcher.removeRecent.warningKeeps', { count: kept.length, names: keptNames(kept) })
                : t('launcher.removeRecent.warning')}
            </span>
          </div>
        ) : null}
        <LauncherError error={error} />
      </div>
    </Modal>
  );
}

/** The kept names for the warning: the first few, then an ellipsis. */
function keptNames(names: readonly string[]): string {
  const shown = names.slice(0, KEPT_NAMES_SHOWN).join(', ');
  return names.length > KEPT_NAMES_SHOWN ? `${shown}, …` : shown;
}

const KEPT_NAMES_SHOWN = 6;
