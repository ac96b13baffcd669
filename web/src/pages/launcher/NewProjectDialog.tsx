/** Creates a project: a name and, on the desktop, the folder that becomes the project folder. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Folder } from 'lucide-react';
import { Modal } from '@/components/Modal';
import { newProjectErrorMessage, type LauncherMessage } from '@/lib/launcher';
import { pickFolderForNewProject } from '@/lib/persistence';
import { errorText } from '@/platform';
import { useProjectStore } from '@/stores/projectStore';
import { CancelAndSubmit, LauncherError } from './dialogParts';

export interface NewProjectDialogProps {
  desktop: boolean;
  onClose: () => void;
}

export function NewProjectDialog({ desktop, onClose }: NewProjectDialogProps) {
  const { t } = useTranslation();
  const createProject = useProjectStore((s) => s.createProject);
  const [name, setName] = useState('');
  const [folder, setFolder] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<LauncherMessage | null>(null);

  const trimmed = name.trim();
  const canCreate = trimmed !== '' && !running && (!desktop || folder !== null);

  const chooseFolder = async () => {
    setError(null);
    try {
      const chosen = await pickFolderForNewProject(t('launcher.newDialog.pickFolder'));
      if (chosen) setFolder(chosen);
    } catch (failure) {
      console.error(failure);
    }
  };

  const create = async () => {
    if (!canCreate) return;
    setError(null);
    setRunning(true);
    try {
      await createProject(trimmed, desktop ? folder : null);
      onClose();
    } catch (failure) {
      setError(newProjectErrorMessage(errorText(failure)));
    } finally {
      setRunning(false);
    }
  };

  return (
    <Modal
      title={t('launcher.newDialog.title')}
      onClose={onClose}
      footer={
        <CancelAndSubmit
          submitId="new"
          submitLabel={t('launcher.newDialog.create')}
          running={running}
          canSubmit={canCreate}
          onCancel={onClose}
          onSubmit={() => void create()}
        />
      }
    >
      <div className="qm-launcher-form" data-launcher-dialog="new">
        <label className="qm-launcher-field">
          <span className="qm-launcher-label">{t('launcher.newDialog.nameLabel')}</span>
          <input
            className="qm-launcher-input"
            name="projectName"
            autoFocus
            value={name}
            placeholder={t('launcher.newDialog.namePlaceholder')}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void create();
              }
            }}
          />
        </label>
        {desktop ? (
          <div className="qm-launcher-field">
            <span className="qm-launcher-label">{t('launcher.newDialog.folderLabel')}</span>
            <button type="button" className="qm-launcher-picker" data-launcher-picker="folder" disabled={running} onClick={() => void chooseFolder()}>
              <Folder size={16} aria-hidden="true" />
              <span className="qm-launcher-picker-text">{folder ?? t('launcher.newDialog.chooseFolder')}</span>
            </button>
            <p className="qm-launcher-hint">{t('launcher.newDialog.folderHint')}</p>
          </div>
        ) : null}
        <LauncherError error={error} />
      </div>
    </Modal>
  );
}
