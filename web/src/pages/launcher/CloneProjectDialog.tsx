/**
 * Clones a repository into a new folder of a location the writer chooses,
 * checks that the copy is a project and opens it. The dialog may be closed
 * while the clone runs; a clone that finishes afterwards still opens.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Folder, GitBranch } from 'lucide-react';
import { Modal } from '@/components/Modal';
import { cloneRejectionMessage, cloneResultMessage, type CloneMessageKey } from '@/lib/git/cloneOutcome';
import { gitClone } from '@/lib/git/commands';
import { detectGitProvider, gitProviderLabel, normalizeRemoteUrl, suggestCloneFolderName } from '@/lib/git/remoteLinks';
import { isProjectFolder, pickFolderForNewProject, removeClonedFolder } from '@/lib/persistence';
import { errorText } from '@/platform';
import { useProjectStore } from '@/stores/projectStore';

export function CloneProjectDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const openProjectPath = useProjectStore((s) => s.openProjectPath);
  const [url, setUrl] = useState('');
  const [folderName, setFolderName] = useState('');
  const [folderEdited, setFolderEdited] = useState(false);
  const [location, setLocation] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<CloneMessageKey | null>(null);

  const completed = normalizeRemoteUrl(url);
  const trimmedFolder = folderName.trim();
  const canClone = !running && completed !== null && trimmedFolder !== '' && location !== null;

  const changeUrl = (text: string) => {
    setUrl(text);
    setError(null);
    if (!folderEdited) {
      const next = normalizeRemoteUrl(text);
      setFolderName(next ? suggestCloneFolderName(next) : '');
    }
  };

  const chooseLocation = async () => {
    setError(null);
    try {
      const chosen = await pickFolderForNewProject(t('launcher.cloneDialog.pickLocation'));
      if (chosen) setLocation(chosen);
    } catch (failure) {
      console.error(failure);
    }
  };

  const clone = async () => {
    if (!canClone || !completed || !location) return;
    setError(null);
    setRunning(true);
    try {
      const result = await gitClone(completed, location, trimmedFolder);
      if (!result.success) {
        setError(cloneResultMessage(result));
        return;
      }
      if (!(await isProjectFolder(result.path))) {
        await removeClonedFolder(result.path).catch(() => undefined);
        setError('launcher.cloneDialog.errorNotProject');
        return;
      }
      await openProjectPath(result.path);
      onClose();
    } catch (failure) {
      setError(cloneRejectionMessage(errorText(failure)));
    } finally {
      setRunning(false);
    }
  };

  const target = location && trimmedFolder ? `${location}/${trimmedFolder}`.replace(/\\/g, '/') : null;

  return (
    <Modal
      title={t('launcher.cloneDialog.title')}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="qm-button" disabled={running} onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="qm-button qm-button-primary" data-launcher-submit="clone" disabled={!canClone} onClick={() => void clone()}>
            {running ? t('launcher.cloneDialog.cloning') : t('launcher.cloneDialog.clone')}
          </button>
        </>
      }
    >
      <div className="qm-launcher-form" data-launcher-dialog="clone">
        <label className="qm-launcher-field">
          <span className="qm-launcher-label">{t('launcher.cloneDialog.urlLabel')}</span>
          <input
            className="qm-launcher-input"
            name="cloneUrl"
            autoFocus
            value={url}
            placeholder={t('launcher.cloneDialog.urlPlaceholder')}
            onChange={(e) => changeUrl(e.target.value)}
          />
        </label>
        {completed ? (
          <p className="qm-launcher-hint" data-clone-provider>
            <GitBranch size={14} aria-hidden="true" />{' '}
            {t('launcher.cloneDialog.provider', { provider: gitProviderLabel(detectGitProvider(completed)) })}
          </p>
        ) : null}
        <label className="qm-launcher-field">
          <span className="qm-launcher-label">{t('launcher.cloneDialog.folderNameLabel')}</span>
          <input
            className="qm-launcher-input"
            name="cloneFolder"
            value={folderName}
            placeholder="repo-name"
            onChange={(e) => {
              setFolderName(e.target.value);
              setFolderEdited(true);
              setError(null);
            }}
          />
        </label>
        <div className="qm-launcher-field">
          <span className="qm-launcher-label">{t('launcher.cloneDialog.locationLabel')}</span>
          <button type="button" className="qm-launcher-picker" data-launcher-picker="location" disabled={running} onClick={() => void chooseLocation()}>
            <Folder size={16} aria-hidden="true" />
            <span className="qm-launcher-picker-text">{location ?? t('launcher.cloneDialog.chooseLocation')}</span>
          </button>
          <p className="qm-launcher-hint" data-clone-target>
            {target ?? t('launcher.cloneDialog.folderNameHint')}
          </p>
        </div>
        {error ? (
          <p className="qm-launcher-error" role="alert">
            {t(error)}
          </p>
        ) : null}
      </div>
    </Modal>
  );
}
